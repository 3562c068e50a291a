// Every test process runs in a fresh scratch folder, TMPDIR pointing there,
// and every case in a fresh home inside it: HOME and the XDG folders (the
// runtime folder too), so no test touches the user's files or another
// test's, and a case never finds what an earlier case of its process saved.
#include <gtest/gtest.h>
#include "common/sanitizers.h"
#include <sys/stat.h>
#include <unistd.h>

#if defined(ORV_ADDRESS_SANITIZER)
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// HOME, the XDG folders and the runtime folder of a case: under the process's
// scratch folder, kept to its end (fixtures keep files made by one case for
// the later ones there). Homes stay as short as the first one: NEURON's
// graphics library overruns a buffer when HOME reaches 34 characters.
class FreshHomes : public ::testing::EmptyTestEventListener
{
public:
    bool Set(const std::string& home, const std::string& runtime)
    {
        for (const char* sub : {"", "/.local/share", "/.config", "/.cache"})
            std::filesystem::create_directories(home + sub);
        Put("HOME", home);
        Put("XDG_DATA_HOME", home + "/.local/share");
        Put("XDG_CONFIG_HOME", home + "/.config");
        Put("XDG_CACHE_HOME", home + "/.cache");
        // Engines started by tests listen for commands here: not on the
        // user's socket, and not on one another's when tests run side by side.
        if (mkdir(runtime.c_str(), 0700) != 0)
            return false;
        Put("XDG_RUNTIME_DIR", runtime);
        return true;
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        // The first case keeps the home main() made.
        if (m_cases++ == 0)
            return;
        const std::string number = std::to_string(m_cases);
        if (!Set(s_scratchRoot + "/h" + number, s_scratchRoot + "/r" + number))
            std::perror("test home");
    }

private:
    // A variable that a suite's set-up set for its cases stays as it set it.
    void Put(const char* name, const std::string& value)
    {
        const char* now = std::getenv(name);
        const auto last = m_set.find(name);
        if (last != m_set.end() && (!now || last->second != now))
            return;
        setenv(name, value.c_str(), 1);
        m_set[name] = value;
    }

    int m_cases = 0;
    std::map<std::string, std::string> m_set;
};

FreshHomes* s_homes = nullptr;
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
    std::filesystem::create_directories(pattern + "/tmp");
    OrvTest::s_homes = new OrvTest::FreshHomes;
    if (!OrvTest::s_homes->Set(pattern + "/home", pattern + "/run"))
        std::perror("test home");
    // Drawing tests share the driver's cache of compiled shaders, kept in the
    // build tree unless the run names one (scripts/test.sh does): the software
    // rasteriser would otherwise compile every program again in each process,
    // most of a drawing test's time. A test binary that must see every
    // compile turns the cache off before main.
    if (!std::getenv("MESA_SHADER_CACHE_DISABLE"))
        setenv("MESA_SHADER_CACHE_DIR", ORV_TEST_SHADER_CACHE, 0);
    setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    // GLFW opens the X input method at every engine start, which parses the
    // locale's compose table (thousands of lines, a twentieth of a start);
    // no test types a compose sequence. An empty table, unless the run names
    // one.
    if (!std::getenv("XCOMPOSEFILE"))
    {
        const std::string compose = pattern + "/Compose";
        if (FILE* empty = std::fopen(compose.c_str(), "w"))
        {
            std::fclose(empty);
            setenv("XCOMPOSEFILE", compose.c_str(), 1);
        }
    }
#if defined(ORV_ADDRESS_SANITIZER)
    // Mesa keeps a little memory for each thread that drew, and its driver is
    // unloaded when GLFW ends: the leak checker could no longer name it, and
    // its suppression would not apply. Kept loaded, it can.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE))
            break;
#endif

    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns the listener from here on.
    ::testing::UnitTest::GetInstance()->listeners().Append(OrvTest::s_homes);
    int result = RUN_ALL_TESTS();

    if (!std::getenv("ORV_KEEP_TEST_FILES"))
    {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return result;
}
