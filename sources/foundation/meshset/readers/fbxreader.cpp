#include "foundation/meshset/readers/fbxreader.h"

#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <boost/filesystem/operations.hpp>

#include "foundation/meshset/readers/importedmesh.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
// A folder of its own (0700) under the user's temporary root, removed with
// everything in it when it goes.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        fs::path root;
        if (!QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, root))
            return;
        std::string pattern = (root / "meshtextures-XXXXXX").string();
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~PrivateFolder()
    {
        if (m_path.empty())
            return;
        boost::system::error_code error;
        fs::remove_all(m_path, error);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The extension of an embedded image: its format hint, letters and digits only.
std::string HintExtension(const aiTexture& texture)
{
    std::string extension;
    for (size_t i = 0; i < sizeof(texture.achFormatHint) && texture.achFormatHint[i]; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(texture.achFormatHint[i]);
        if (!std::isalnum(c))
            return std::string();
        extension += static_cast<char>(std::tolower(c));
    }
    return extension.empty() ? extension : "." + extension;
}

bool WriteImage(const fs::path& path, const aiTexture& texture)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(texture.pcData), static_cast<std::streamsize>(texture.mWidth));
    out.close();
    return static_cast<bool>(out);
}

size_t Triangles(const aiMesh& m)
{
    size_t count = 0;
    for (unsigned f = 0; f < m.mNumFaces; ++f)
        if (m.mFaces[f].mNumIndices == 3)
            ++count;
    return count;
}
} // namespace

namespace MeshReaders
{
void ReadFBX(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    const char* name = mesh.GetName().c_str();
    std::string bytes;
    // The importer aborts the process on an empty buffer.
    if (!ReadWholeFile(path, bytes) || bytes.empty() || bytes.size() > std::numeric_limits<unsigned int>::max())
    {
        ORV_MESH_READER_WARNING("Error reading FBX file: %s", name);
        return;
    }
    const aiScene* scene = aiImportFileFromMemory(bytes.data(), static_cast<unsigned int>(bytes.size()),
                                                  aiProcessPreset_TargetRealtime_MaxQuality, "fbx");
    bytes = std::string();
    if (!scene)
        return;
    struct Release
    {
        const aiScene* scene;
        ~Release() { aiReleaseImport(scene); }
    } release{scene};
    if (scene->mNumMeshes == 0)
    {
        // Read, and nothing in it to draw.
        mesh.FinishImport({}, {}, {}, {});
        return;
    }

    uint64_t vertexTotal = 0;
    uint64_t indexTotal = 0;
    uint64_t uvTotal = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh& part = *scene->mMeshes[m];
        indexTotal += 3 * Triangles(part);
        vertexTotal += part.mNumVertices;
        if (part.mTextureCoords[0])
            uvTotal += 2ull * part.mNumVertices;
    }
    if (vertexTotal > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        indexTotal > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    {
        ORV_MESH_READER_WARNING("Error reading FBX file: %s", name);
        return;
    }
    mesh.vertexCount = static_cast<int32_t>(vertexTotal);
    mesh.indexCount = static_cast<int32_t>(indexTotal);
    std::vector<float> uvs;
    std::vector<uint8_t> layers;
    if (vertexTotal > 0 && uvTotal == 2 * vertexTotal)
    {
        mesh.hasTextureCoordinates = true;
        layers.assign(vertexTotal, 0);
        Print(PRINT_INFO, "Mesh materials found.");
        uvs.assign(2 * vertexTotal, 0.0f);
    }
    mesh.AllocateIndices();
    std::vector<float> positions(3 * vertexTotal);

    PrivateFolder folder;
    std::vector<std::string> images;
    int textureNumber = 0;
    size_t vertexBase = 0;
    size_t indexBase = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh& part = *scene->mMeshes[m];
        for (unsigned f = 0; f < part.mNumFaces; ++f)
        {
            const aiFace& face = part.mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            for (int k = 0; k < 3; ++k)
                mesh.SetIndex(indexBase++, face.mIndices[k] + static_cast<uint32_t>(vertexBase));
        }
        for (unsigned v = 0; v < part.mNumVertices; ++v)
        {
            const aiVector3D& p = part.mVertices[v];
            float* out = &positions[3 * (vertexBase + v)];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            if (mesh.hasTextureCoordinates)
            {
                uvs[2 * (vertexBase + v)] = part.mTextureCoords[0][v].x;
                uvs[2 * (vertexBase + v) + 1] = part.mTextureCoords[0][v].y;
            }
        }
        // One material per assimp mesh: its vertices take its texture number.
        if (mesh.hasTextureCoordinates)
        {
            std::fill(layers.begin() + static_cast<std::ptrdiff_t>(vertexBase),
                      layers.begin() + static_cast<std::ptrdiff_t>(vertexBase + part.mNumVertices),
                      static_cast<uint8_t>(textureNumber & 0xff));
            ++textureNumber;
            aiString texturePath;
            const aiMaterial* material =
                part.mMaterialIndex < scene->mNumMaterials ? scene->mMaterials[part.mMaterialIndex] : nullptr;
            const aiTexture* texture = nullptr;
            if (material && material->GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) == AI_SUCCESS)
                texture = scene->GetEmbeddedTexture(texturePath.C_Str());
            if (!texture)
            {
                Print(PRINT_INFO, "Texture image not embedded; Importing without textures.");
                mesh.hasTextureCoordinates = false;
            }
            else if (texture->mHeight != 0 || texture->mWidth < 4 || !texture->pcData)
            {
                Print(PRINT_INFO, "Texture image corrupted (%u, %d); Importing without textures.", m, 0);
                mesh.hasTextureCoordinates = false;
            }
            else
            {
                const fs::path image =
                    folder.Path().empty()
                        ? fs::path()
                        : folder.Path() / ("texture" + std::to_string(textureNumber) + HintExtension(*texture));
                if (!image.empty() && WriteImage(image, *texture))
                {
                    images.push_back(image.string());
                    Print(PRINT_INFO, "Texture image %d extracted to %s", textureNumber, image.c_str());
                }
                else
                {
                    Print(PRINT_INFO, "Failed to extract texture image %s : %d; Importing without textures.",
                          image.filename().c_str(), textureNumber);
                    mesh.hasTextureCoordinates = false;
                }
            }
        }
        vertexBase += part.mNumVertices;
    }
    if (!mesh.hasTextureCoordinates)
        uvs.clear();
    if (!mesh.FinishImport(positions, {}, uvs, layers))
        return;
    if (images.size() == static_cast<size_t>(textureNumber))
        mesh.ImportMaterialImages(images);
}
} // namespace MeshReaders
