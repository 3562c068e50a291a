// orvbdae: Wavefront OBJ models (with their MTL materials) into the engine's
// ".bdae" model files, which QX::ModelLoader reads.
//
//   orvbdae OUT.bdae IN.obj [SCENE.xml]
//   orvbdae --folder SOURCE OUTPUT [--stamp FILE]
//
// Every object or group of the OBJ ("o", "g") is a part: a geometry with one
// mesh per material it uses. A mesh holds position (3 floats, byte 0), normal
// (3 signed bytes, byte 12; the OBJ's, else the area-weighted mean of the
// faces around each position) and, when the OBJ gives texture coordinates,
// (u, 1 - v) as 2 floats at byte 16, since pictures are uploaded top row
// first. Up to 65,535 indices are 16-bit, more are 32-bit.
//
// Without a scene description every part is a node of its own, named after
// it, in the OBJ's order. A model with parts that move or carry places names
// them in a scene description, an XML file:
//
//   <model>
//     <node name="Tablet" part="Body">
//       <node name="Button_0" part="Button" translate="0.1 0 0.02"/>
//       <node name="Camera_000" translate="1 2 1.6" rotate="0 0 1 90"/>
//     </node>
//   </model>
//
// "part" names an OBJ object or group (its vertices stay as the OBJ has
// them); "translate" (x y z), "rotate" (axis x y z, degrees), "scale" (x y z)
// or "matrix" (16 numbers, row by row) place the node in its parent. Parts
// that no node shows are reported.
//
// Materials become descriptions: ambient (Ka, map_Ka), diffuse (Kd, map_Kd),
// emission (Ke, map_Ke), specular (Ks, map_Ks), shininess (Ns) and
// transparency (1 - d), each a texture where a map is named, else a value.
//
// --folder converts SOURCE/a/b.obj into OUTPUT/a/b.bdae, with
// SOURCE/a/b.scene.xml as its description when there is one, rewriting only
// models older than their OBJ, MTL or description files, and removes models
// whose OBJ is gone; --stamp FILE is touched when anything changed.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <boost/filesystem.hpp>
#include <pugixml.hpp>
#include <tiny_obj_loader.h>

#include "toolfiles.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kTool = "orvbdae";
constexpr uint32_t kLargestShortIndexCount = 65535;
constexpr int32_t kValue = 1;
constexpr int32_t kTexture = 2;

bool Fail(const std::string& message)
{
    return OrvTools::Fail(kTool, message);
}

// Little-endian records of the file.
class Writer
{
public:
    void Int(int32_t value) { Raw(&value, 4); }
    void Float(float value) { Raw(&value, 4); }
    void String(const std::string& text)
    {
        Int(static_cast<int32_t>(text.size()));
        bytes += text;
    }
    void Raw(const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); }
    std::string bytes;
};

struct Mesh
{
    std::string symbol; // the material's id, empty without a material
    uint32_t vertexCount = 0;
    int32_t stride = 16;
    int32_t uvOffset = -1;
    std::string vertices;
    std::vector<uint32_t> indices;
};

struct Part
{
    std::string name;
    std::string geometryId;
    std::vector<Mesh> meshes;
};

struct Model
{
    std::vector<Part> parts;
    std::vector<tinyobj::material_t> materials;
};

std::string MaterialId(int index)
{
    return "material-" + std::to_string(index);
}

int8_t NormalByte(float value)
{
    return static_cast<int8_t>(std::lround(std::max(-1.0f, std::min(1.0f, value)) * 127.0f));
}

