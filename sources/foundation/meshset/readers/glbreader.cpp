#include "foundation/meshset/readers/glbreader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "foundation/meshset/readers/gltfcomponents.h"
#include "foundation/meshset/readers/importedmesh.h"
#include "logging/logging.h"

namespace
{
// No file outside the GLB is read, expanded or written.
bool NoFileExists(const std::string&, void*)
{
    return false;
}
std::string NoExpansion(const std::string& path, void*)
{
    return path;
}
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err)
        *err += "the file refers to another file (" + path + "), which is not read\n";
    return false;
}
bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing is not allowed\n";
    return false;
}

// An accessor checked against its view and buffer.
struct View
{
    const uint8_t* data = nullptr;
    size_t count = 0;
    size_t stride = 0;
    int componentType = 0;
    int components = 0;
    bool normalized = false;
};

size_t ComponentSize(int type)
{
    return GltfComponents::ComponentSize(type, true);
}

bool Access(const tinygltf::Model& model, int index, View& view, std::string& why)
{
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
    {
        why = "an accessor number names no accessor";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    if (a.sparse.isSparse)
    {
        why = "sparse accessors are not read";
        return false;
    }
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model.bufferViews.size())
    {
        why = "an accessor names no buffer view";
        return false;
    }
    const tinygltf::BufferView& bv = model.bufferViews[static_cast<size_t>(a.bufferView)];
    if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= model.buffers.size())
    {
        why = "a buffer view names no buffer";
        return false;
    }
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<size_t>(bv.buffer)].data;
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const size_t componentSize = ComponentSize(a.componentType);
    if (components <= 0 || componentSize == 0)
    {
        why = "an accessor of an unknown type";
        return false;
    }
    const uint64_t element = componentSize * static_cast<uint64_t>(components);
    const uint64_t stride = bv.byteStride ? bv.byteStride : element;
    const uint64_t viewEnd = static_cast<uint64_t>(bv.byteOffset) + bv.byteLength;
    const uint64_t start = static_cast<uint64_t>(bv.byteOffset) + a.byteOffset;
    const uint64_t count = a.count;
    if (stride < element || viewEnd > buffer.size() || count > (uint64_t(1) << 40) ||
        (count > 0 && start + stride * (count - 1) + element > viewEnd))
    {
        why = "an accessor lies outside its buffer";
        return false;
    }
    view.data = buffer.data() + start;
    view.count = static_cast<size_t>(count);
    view.stride = static_cast<size_t>(stride);
    view.componentType = a.componentType;
    view.components = components;
    view.normalized = a.normalized;
    return true;
}

// Component c of element i as a float; normalised unsigned integers scaled
// to 0..1.
float Component(const View& v, size_t i, int c)
{
    const uint8_t* at = v.data + i * v.stride + static_cast<size_t>(c) * ComponentSize(v.componentType);
    switch (v.componentType)
    {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
    {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return v.normalized ? *at / 255.0f : *at;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    {
        uint16_t s;
        std::memcpy(&s, at, 2);
        return v.normalized ? s / 65535.0f : s;
    }
    default:
        return 0.0f;
    }
}

uint32_t IndexAt(const View& v, size_t i)
{
    return GltfComponents::ReadIndex(v.data + i * v.stride, v.componentType);
}

int Attribute(const tinygltf::Primitive& p, const char* name)
{
    const auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

// The base-colour texture of a primitive's material: -1 for none; false
// when the primitive names a material or texture the file lacks.
bool BaseColorTexture(const tinygltf::Model& model, const tinygltf::Primitive& p, int& texture, std::string& why)
{
    texture = -1;
    if (p.material < 0)
        return true;
    if (static_cast<size_t>(p.material) >= model.materials.size())
    {
        why = "a primitive names no material";
        return false;
    }
    texture = model.materials[static_cast<size_t>(p.material)].pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0 && static_cast<size_t>(texture) >= model.textures.size())
    {
        why = "a material names no texture";
        return false;
    }
    return true;
}

Raster::DataType PixelType(int components, int bits)
{
    const bool wide = bits == 16;
    switch (components)
    {
    case 1:
        return wide ? Raster::R16 : Raster::R8;
    case 2:
        return wide ? Raster::RG16 : Raster::RG8;
    case 3:
        return wide ? Raster::RGB16 : Raster::RGB8;
    default:
        return wide ? Raster::RGBA16 : Raster::RGBA8;
    }
}

// A decoded image as a raster of its own type and size; empty when its
// pixels do not fill width x height.
Raster ImageRaster(const tinygltf::Image& image)
{
    if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
        (image.bits != 8 && image.bits != 16))
        return Raster();
    const size_t row = static_cast<size_t>(image.width) * static_cast<size_t>(image.component) *
                       static_cast<size_t>(image.bits / 8);
    if (image.image.size() != row * static_cast<size_t>(image.height))
        return Raster();
    Raster r = Raster::ConstructEmpty(PixelType(image.component, image.bits), glm::ivec3(image.width, image.height, 1));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(r.GetScanLinePtr(y, 0), image.image.data() + static_cast<size_t>(y) * row, row);
    return r;
}

