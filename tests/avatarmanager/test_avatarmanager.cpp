// The avatar manager against a Flask avatar service on 127.0.0.1
// (avatarservice.py records every request with its query and how many were
// under way): the local user's avatar and its settings, the cache, the
// other users' slots of a session, and what is never fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "avatarfixtures.h"
#include "common/scriptserver.h"
#include "managerfixture.h"

namespace
{
const char* const kQuery = "?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,mouthShrugLower,"
                           "browInnerUp,browOuterUpLeft,browOuterUpRight";

class AvatarService : public AvatarTest::ManagerTest
{
protected:
    static void SetUpTestSuite()
    {
        ManagerTest::SetUpTestSuite();
        s_folder = new std::string(OrvTest::MakeScratchDir("served"));
        s_server = new OrvTest::ScriptServer(std::string(ORV_AVATAR_SCRIPTS) + "/avatarservice.py", {*s_folder});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_folder;
    }
    void SetUp() override
    {
        ManagerTest::SetUp();
        ASSERT_TRUE(s_server->Running());
        ConfigManager::SetStringVariable(Avatar::kServiceAddressVariable, Base());
        m_seen = s_server->Requests().size();
    }

    static std::string Base() { return s_server->Url("/avatars"); }
    static std::string Address(const std::string& name) { return Base() + "/" + name; }
    static void Serve(const std::string& name, const std::string& bytes)
    {
        OrvTest::WriteFile(*s_folder + "/" + name, bytes);
    }
    // The paths of the requests since the test began.
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        const std::vector<Json::Value> all = s_server->Requests();
        for (size_t i = m_seen; i < all.size(); ++i)
            paths.push_back(all[i]["path"].asString());
        return paths;
    }
    int Count(const std::string& path) const
    {
        const std::vector<std::string> paths = Paths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), path));
    }

    static std::string* s_folder;
    static OrvTest::ScriptServer* s_server;
    size_t m_seen = 0;
};
std::string* AvatarService::s_folder = nullptr;
OrvTest::ScriptServer* AvatarService::s_server = nullptr;

// A changed session seen by the user at `userId`, the slots of `slots` in
// use, nobody wearing an avatar yet.
AvatarManager::Session SessionOf(int userId, uint32_t slots)
{
    AvatarManager::Session session;
    session.userId = userId;
    session.changed = true;
    session.clientSlots = slots;
    session.addresses.assign(32, std::string());
    return session;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

TEST_F(AvatarService, WithoutAnAddressTheLocalUserHasNoAvatar)
{
    OrvTest::LogCapture log;
    AvatarManager manager(nullptr);
    manager.AddModel(-1);
    ASSERT_TRUE(FramesUntil(manager, {}, [&] { return log.Text().find("Failed to load the avatar.") != std::string::npos; }));
    EXPECT_NE(log.Text().find("I: Warn: No avatar URL\n"), std::string::npos) << log.Text();
    EXPECT_FALSE(manager.HasUserAvatar(-1));
    EXPECT_TRUE(Paths().empty());
}

TEST_F(AvatarService, TheLocalAvatarMovesThroughItsVersions)
{
    const std::string model = OrvTest::ReadFile(AvatarTest::Model());
    Serve("b41c2e.glb", model);
    Serve("c7d9.glb", model);
    const std::string first = Address("b41c2e.glb");
    AvatarManager manager(nullptr);

    // A new address starts at version 0; fetched with the model query,
    // cached whole and loaded.
    ASSERT_TRUE(manager.DownloadAvatar(first));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), first);
    EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/avatars/b41c2e.glb" + std::string(kQuery)});
    EXPECT_EQ(OrvTest::ReadFile(CacheFile(Avatar::CacheFileName(first, 0))), model);
    ASSERT_TRUE(FramesUntil(manager, {}, [&] { return manager.HasUserAvatar(-1); }));

    // The same address: the next version, modulo 256, or the same for -1;
    // the previous version's file goes.
    struct Step
    {
        std::string address;
        int before;
        int version;
        int after;
    };
    const Step steps[] = {
        {first, 0, 0, 1},
        {first, 255, 0, 0},
        {first, 7, 41, 8},
        {first, 8, -1, 8},
        {Address("c7d9.glb"), 8, 5, 0},
    };
    for (const Step& step : steps)
    {
        const Step& s = step;
        const std::string file = Avatar::CacheFileName(s.address, s.after);
        SCOPED_TRACE(file + " from " + std::to_string(s.before));
        ConfigManager::SetIntVariable("avatarGlbVersion", s.before);
        const std::string previous = Avatar::CacheFileName(ConfigManager::GetStringVariable("avatarGlbURL"), s.before);
        Cache(previous, "the previous version");
        ASSERT_TRUE(manager.DownloadAvatar(s.address, s.version));
        EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), s.address);
        EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), s.after);
        EXPECT_EQ(OrvTest::ReadFile(CacheFile(file)), model);
        if (previous != file)
        {
            EXPECT_FALSE(boost::filesystem::exists(CacheFile(previous)));
        }
    }
    EXPECT_EQ(manager.GetModelCount(), 1u);

    // Forgotten: the file and the settings; the model stays loaded.
    AvatarManager::DeleteAvatar();
    EXPECT_FALSE(boost::filesystem::exists(CacheFile(Avatar::CacheFileName(Address("c7d9.glb"), 0))));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
    EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
    Frames(manager, {}, 0.3);
    EXPECT_TRUE(manager.HasUserAvatar(-1));
}

