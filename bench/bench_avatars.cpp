// The avatar manager's costs, each next to its baseline in the same run, on a
// hidden window's context, with an avatar of 14,651 head vertices, seven
// morph targets and a 1024 x 1024 picture (makeavatar.py "large"):
// - the main thread's completion of one load (the longest Update while the
//   avatar arrives: buffers and textures), next to the pool thread's parse
//   and check of the same file;
// - ten avatars drawn with their faces morphed, next to the same meshes
//   drawn unmorphed (the model without targets).
// Usage: bench_avatars [frames, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <tiny_gltf.h>

#include "avatarmanager/avatarmanager.h"
#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(int runs, const std::function<double()>& step)
{
    step();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(step());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string ReadFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (!f)
        return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// The avatar cached under the name and loaded for the slot; the longest
// Update until it is there.
double LoadLongestUpdate(AvatarManager& manager, const std::string& bytes, const std::string& name, int slot)
{
    const boost::filesystem::path folder = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "avatars";
    boost::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((folder / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    manager.AddModel(slot, name);
    double longest = 0.0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (!manager.HasUserAvatar(slot) && Clock::now() < end)
    {
        const Clock::time_point start = Clock::now();
        manager.Update(0.011f);
        glFinish();
        longest = std::max(longest, Milliseconds(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_avatars", 640, 480);
    if (!window)
        return 1;
    const std::string scratch = (boost::filesystem::temp_directory_path() / "bench_avatars").string();
    boost::filesystem::create_directories(scratch);
    setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    QX::FileSystem::AddResourcesSearchPath(ORV_BENCH_RESOURCES);
    ConfigManager::LoadConfig();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    for (const char* variant : {"large", "large,notargets"})
    {
        const std::string out = scratch + "/" + (std::string(variant) == "large" ? "morphed" : "plain") + ".glb";
        const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_AVATAR_SCRIPTS + "/makeavatar.py " +
                                    out + " " + variant;
        if (std::system(command.c_str()) != 0)
        {
            std::fprintf(stderr, "bench_avatars: makeavatar.py failed\n");
            return 1;
        }
    }
    const std::string morphed = ReadFile(scratch + "/morphed.glb");
    const std::string plain = ReadFile(scratch + "/plain.glb");

    // Loading: the pool thread's part, then the main thread's.
    const double parse = Median(frames, [&]() {
        const Clock::time_point start = Clock::now();
        tinygltf::Model model;
        std::string err;
        std::string warn;
        if (!Avatar::ParseModel(morphed, model, err, warn) || !Avatar::CheckModel(model).empty())
            std::fprintf(stderr, "bench_avatars: the avatar does not load: %s\n", err.c_str());
        return Milliseconds(start);
    });
    AvatarManager manager(nullptr);
    std::vector<double> completions;
    for (int i = 0; i < std::max(3, frames / 4) && i < 30; ++i)
        completions.push_back(LoadLongestUpdate(manager, morphed, "morphed" + std::to_string(i) + ".glb", i));
    std::sort(completions.begin(), completions.end());
    const double completion = completions[completions.size() / 2];

    QX::Camera camera;
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetPosition(glm::vec3(0.0f, 0.0f, -3.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetNearFar(0.05f, 20.0f);
    camera.SetFieldOfView(40.0f, 640.0f / 480.0f);
    camera.UpdateProjection();
    glViewport(0, 0, 640, 480);
    glEnable(GL_DEPTH_TEST);
    int slot = 0;
    const auto drawTen = [&]() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 10; ++i)
        {
            const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(-1.2f + 0.27f * i, 0.0f, 0.0f));
            manager.Draw(&camera, slot, head, 0.3f, Avatar::Angry);
        }
        glFinish();
        return Milliseconds(start);
    };
    const double drawMorphed = Median(frames, drawTen);
    LoadLongestUpdate(manager, plain, "plain.glb", 31);
    slot = 31;
    const double drawPlain = Median(frames, drawTen);

    std::printf("avatar load, main thread (completion)    %8.2f ms\n", completion);
    std::printf("  baseline: pool thread (parse, check)   %8.2f ms\n", parse);
    std::printf("10 avatars drawn, faces morphed          %8.2f ms\n", drawMorphed);
    std::printf("  baseline: the same meshes unmorphed    %8.2f ms\n", drawPlain);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