// The image of texture t, checked.
const tinygltf::Image* TextureImage(const tinygltf::Model& model, size_t t, std::string& why)
{
    const int source = model.textures[t].source;
    if (source < 0 || static_cast<size_t>(source) >= model.images.size())
    {
        why = "a texture names no image";
        return nullptr;
    }
    return &model.images[static_cast<size_t>(source)];
}

// One primitive of the model as the mesh takes it.
struct Part
{
    // Triangles as indices into the part's own vertices.
    std::vector<uint32_t> triangles;
    View positions;
    View uvs;
    View colors;
    bool hasUvs = false;
    bool hasColors = false;
    int texture = -1;
};

// What the parts add up to.
struct Totals
{
    uint64_t vertices = 0;
    uint64_t indices = 0;
    uint64_t colors = 0;
    size_t textured = 0;
    bool skippedPrimitives = false;
};

// The model of the file, which may name no other file; false with why.
bool LoadModel(const std::string& path, tinygltf::Model& model, std::string& why, std::string& warn)
{
    std::string bytes;
    if (!MeshReaders::ReadWholeFile(path, bytes))
        return why = "the file cannot be read", false;
    if (bytes.size() > std::numeric_limits<unsigned int>::max())
        return why = "the file is too large", false;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&NoFileExists, &NoExpansion, &NoRead, &NoWrite, nullptr});
    loader.SetPreserveImageChannels(true);
    return loader.LoadBinaryFromMemory(&model, &why, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<unsigned int>(bytes.size()), "");
}

