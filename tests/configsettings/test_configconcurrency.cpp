// Readers, setters, resets and snapshots on several threads at once (also run
// under ThreadSanitizer): no torn value, no lost save, no missed callback.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configtestsupport.h"

using ConfigTest::CheckWithPython;
using ConfigTest::ConfigPath;
using ConfigTest::Document;
using ConfigTest::ResourcePath;
using OrvTest::ReadFile;
using OrvTest::WriteFile;

TEST(ConfigConcurrency, ReadersSettersAndSnapshotsOnManyThreads)
{
    ConfigTest::FreshSetup("concurrency");
    WriteFile(ResourcePath("DefaultVarConfig.xml"), Document({
                                                        "<bool name=\"demoMode\" value=\"True\" />",
                                                        "<vec3 name=\"shared\" value=\"0 0 0\" />",
                                                        "<string name=\"late0\" value=\"zero\" />",
                                                        "<string name=\"late1\" value=\"one\" />",
                                                        "<string name=\"late2\" value=\"two\" />",
                                                    }));
    // The user's file lacks the "late" strings: readers fetch them from the
    // defaults while setters save.
    WriteFile(ConfigPath("config.xml"), Document({"<bool name=\"demoMode\" value=\"True\" />",
                                                  "<vec3 name=\"shared\" value=\"0 0 0\" />"}));
    ConfigManager::LoadConfig();

    std::atomic<int> callbacks{0};
    ConfigManager::SetVariableChangedCallback([&] { callbacks.fetch_add(1); });

    const int setters = 4;
    const int rounds = 30;
    std::atomic<int> settersLeft{setters};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < setters; ++t)
    {
        threads.emplace_back([&, t] {
            const std::string name = "writer" + std::to_string(t);
            for (int i = 1; i <= rounds; ++i)
            {
                ConfigManager::SetIntVariable(name.c_str(), i);
                const float f = static_cast<float>(t * 1000 + i);
                ConfigManager::SetVec3Variable("shared", glm::vec3(f, f, f));
            }
            settersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < 4; ++r)
    {
        threads.emplace_back([&, r] {
            int last[setters] = {};
            int reads = 0;
            while (settersLeft.load() > 0 || reads < 50)
            {
                ++reads;
                const glm::vec3 shared = ConfigManager::GetVec3Variable("shared");
                if (shared.x != shared.y || shared.y != shared.z)
                    failures.fetch_add(1);
                if (!ConfigManager::GetBoolVariable("demoMode"))
                    failures.fetch_add(1);
                const char* const late[] = {"late0", "late1", "late2"};
                const char* const expected[] = {"zero", "one", "two"};
                if (ConfigManager::GetStringVariable(late[(r + reads) % 3]) != expected[(r + reads) % 3])
                    failures.fetch_add(1);
                // Before a writer's first set its variable is missing (0 and
                // a reset from the defaults); after that it never goes back.
                for (int t = 0; t < setters; ++t)
                {
                    const int value = ConfigManager::GetIntVariable(("writer" + std::to_string(t)).c_str());
                    if (value < last[t])
                        failures.fetch_add(1);
                    last[t] = value;
                }
            }
        });
    }
    std::vector<std::string> snapshots;
    threads.emplace_back([&] {
        for (int i = 0; i < 15; ++i)
        {
            const boost::filesystem::path temp = ConfigManager::CreateTempConfig();
            snapshots.push_back(ReadFile(temp.string()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(callbacks.load(), setters * rounds * 2);
    for (int t = 0; t < setters; ++t)
        EXPECT_EQ(ConfigManager::GetIntVariable(("writer" + std::to_string(t)).c_str()), rounds);

    std::vector<std::string> args = {ConfigPath("config.xml"), std::to_string(setters), std::to_string(rounds)};
    const std::string folder = OrvTest::MakeScratchDir("snapshots");
    for (size_t i = 0; i < snapshots.size(); ++i)
    {
        const std::string path = folder + "/" + std::to_string(i) + ".xml";
        WriteFile(path, snapshots[i]);
        args.push_back(path);
    }
    CheckWithPython(R"(
final = values(sys.argv[1])
setters, rounds = int(sys.argv[2]), int(sys.argv[3])
for t in range(setters):
    assert final[('int', 'writer%d' % t)] == str(rounds), final
x, y, z = numbers(final[('vec3', 'shared')])
assert x == y == z and int(x) % 1000 == rounds, final
for name, text in (('late0', 'zero'), ('late1', 'one'), ('late2', 'two')):
    assert final[('string', name)] == text, final
for path in sys.argv[4:]:
    v = values(path)
    x, y, z = numbers(v[('vec3', 'shared')])
    assert x == y == z, path
    order = [(KINDS.index(k), key(n)) for k, n, _ in elements(path)]
    assert order == sorted(order), path
)", args);
}
