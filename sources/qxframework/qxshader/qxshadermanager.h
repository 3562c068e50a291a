#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qxframework/qxexport.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
// The process-wide cache of shader programs, keyed by the names of their
// source files (relative to the source folder, "shaders/" once the
// application has started). A program is built on its first request in a
// context and kept while that context lives: when it ends (EndCurrentGLContext)
// its programs go with it, and a later context builds its own. A program
// whose build failed is kept and returned too, so its failure is reported
// once. Context thread only.
class ORV_API ShaderManager
{
public:
    static ShaderManager* GetInstance();

    // Programs already built stay cached under their names.
    void SetPath(const std::string& folder);
    // Fragment, vertex and geometry file (empty: none). Never null.
    Shader* GetShader(const std::string& fragmentFile, const std::string& vertexFile,
                      const std::string& geometryFile);
    // Never null.
    Shader* GetComputeShader(const std::string& computeFile);
private:
    ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    Shader* GetShader(const std::string& defines, const std::string& fragmentFile, const std::string& vertexFile,
                      const std::string& geometryFile);
    Shader* GetComputeShader(const std::string& defines, const std::string& computeFile);
    // The file of that name in the source folder.
    FileHandle Open(const std::string& name) const;

    // The current context's slot for the key.
    std::unique_ptr<Shader>& Slot(const std::string& key);

    std::string m_folder;
    // By context number (CurrentGLContextId), then key.
    std::map<std::pair<uint64_t, std::string>, std::unique_ptr<Shader>> m_programs;
};
} // namespace QX