// The indices, material texture and attributes of a primitive, checked
// against the file: false with why.
bool CheckPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& p, Part& part, View& indices,
                    std::string& why)
{
    if (!BaseColorTexture(model, p, part.texture, why))
        return false;
    if (p.indices >= 0)
    {
        if (!Access(model, p.indices, indices, why))
            return false;
        if (indices.components != 1 || !GltfComponents::IsIndexType(indices.componentType))
            return why = "indices of another type than unsigned integers", false;
    }
    for (const auto& attribute : p.attributes)
    {
        View view;
        if ((attribute.first == "POSITION" || attribute.first == "TEXCOORD_0" || attribute.first == "COLOR_0") &&
            !Access(model, attribute.second, view, why))
            return false;
    }
    const int position = Attribute(p, "POSITION");
    if (position >= 0)
    {
        Access(model, position, part.positions, why);
        if (part.positions.components != 3 || part.positions.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
            return why = "positions are not three floats", false;
    }
    // Texture coordinates must match the positions in number whatever their
    // width; colours only when they are read (three of them).
    const int uv = Attribute(p, "TEXCOORD_0");
    if (uv >= 0)
    {
        Access(model, uv, part.uvs, why);
        part.hasUvs = part.uvs.components == 2;
        if (part.uvs.count != part.positions.count)
            return why = "texture coordinates and positions differ in number", false;
    }
    const int color = Attribute(p, "COLOR_0");
    if (color >= 0)
    {
        Access(model, color, part.colors, why);
        part.hasColors = part.colors.components == 3;
        if (part.hasColors && part.colors.count != part.positions.count)
            return why = "colours and positions differ in number", false;
    }
    return true;
}

// The primitive's triangles, of a list, strip or fan; false with why when
// an index reaches past the vertices or the total would grow too large.
bool MakeTriangles(const tinygltf::Primitive& p, int mode, const View& indices, uint64_t indexTotal, Part& part,
                   std::string& why)
{
    // A primitive without indices draws its vertices in order.
    const size_t count = p.indices >= 0 ? indices.count : part.positions.count;
    const auto vertex = [&](size_t i) { return p.indices >= 0 ? IndexAt(indices, i) : static_cast<uint32_t>(i); };
    for (size_t i = 0; i < count; ++i)
        if (vertex(i) >= part.positions.count)
            return why = "an index is not below its primitive's vertex count", false;
    // Refused before the triangles are made: a strip or fan of n indices
    // makes n - 2 of them.
    if (indexTotal + 3 * static_cast<uint64_t>(count) > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return why = "too many vertices", false;
    if (mode == TINYGLTF_MODE_TRIANGLES)
        for (size_t i = 0; i + 2 < count; i += 3)
            part.triangles.insert(part.triangles.end(), {vertex(i), vertex(i + 1), vertex(i + 2)});
    else
        // Strips turn every other triangle to keep their winding; fans share
        // their first vertex.
        for (size_t i = 0; i + 2 < count; ++i)
        {
            if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
                part.triangles.insert(part.triangles.end(), {vertex(i + 1), vertex(i + 2), vertex(0)});
            else if (i % 2 == 0)
                part.triangles.insert(part.triangles.end(), {vertex(i), vertex(i + 1), vertex(i + 2)});
            else
                part.triangles.insert(part.triangles.end(), {vertex(i), vertex(i + 2), vertex(i + 1)});
        }
    return true;
}

// Every primitive of faces of every mesh as a part, with the totals; points
// and lines are left out. False with why.
bool CollectParts(const tinygltf::Model& model, std::vector<Part>& parts, Totals& totals, std::string& why)
{
    for (const tinygltf::Mesh& m : model.meshes)
    {
        if (m.primitives.empty())
            return why = "a mesh without primitives", false;
        for (const tinygltf::Primitive& p : m.primitives)
        {
            // Points and lines have no faces to draw.
            const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
            if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                mode != TINYGLTF_MODE_TRIANGLE_FAN)
            {
                totals.skippedPrimitives = true;
                continue;
            }
            Part part;
            View indices;
            if (!CheckPrimitive(model, p, part, indices, why) ||
                !MakeTriangles(p, mode, indices, totals.indices, part, why))
                return false;
            if (part.hasColors)
                totals.colors += part.colors.count;
            if (part.texture >= 0)
                ++totals.textured;
            totals.indices += part.triangles.size();
            totals.vertices += part.positions.count;
            parts.push_back(std::move(part));
        }
    }
    return true;
}

// Whether every texture's image was decoded into pixels a raster holds.
bool TexturesDecode(const tinygltf::Model& model, std::string& why)
{
    for (size_t t = 0; t < model.textures.size(); ++t)
        if (!TextureImage(model, t, why) || !ImageRaster(*TextureImage(model, t, why)).Valid())
        {
            if (why.empty())
                why = "a texture image that was not decoded";
            return false;
        }
    return true;
}

// A colour component of a part's vertex as a byte: bytes as stored, floats
// scaled from 0..1 and clamped.
uint8_t ColorByte(const View& colors, size_t i, int c, uint8_t stored)
{
    if (colors.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
        return colors.data[i * colors.stride + static_cast<size_t>(c)];
    if (colors.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return stored;
    const float f = Component(colors, i, c) * 255.0f;
    return f >= 0.0f && f < 256.0f ? static_cast<uint8_t>(f) : (f >= 256.0f ? 255 : 0);
}

// The parts' vertices and triangles into the mesh, one after the other;
// false when the mesh does not take them.
bool FillMesh(ImportedMesh& mesh, const std::vector<Part>& parts, const Totals& totals, bool everyMeshTextured)
{
    const uint64_t vertexTotal = totals.vertices;
    std::vector<float> positions(3 * vertexTotal);
    std::vector<float> uvs(mesh.hasTextureCoordinates ? 2 * vertexTotal : 0);
    std::vector<uint8_t> colors(mesh.hasVertexColors ? 3 * vertexTotal : 0, 255);
    std::vector<uint8_t> layers(everyMeshTextured ? vertexTotal : 0, 0);
    size_t vertexBase = 0;
    size_t indexBase = 0;
    for (const Part& part : parts)
    {
        for (size_t i = 0; i < part.triangles.size(); ++i)
        {
            const uint32_t index = part.triangles[i] + static_cast<uint32_t>(vertexBase);
            mesh.SetIndex(indexBase + i, index);
            if (everyMeshTextured)
                layers[index] = static_cast<uint8_t>(part.texture & 0xff);
        }
        for (size_t i = 0; i < part.positions.count; ++i)
            for (int c = 0; c < 3; ++c)
                positions[3 * (vertexBase + i) + static_cast<size_t>(c)] = Component(part.positions, i, c);
        if (mesh.hasTextureCoordinates && part.hasUvs)
            for (size_t i = 0; i < part.uvs.count; ++i)
                for (int c = 0; c < 2; ++c)
                    uvs[2 * (vertexBase + i) + static_cast<size_t>(c)] = Component(part.uvs, i, c);
        if (mesh.hasVertexColors)
            for (size_t i = 0; i < part.colors.count; ++i)
                for (int c = 0; c < 3; ++c)
                {
                    uint8_t& out = colors[3 * (vertexBase + i) + static_cast<size_t>(c)];
                    out = ColorByte(part.colors, i, c, out);
                }
        vertexBase += part.positions.count;
        indexBase += part.triangles.size();
    }
    for (size_t i = 1; i < uvs.size(); i += 2)
        uvs[i] = 1.0f - uvs[i];
    return mesh.FinishImport(positions, colors, uvs, layers);
}

// The material image: the first image, or with every part textured all
// images as layers of the largest one's size.
void SetMaterialImages(ImportedMesh& mesh, const tinygltf::Model& model, bool everyMeshTextured, const char* name)
{
    std::string why;
    const Raster first = ImageRaster(*TextureImage(model, 0, why));
    if (!everyMeshTextured)
    {
        mesh.SetMaterialImage(first);
        return;
    }
    glm::ivec2 largest(1, 1);
    for (const tinygltf::Image& image : model.images)
        largest = glm::max(largest, glm::ivec2(image.width, image.height));
    const glm::ivec3 size((largest.x + 3) / 4 * 4, largest.y, static_cast<int>(model.images.size()));
    Raster combined = Raster::ConstructEmpty(first.GetDataType(), size);
    for (size_t i = 0; i < model.images.size(); ++i)
    {
        Raster image = ImageRaster(model.images[i]);
        if (image.Valid() && image.GetDataType() != first.GetDataType())
            image = MeshReaders::ConvertImage8(image, first.GetDataType());
        if (!image.Valid())
        {
            Print(PRINT_WARNING, "Image %zu of %s is of another pixel type; its layer stays empty.", i, name);
            continue;
        }
        combined.PlaceResized(image, glm::ivec3(0, 0, static_cast<int>(i)), glm::ivec3(size.x, size.y, 1));
    }
    Print(PRINT_INFO, "material texture images combined");
    mesh.SetMaterialImage(combined);
}
} // namespace

namespace MeshReaders
{
void ReadGLB(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    const char* name = mesh.GetName().c_str();
    tinygltf::Model model;
    std::string why;
    std::string warn;
    if (!LoadModel(path, model, why, warn))
    {
        ORV_MESH_READER_WARNING("Failed reading GLB file: %s ; %s", name, why.c_str());
        return;
    }
    if (!warn.empty())
        Print(PRINT_INFO, "Warn: %s\n", warn.c_str());

    std::vector<Part> parts;
    Totals totals;
    if (!CollectParts(model, parts, totals, why) || !TexturesDecode(model, why))
    {
        ORV_MESH_READER_WARNING("Failed reading GLB file: %s ; %s", name, why.c_str());
        return;
    }
    if (model.meshes.empty() || totals.indices == 0 || totals.vertices == 0)
    {
        // Read, and nothing in it to draw.
        mesh.FinishImport({}, {}, {}, {});
        return;
    }
    if (totals.vertices > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        totals.indices > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    {
        ORV_MESH_READER_WARNING("Failed reading GLB file: %s ; %s", name, "too many vertices");
        return;
    }
    if (totals.skippedPrimitives)
        Print(PRINT_INFO, "Primitives of points or lines in %s are left out.", name);

    mesh.vertexCount = static_cast<int32_t>(totals.vertices);
    mesh.indexCount = static_cast<int32_t>(totals.indices);
    mesh.hasVertexColors = totals.colors == totals.vertices;
    mesh.AllocateIndices();
    mesh.hasTextureCoordinates = !model.textures.empty();
    const bool everyMeshTextured = totals.textured == parts.size();
    if (FillMesh(mesh, parts, totals, everyMeshTextured) && mesh.hasTextureCoordinates)
        SetMaterialImages(mesh, model, everyMeshTextured, name);
}
} // namespace MeshReaders
