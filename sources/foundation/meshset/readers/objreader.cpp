#include "foundation/meshset/readers/objreader.h"

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <tiny_obj_loader.h>

#include "foundation/meshset/readers/importedmesh.h"
#include "foundation/meshset/readers/polygontriangles.h"
#include "logging/logging.h"

namespace fs = boost::filesystem;

namespace
{
// The colour a "v" line carries, if any.
struct VertexColor
{
    bool present = false;
    uint8_t rgb[3] = {255, 255, 255};
};

uint8_t ScaledByte(double value)
{
    const double scaled = value * 255.0;
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0)
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

uint8_t IntegerByte(double value)
{
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0)
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(value));
}

// One entry per "v" line, in file order, as the parser numbers positions.
std::vector<VertexColor> ReadVertexColors(const std::string& text)
{
    std::vector<VertexColor> colors;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] != 'v' || p + 1 >= line.size() ||
            (line[p + 1] != ' ' && line[p + 1] != '\t'))
            continue;
        VertexColor color;
        const char* s = line.c_str() + p + 2;
        char* next = nullptr;
        for (int k = 0; k < 3; ++k)
        {
            std::strtod(s, &next);
            if (next == s)
                break;
            s = next;
        }
        const std::string rest(s);
        if (rest.size() > 5)
        {
            const bool integers = rest.find('.') == std::string::npos;
            const char* c = rest.c_str();
            double values[3];
            int read = 0;
            for (; read < 3; ++read)
            {
                values[read] = std::strtod(c, &next);
                if (next == c)
                    break;
                c = next;
            }
            if (read == 3)
            {
                color.present = true;
                for (int k = 0; k < 3; ++k)
                    color.rgb[k] = integers ? IntegerByte(values[k]) : ScaledByte(values[k]);
            }
        }
        colors.push_back(color);
    }
    return colors;
}

// The corners of each "f" line of three or more, in file order, counted as
// the parser counts them: the parser keeps a face's count in a byte, so a
// face of 256 corners or more is known only from the text.
std::vector<size_t> FaceCornerCounts(const std::string& text)
{
    std::vector<size_t> counts;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        // The parser reads a line up to a NUL.
        const size_t nul = text.find('\0', at);
        const size_t stop = nul < end ? nul : end;
        size_t p = text.find_first_not_of(" \t", at);
        if (p < stop && text[p] == 'f' && p + 1 < stop && (text[p + 1] == ' ' || text[p + 1] == '\t'))
        {
            size_t corners = 0;
            for (p += 1; p < stop;)
            {
                p = text.find_first_not_of(" \t", p);
                if (p >= stop)
                    break;
                ++corners;
                p = std::min(text.find_first_of(" \t", p), stop);
            }
            if (corners >= 3)
                counts.push_back(corners);
        }
        at = end + 1;
    }
    return counts;
}

// Reads "mtllib" files from the OBJ's folder only.
class FolderMaterialReader : public tinyobj::MaterialReader
{
public:
    FolderMaterialReader(fs::path folder, std::string meshName)
        : m_folder(std::move(folder)), m_meshName(std::move(meshName))
    {
    }
    bool operator()(const std::string& matId, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* matMap, std::string* warn, std::string* err) override
    {
        fs::path path;
        std::string why;
        if (!MeshReaders::ResolveUnderFolder(m_folder, matId, path, why))
        {
            Print(PRINT_WARNING, "Material file \"%s\" of %s refused: %s", matId.c_str(), m_meshName.c_str(),
                  why.c_str());
            return false;
        }
        std::ifstream in(path.string(), std::ios::binary);
        if (!in)
        {
            if (warn)
                *warn += "Material file [ " + matId + " ] not found.\n";
            return false;
        }
        tinyobj::LoadMtl(matMap, materials, &in, warn, err);
        return true;
    }

private:
    fs::path m_folder;
    std::string m_meshName;
};

using Triple = std::tuple<int, int, int>;
} // namespace

namespace MeshReaders
{
bool ResolveUnderFolder(const fs::path& folder, const std::string& given, fs::path& result, std::string& why)
{
    // Tools on Windows write ".\\tex.jpg": a backslash separates folders
    // there, and no file name of such a file holds one.
    std::string name = given;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty())
    {
        why = "the name is empty";
        return false;
    }
    if (name.front() == '/' || fs::path(name).has_root_path())
    {
        why = "an absolute path";
        return false;
    }
    fs::path relative;
    int depth = 0;
    for (const fs::path& part : fs::path(name))
    {
        const std::string piece = part.string();
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..")
        {
            if (--depth < 0)
            {
                why = "it leaves the OBJ file's folder";
                return false;
            }
            relative = relative.parent_path();
            continue;
        }
        for (unsigned char c : piece)
            if (c < 0x20 || c == 0x7f)
            {
                why = "a control character";
                return false;
            }
        relative /= part;
        ++depth;
    }
    if (relative.empty())
    {
        why = "it names the folder itself";
        return false;
    }
    result = folder / relative;
    return true;
}

