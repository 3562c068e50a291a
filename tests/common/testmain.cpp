// Every test process runs in a fresh scratch folder: HOME, the XDG folders
// (the runtime folder too) and TMPDIR point there, so no test touches the
// user's files or another test's.
#include <gtest/gtest.h>
#include "common/sanitizers.h"
#include <sys/stat.h>
#include <unistd.h>

#if defined(ORV_ADDRESS_SANITIZER)
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testsupport.h"

#if defined(ORV_ADDRESS_SANITIZER)
// The sanitizer runtime (GCC 12's and clang 14's alike) takes a small
// dynamic TLS block (one that a dlopen'ed library, the GL driver among them,
// gets in each thread) whose address ends in 0x010 for a glibc 2.19 block with
// a header, and reads a start and a size from the 16 bytes before it. The leak
// checker's tracer then scans that wild range at exit and dies ("Tracer
// caught signal 11").
// Without the interception the leak checker still reaches those blocks
// (test_testmain keeps a few hundred alive through its exit).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace OrvTest
{
namespace
{
std::string s_scratchRoot;
}

const std::string& ScratchRoot()
{
    return s_scratchRoot;
}
} // namespace OrvTest

int main(int argc, char** argv)
{
    const char* base = std::getenv("ORV_TEST_TMP");
    if (!base)
        base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/orvane-test-XXXXXX";
    if (!mkdtemp(&pattern[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    OrvTest::s_scratchRoot = pattern;
    for (const char* sub : {"home", "home/.local/share", "home/.config", "home/.cache", "tmp"})
        std::filesystem::create_directories(pattern + "/" + sub);
    setenv("HOME", (pattern + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (pattern + "/home/.cache").c_str(), 1);
    // Engines started by tests listen for commands here: not on the user's
    // socket, and not on one another's when tests run side by side.
    const std::string runtime = pattern + "/run";
    if (mkdir(runtime.c_str(), 0700) == 0)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Drawing tests share the driver's cache of compiled shaders, kept in the
    // build tree: the software rasteriser would otherwise compile every
    // program again in each process, most of a drawing test's time. A test
    // binary that must see every compile turns the cache off before main.
    if (!std::getenv("MESA_SHADER_CACHE_DISABLE"))
        setenv("MESA_SHADER_CACHE_DIR", ORV_TEST_SHADER_CACHE, 0);
    setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
#if defined(ORV_ADDRESS_SANITIZER)
    // Mesa keeps a little memory for each thread that drew, and its driver is
    // unloaded when GLFW ends: the leak checker could no longer name it, and
    // its suppression would not apply. Kept loaded, it can.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE))
            break;
#endif

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();

    if (!std::getenv("ORV_KEEP_TEST_FILES"))
    {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return result;
}