// The faces of one shape that use one material.
bool BuildMesh(const tinyobj::attrib_t& attrib, const std::vector<tinyobj::index_t>& corners, Mesh& mesh)
{
    const size_t positions = attrib.vertices.size() / 3;
    const size_t normals = attrib.normals.size() / 3;
    const size_t texcoords = attrib.texcoords.size() / 2;
    bool allNormals = true;
    bool anyTexcoord = false;
    for (const tinyobj::index_t& corner : corners)
    {
        if (corner.vertex_index < 0 || static_cast<size_t>(corner.vertex_index) >= positions ||
            corner.normal_index >= static_cast<int>(normals) || corner.texcoord_index >= static_cast<int>(texcoords))
            return Fail("an index of the OBJ is out of range");
        allNormals = allNormals && corner.normal_index >= 0;
        anyTexcoord = anyTexcoord || corner.texcoord_index >= 0;
    }
    auto position = [&](int index) {
        const float* p = &attrib.vertices[3 * static_cast<size_t>(index)];
        return std::vector<float>{p[0], p[1], p[2]};
    };
    // Area-weighted normals of the positions, where the OBJ gives none.
    std::map<int, std::vector<float>> computed;
    if (!allNormals)
        for (size_t i = 0; i + 2 < corners.size(); i += 3)
        {
            const std::vector<float> a = position(corners[i].vertex_index);
            const std::vector<float> b = position(corners[i + 1].vertex_index);
            const std::vector<float> c = position(corners[i + 2].vertex_index);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            for (int k = 0; k < 3; ++k)
            {
                std::vector<float>& sum = computed[corners[i + k].vertex_index];
                sum.resize(3, 0.0f);
                for (int axis = 0; axis < 3; ++axis)
                    sum[axis] += n[axis];
            }
        }
    mesh.uvOffset = anyTexcoord ? 16 : -1;
    mesh.stride = anyTexcoord ? 24 : 16;
    std::map<std::tuple<int, int, int>, uint32_t> seen;
    for (const tinyobj::index_t& corner : corners)
    {
        const int normalIndex = allNormals ? corner.normal_index : -1;
        const auto key = std::make_tuple(corner.vertex_index, normalIndex, corner.texcoord_index);
        const auto found = seen.find(key);
        if (found != seen.end())
        {
            mesh.indices.push_back(found->second);
            continue;
        }
        const uint32_t index = mesh.vertexCount++;
        seen[key] = index;
        mesh.indices.push_back(index);
        const std::vector<float> p = position(corner.vertex_index);
        mesh.vertices.append(reinterpret_cast<const char*>(p.data()), 12);
        float n[3] = {0.0f, 0.0f, 0.0f};
        if (allNormals)
            std::memcpy(n, &attrib.normals[3 * static_cast<size_t>(corner.normal_index)], sizeof(n));
        else if (computed.count(corner.vertex_index))
            std::memcpy(n, computed[corner.vertex_index].data(), sizeof(n));
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const int8_t normal[4] = {length > 0 ? NormalByte(n[0] / length) : int8_t(0),
                                  length > 0 ? NormalByte(n[1] / length) : int8_t(0),
                                  length > 0 ? NormalByte(n[2] / length) : int8_t(0), 0};
        mesh.vertices.append(reinterpret_cast<const char*>(normal), 4);
        if (anyTexcoord)
        {
            float uv[2] = {0.0f, 1.0f};
            if (corner.texcoord_index >= 0)
            {
                uv[0] = attrib.texcoords[2 * static_cast<size_t>(corner.texcoord_index)];
                uv[1] = 1.0f - attrib.texcoords[2 * static_cast<size_t>(corner.texcoord_index) + 1];
            }
            mesh.vertices.append(reinterpret_cast<const char*>(uv), 8);
        }
    }
    return true;
}

bool ReadObj(const fs::path& input, Model& model)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(input.string(), config))
        return Fail("cannot read " + input.string() + ": " + reader.Error());
    if (!reader.Warning().empty())
        std::fprintf(stderr, "%s: %s: %s", kTool, input.string().c_str(), reader.Warning().c_str());
    model.materials = reader.GetMaterials();
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    std::set<std::string> names;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
    {
        Part part;
        part.name = shape.name.empty() ? "part" : shape.name;
        for (int suffix = 1; names.count(part.name); ++suffix)
            part.name = (shape.name.empty() ? "part" : shape.name) + "-" + std::to_string(suffix);
        names.insert(part.name);
        part.geometryId = "geometry-" + std::to_string(model.parts.size());
        std::map<int, std::vector<tinyobj::index_t>> byMaterial;
        size_t first = 0;
        for (size_t face = 0; face < shape.mesh.num_face_vertices.size(); ++face)
        {
            const size_t count = shape.mesh.num_face_vertices[face];
            if (count == 3)
            {
                std::vector<tinyobj::index_t>& corners = byMaterial[shape.mesh.material_ids[face]];
                corners.insert(corners.end(), shape.mesh.indices.begin() + first,
                               shape.mesh.indices.begin() + first + 3);
            }
            first += count;
        }
        for (const auto& group : byMaterial)
        {
            Mesh mesh;
            if (group.first >= static_cast<int>(model.materials.size()))
                return Fail("a face of " + input.string() + " names a material that is not there");
            mesh.symbol = group.first >= 0 ? MaterialId(group.first) : std::string();
            if (!BuildMesh(attrib, group.second, mesh))
                return false;
            part.meshes.push_back(std::move(mesh));
        }
        if (!part.meshes.empty())
            model.parts.push_back(std::move(part));
    }
    if (model.parts.empty())
        return Fail(input.string() + " holds no triangles");
    return true;
}

// "r g b a value texture kind" in the file's form.
void Channel(Writer& w, const float* colour, float value, const std::string& texture, bool used)
{
    for (int i = 0; i < 3; ++i)
        w.Float(colour ? colour[i] : 0.0f);
    w.Float(1.0f);
    w.Float(value);
    w.String(texture);
    w.Int(!texture.empty() ? kTexture : (used ? kValue : 0));
}

