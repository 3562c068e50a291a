// Texture loads and program look-ups of the drawing layer, next to what they
// stand on, measured in the same run on a hidden window's context:
// - 2048 x 2048 PVR textures (RGBA8 with its levels, DXT5 with its levels)
//   loaded through the texture manager from a resource archive packed like
//   data.qx (deflated, scrambled), next to reading the same file loose from
//   disk and uploading its levels with glTexImage2D / glCompressedTexImage2D;
// - a ShaderManager::GetShader hit, next to a bare std::map lookup of a key
//   made beforehand.
// Usage: bench_glfoundation [repetitions, default 5] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>

#include "glbenchsupport.h"

#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxpvrformat.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;
// Tied to the level count of 12 used in this benchmark: 2048 is 2 to the power 11, so halving down
// to 1 x 1 gives 12 levels. Changing the side means changing that count wherever it appears.
constexpr uint32_t kSide = 2048;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A PVR of random images with every level down to 1 x 1.
std::string MakePVR(uint32_t formatLow, uint32_t formatHigh)
{
    // Describes one flat 2D texture: a single surface, face and depth layer. The header is written
    // into the reserved start of the string and the image bytes are appended behind it.
    QX::PVR::Header header;
    header.version = QX::PVR::kVersion;
    header.pixelFormatLow = formatLow;
    header.pixelFormatHigh = formatHigh;
    header.width = header.height = kSide;
    header.depth = header.numSurfaces = header.numFaces = 1;
    header.mipMapCount = 12;
    std::string bytes(QX::PVR::kHeaderSize, '\0');
    QX::PVR::WriteHeader(header, reinterpret_cast<uint8_t*>(&bytes[0]));
    std::mt19937 random(5);
    QX::PVR::WalkImages(header, ~0ull, [&](const QX::PVR::Image& image) {
        // The walk reports each image with its size in bytes, so the same code fills plain and
        // block-compressed formats. Random bytes hardly shrink when deflated, so the packed entry
        // stays about as large as the loose file.
        for (uint64_t i = 0; i < image.size; ++i)
            bytes += static_cast<char>(random());
    });
    return bytes;
}

