#include "qxframework/qxscene/modelloader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace QX
{
namespace
{
using QXSerialisation::Serialiser;

constexpr const char* kModelLoaderSourceName = "qxframework/qxscene/modelloader";
constexpr int kReadInt = QXSerialisation::Detail::Basic<int32_t>::readNumber;
// The fewest bytes a record of the file can take.
constexpr size_t kPairBytes = 8;                       // two empty strings
constexpr size_t kDescriptionBytes = 4 + 10 * 28 + 4;  // name, channels, shading model
constexpr size_t kGeometryBytes = 8;                   // id, mesh count
constexpr size_t kMeshBytes = 9 * 4 + 4;               // fields, symbol
// A mesh record with more indices than this holds 32-bit ones.
constexpr int32_t kLargestShortIndexCount = 65535;

// The description's channels in the order the file holds them.
const int kChannelOrder[10] = {
    MaterialDescription::AMBIENT,      MaterialDescription::DIFFUSE,     MaterialDescription::EMISSION,
    MaterialDescription::REFRACTION_INDEX, MaterialDescription::REFLECTIVE, MaterialDescription::REFLECTIVITY,
    MaterialDescription::SHININESS,    MaterialDescription::SPECULAR,    MaterialDescription::TRANSPARENCY,
    MaterialDescription::TRANSPARENT,
};

int32_t ReadInt(Serialiser& s)
{
    int32_t value = 0;
    s.Read(value);
    return value;
}

std::string ReadString(Serialiser& s)
{
    std::string value;
    s.Read(value);
    return value;
}

// A count, then that many (key, value) strings; a key read again replaces its value.
void ReadStringPairs(Serialiser& s, std::map<std::string, std::string>& table)
{
    for (size_t i = 0, n = s.ReadCount(kReadInt, kPairBytes); i < n; ++i)
    {
        std::string key = ReadString(s);
        table[key] = ReadString(s);
    }
}

// count bytes of the file into destination; a count the rest of the file
// cannot hold fails before anything is read.
void ReadBytes(Serialiser& s, void* destination, uint64_t count, const char* operation, int number)
{
    if (count > s.Remaining())
        QXSerialisation::Fail(operation, number);
    if (count != 0 && !s.handle.Read(static_cast<char*>(destination), static_cast<size_t>(count)))
        QXSerialisation::Fail(operation, number);
}

std::shared_ptr<IMesh> ReadMesh(Serialiser& s)
{
    std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
    mesh->m_positionOffset = ReadInt(s);
    mesh->m_alphaOffset = ReadInt(s);
    mesh->m_colorOffset = ReadInt(s);
    mesh->m_normalOffset = ReadInt(s);
    mesh->m_uvOffset = ReadInt(s);
    mesh->m_uv2Offset = ReadInt(s);
    mesh->m_verticesCount = ReadInt(s);
    mesh->m_indicesCount = ReadInt(s);
    mesh->m_vertexStride = ReadInt(s);
    if (mesh->m_verticesCount < 0 || mesh->m_indicesCount < 0 || mesh->m_vertexStride < 0)
        QXSerialisation::Fail("ReadInt", kReadInt);
    const uint64_t indices = static_cast<uint64_t>(mesh->m_indicesCount);
    if (mesh->m_indicesCount <= kLargestShortIndexCount)
    {
        using Short = QXSerialisation::Detail::Basic<uint16_t>;
        if (indices * 2 > s.Remaining())
            QXSerialisation::Fail(Short::readOp, Short::readNumber);
        mesh->m_rawShortIndices.reset(new uint16_t[indices]);
        ReadBytes(s, mesh->m_rawShortIndices.get(), indices * 2, Short::readOp, Short::readNumber);
    }
    else
    {
        if (indices * 4 > s.Remaining())
            QXSerialisation::Fail("ReadInt", kReadInt);
        mesh->m_rawIntIndices.reset(new int32_t[indices]);
        ReadBytes(s, mesh->m_rawIntIndices.get(), indices * 4, "ReadInt", kReadInt);
    }
    using Byte = QXSerialisation::Detail::Basic<uint8_t>;
    const uint64_t bytes = static_cast<uint64_t>(mesh->m_verticesCount) * static_cast<uint64_t>(mesh->m_vertexStride);
    if (bytes > s.Remaining())
        QXSerialisation::Fail(Byte::readOp, Byte::readNumber);
    mesh->m_rawVertices.reset(new uint8_t[bytes]);
    ReadBytes(s, mesh->m_rawVertices.get(), bytes, Byte::readOp, Byte::readNumber);
    return mesh;
}

std::string WithoutHashes(const char* text)
{
    while (*text == '#')
        ++text;
    return text;
}

// One number of a transform text: blanks, an optional sign, digits, an
// optional fraction, an optional exponent. No digit before the fraction gives
// 0 and leaves the cursor there (so the numbers after it read 0 too); an
// exponent mark without digits gives 0.
float ReadNumber(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    std::string text;
    if (*p == '+' || *p == '-')
        text += *p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        text += *p++;
    if (p == digits)
        return 0.0f;
    if (*p == '.')
    {
        text += *p++;
        while (*p >= '0' && *p <= '9')
            text += *p++;
    }
    if (*p == 'e' || *p == 'E')
    {
        text += *p++;
        if (*p == '+' || *p == '-')
            text += *p++;
        const char* exponent = p;
        while (*p >= '0' && *p <= '9')
            text += *p++;
        if (p == exponent)
            return 0.0f;
    }
    // from_chars takes no leading '+'.
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    double value = 0.0;
    std::from_chars(first, text.c_str() + text.size(), value);
    return static_cast<float>(value);
}

void ReadNumbers(const pugi::xml_node& element, float* values, int count)
{
    const char* p = element.child_value();
    for (int i = 0; i < count; ++i)
        values[i] = ReadNumber(p);
}

glm::mat4 LocalMatrix(const pugi::xml_node& node)
{
    if (pugi::xml_node matrix = node.child("matrix"))
    {
        float v[16];
        ReadNumbers(matrix, v, 16);
        glm::mat4 local(1.0f);
        for (int k = 0; k < 16; ++k)
            local[k % 4][k / 4] = v[k];
        return local;
    }
    glm::vec3 translation(0.0f);
    glm::vec3 scale(1.0f);
    glm::mat4 rotation(1.0f);
    if (pugi::xml_node element = node.child("translate"))
        ReadNumbers(element, &translation.x, 3);
    if (pugi::xml_node element = node.child("scale"))
        ReadNumbers(element, &scale.x, 3);
    if (pugi::xml_node element = node.child("rotate"))
    {
        float v[4];
        ReadNumbers(element, v, 4);
        const glm::vec3 axis(v[0], v[1], v[2]);
        if (glm::length(axis) > 1.1920929e-7f)
            rotation = glm::rotate(glm::mat4(1.0f), v[3] * (1.0f / 180.0f) * 3.14159265358979f, glm::normalize(axis));
    }
    return glm::translate(glm::mat4(1.0f), translation) * rotation * glm::scale(glm::mat4(1.0f), scale);
}
} // namespace

SceneNode* ModelLoader::Load(const char* path, bool visible)
{
    const std::string file = path ? path : "";
    Serialiser s(FileSystem::OpenFile(file, IFile::FILE_READ, Location::Resources), false);

    ReadStringPairs(s, m_nameTable);
    for (size_t i = 0, n = s.ReadCount(kReadInt, kDescriptionBytes); i < n; ++i)
    {
        const std::string name = ReadString(s);
        MaterialDescription description;
        for (int index : kChannelOrder)
        {
            MaterialChannel& channel = description.GetChannel(index);
            s.Read(channel.color);
            s.Read(channel.value);
            s.Read(channel.texture);
            s.Read(channel.kind);
        }
        s.Read(description.shadingModel);
        m_materialDescriptions[name] = description;
    }
    ReadStringPairs(s, m_materialNames);
    for (size_t i = 0, n = s.ReadCount(kReadInt, kGeometryBytes); i < n; ++i)
    {
        const std::string id = ReadString(s);
        MeshList meshes;
        for (size_t k = 0, count = s.ReadCount(kReadInt, kMeshBytes); k < count; ++k)
        {
            std::shared_ptr<IMesh> mesh = ReadMesh(s);
            meshes.emplace_back(mesh, ReadString(s));
        }
        m_geometries[id] = meshes;
    }
    const std::string sceneText = ReadString(s);

    std::unique_ptr<SceneNode> root(new SceneNode("root", visible));
    root->m_localMatrices.front() = glm::mat4(1.0f);
    root->MarkDirty();
    pugi::xml_document document;
    if (!document.load_buffer(sceneText.data(), sceneText.size()))
        return root.release();

    bool tooDeep = false;
    // Recursion over the node elements; the depth is bounded, since the
    // subtree's own operations (destruction, world matrices, searches)
    // recurse as deep.
    struct Builder
    {
        ModelLoader& loader;
        bool& tooDeep;

        void Node(const pugi::xml_node& element, SceneNode* parent, int depth)
        {
            if (depth > kMaxNodeDepth)
            {
                tooDeep = true;
                return;
            }
            const pugi::xml_attribute nameAttribute = element.attribute("name");
            const std::string name = nameAttribute ? std::string(nameAttribute.value())
                                                   : parent->m_name + "-" + std::to_string(parent->GetChildCount());
            SceneNode* node = new SceneNode(name.c_str(), parent->m_root);
            node->SetVisible(parent->m_visible);
            parent->AddChild(node);

            const pugi::xml_node instance = element.child("instance_geometry");
            const auto geometry =
                instance ? loader.m_geometries.find(WithoutHashes(instance.attribute("url").value()))
                         : loader.m_geometries.end();
            if (geometry != loader.m_geometries.end())
            {
                std::map<std::string, std::string> symbols;
                for (pugi::xml_node bound :
                     instance.child("bind_material").child("technique_common").children("instance_material"))
                    symbols[bound.attribute("symbol").value()] = WithoutHashes(bound.attribute("target").value());
                for (const auto& entry : geometry->second)
                {
                    RenderProxy proxy;
                    proxy.SetMesh(entry.first);
                    const auto symbol = symbols.find(entry.second);
                    if (symbol != symbols.end())
                    {
                        const std::string& descriptionName = loader.m_materialNames[symbol->second];
                        const MaterialDescription& description = loader.m_materialDescriptions[descriptionName];
                        if (loader.m_materialFactory)
                            proxy.SetMaterial(loader.m_materialFactory->CreateMaterial(description, entry.second));
                    }
                    node->m_renderProxies.push_back(proxy);
                }
            }
            node->m_localMatrices.front() = LocalMatrix(element);
            node->MarkDirty();
            for (pugi::xml_node child : element.children("node"))
                Node(child, node, depth + 1);
        }
    } builder{*this, tooDeep};

    const pugi::xml_node top = document.first_child();
    const std::string sceneId = WithoutHashes(top.child("scene").child("instance_visual_scene").attribute("url").value());
    for (pugi::xml_node visualScene : top.child("library_visual_scenes").children("visual_scene"))
        if (sceneId == visualScene.attribute("id").value())
            for (pugi::xml_node node : visualScene.children("node"))
                builder.Node(node, root.get(), 1);
    if (tooDeep)
    {
        Print(PRINT_ERROR, "Model %s: nodes nested deeper than %d levels left out", file.c_str(), kMaxNodeDepth);
        PrintFunc("File:%s\nline:%d\n", kModelLoaderSourceName, __LINE__);
    }
    return root.release();
}
} // namespace QX
