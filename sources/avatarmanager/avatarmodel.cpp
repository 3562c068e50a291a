#include "avatarmanager/avatarmodel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include <tiny_gltf.h>

// The decoder stays private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
// An empty first IDAT chunk makes stb copy zero bytes to a null pointer:
// harmless, but the undefined-behaviour checker stops there.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop

#include "engine/usage/usageservice.h"
#include "foundation/meshset/readers/gltfcomponents.h"
#include "qxframework/qxcrypto/sha256.h"

namespace Avatar
{
namespace
{
// No file beside the model is looked at, expanded, read or written.
bool NoFileExists(const std::string&, void*)
{
    return false;
}
std::string NoExpansion(const std::string& path, void*)
{
    return path;
}
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string&, void*)
{
    if (err)
        *err += "the model refers to another file, which is not read\n";
    return false;
}
bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing is not allowed\n";
    return false;
}

constexpr int kMaxImageSide = 8192;
constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;

// Decoded bytes of the model's images so far.
struct ImageBudget
{
    uint64_t used = 0;
};

// An image decoded as tinygltf would, with the channels kept and the sizes
// weighed before anything is decoded.
bool DecodeImage(tinygltf::Image* image, const int index, std::string* err, int wantWidth, int wantHeight,
                 const unsigned char* bytes, int size, ImageBudget& budget)
{
    const auto fail = [&](const std::string& why) {
        if (err)
            *err += "image " + std::to_string(index) + ": " + why + "\n";
        return false;
    };
    int w = 0;
    int h = 0;
    int channels = 0;
    if (size <= 0 || !stbi_info_from_memory(bytes, size, &w, &h, &channels))
        return fail("not a picture that can be decoded");
    if (w < 1 || h < 1 || channels < 1 || channels > 4 || w > kMaxImageSide || h > kMaxImageSide)
        return fail("of a size that is not taken");
    if ((wantWidth > 0 && wantWidth != w) || (wantHeight > 0 && wantHeight != h))
        return fail("its size differs from the one the model gives");
    const bool wide = stbi_is_16_bit_from_memory(bytes, size) != 0;
    const uint64_t need = uint64_t(w) * uint64_t(h) * uint64_t(channels) * (wide ? 2u : 1u);
    if (budget.used + need > kMaxImageBytes)
        return fail("the model's pictures are too large together");
    int dw = 0;
    int dh = 0;
    int dc = 0;
    void* data = wide ? static_cast<void*>(stbi_load_16_from_memory(bytes, size, &dw, &dh, &dc, 0))
                      : static_cast<void*>(stbi_load_from_memory(bytes, size, &dw, &dh, &dc, 0));
    if (!data || dw != w || dh != h || dc != channels)
    {
        stbi_image_free(data);
        return fail("its pixels do not decode");
    }
    budget.used += need;
    image->width = w;
    image->height = h;
    image->component = channels;
    image->bits = wide ? 16 : 8;
    image->pixel_type = wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    const unsigned char* pixels = static_cast<const unsigned char*>(data);
    image->image.assign(pixels, pixels + need);
    stbi_image_free(data);
    return true;
}

// tinygltf hands over a buffer view's bytes without checking that the view
// lies inside its buffer: those pictures are decoded after the load, once
// that is checked. A data: URI's bytes are its own and decoded here.
bool LoadImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int wantWidth,
               int wantHeight, const unsigned char* bytes, int size, void* user)
{
    if (image->bufferView >= 0)
        return true;
    return DecodeImage(image, index, err, wantWidth, wantHeight, bytes, size, *static_cast<ImageBudget*>(user));
}

size_t ComponentSize(int type)
{
    return GltfComponents::ComponentSize(type, false);
}

using GltfComponents::IsIndexType;
using GltfComponents::ReadIndex;

// Sparse elements without a view are expanded to count x 12 bytes.
constexpr uint64_t kMaxExpandedCount = uint64_t(1) << 22;
constexpr int kMaxNodeDepth = 64;

class Checker
{
public:
    explicit Checker(const tinygltf::Model& model) : m(model) {}