// The baseline: the loose file read whole, its levels uploaded one by one.
void LoadLoose(const std::string& path, bool compressed)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Relies on the layout MakePVR writes: the header, then the levels from the largest down, with
    // nothing in between.
    size_t offset = QX::PVR::kHeaderSize;
    for (GLint level = 0; level < 12; ++level)
    {
        const GLsizei side = static_cast<GLsizei>(std::max(kSide >> level, 1u));
        // DXT5 stores 16 bytes per block of 4 x 4 texels, and a partial block counts as a whole
        // one. Side 2048 takes 512 * 512 * 16 = 4,194,304 bytes; side 2 still takes one block.
        // RGBA8 takes 4 bytes per texel.
        const GLsizei size = compressed ? ((side + 3) / 4) * ((side + 3) / 4) * 16 : side * side * 4;
        if (compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, side, side, 0, size,
                                   bytes.data() + offset);
        else
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         bytes.data() + offset);
        offset += static_cast<size_t>(size);
    }
    // Waits for the uploads, as the timed load through the texture manager does, so both times
    // include the transfer.
    glFinish();
    glDeleteTextures(1, &texture);
}
} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / fs::unique_path("glbench-%%%%");
    fs::create_directories(folder / "Textures");

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_glfoundation", 64, 64);
    if (!window)
        return 1;

    // A high word of zero marks the block-compressed kind; the measuring loop below derives its
    // compressed flag from that.
    const struct
    {
        const char* name;
        uint32_t low;
        uint32_t high;
    } kinds[] = {{"rgba8.pvr", QX::PVR::kRGBA8888Low, QX::PVR::kRGBA8888High}, {"dxt5.pvr", QX::PVR::kFormatDXT5, 0}};

    // The archive, packed as the build packs data.qx.
    const fs::path archive = folder / "bench.qx";
    {
        // The writer and its target live in this block only, so both are gone before the archive
        // is opened for reading.
        QX::FileHandle target(new QX::DiskFile(archive, QX::IFile::FILE_WRITE), archive);
        QX::ZipWriter writer(target, ORV_RESOURCE_ARCHIVE_KEY);
        for (const auto& kind : kinds)
        {
            const fs::path loose = folder / "Textures" / kind.name;
            // The stream is a temporary, destroyed at the end of the statement. The file is thus
            // flushed and closed before the next line opens it.
            std::ofstream(loose.string(), std::ios::binary) << MakePVR(kind.low, kind.high);
            QX::FileHandle file(new QX::DiskFile(loose, QX::IFile::FILE_READ), loose);
            // The entry name carries the same prefix that the texture manager is given as its
            // path, so a load by bare file name finds it.
            writer.AddFile(std::string("Textures/") + kind.name, file, 8, true);
        }
    }
    // Reading needs the key the writer was given.
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    QX::TextureManager::GetInstance()->SetPath("Textures/");

    std::printf("%-34s %12s %12s\n", "2048 x 2048 with its levels", "ms", "baseline ms");
    for (const auto& kind : kinds)
    {
        const bool compressed = kind.high == 0;
        double engine = 0.0;
        double baseline = 0.0;
        for (int i = 0; i < repetitions; ++i)
        {
            Clock::time_point start = Clock::now();
            {
                // The pointer goes out of scope before the clock is read, so letting go of the
                // texture falls into the timed span, just as the baseline deletes its own there.
                std::shared_ptr<QX::Texture> texture = QX::TextureManager::GetInstance()->LoadTexture(kind.name, false);
                glFinish();
                // A wrong level count would make the two times incomparable. It is only reported;
                // the run goes on.
                if (texture->mipCount != 12)
                    std::fprintf(stderr, "bench_glfoundation: %s loaded %u levels\n", kind.name, texture->mipCount);
            }
            engine += Seconds(start);
            start = Clock::now();
            LoadLoose((folder / "Textures" / kind.name).string(), compressed);
            baseline += Seconds(start);
        }
        // The figures are means, not medians: 0.25 s over 5 repetitions prints as 50.0 ms.
        std::printf("%-34s %12.1f %12.1f\n",
                    compressed ? "DXT5 from data.qx / loose + upload" : "RGBA8 from data.qx / loose + upload",
                    engine * 1e3 / repetitions, baseline * 1e3 / repetitions);
    }

    // Program look-ups: the first request compiles, every later one is a hit.
    fs::create_directories(folder / "shaders");
    std::ofstream((folder / "shaders" / "bench.vs").string())
        << "#version 450 compatibility\nin vec2 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
    std::ofstream((folder / "shaders" / "bench.fs").string())
        << "#version 450 compatibility\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    // Added before the first GetShader, so that shaders/bench.vs and bench.fs can be found in the
    // folder.
    QX::FileSystem::AddResourcesSearchPath(folder);
    QX::ShaderManager* manager = QX::ShaderManager::GetInstance();
    manager->SetPath("shaders/");
    if (!manager->GetShader("bench.fs", "bench.vs", "")->IsLinked())
        std::fprintf(stderr, "bench_glfoundation: the bench program did not build\n");
    std::map<std::string, Shader*> bare;
    // Forty other entries give the map some depth, so the baseline is a real search among 41 keys.
    for (int i = 0; i < 40; ++i)
        bare["FS:shader" + std::to_string(i) + ".fs;VS:shader" + std::to_string(i) + ".vs;GS:;D:"] = nullptr;
    const std::string key = "FS:bench.fs;VS:bench.vs;GS:;D:";
    // The key must be in the map, as the timed loop uses the result of find without checking it.
    bare[key] = manager->GetShader("bench.fs", "bench.vs", "");
    const long lookups = 2000000;
    uintptr_t sink = 0;
    Clock::time_point start = Clock::now();
    // Adding up the returned pointers uses every result, so the look-ups cannot be optimised away.
    for (long i = 0; i < lookups; ++i)
        sink += reinterpret_cast<uintptr_t>(manager->GetShader("bench.fs", "bench.vs", ""));
    const double hit = Seconds(start) * 1e9 / lookups;
    start = Clock::now();
    for (long i = 0; i < lookups; ++i)
        sink += reinterpret_cast<uintptr_t>(bare.find(key)->second);
    const double map = Seconds(start) * 1e9 / lookups;
    std::printf("%-34s %12.1f %12.1f   (ns; baseline: std::map find)\n", "GetShader hit", hit, map);
    // Makes the sum matter to the output, which keeps both loops alive; the value compared with
    // has no meaning.
    if (sink == 42)
        std::printf(" ");

    glfwDestroyWindow(window);
    glfwTerminate();
    // Only the temporary folder is removed. One named on the command line is kept with its files.
    if (argc <= 2)
        fs::remove_all(folder);
    return 0;
}