void Description(Writer& w, const tinyobj::material_t& m)
{
    // The file's channel order: ambient, diffuse, emission, refractionIndex,
    // reflective, reflectivity, shininess, specular, transparency, transparent.
    w.String(m.name);
    Channel(w, m.ambient, 0.0f, m.ambient_texname, true);
    Channel(w, m.diffuse, 0.0f, m.diffuse_texname, true);
    Channel(w, m.emission, 0.0f, m.emissive_texname, true);
    Channel(w, nullptr, m.ior, "", true);
    Channel(w, nullptr, 0.0f, "", false);
    Channel(w, nullptr, 0.0f, "", false);
    Channel(w, nullptr, m.shininess, "", true);
    Channel(w, m.specular, 0.0f, m.specular_texname, true);
    Channel(w, nullptr, 1.0f - m.dissolve, "", true);
    Channel(w, nullptr, 0.0f, "", false);
    w.Int(m.illum);
}

// count finite numbers from text, blanks between; false otherwise.
bool Numbers(const char* text, int count, std::vector<float>& values)
{
    values.clear();
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (true)
    {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            break;
        double value = 0.0;
        const std::from_chars_result result = std::from_chars(p, end, value);
        if (result.ec != std::errc() || !std::isfinite(value))
            return false;
        values.push_back(static_cast<float>(value));
        p = result.ptr;
    }
    return static_cast<int>(values.size()) == count;
}