    std::string Run()
    {
        for (size_t v = 0; v < m.bufferViews.size(); ++v)
            if (!View(static_cast<int>(v)))
                return why;
        for (size_t a = 0; a < m.accessors.size(); ++a)
            if (m.accessors[a].sparse.isSparse && !Sparse(m.accessors[a]))
                return why;
        for (size_t t = 0; t < m.textures.size(); ++t)
            if (!Texture(static_cast<int>(t)))
                return why;
        if (m.scenes.empty())
            return "the model has no scene";
        const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
        if (static_cast<size_t>(scene) >= m.scenes.size())
            return "the default scene is not in the model";
        highestTarget = FormatVersion(m) == "2.0" ? kHighestTarget20 : kHighestTarget18;
        meshChecked.assign(m.meshes.size(), 0);
        std::vector<char> visited(m.nodes.size(), 0);
        std::vector<std::pair<int, int>> stack; // node, depth
        for (int root : m.scenes[static_cast<size_t>(scene)].nodes)
            stack.emplace_back(root, 1);
        while (!stack.empty())
        {
            const int n = stack.back().first;
            const int depth = stack.back().second;
            stack.pop_back();
            if (n < 0 || static_cast<size_t>(n) >= m.nodes.size())
                return "a node number names no node";
            if (visited[static_cast<size_t>(n)])
                return "the nodes do not form a tree";
            visited[static_cast<size_t>(n)] = 1;
            if (depth > kMaxNodeDepth)
                return "the nodes lie too deep";
            const tinygltf::Node& node = m.nodes[static_cast<size_t>(n)];
            if ((!node.matrix.empty() && node.matrix.size() != 16) ||
                (!node.translation.empty() && node.translation.size() != 3) ||
                (!node.rotation.empty() && node.rotation.size() != 4) ||
                (!node.scale.empty() && node.scale.size() != 3))
                return "a node's transform has the wrong number of values";
            if (node.mesh >= 0 && !Mesh(node.mesh))
                return why;
            if (node.mesh < -1)
                return "a node names no mesh";
            for (int child : node.children)
                stack.emplace_back(child, depth + 1);
        }
        return std::string();
    }

private:
    bool Fail(const std::string& reason)
    {
        why = reason;
        return false;
    }

