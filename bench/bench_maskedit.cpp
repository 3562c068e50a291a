// Mask editing per 64^3 block, measured on a hidden window's context next
// to what it stands on, in the same run:
// - one brush edit pass (OctreeDriver::EditBlockMask) and one probe pass
//   with its counter read-back, next to glCopyImageSubData of the same
//   texture;
// - down-sampling 8 children into their parent, next to 8 such copies;
// - a synchronous save of the block through the region manager (read back
//   and written into the mask file), next to pwrite + fdatasync of the same
//   bytes.
// The project (9 blocks of 64^3, 16-bit) is written by the project writer.
//
//   bench_maskedit [folder ($TMPDIR or /tmp)]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchwindow.h"

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/constantblockproject.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreeview.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
// Edge of a block in voxels. The project, the mask rasters and the copied textures all use it, so
// each baseline moves the same 64^3 voxels of two bytes, 524,288 bytes in all.
constexpr int kSide = 64;
constexpr int kRounds = 20;

// The median keeps a single slow round, such as the first one, from shifting the figure.
double Median(const std::function<void()>& step)
{
    return OrvBench::MedianMilliseconds(kRounds, step);
}

// Makes a zero-filled 16-bit texture in the current context. The caller owns the name and has to
// delete it.
GLuint MaskTexture()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    // The default minifying filter expects mipmaps. With level 0 alone the texture would then be
    // incomplete, and glCopyImageSubData refuses incomplete textures.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::vector<uint16_t> zeros(static_cast<size_t>(kSide) * kSide * kSide, 0);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, kSide, kSide, kSide, 0, GL_RED, GL_UNSIGNED_SHORT, zeros.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return texture;
}

// The last column is our time over the baseline's: 0.9 ms next to 0.3 ms prints x3.0. A baseline
// of zero prints x0.0 instead of dividing by it.
void Row(const char* what, double ms, const char* baseline, double baseMs)
{
    std::printf("%-34s %9.3f ms   %-34s %9.3f ms   x%.1f\n", what, ms, baseline, baseMs, baseMs > 0 ? ms / baseMs : 0.0);
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    // The argument wins over TMPDIR, and TMPDIR over /tmp. The bench works in a subfolder, so the
    // removals here and at the end leave the rest of the given folder alone.
    const std::string folder = std::string(argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + "/bench_maskedit";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Everything below that touches OpenGL needs this window's context, so it comes before the
    // shaders, textures and renderer.
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_maskedit", 320, 240);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");

    const std::string orv = OctreeTest::WriteConstantBlockProject(folder, "maskbench", kSide, 1);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_maskedit: the project was not written\n");
        return 1;
    }
    {
        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        // These objects point at each other, so the order of declaration matters. They are
        // destroyed in reverse: regions goes before the driver it was given, and the driver before
        // the renderer and the view.
        OctreeTest::View view;
        DenseVoxelRenderer renderer;
        renderer.Init(10, 10);
        OctreeDriver driver;
        driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
        ROIManager regions(nullptr, false);
        // The link runs both ways: the region manager gets the driver here, and the driver gets
        // the region manager as its mask writer in the next call.
        regions.InjectOctreeDriver(&driver);
        driver.SetMaskWriter(&regions);
        if (driver.GetMaskFileBroken())
        {
            std::fprintf(stderr, "bench_maskedit: no mask file\n");
            return 1;
        }
        Raster zero = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide));
        // The data size is in bytes and a mask id takes two, so the count is halved: 524,288 bytes
        // are 262,144 ids.
        std::fill_n(reinterpret_cast<uint16_t*>(zero.GetData()), zero.GetDataSize() / 2, uint16_t(0));
        // Gives the root, node 0, and its eight children, nodes 1 to 8, an empty mask in the
        // driver and a block through AppendMaskBlock. The rounds below edit and save node 1 and
        // down-sample all eight children.
        for (int id = 0; id <= 8; ++id)
        {
            driver.SetMaskOctreeVoxelGrid(id, zero);
            driver.AppendMaskBlock(0, id);
        }
        // Lets outstanding tasks finish first, so that they do not run into the timed rounds.
        regions.WaitForTasks();

        // Node 1 fills the lower octant of the volume box; a sphere in it.
        const OctreeDriver::Box volume{glm::vec3(0.0f), glm::vec3(2.0f)};
        const OctreeDriver::Box block{glm::vec3(0.0f), glm::vec3(1.0f)};
        renderer.SetPaintScale(glm::vec3(2.0f));
        renderer.SetCurrentMaskID(7);
        renderer.SetBrushStroke(glm::vec3(0.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere);
        const double edit = Median([&] {
            // Reset within the step, so that all rounds begin with the same flag whatever the
            // previous pass did to it.
            driver.ResetMaskRasterUpdated(false);
            driver.EditBlockMask(1, block, volume, volume);
        });
        const double probe = Median([&] {
            // The probe is requested anew in each round and followed by the same edit call as
            // above, so the two rows differ by the probe.
            renderer.RequestProbe(glm::vec3(0.5f), 0.3f, 0);
            driver.ResetMaskRasterUpdated(false);
            driver.EditBlockMask(1, block, volume, volume);
        });
        const double down = Median([&] { driver.DownSampleMaskBlocks({1, 2, 3, 4, 5, 6, 7, 8}); });
        const double save = Median([&] { regions.SaveMaskBlock(1, false); });

        const GLuint source = MaskTexture();
        const GLuint target = MaskTexture();
        const double copy = Median([&] {
            glCopyImageSubData(source, GL_TEXTURE_3D, 0, 0, 0, 0, target, GL_TEXTURE_3D, 0, 0, 0, 0, kSide, kSide, kSide);
        });
        // Eight copies to match the eight children that go into one down-sampling step.
        const double copies = Median([&] {
            for (int i = 0; i < 8; ++i)
                glCopyImageSubData(source, GL_TEXTURE_3D, 0, 0, 0, 0, target, GL_TEXTURE_3D, 0, 0, 0, 0, kSide, kSide,
                                   kSide);
        });
        glDeleteTextures(1, &source);
        glDeleteTextures(1, &target);

        const std::string raw = folder + "/pwrite.raw";
        const int fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Each round rewrites the same bytes at offset 0, so the file does not grow. A short write
        // or a failed sync is reported, but its time still enters the median.
        const double write = Median([&] {
            if (pwrite(fd, zero.GetData(), zero.GetDataSize(), 0) != static_cast<ssize_t>(zero.GetDataSize()) ||
                fdatasync(fd) != 0)
                std::fprintf(stderr, "bench_maskedit: pwrite failed\n");
        });
        close(fd);

        std::printf("per %d^3 block of 16-bit mask ids, median of %d\n", kSide, kRounds);
        Row("edit pass (sphere brush)", edit, "glCopyImageSubData", copy);
        Row("probe pass with read-back", probe, "glCopyImageSubData", copy);
        Row("down-sample 8 children", down, "8 x glCopyImageSubData", copies);
        Row("synchronous save", save, "pwrite + fdatasync", write);
        regions.Update(nullptr, nullptr);
    }
    // The scope above has closed by now, so the driver and the renderer were destroyed while their
    // context still existed.
    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::remove_all(folder);
    return 0;
}
