#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "materialmanager/imaterialfactory.h"
#include "qxframework/qxexport.h"

namespace QX
{
class IMesh;
class SceneNode;

// Reads ".bdae" model files from the resources into trees of scene nodes
// whose proxies hold new, not yet uploaded meshes and materials from the
// factory. A file is, little-endian, strings as an int32 length and bytes:
//   name table        count, (key, value) strings
//   descriptions      count, per one: name, ten channels (ambient, diffuse,
//                     emission, refractionIndex, reflective, reflectivity,
//                     shininess, specular, transparency, transparent; each
//                     float r g b a, float value, string texture, int32
//                     kind), int32 shading model
//   material table    count, (material id, description name) strings
//   geometries        count, per one: id string, int32 n, n times a mesh
//                     record and a material symbol string
//   scene             string: the node tree as COLLADA visual-scene XML
// A mesh record is nine int32 (position, alpha, colour, normal, uv and uv2
// offsets, vertex count, index count, vertex stride), the indices (uint16
// when there are at most 65,535, else int32) and the vertex bytes.
// The tables keep everything this loader read, across files: a later file
// may use an earlier one's geometries and materials. Main thread only.
class ORV_API ModelLoader
{
public:
    typedef std::vector<std::pair<std::shared_ptr<IMesh>, std::string>> MeshList;

    // Nodes nested deeper than this below the model's root are left out.
    static constexpr int kMaxNodeDepth = 128;

    ModelLoader() = default;
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;

    // Not owned; needed before a file whose proxies have materials is read.
    void SetMaterialFactory(IMaterialFactory* factory) { m_materialFactory = factory; }
    // The root ("root", visible as given) of the model; the caller owns it
    // and uploads its meshes. A file that cannot be read whole throws the
    // serialisation error (std::runtime_error): counts or sizes that the rest
    // of the file cannot hold fail before anything is allocated. A scene text
    // that does not parse gives the root alone.
    SceneNode* Load(const char* path, bool visible);

    const std::map<std::string, MeshList>& GetGeometries() const { return m_geometries; }
    const std::map<std::string, MaterialDescription>& GetMaterialDescriptions() const
    {
        return m_materialDescriptions;
    }
    const std::map<std::string, std::string>& GetNameTable() const { return m_nameTable; }
    const std::map<std::string, std::string>& GetMaterialNames() const { return m_materialNames; }

private:
    std::map<std::string, MeshList> m_geometries;
    std::map<std::string, MaterialDescription> m_materialDescriptions;
    std::map<std::string, std::string> m_nameTable;
    std::map<std::string, std::string> m_materialNames;
    IMaterialFactory* m_materialFactory = nullptr;
};
} // namespace QX