    bool View(int v)
    {
        const tinygltf::BufferView& view = m.bufferViews[static_cast<size_t>(v)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m.buffers.size())
            return Fail("a buffer view names no buffer");
        const uint64_t end = uint64_t(view.byteOffset) + uint64_t(view.byteLength);
        if (end > m.buffers[static_cast<size_t>(view.buffer)].data.size())
            return Fail("a buffer view lies outside its buffer");
        if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > 252 || view.byteStride % 4 != 0))
            return Fail("a buffer view's stride is not one glTF allows");
        return true;
    }

    const tinygltf::BufferView* ViewOf(int v)
    {
        if (v < 0 || static_cast<size_t>(v) >= m.bufferViews.size())
            return nullptr;
        return &m.bufferViews[static_cast<size_t>(v)];
    }

    // The bytes of the view (already checked against its buffer).
    const unsigned char* Bytes(const tinygltf::BufferView& view)
    {
        return m.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
    }

    uint64_t ElementSize(const tinygltf::Accessor& a)
    {
        const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
        return components > 0 ? uint64_t(components) * ComponentSize(a.componentType) : 0;
    }

    bool Sparse(const tinygltf::Accessor& a)
    {
        const uint64_t element = ElementSize(a);
        if (element == 0)
            return Fail("a sparse accessor of an unknown type");
        if (a.count > kMaxExpandedCount)
            return Fail("a sparse accessor holds too many elements");
        const int count = a.sparse.count;
        if (count < 0 || static_cast<uint64_t>(count) > a.count)
            return Fail("a sparse accessor replaces more elements than it holds");
        const tinygltf::BufferView* indices = ViewOf(a.sparse.indices.bufferView);
        const tinygltf::BufferView* values = ViewOf(a.sparse.values.bufferView);
        if (!indices || !values)
            return Fail("a sparse accessor names no view for its indices or values");
        const int indexType = a.sparse.indices.componentType;
        if (!IsIndexType(indexType))
            return Fail("a sparse accessor's indices are not unsigned integers");
        const uint64_t indexSize = ComponentSize(indexType);
        const uint64_t indexStart = uint64_t(a.sparse.indices.byteOffset);
        const uint64_t valueStart = uint64_t(a.sparse.values.byteOffset);
        if (indexStart + indexSize * uint64_t(count) > indices->byteLength ||
            valueStart + element * uint64_t(count) > values->byteLength)
            return Fail("a sparse accessor's indices or values lie outside their views");
        uint64_t targetEnd = 0;
        uint64_t stride = element;
        if (a.bufferView >= 0)
        {
            const tinygltf::BufferView* view = ViewOf(a.bufferView);
            if (!view)
                return Fail("an accessor names no buffer view");
            stride = view->byteStride ? view->byteStride : element;
            targetEnd = view->byteLength;
        }
        else
        {
            if (a.type != TINYGLTF_TYPE_VEC3 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
                return Fail("a sparse accessor without a view does not hold three floats");
            targetEnd = a.count * 12;
        }
        const unsigned char* at = Bytes(*indices) + indexStart;
        const uint64_t base = a.bufferView >= 0 ? uint64_t(a.byteOffset) : 0;
        for (int k = 0; k < count; ++k)
        {
            const uint64_t i = ReadIndex(at + uint64_t(k) * indexSize, indexType);
            if (i >= a.count || base + i * stride + element > targetEnd)
                return Fail("a sparse index lies past its accessor's elements");
        }
        return true;
    }

    bool Texture(int t)
    {
        const int source = m.textures[static_cast<size_t>(t)].source;
        if (source < 0 || static_cast<size_t>(source) >= m.images.size())
            return Fail("a texture names no image");
        const tinygltf::Image& image = m.images[static_cast<size_t>(source)];
        if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
            (image.bits != 8 && image.bits != 16) ||
            image.image.size() != uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.component) *
                                      uint64_t(image.bits / 8))
            return Fail("a texture's image has no pixels");
        return true;
    }

    bool TextureIndex(int t)
    {
        return t == -1 || (t >= 0 && static_cast<size_t>(t) < m.textures.size());
    }

    // An accessor a vertex attribute points at: its elements inside its view
    // (or the expanded sparse elements); count gets the element count.
    bool VertexData(int index, uint64_t& count)
    {
        if (index < 0 || static_cast<size_t>(index) >= m.accessors.size())
            return Fail("an attribute names no accessor");
        const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
        const int components = VertexComponents(a.type);
        const uint64_t size = ComponentSize(a.componentType);
        if (components == 0 || size == 0)
            return Fail("an attribute of a type that is not drawn");
        count = a.count;
        if (a.bufferView < 0)
        {
            if (!a.sparse.isSparse)
                return Fail("an attribute has no data");
            return true;
        }
        const tinygltf::BufferView* view = ViewOf(a.bufferView);
        if (!view)
            return Fail("an attribute names no buffer view");
        const uint64_t element = uint64_t(components) * size;
        const uint64_t stride = view->byteStride ? view->byteStride : element;
        if (a.count > 0 && uint64_t(a.byteOffset) + stride * (a.count - 1) + element > view->byteLength)
            return Fail("an attribute lies outside its buffer view");
        return true;
    }

    bool Mesh(int index)
    {
        if (static_cast<size_t>(index) >= m.meshes.size())
            return Fail("a node names no mesh");
        if (meshChecked[static_cast<size_t>(index)])
            return true;
        meshChecked[static_cast<size_t>(index)] = 1;
        const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(index)];
        // The hands are never drawn.
        if (mesh.name == "Wolf3D_Hands")
            return true;
        if (mesh.primitives.empty())
            return Fail("a mesh has no primitives");
        const tinygltf::Primitive& p = mesh.primitives.front();
        switch (p.mode)
        {
        case TINYGLTF_MODE_POINTS:
        case TINYGLTF_MODE_LINE:
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_TRIANGLES:
        case TINYGLTF_MODE_TRIANGLE_STRIP:
        case TINYGLTF_MODE_TRIANGLE_FAN:
            break;
        default:
            return Fail("a primitive of a mode that is not drawn");
        }
        if (p.material >= 0)
        {
            if (static_cast<size_t>(p.material) >= m.materials.size())
                return Fail("a primitive names no material");
            const tinygltf::Material& material = m.materials[static_cast<size_t>(p.material)];
            if (!TextureIndex(material.pbrMetallicRoughness.baseColorTexture.index) ||
                !TextureIndex(material.normalTexture.index))
                return Fail("a material names no texture");
        }
        else if (p.material < -1)
            return Fail("a primitive names no material");
        uint64_t vertices = std::numeric_limits<uint64_t>::max();
        for (const auto& attribute : p.attributes)
        {
            if (attribute.second < 0 || static_cast<size_t>(attribute.second) >= m.accessors.size())
                return Fail("an attribute names no accessor");
            if (VertexComponents(m.accessors[static_cast<size_t>(attribute.second)].type) == 0)
                return Fail("an attribute of a type that is not drawn");
            if (attribute.first == "POSITION" || attribute.first == "NORMAL" || attribute.first == "TEXCOORD_0")
            {
                uint64_t count = 0;
                if (!VertexData(attribute.second, count))
                    return false;
                vertices = std::min(vertices, count);
            }
        }
        if (mesh.name == "Wolf3D_Head" && !p.targets.empty())
        {
            if (p.targets.size() <= static_cast<size_t>(highestTarget))
                return Fail("the head has fewer morph targets than its expressions use");
            for (const auto& target : p.targets)
            {
                const auto position = target.find("POSITION");
                if (position == target.end())
                    return Fail("a morph target of the head has no positions");
                uint64_t count = 0;
                if (!VertexData(position->second, count))
                    return false;
                if (m.accessors[static_cast<size_t>(position->second)].type != TINYGLTF_TYPE_VEC3)
                    return Fail("a morph target's positions are not three values");
                vertices = std::min(vertices, count);
            }
        }
        return Indices(p.indices, vertices);
    }

    bool Indices(int index, uint64_t vertices)
    {
        if (index < 0)
            return Fail("a drawn primitive has no indices");
        if (static_cast<size_t>(index) >= m.accessors.size())
            return Fail("a primitive's indices name no accessor");
        const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
        if (a.type != TINYGLTF_TYPE_SCALAR || !IsIndexType(a.componentType))
            return Fail("a primitive's indices are not unsigned integers");
        if (a.sparse.isSparse)
            return Fail("a primitive's indices are sparse");
        const tinygltf::BufferView* view = ViewOf(a.bufferView);
        if (!view)
            return Fail("a primitive's indices name no buffer view");
        const uint64_t size = ComponentSize(a.componentType);
        if ((view->byteStride != 0 && view->byteStride != size) || a.byteOffset % size != 0)
            return Fail("a primitive's indices are not packed");
        if (uint64_t(a.byteOffset) + size * a.count > view->byteLength)
            return Fail("a primitive's indices lie outside their buffer view");
        const unsigned char* at = Bytes(*view) + a.byteOffset;
        for (uint64_t i = 0; i < a.count; ++i)
            if (ReadIndex(at + i * size, a.componentType) >= vertices)
                return Fail("an index is not below the vertex count");
        return true;
    }

    const tinygltf::Model& m;
    std::string why;
    int highestTarget = kHighestTarget18;
    std::vector<char> meshChecked;
};