std::string NumberText(const std::vector<float>& values)
{
    std::string text;
    for (float value : values)
    {
        char number[32];
        std::snprintf(number, sizeof(number), "%.9g", static_cast<double>(value));
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
}

void InstanceGeometry(pugi::xml_node node, const Part& part)
{
    pugi::xml_node instance = node.append_child("instance_geometry");
    instance.append_attribute("url") = ("#" + part.geometryId).c_str();
    pugi::xml_node technique = instance.append_child("bind_material").append_child("technique_common");
    for (const Mesh& mesh : part.meshes)
        if (!mesh.symbol.empty())
        {
            pugi::xml_node bound = technique.append_child("instance_material");
            bound.append_attribute("symbol") = mesh.symbol.c_str();
            bound.append_attribute("target") = ("#" + mesh.symbol).c_str();
        }
}

// A node of the scene description and its children into the visual scene.
bool PlaceNode(const pugi::xml_node& described, pugi::xml_node parent, const Model& model,
               std::set<std::string>& placed, const fs::path& sceneFile)
{
    pugi::xml_node node = parent.append_child("node");
    const std::string partName = described.attribute("part").value();
    const std::string name = described.attribute("name") ? described.attribute("name").value() : partName;
    node.append_attribute("name") = name.c_str();
    const struct
    {
        const char* attribute;
        int count;
    } transforms[] = {{"matrix", 16}, {"translate", 3}, {"rotate", 4}, {"scale", 3}};
    for (const auto& transform : transforms)
    {
        const pugi::xml_attribute attribute = described.attribute(transform.attribute);
        if (!attribute)
            continue;
        std::vector<float> values;
        if (!Numbers(attribute.value(), transform.count, values))
            return Fail(sceneFile.string() + ": node " + name + ": " + transform.attribute + " needs " +
                        std::to_string(transform.count) + " numbers");
        node.append_child(transform.attribute).text() = NumberText(values).c_str();
    }
    if (!partName.empty())
    {
        const Part* part = nullptr;
        for (const Part& candidate : model.parts)
            if (candidate.name == partName)
                part = &candidate;
        if (!part)
            return Fail(sceneFile.string() + ": node " + name + " shows part " + partName +
                        ", which the OBJ does not have");
        InstanceGeometry(node, *part);
        placed.insert(partName);
    }
    for (const pugi::xml_node& child : described.children("node"))
        if (!PlaceNode(child, node, model, placed, sceneFile))
            return false;
    return true;
}

bool SceneText(const Model& model, const fs::path& sceneFile, std::string& text)
{
    pugi::xml_document document;
    pugi::xml_node collada = document.append_child("COLLADA");
    pugi::xml_node visualScene = collada.append_child("library_visual_scenes").append_child("visual_scene");
    visualScene.append_attribute("id") = "scene";
    collada.append_child("scene").append_child("instance_visual_scene").append_attribute("url") = "#scene";
    if (sceneFile.empty())
    {
        for (const Part& part : model.parts)
        {
            pugi::xml_node node = visualScene.append_child("node");
            node.append_attribute("name") = part.name.c_str();
            InstanceGeometry(node, part);
        }
    }
    else
    {
        pugi::xml_document description;
        const pugi::xml_parse_result parsed = description.load_file(sceneFile.c_str());
        if (!parsed || !description.child("model"))
            return Fail("cannot read the scene description " + sceneFile.string() + ": " +
                        (parsed ? "no model element" : parsed.description()));
        std::set<std::string> placed;
        for (const pugi::xml_node& node : description.child("model").children("node"))
            if (!PlaceNode(node, visualScene, model, placed, sceneFile))
                return false;
        for (const Part& part : model.parts)
            if (!placed.count(part.name))
                std::fprintf(stderr, "%s: %s: part %s is shown by no node\n", kTool, sceneFile.string().c_str(),
                             part.name.c_str());
    }
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    text = out.str();
    return true;
}

bool Convert(const fs::path& output, const fs::path& input, const fs::path& sceneFile)
{
    Model model;
    if (!ReadObj(input, model))
        return false;
    std::string scene;
    if (!SceneText(model, sceneFile, scene))
        return false;
    Writer w;
    w.Int(1);
    w.String("source");
    w.String(input.filename().string());
    w.Int(static_cast<int32_t>(model.materials.size()));
    for (const tinyobj::material_t& material : model.materials)
        Description(w, material);
    w.Int(static_cast<int32_t>(model.materials.size()));
    for (size_t i = 0; i < model.materials.size(); ++i)
    {
        w.String(MaterialId(static_cast<int>(i)));
        w.String(model.materials[i].name);
    }
    w.Int(static_cast<int32_t>(model.parts.size()));
    for (const Part& part : model.parts)
    {
        w.String(part.geometryId);
        w.Int(static_cast<int32_t>(part.meshes.size()));
        for (const Mesh& mesh : part.meshes)
        {
            // Offsets of position, alpha, colour, normal, uv, uv2; counts; stride.
            const int32_t fields[9] = {0, -1, -1, 12, mesh.uvOffset, -1, static_cast<int32_t>(mesh.vertexCount),
                                       static_cast<int32_t>(mesh.indices.size()), mesh.stride};
            w.Raw(fields, sizeof(fields));
            if (mesh.indices.size() <= kLargestShortIndexCount)
                for (uint32_t index : mesh.indices)
                {
                    const uint16_t value = static_cast<uint16_t>(index);
                    w.Raw(&value, 2);
                }
            else
                w.Raw(mesh.indices.data(), mesh.indices.size() * 4);
            w.Raw(mesh.vertices.data(), mesh.vertices.size());
            w.String(mesh.symbol);
        }
    }
    w.String(scene);
    return OrvTools::WriteFileAtomically(kTool, output, w.bytes);
}

fs::path SceneFileOf(const fs::path& obj)
{
    boost::system::error_code error;
    fs::path scene = obj;
    scene.replace_extension(".scene.xml");
    return fs::is_regular_file(scene, error) ? scene : fs::path();
}

bool ConvertFolder(const fs::path& source, const fs::path& output, const fs::path& stamp)
{
    boost::system::error_code error;
    bool changed = false;
    std::set<fs::path> made;
    if (fs::is_directory(source, error))
        for (fs::recursive_directory_iterator it(source, error), end; it != end; it.increment(error))
        {
            if (error)
                return Fail("cannot list " + source.string() + ": " + error.message());
            if (!fs::is_regular_file(it->status()) || it->path().extension() != ".obj")
                continue;
            const fs::path target = (output / fs::relative(it->path(), source)).replace_extension(".bdae");
            made.insert(target);
            const fs::path scene = SceneFileOf(it->path());
            // The OBJ, its description and the material files beside it.
            std::vector<fs::path> inputs = {it->path()};
            if (!scene.empty())
                inputs.push_back(scene);
            for (fs::directory_iterator sibling(it->path().parent_path(), error), last; sibling != last;
                 sibling.increment(error))
                if (sibling->path().extension() == ".mtl")
                    inputs.push_back(sibling->path());
            if (!OrvTools::IsStale(target, inputs))
                continue;
            if (!Convert(target, it->path(), scene))
                return false;
            changed = true;
        }
    if (OrvTools::RemoveOthers(output, ".bdae", made))
        changed = true;
    return OrvTools::TouchStamp(kTool, stamp, changed);
}

int Usage()
{
    std::fprintf(stderr, "usage: orvbdae OUT.bdae IN.obj [SCENE.xml]\n"
                         "       orvbdae --folder SOURCE OUTPUT [--stamp FILE]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const int folderMode = OrvTools::RunFolderMode(args, ConvertFolder, Usage);
    if (folderMode >= 0)
        return folderMode;
    if (args.size() != 2 && args.size() != 3)
        return Usage();
    return Convert(args[0], args[1], args.size() == 3 ? fs::path(args[2]) : fs::path()) ? 0 : 1;
}