TEST_F(AvatarService, SettingsChangeOnTheMainThreadWhenAPoolThreadDownloads)
{
    Serve("b41c2e.glb", OrvTest::ReadFile(AvatarTest::Model()));
    AvatarManager manager(nullptr);
    std::vector<std::thread::id> changedOn;
    ConfigManager::SetVariableChangedCallback([&] { changedOn.push_back(std::this_thread::get_id()); });
    bool fetched = false;
    std::thread worker([&] { fetched = manager.DownloadAvatar(Address("b41c2e.glb")); });
    worker.join();
    ASSERT_TRUE(fetched);
    // Cached, but the settings wait for the main thread's frame.
    EXPECT_TRUE(boost::filesystem::exists(CacheFile(Avatar::CacheFileName(Address("b41c2e.glb"), 0))));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
    EXPECT_TRUE(changedOn.empty());
    ASSERT_TRUE(FramesUntil(manager, {}, [&] { return manager.HasUserAvatar(-1); }));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), Address("b41c2e.glb"));
    ASSERT_FALSE(changedOn.empty());
    for (const std::thread::id& id : changedOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AvatarService, AddressesOutsideTheServiceAreNeverRequested)
{
    Serve("b41c2e.glb", OrvTest::ReadFile(AvatarTest::Model()));
    AvatarManager manager(nullptr);
    OrvTest::LogCapture log;
    for (const std::string& address :
         {s_server->Url("/elsewhere/b41c2e.glb"), s_server->Url("/avatarsX/b41c2e.glb"),
          Address("../elsewhere/b41c2e.glb"), Address("b41c2e.glb?a=b")})
    {
        EXPECT_FALSE(manager.DownloadAvatar(address)) << address;
        EXPECT_FALSE(manager.DownloadAvatar(address, 0, 3, true)) << address;
    }
    ConfigManager::SetStringVariable(Avatar::kServiceAddressVariable, "");
    EXPECT_FALSE(manager.DownloadAvatar(Address("b41c2e.glb")));
    EXPECT_TRUE(Paths().empty());
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
    EXPECT_FALSE(boost::filesystem::exists(CacheFolder() + "/" + Avatar::CacheFileName(Address("b41c2e.glb"), 0)));
    // The addresses stay out of the log.
    EXPECT_EQ(log.Text().find("elsewhere"), std::string::npos) << log.Text();
}

