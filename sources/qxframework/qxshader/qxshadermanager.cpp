/*
 * Builds shader programs on demand and hands out pointers that the cache keeps owning. A request
 * is turned into a key text, the key is looked up among the programs of the current OpenGL
 * context, and an empty slot is filled by opening the source files and building from them. The
 * constructor registers a hook that drops a context's programs when it ends, so a pointer from
 * here must not outlive that context.
 */
#include "qxframework/qxshader/qxshadermanager.h"

#include <iterator>

#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcontext.h"

namespace QX
{
ShaderManager* ShaderManager::GetInstance()
{
    static ShaderManager s_instance;
    return &s_instance;
}

ShaderManager::ShaderManager()
{
    // Programs of other contexts stay; erase returns the next entry, which keeps the loop valid
    // while it removes.
    AddGLContextEndHook([this](uint64_t context) {
        for (auto entry = m_programs.begin(); entry != m_programs.end();)
            entry = entry->first.first == context ? m_programs.erase(entry) : std::next(entry);
        // The next context has no program current, whatever this one's was.
        s_currentProgram = 0xFFFFFFFFu;
    });
}

std::unique_ptr<Shader>& ShaderManager::Slot(const std::string& key)
{
    // A key seen for the first time gets a null pointer here, which callers take as "not built
    // yet".
    return m_programs[std::make_pair(CurrentGLContextId(), key)];
}

void ShaderManager::SetPath(const std::string& folder)
{
    m_folder = folder;
}

Shader* ShaderManager::GetShader(const std::string& fragmentFile, const std::string& vertexFile,
                                 const std::string& geometryFile)
{
    return GetShader(std::string(), fragmentFile, vertexFile, geometryFile);
}

Shader* ShaderManager::GetComputeShader(const std::string& computeFile)
{
    return GetComputeShader(std::string(), computeFile);
}

Shader* ShaderManager::GetShader(const std::string& defines, const std::string& fragmentFile,
                                 const std::string& vertexFile, const std::string& geometryFile)
{
    // The key also serves as the program's label, for example "FS:a.frag;VS:a.vert;GS:;D:" without
    // geometry file or defines.
    const std::string key = "FS:" + fragmentFile + ";VS:" + vertexFile + ";GS:" + geometryFile + ";D:" + defines;
    std::unique_ptr<Shader>& slot = Slot(key);
    if (slot)
        return slot.get();
    // The slot is filled before the build and its result is not checked, so a failed program is
    // not built again.
    slot.reset(new Shader());
    FileHandle vertex = Open(vertexFile);
    FileHandle fragment = Open(fragmentFile);
    FileHandle geometry;
    if (!geometryFile.empty())
        geometry = Open(geometryFile);
    slot->LoadFromFiles(defines.c_str(), key.c_str(), vertex, fragment, geometry);
    return slot.get();
}

Shader* ShaderManager::GetComputeShader(const std::string& defines, const std::string& computeFile)
{
    const std::string key = "CS:" + computeFile + ";D:" + defines;
    std::unique_ptr<Shader>& slot = Slot(key);
    if (slot)
        return slot.get();
    slot.reset(new Shader());
    slot->BuildCompute(defines.c_str(), key.c_str(), Open(computeFile));
    return slot.get();
}

FileHandle ShaderManager::Open(const std::string& name) const
{
    // Folder "shaders" and name "a.frag" give "shaders/a.frag"; an empty folder leaves the name as
    // it is.
    const std::string path = m_folder.empty() || m_folder.back() == '/' ? m_folder + name : m_folder + "/" + name;
    FileHandle file = FileSystem::OpenFile(path, IFile::FILE_READ, Location::Resources);
    // A file found nowhere still names what was asked for in the build's report.
    if (!file.Valid() && file.GetPath().empty())
        file.path = path;
    return file;
}
} // namespace QX
