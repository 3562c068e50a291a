// Start-up of the render schemes on a hidden window's context: the time
// RenderSchemes::OpenSchemeFile takes to read "shaders/RenderSchemes.xml"
// from data.qx, list the variants and load the colour maps, then the time
// to build every variant as its first use does, with the number of variants
// per render; next to a bare loop that reads the same shader files from disk
// and compiles and links them with plain GL calls. Mesa's shader cache is off, as in the tests, unless the caller set
// MESA_SHADER_CACHE_DISABLE.
// Usage: bench_renderschemes [folder holding data.qx, default the build's]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "benchwindow.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

GLuint CompileStage(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The baseline: every variant's files compiled and linked with plain GL.
int BareLoop(const fs::path& generated, const fs::path& sources, const std::vector<std::string>& fragments,
             const std::string& vertexFile)
{
    const std::string vertex = ReadText(sources / "shaders" / "DVR" / vertexFile);
    int linked = 0;
    for (const std::string& name : fragments)
    {
        const GLuint program = glCreateProgram();
        const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex);
        const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, ReadText(generated / name));
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        linked += status == GL_TRUE ? 1 : 0;
        glDeleteShader(vs);
        glDeleteShader(fs);
        glDeleteProgram(program);
    }
    return linked;
}

void Quiet(const char*, va_list) {}
} // namespace

int main(int argc, char** argv)
{
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(ORV_BENCH_RESOURCE_FOLDER);
    const fs::path archive = folder / "data.qx";
    if (!fs::exists(archive))
    {
        std::fprintf(stderr, "bench_renderschemes: no %s\n", archive.c_str());
        return 1;
    }
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_renderschemes", 64, 64);
    if (!window)
        return 1;
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    QX::TextureManager::GetInstance()->SetPath("Textures/");

    LoggingFunc = Quiet;
    Clock::time_point start = Clock::now();
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    glFinish();
    const double engine = Seconds(start);
    LoggingFunc = nullptr;

    std::vector<std::string> fragments;
    std::string vertexFile;
    int failed = 0;
    size_t variants = 0;
    LoggingFunc = Quiet;
    start = Clock::now();
    // Its first render's first variant is built here.
    RenderSchemes schemes;
    for (int i = 0; i < schemes.GetRenderCount(); ++i)
        for (const RenderSchemes::Render::Variant& variant : schemes.GetRender(i)->GetVariants())
            failed += variant.GetShader()->IsLinked() ? 0 : 1;
    glFinish();
    const double built = Seconds(start);
    LoggingFunc = nullptr;
    std::printf("%-24s %8s\n", "render", "variants");
    for (int i = 0; i < schemes.GetRenderCount(); ++i)
    {
        RenderSchemes::Render* render = schemes.GetRender(i);
        std::printf("%-24s %8zu\n", render->GetName().c_str(), render->GetVariants().size());
        vertexFile = render->GetVertexShader() + ".vs";
        variants += render->GetVariants().size();
    }
    // The build writes exactly the variants' fragment files.
    const fs::path generated = fs::path(ORV_BENCH_GENERATED_SHADERS);
    for (fs::directory_iterator entry(generated), end; entry != end; ++entry)
        if (entry->path().extension() == ".fs")
            fragments.push_back(entry->path().filename().string());
    std::printf("%-24s %8zu  (%d did not build; %zu variant files)\n", "all", variants, failed, fragments.size());

    start = Clock::now();
    const int linked = BareLoop(generated, fs::path(ORV_BENCH_RESOURCES_SOURCE), fragments, vertexFile);
    glFinish();
    const double bare = Seconds(start);
    std::printf("\n%-40s %10s %12s\n", "", "ms", "baseline ms");
    std::printf("%-40s %10.1f\n", "OpenSchemeFile (list and colour maps)", engine * 1e3);
    std::printf("%-40s %10.1f %12.1f   (baseline: %d programs linked with plain GL)\n",
                "every variant built on first use", built * 1e3, bare * 1e3, linked);
    std::printf("%-40s %10.2f %12.2f\n", "per variant", built * 1e3 / std::max<size_t>(1, variants),
                bare * 1e3 / std::max(1, linked));

    RenderSchemes::Free();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