TEST_F(AvatarService, ABrokenModelIsFetchedAgainOnceAndRefused)
{
    Serve("broken.glb", "glTF, but not a model");
    ConfigManager::SetStringVariable("avatarGlbURL", Address("broken.glb"));
    OrvTest::LogCapture log;
    AvatarManager manager(nullptr);
    // Not cached: fetched again, the answer written, loaded and refused,
    // and not fetched a second time.
    manager.AddModel(-1);
    ASSERT_TRUE(FramesUntil(manager, {}, [&] { return Occurrences(log.Text(), "Failed to load the avatar.") == 2; }));
    Frames(manager, {}, 0.5);
    EXPECT_EQ(Occurrences(log.Text(), "Failed to load the avatar."), 2) << log.Text();
    EXPECT_EQ(Count("/avatars/broken.glb" + std::string(kQuery)), 1);
    EXPECT_FALSE(manager.HasUserAvatar(-1));

    // An error page is no model: nothing is written or changed.
    EXPECT_FALSE(manager.DownloadAvatar(Address("missing.glb")));
    EXPECT_FALSE(boost::filesystem::exists(CacheFile(Avatar::CacheFileName(Address("missing.glb"), 0))));
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), Address("broken.glb"));
}

TEST_F(AvatarService, OtherUsersSlots)
{
    const std::string model = OrvTest::ReadFile(AvatarTest::Model());
    Serve("shared.glb", model);
    Serve("own.glb", model);
    Serve("absent.glb", model);
    AvatarManager manager(nullptr);
    AvatarManager::Session session = SessionOf(3, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5));
    // Slot 0 counts whatever the bits say; 1 and 2 wear the same avatar.
    for (int slot : {0, 1, 2})
        session.addresses[static_cast<size_t>(slot)] = Address("shared.glb");
    session.versions[0] = session.versions[1] = session.versions[2] = 4;
    session.addresses[3] = Address("own.glb");                          // the local user
    session.addresses[4] = Address("absent.glb");                       // not in the room
    session.addresses[5] = s_server->Url("/elsewhere/shared.glb");      // outside the service

    ASSERT_TRUE(FramesUntil(manager, session, [&] {
        return manager.HasUserAvatar(0) && manager.HasUserAvatar(1) && manager.HasUserAvatar(2);
    }));
    Frames(manager, session, 0.3);
    const std::string shared4 = Avatar::CacheFileName(Address("shared.glb"), 4);
    for (int slot : {0, 1, 2})
        EXPECT_EQ(manager.GetUserModelKey(slot), shared4);
    for (int slot : {3, 4, 5, -1})
        EXPECT_FALSE(manager.HasUserAvatar(slot)) << slot;
    // One download and one model for the three.
    EXPECT_EQ(Paths(), std::vector<std::string>{"/avatars/shared.glb" + std::string(kQuery)});
    EXPECT_EQ(manager.GetModelCount(), 1u);
    EXPECT_EQ(OrvTest::ReadFile(CacheFile(shared4)), model);

    // A new version for slot 2 is another file; slot 0 without an address
    // loses its avatar.
    session.versions[2] = 5;
    session.addresses[0].clear();
    const std::string shared5 = Avatar::CacheFileName(Address("shared.glb"), 5);
    ASSERT_TRUE(FramesUntil(manager, session, [&] { return manager.GetUserModelKey(2) == shared5; }));
    EXPECT_FALSE(manager.HasUserAvatar(0));
    EXPECT_EQ(manager.GetUserModelKey(1), shared4);
    EXPECT_EQ(manager.GetModelCount(), 2u);

    // Alone (slot 0 or none) and no narration playing: nothing is looked at.
    const size_t before = Paths().size();
    AvatarManager::Session alone = session;
    alone.addresses[6] = Address("absent.glb");
    alone.clientSlots |= 1u << 6;
    for (int user : {0, -1})
    {
        alone.userId = user;
        Frames(manager, alone, 0.3);
        EXPECT_FALSE(manager.HasUserAvatar(6));
    }
    // Nor while the shared state is unchanged; a narration playing or
    // paused looks.
    alone.userId = 0;
    alone.changed = false;
    alone.narrationState = 2;
    Frames(manager, alone, 0.3);
    EXPECT_EQ(Paths().size(), before);
    for (int state : {2, 3})
    {
        alone.changed = true;
        alone.narrationState = state;
        alone.addresses[6] = Address(state == 2 ? "absent.glb" : "own.glb");
        const std::string key = Avatar::CacheFileName(alone.addresses[6], 0);
        ASSERT_TRUE(FramesUntil(manager, alone, [&] { return manager.GetUserModelKey(6) == key; })) << state;
    }
    EXPECT_EQ(Count("/avatars/elsewhere/shared.glb" + std::string(kQuery)), 0);
    for (const std::string& path : Paths())
        EXPECT_EQ(path.find("/elsewhere/"), std::string::npos) << path;
}