struct ExpressionRow
{
    int emotion;
    glm::ivec4 targets20;
    glm::ivec4 targets18;
    glm::vec4 weights;
    bool blinks;
};

const ExpressionRow kExpressions[] = {
    {Neutral, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 0.0f, 0.0f, 0.0f}, true},
    {Happy, {0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
    {Sad, {0, 6, 5, 2}, {0, 2, 30, 40}, {2.0f, 0.0f, 0.5f, 0.5f}, true},
    {Angry, {0, 5, 3, 4}, {0, 30, 41, 42}, {2.0f, 0.75f, 0.5f, 0.5f}, false},
    {Party, {0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
    {EyesClosed, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 1.0f, 0.0f, 0.0f}, false},
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool IsDotSegment(std::string segment)
{
    for (char& c : segment)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* dots : {".", "..", "%2e", "%2e%2e", ".%2e", "%2e."})
        if (segment == dots)
            return true;
    return false;
}
} // namespace

int VertexComponents(int type)
{
    switch (type)
    {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    default:
        return 0;
    }
}

std::string CacheFileName(const std::string& address, int version)
{
    const size_t separator = address.find_last_of("/\\");
    const std::string tail = separator == std::string::npos ? address : address.substr(separator + 1);
    const size_t dot = tail.rfind('.');
    const std::string stem = dot == std::string::npos ? tail : tail.substr(0, dot + 1);
    // Addresses that end alike are other users' avatars all the same: the
    // whole address tells their files apart.
    return stem + std::to_string(version) + "." + sha256(address).substr(0, 16) + ".glb";
}

std::string CheckServiceAddress(const std::string& address, const std::string& configured)
{
    if (configured.empty())
        return "no avatar service is set";
    std::string reason = UsageService::CheckAddress(configured);
    if (!reason.empty())
        return "the avatar service's address is not used: " + reason;
    std::string base = configured;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    reason = UsageService::CheckAddress(address);
    if (!reason.empty())
        return reason;
    // The scheme and host may differ in case; the path may not.
    const size_t hostStart = base.find("://") + 3;
    const size_t pathStart = base.find('/', hostStart);
    const size_t authorityEnd = pathStart == std::string::npos ? base.size() : pathStart;
    if (address.size() <= base.size() + 1 || address[base.size()] != '/' ||
        !StartsWithNoCase(address, base.substr(0, authorityEnd)) ||
        address.compare(authorityEnd, base.size() - authorityEnd, base, authorityEnd, std::string::npos) != 0)
        return "it does not lie below the avatar service's address";
    if (address.find('\\') != std::string::npos)
        return "it holds a backslash";
    size_t start = base.size() + 1;
    while (start <= address.size())
    {
        const size_t end = address.find('/', start);
        const std::string segment = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (IsDotSegment(segment))
            return "it holds a \".\" or \"..\" segment";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::string();
}

bool ParseModel(const std::string& bytes, tinygltf::Model& model, std::string& err, std::string& warn)
{
    if (bytes.size() > kMaxModelBytes)
    {
        err = "the file is larger than an avatar may be";
        return false;
    }
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&NoFileExists, &NoExpansion, &NoRead, &NoWrite, nullptr});
    ImageBudget budget;
    loader.SetImageLoader(&LoadImage, &budget);
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<unsigned int>(bytes.size()), ""))
        return false;
    for (size_t i = 0; i < model.images.size(); ++i)
    {
        tinygltf::Image& image = model.images[i];
        if (image.bufferView < 0)
            continue;
        // The loader has checked the view's number and its buffer's.
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image.bufferView)];
        const std::vector<unsigned char>& buffer = model.buffers[static_cast<size_t>(view.buffer)].data;
        if (uint64_t(view.byteOffset) + uint64_t(view.byteLength) > buffer.size() ||
            view.byteLength > static_cast<size_t>(std::numeric_limits<int>::max()))
        {
            err += "image " + std::to_string(i) + ": its buffer view lies outside its buffer\n";
            return false;
        }
        if (!DecodeImage(&image, static_cast<int>(i), &err, -1, -1, buffer.data() + view.byteOffset,
                         static_cast<int>(view.byteLength), budget))
            return false;
    }
    return true;
}