void ReadOBJ(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    std::string text;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    const fs::path folder = fs::path(path).parent_path();
    bool parsed = ReadWholeFile(path, text);
    if (!parsed)
        err = "cannot open file [" + path + "]";
    else
    {
        std::istringstream stream(text);
        FolderMaterialReader materialReader(folder, mesh.GetName());
        // Faces come whole: the parser's own triangulation fans concave
        // polygons over ground outside them.
        parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, &materialReader, false, false);
    }
    if (!parsed)
    {
        ORV_MESH_READER_WARNING("Error reading OBJ file: %s ; %s", mesh.GetName().c_str(), err.c_str());
        return;
    }
    const std::vector<VertexColor> vertexColors = ReadVertexColors(text);

    // The corners of every face, shape after shape. The parser's counts
    // wrap at 256; when they do not add up the text's counts are taken,
    // each of which must agree with the parser's.
    std::vector<size_t> faceCorners;
    uint64_t cornerTotal = 0;
    uint64_t countedTotal = 0;
    for (const tinyobj::shape_t& shape : shapes)
    {
        cornerTotal += shape.mesh.indices.size();
        for (unsigned char count : shape.mesh.num_face_vertices)
        {
            faceCorners.push_back(count);
            countedTotal += count;
        }
    }
    if (countedTotal != cornerTotal)
    {
        const std::vector<size_t> counted = FaceCornerCounts(text);
        bool agree = counted.size() == faceCorners.size();
        uint64_t sum = 0;
        for (size_t f = 0; agree && f < counted.size(); ++f)
        {
            agree = counted[f] % 256 == faceCorners[f];
            sum += counted[f];
        }
        if (!agree || sum != cornerTotal)
        {
            ORV_MESH_READER_WARNING("Error reading OBJ file: %s ; %s", mesh.GetName().c_str(),
                                    "the corners of its faces could not be counted");
            return;
        }
        faceCorners = counted;
    }
    text.clear();
    text.shrink_to_fit();
    const size_t positionCount = attrib.vertices.size() / 3;
    const size_t normalCount = attrib.normals.size() / 3;
    const size_t uvCount = attrib.texcoords.size() / 2;

    // Each shape's vertices: its unique triples in first-use order, as its
    // faces' triangles use them.
    struct ShapeVertices
    {
        std::vector<Triple> triples;
        std::vector<uint32_t> indices;
        // The material of each triangle.
        std::vector<int> materials;
        bool colored = true;
        size_t uvFloats = 0;
    };
    std::vector<ShapeVertices> perShape(shapes.size());
    uint64_t totalVertices = 0;
    uint64_t totalIndices = 0;
    uint64_t totalUvFloats = 0;
    size_t faceNumber = 0;
    std::vector<glm::vec3> polygon;
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        ShapeVertices& sv = perShape[s];
        std::map<Triple, uint32_t> seen;
        const std::vector<tinyobj::index_t>& corners = shapes[s].mesh.indices;
        const std::vector<int>& faceMaterials = shapes[s].mesh.material_ids;
        size_t first = 0;
        for (size_t face = 0; face < shapes[s].mesh.num_face_vertices.size(); ++face, ++faceNumber)
        {
            const size_t count = faceCorners[faceNumber];
            if (count > corners.size() - first)
            {
                ORV_MESH_READER_WARNING("Error reading OBJ file: %s ; %s", mesh.GetName().c_str(),
                                        "the corners of its faces could not be counted");
                return;
            }
            polygon.clear();
            for (size_t k = first; k < first + count; ++k)
            {
                const tinyobj::index_t& index = corners[k];
                if (index.vertex_index < 0 || static_cast<size_t>(index.vertex_index) >= positionCount ||
                    (index.normal_index >= 0 && static_cast<size_t>(index.normal_index) >= normalCount) ||
                    (index.texcoord_index >= 0 && static_cast<size_t>(index.texcoord_index) >= uvCount))
                {
                    ORV_MESH_READER_WARNING("Error reading OBJ file: %s ; %s", mesh.GetName().c_str(),
                                            "an index names no vertex");
                    return;
                }
                const float* position = &attrib.vertices[3 * static_cast<size_t>(index.vertex_index)];
                polygon.emplace_back(position[0], position[1], position[2]);
            }
            const std::vector<uint32_t> triangles = TriangulatePolygon(polygon);
            const int material = face < faceMaterials.size() ? faceMaterials[face] : -1;
            sv.materials.insert(sv.materials.end(), triangles.size() / 3, material);
            for (uint32_t corner : triangles)
            {
                const tinyobj::index_t& index = corners[first + corner];
                const Triple key(index.vertex_index, index.normal_index, index.texcoord_index);
                const auto found = seen.find(key);
                if (found != seen.end())
                {
                    sv.indices.push_back(found->second);
                    continue;
                }
                const uint32_t number = static_cast<uint32_t>(sv.triples.size());
                seen.emplace(key, number);
                sv.triples.push_back(key);
                sv.indices.push_back(number);
                if (index.texcoord_index >= 0)
                    sv.uvFloats += 2;
                const size_t v = static_cast<size_t>(index.vertex_index);
                if (v >= vertexColors.size() || !vertexColors[v].present)
                    sv.colored = false;
            }
            first += count;
        }
        totalVertices += sv.triples.size();
        totalIndices += sv.indices.size();
        totalUvFloats += sv.uvFloats;
    }
    if (totalVertices > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        totalIndices > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    {
        ORV_MESH_READER_WARNING("Error reading OBJ file: %s ; %s", mesh.GetName().c_str(), "too many vertices");
        return;
    }
    mesh.vertexCount = static_cast<int32_t>(totalVertices);
    mesh.indexCount = static_cast<int32_t>(totalIndices);
    std::vector<float> uvs;
    if (mesh.vertexCount > 0 && totalUvFloats == 2 * totalVertices)
    {
        mesh.hasTextureCoordinates = true;
        Print(PRINT_INFO, "Texture mapping found.");
        uvs.assign(2 * totalVertices, 0.0f);
    }
    mesh.AllocateIndices();
    std::vector<float> positions(3 * totalVertices);
    Print(PRINT_INFO, "Has %d materials.", static_cast<int>(materials.size()));
    std::vector<uint8_t> layers;
    if (materials.size() > 1)
        layers.assign(totalVertices, 0);
    std::vector<uint8_t> colors(3 * totalVertices, 255);

    size_t vertexBase = 0;
    size_t indexBase = 0;
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const ShapeVertices& sv = perShape[s];
        for (size_t i = 0; i < sv.indices.size(); ++i)
        {
            const uint32_t index = sv.indices[i] + static_cast<uint32_t>(vertexBase);
            mesh.SetIndex(indexBase + i, index);
            if (!layers.empty())
                layers[index] = static_cast<uint8_t>(sv.materials[i / 3] & 0xff);
        }
        for (size_t k = 0; k < sv.triples.size(); ++k)
        {
            const size_t at = vertexBase + k;
            const size_t v = static_cast<size_t>(std::get<0>(sv.triples[k]));
            for (int c = 0; c < 3; ++c)
                positions[3 * at + static_cast<size_t>(c)] = attrib.vertices[3 * v + static_cast<size_t>(c)];
            if (sv.colored && !sv.triples.empty())
            {
                mesh.hasVertexColors = true;
                std::memcpy(&colors[3 * at], vertexColors[v].rgb, 3);
            }
            const int t = std::get<2>(sv.triples[k]);
            if (mesh.hasTextureCoordinates && t >= 0)
            {
                uvs[2 * at] = attrib.texcoords[2 * static_cast<size_t>(t)];
                uvs[2 * at + 1] = attrib.texcoords[2 * static_cast<size_t>(t) + 1];
            }
        }
        vertexBase += sv.triples.size();
        indexBase += sv.indices.size();
    }
    if (!mesh.FinishImport(positions, colors, uvs, layers))
        return;
    positions = {};
    uvs = {};
    colors = {};

    if (materials.empty())
        return;
    std::vector<std::string> images;
    for (const tinyobj::material_t& material : materials)
    {
        std::string name = material.diffuse_texname;
        const size_t space = name.find_last_of(' ');
        if (space != std::string::npos && space + 1 < name.size())
            name = name.substr(space + 1);
        if (!name.empty())
        {
            fs::path image;
            std::string why;
            boost::system::error_code error;
            if (!ResolveUnderFolder(folder, name, image, why))
            {
                Print(PRINT_WARNING, "Image file \"%s\" of %s refused: %s", name.c_str(), mesh.GetName().c_str(),
                      why.c_str());
                images.emplace_back();
            }
            else if (fs::is_regular_file(image, error))
            {
                images.push_back(image.string());
                Print(PRINT_INFO, "Image file %s found", name.c_str());
            }
            else
            {
                Print(PRINT_WARNING, "Image file \"%s\" of %s not found; the mesh is drawn without it", name.c_str(),
                      mesh.GetName().c_str());
                images.emplace_back();
            }
            continue;
        }
        images.emplace_back();
        const float sum = material.diffuse[0] + material.diffuse[1] + material.diffuse[2];
        if (sum > 0.0f)
            mesh.SetColor(glm::vec3(material.diffuse[0], material.diffuse[1], material.diffuse[2]) * 255.0f);
    }
    mesh.ImportMaterialImages(images);
}
} // namespace MeshReaders