// Two users whose addresses end alike wear their own avatars, each from
// its own file.
TEST_F(AvatarService, AddressesThatEndAlikeKeepTheirOwnModels)
{
    const std::string ada = OrvTest::ReadFile(AvatarTest::Model());
    const std::string ben = OrvTest::ReadFile(AvatarTest::Model("small"));
    ASSERT_NE(ada, ben);
    Serve("ada-face.glb", ada);
    Serve("ben-face.glb", ben);
    AvatarManager manager(nullptr);
    AvatarManager::Session session = SessionOf(1, (1u << 1) | (1u << 2) | (1u << 3));
    session.addresses[2] = Address("users/ada/face.glb");
    session.addresses[3] = Address("users/ben/face.glb");
    ASSERT_TRUE(FramesUntil(manager, session, [&] { return manager.HasUserAvatar(2) && manager.HasUserAvatar(3); }));
    EXPECT_NE(manager.GetUserModelKey(2), manager.GetUserModelKey(3));
    EXPECT_EQ(manager.GetModelCount(), 2u);
    EXPECT_EQ(Count("/avatars/users/ada/face.glb" + std::string(kQuery)), 1);
    EXPECT_EQ(Count("/avatars/users/ben/face.glb" + std::string(kQuery)), 1);
    EXPECT_EQ(OrvTest::ReadFile(CacheFile(manager.GetUserModelKey(2))), ada);
    EXPECT_EQ(OrvTest::ReadFile(CacheFile(manager.GetUserModelKey(3))), ben);
}

TEST_F(AvatarService, AFailingDownloadIsRetriedOneAtATime)
{
    AvatarManager manager(nullptr);
    AvatarManager::Session session = SessionOf(1, (1u << 2) | (1u << 3));
    session.addresses[2] = session.addresses[3] = s_server->Url("/avatars/fail/down.glb");
    // Each answer takes 300 ms; the two slots ask for the same file.
    Frames(manager, session, 1.6);
    const std::vector<Json::Value> all = s_server->Requests();
    int attempts = 0;
    for (size_t i = m_seen; i < all.size(); ++i)
    {
        EXPECT_EQ(all[i]["inflight"].asInt(), 1) << all[i]["path"].asString();
        attempts += all[i]["path"].asString() == "/avatars/fail/down.glb" + std::string(kQuery);
    }
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 7);
    EXPECT_FALSE(manager.HasUserAvatar(2));
    EXPECT_FALSE(boost::filesystem::exists(CacheFile(Avatar::CacheFileName(s_server->Url("/avatars/fail/down.glb"), 0))));
}

TEST_F(AvatarService, AnotherUsersFileThatDoesNotLoadIsReadOnce)
{
    Cache(Avatar::CacheFileName(Address("refused.glb"), 0), OrvTest::ReadFile(AvatarTest::Model("noindices")));
    OrvTest::LogCapture log;
    AvatarManager manager(nullptr);
    AvatarManager::Session session = SessionOf(1, 1u << 2);
    session.addresses[2] = Address("refused.glb");
    ASSERT_TRUE(FramesUntil(manager, session, [&] { return log.Text().find("Failed to load the avatar.") != std::string::npos; }));
    Frames(manager, session, 0.3);
    EXPECT_EQ(Occurrences(log.Text(), "Failed to load the avatar."), 1) << log.Text();
    EXPECT_NE(log.Text().find("I: Err: a drawn primitive has no indices\n"), std::string::npos) << log.Text();
    EXPECT_FALSE(manager.HasUserAvatar(2));
    EXPECT_TRUE(Paths().empty());
}