std::string FormatVersion(const tinygltf::Model& model)
{
    if (model.meshes.empty() || model.meshes.front().primitives.empty())
        return std::string();
    return model.meshes.front().primitives.front().targets.size() == 7 ? "2.0" : "1.8";
}

std::string CheckModel(const tinygltf::Model& model)
{
    return Checker(model).Run();
}

std::vector<unsigned char> ExpandSparse(const tinygltf::Model& model, int index)
{
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const size_t element = static_cast<size_t>(components) * ComponentSize(a.componentType);
    std::vector<unsigned char> bytes;
    size_t base = 0;
    size_t stride = element;
    if (a.bufferView >= 0)
    {
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(a.bufferView)];
        const unsigned char* start = model.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
        bytes.assign(start, start + view.byteLength);
        base = a.byteOffset;
        stride = view.byteStride ? view.byteStride : element;
    }
    else
        bytes.assign(a.count * 12, 0);
    const tinygltf::BufferView& iv = model.bufferViews[static_cast<size_t>(a.sparse.indices.bufferView)];
    const tinygltf::BufferView& vv = model.bufferViews[static_cast<size_t>(a.sparse.values.bufferView)];
    const unsigned char* indices =
        model.buffers[static_cast<size_t>(iv.buffer)].data.data() + iv.byteOffset + a.sparse.indices.byteOffset;
    const unsigned char* values =
        model.buffers[static_cast<size_t>(vv.buffer)].data.data() + vv.byteOffset + a.sparse.values.byteOffset;
    const size_t indexSize = ComponentSize(a.sparse.indices.componentType);
    for (int k = 0; k < a.sparse.count; ++k)
    {
        const size_t i = ReadIndex(indices + static_cast<size_t>(k) * indexSize, a.sparse.indices.componentType);
        std::memcpy(bytes.data() + base + i * stride, values + static_cast<size_t>(k) * element, element);
    }
    return bytes;
}

Expression GetExpression(int emotion, bool version20)
{
    const ExpressionRow* row = &kExpressions[0];
    for (const ExpressionRow& r : kExpressions)
        if (r.emotion == emotion)
            row = &r;
    return {version20 ? row->targets20 : row->targets18, row->weights, row->blinks};
}

float BlinkWeight(float t)
{
    return 1.0f - std::min(std::fabs(1.0f - 5.0f * t), 1.0f);
}

float MouthValue(float mouthOpen)
{
    return std::min(std::max(2.0f * mouthOpen, 0.0f), 1.0f);
}

float NewBlinkTimer()
{
    // The C library's own range: glibc's rand reaches 2^31 - 1, not 32767.
    return 5.0f + 10.0f * static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
}
} // namespace Avatar
