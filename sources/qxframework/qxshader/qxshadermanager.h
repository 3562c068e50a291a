#pragma once

#include <map>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
// The process-wide cache of shader programs, keyed by the names of their
// source files (relative to the source folder, "shaders/" once the
// application has started). A program is built on its first request and kept
// to the end of the process; a program whose build failed is kept and
// returned too, so its failure is reported once. Context thread only.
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
    // Forgets every program: the context they were built in is ending and
    // takes them along; later requests build in the next context.
    void Clear();

private:
    ShaderManager() = default;
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    Shader* GetShader(const std::string& defines, const std::string& fragmentFile, const std::string& vertexFile,
                      const std::string& geometryFile);
    Shader* GetComputeShader(const std::string& defines, const std::string& computeFile);
    // The file of that name in the source folder.
    FileHandle Open(const std::string& name) const;

    std::string m_folder;
    std::map<std::string, std::unique_ptr<Shader>> m_programs;
};
} // namespace QX
