// The meeting room in a running engine with its window (Xvfb): the models it
// loads, its television's pictures read back from the texture, and its light
// in the pixels of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "enginetestsupport.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/stillpicture/stillpicture.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "projecttestsupport.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"
#include "texttestsupport.h"

// Points a room at other model files before its Init.
class RoomManagerTestAccess
{
public:
    static void UseModelFiles(RoomManager& room, const std::array<std::string, 4>& files)
    {
        for (size_t i = 0; i < files.size(); ++i)
            room.m_modelFiles[i] = files[i];
    }
};

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class RoomRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_room = m_core->GetRoom();
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
    }
    void TearDown() override { m_driver.reset(); }

    // The television's texture: its size and RGBA bytes, rows packed.
    std::vector<uint8_t> ReadTV(int& width, int& height)
    {
        const std::shared_ptr<QX::Texture> texture = m_room->GetDisplayTexture();
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return {};
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    // The three screens of the room each show the television's picture.
    void ExpectEveryScreenShowsTheTV()
    {
        QX::SceneNode* root = m_room->GetNode();
        ASSERT_NE(root, nullptr);
        for (const char* name : {"TV", "TV001", "TV002"})
        {
            const QX::SceneNode* screen = root->FindNode(name);
            ASSERT_NE(screen, nullptr) << name;
            ASSERT_FALSE(screen->m_renderProxies.empty()) << name;
            const std::shared_ptr<QX::Material>& material = screen->m_renderProxies.front().GetMaterial();
            ASSERT_NE(material, nullptr) << name;
            ASSERT_FALSE(material->GetTextures().empty()) << name;
            EXPECT_EQ(material->GetTextures()[0], m_room->GetDisplayTexture()) << name;
        }
    }
    void Frame()
    {
        m_app->Update(0.016f);
        m_app->DrawAll();
    }
    // Frames until the condition holds; false after 15 s.
    bool FramesUntil(const std::function<bool()>& done)
    {
        return EngineTest::FramesUntil([this] { Frame(); }, done);
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    RoomManager* m_room = nullptr;
};

TEST_F(RoomRender, LoadsTheRoomTheFurnitureAndTheTelevision)
{
    QX::SceneNode* root = m_room->GetNode();
    ASSERT_NE(root, nullptr);
    for (const char* name : {"TV", "TV001", "TV002", "Object004", "Object011", "wall_px001", "wall_px002"})
        EXPECT_NE(root->FindNode(name), nullptr) << name;
    EXPECT_NE(m_room->GetTable(), nullptr);
    EXPECT_NE(m_room->GetRoundTable(), nullptr);
    EXPECT_NE(m_room->GetChair(), nullptr);
    // The walking area spans the floor the model marks.
    EXPECT_LT(m_room->GetMinWalkingArea().x, -4.0f);
    EXPECT_GT(m_room->GetMaxWalkingArea().y, 4.0f);
    // The start shows its picture on the television; text brings back the
    // page's size at the next update.
    m_room->SetDisplayState(0);
    m_room->Update(0.016f);
    int width = 0;
    int height = 0;
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 420);
    ExpectEveryScreenShowsTheTV();

    // The light greys the room but not its screens.
    m_room->SetBrightness(0.5f);
    for (const char* name : {"TV", "TV001", "TV002", "Wall_ny", "Box003"})
    {
        const QX::SceneNode* node = root->FindNode(name);
        ASSERT_NE(node, nullptr) << name;
        ASSERT_FALSE(node->m_renderProxies.empty()) << name;
        const glm::vec4 colour = node->m_renderProxies.front().GetColors().at(0);
        const float expected = std::string(name).rfind("TV", 0) == 0 ? 1.0f : 0.21764f;
        EXPECT_NEAR(colour.r, expected, 1e-4f) << name;
        EXPECT_FLOAT_EQ(colour.a, 1.0f) << name;
    }
}

// A model file that is missing, or a room model without one of the nodes
// the room needs, is logged with its place in the source and leaves that
// part out: the room stays hidden, and every member still runs on what is
// left. The chair's model stands in for a room without the room's nodes.
TEST_F(RoomRender, AMissingModelOrNodeIsLoggedAndLeavesThatPartOut)
{
    const std::string room = "models/room/room_0_windows.bdae";
    const std::string table = "models/ConferenceTable/ConferenceTable.bdae";
    const std::string round = "models/RoundTable/RoundTable.bdae";
    const std::string chair = "models/OfficeChair/OfficeChair.bdae";
    struct Case
    {
        const char* what;
        std::array<std::string, 4> files;
        std::string logged;
        bool roomShown;
        bool furniture;
    };
    const Case cases[] = {
        {"no room file", {"models/room/absent.bdae", table, round, chair}, "Cannot read models/room/absent.bdae",
         false, true},
        {"a room without its nodes", {chair, table, round, chair},
         "The room model " + chair + " has no node \"TV\": the room stays hidden", false, true},
        {"no furniture files", {room, "models/absent/1.bdae", "models/absent/2.bdae", "models/absent/3.bdae"},
         "Cannot read models/absent/3.bdae", true, false},
    };
    Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 2, 1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvTest::LogCapture log;
        RoomManager broken;
        RoomManagerTestAccess::UseModelFiles(broken, c.files);
        broken.Init(m_core);
        const std::string text = log.Text();
        const size_t at = text.find(c.logged);
        ASSERT_NE(at, std::string::npos) << text;
        // Its place in the source on the next line.
        EXPECT_EQ(text.compare(text.find('\n', at), 30, "\nFile:multiplayer/roommanager\n"), 0) << text;
        EXPECT_EQ(broken.GetNode() != nullptr, c.roomShown);
        EXPECT_EQ(broken.GetTable() != nullptr, c.furniture);
        EXPECT_EQ(broken.GetRoundTable() != nullptr, c.furniture);
        EXPECT_EQ(broken.GetChair() != nullptr, c.furniture);
        if (!c.roomShown)
        {
            EXPECT_EQ(broken.GetMaxWalkingArea(), glm::vec3(0.0f));
        }

        // Every member, as the frames of a session would call them.
        broken.SetRoomVisibleState(false);
        broken.KeepFloorAndTV(true);
        broken.SetRoomVisibleState(true);
        broken.KeepFloorAndTV(false);
        broken.HideWindows(true);
        broken.SetBrightness(0.5f);
        broken.SetTableSeating(2);
        broken.SetChairCount(5);
        broken.PushTextline("Welcome");
        QX::RenderList list;
        for (int frame = 0; frame < 3; ++frame)
        {
            broken.Update(0.1f);
            broken.SetHighlightedChair(true, glm::mat4(1.0f));
            broken.RenderNodes(list);
            broken.SetHighlightedChair(false, glm::mat4(1.0f));
        }
        EXPECT_EQ(broken.GetChairTransforms().size(), 5u);
        broken.DisplayRaster(grey, true);
        broken.DisplaySlideRaster();
        broken.SetDisplayState(0);
        broken.Update(0.1f);
        EXPECT_EQ(broken.GetNode() != nullptr, c.roomShown);
    }
}

// Rows of odd width carry padding in the raster; the television shows the
// pixels alone. Grey becomes RGB; a picture that is not 8 bits a channel is
// refused and leaves the television as it was.
TEST_F(RoomRender, TheTelevisionShowsPicturesAndTheSlideAgain)
{
    Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 2, 1));
    const uint8_t values[2][3] = {{10, 20, 30}, {200, 210, 220}};
    const uint64_t stride = grey.GetDataSize() / 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            grey.GetData()[y * stride + x] = values[y][x];
    m_room->DisplayRaster(grey, true);
    EXPECT_EQ(m_room->GetDisplayState(), 1);
    int width = 0;
    int height = 0;
    std::vector<uint8_t> tv = ReadTV(width, height);
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(tv[(y * 3 + x) * 4 + c], values[y][x]) << x << "," << y << " channel " << c;
    ExpectEveryScreenShowsTheTV();

    Raster wide = Raster::ConstructEmpty(Raster::R16, glm::ivec3(5, 5, 1));
    {
        OrvTest::LogCapture log;
        m_room->DisplayRaster(wide, false);
        EXPECT_NE(log.Text().find("8-bit pictures only (R8, RGB8, RGBA8)\nFile:multiplayer/roommanager\nline:"),
                  std::string::npos)
            << log.Text();
    }
    ReadTV(width, height);
    EXPECT_EQ(width, 3);

    // Text again at the next update, back at 640 x 420; the slide only
    // while a picture is shown.
    m_room->SetDisplayState(0);
    m_room->PushTextline("Welcome");
    m_room->Update(0.016f);
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    m_room->DisplaySlideRaster();
    ReadTV(width, height);
    EXPECT_EQ(width, 640);
    m_room->SetDisplayState(1);
    m_room->DisplaySlideRaster();
    tv = ReadTV(width, height);
    ASSERT_EQ(width, 3);
    EXPECT_EQ(tv[0], 10);
}

// A picture for later is made the first time the television can be seen: a
// run that draws only off screen, the room hidden, never makes it, and what
// the television is given before then takes its place.
TEST_F(RoomRender, APictureForLaterIsMadeWhenTheTelevisionIsFirstSeen)
{
    int made = 0;
    const auto picture = [&made] {
        ++made;
        Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 2, 1));
        std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), uint8_t{77});
        return raster;
    };
    m_room->KeepFloorAndTV(false);
    m_room->SetRoomVisibleState(false);
    ASSERT_EQ(m_room->GetNode(), nullptr);
    m_room->DisplayRasterWhenSeen(picture);
    for (int i = 0; i < 3; ++i)
        m_room->Update(0.016f);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(m_room->GetSlideRaster().Valid());

    m_room->SetRoomVisibleState(true);
    ASSERT_NE(m_room->GetNode(), nullptr);
    m_room->Update(0.016f);
    m_room->Update(0.016f);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(m_room->GetDisplayState(), 1);
    EXPECT_EQ(m_room->GetSlideRaster().GetSize(), glm::ivec3(4, 2, 1));
    int width = 0;
    int height = 0;
    std::vector<uint8_t> tv = ReadTV(width, height);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    EXPECT_EQ(tv[0], 77);

    // The text page (a project opened) or a picture shown first.
    for (const bool text : {true, false})
    {
        made = 0;
        m_room->DisplayRasterWhenSeen(picture);
        if (text)
            m_room->SetDisplayState(0);
        else
            m_room->DisplayRaster(Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 3, 1)), false);
        m_room->Update(0.016f);
        EXPECT_EQ(made, 0) << text;
        ReadTV(width, height);
        EXPECT_EQ(width, text ? 640 : 3) << text;
    }
}

// The text page, drawn white on black into the television in the middle of
// a frame's drawing state, is PIL's layout of the same DejaVu face at the
// "Regular" size (14 pixels at 72 dpi) from (30, 10): every line a line
// height lower, the page beginning with a line feed.
TEST_F(RoomRender, TheTextPageIsPilsLayoutOfTheLines)
{
    m_room->SetDisplayState(0);
    m_app->Update(0.016f);
    m_app->DrawAll();
    m_room->PushTextline("Welcome to the room");
    m_room->PushTextline("Server: teacher (3 users) 100%");
    m_room->Update(0.016f);
    const std::shared_ptr<QX::Texture> texture = m_room->GetDisplayTexture();
    ASSERT_NE(texture, nullptr);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    OrvTest::Pixels<uint8_t> page = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(page.width, 640);
    ASSERT_EQ(page.height, 420);
    // The texture's first row is the page's bottom: rows from the top, as
    // the page is read.
    const size_t row = static_cast<size_t>(page.width) * 4;
    for (int y = 0; y < page.height / 2; ++y)
        std::swap_ranges(page.data.begin() + y * row, page.data.begin() + (y + 1) * row,
                         page.data.end() - (y + 1) * row);
    TextTest::CheckLayout(page, {"", "Welcome to the room", "Server: teacher (3 users) 100%"}, 14,
                          glm::vec2(30.0f, 10.0f), 0);
}

// The room's grey scales its light: the engine takes colours as sRGB and
// lights in linear light, so the floor drawn at 0.4 gets 0.4^2.2 of the light
// it has at 1.0 (about 0.4 of its displayed value).
TEST_F(RoomRender, TheRoomsGreyScalesTheFloorsLight)
{
    ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", false);
    const auto frame = [&](float grey) {
        ConfigManager::SetFloatVariable("roomBrightness", grey);
        m_app->Update(0.016f);
        m_app->DrawAll();
        return EngineTest::ReadWindow(kWidth, kHeight);
    };
    const std::vector<uint8_t> bright = frame(1.0f);
    const std::vector<uint8_t> dim = frame(0.4f);
    ASSERT_EQ(bright.size(), dim.size());
    const auto linear = [](uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The bottom rows (read bottom first) look at the floor.
    std::vector<double> ratios;
    for (int y = 0; y < kHeight / 6; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4 + c;
                const double b = linear(bright[i]);
                if (b >= 0.05 && b <= 0.9)
                    ratios.push_back(linear(dim[i]) / b);
            }
    ASSERT_GT(ratios.size(), static_cast<size_t>(kWidth * kHeight / 8)) << "no floor in view";
    std::sort(ratios.begin(), ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 10], std::pow(0.4, 2.2), 0.01);
    EXPECT_NEAR(ratios[ratios.size() * 9 / 10], std::pow(0.4, 2.2), 0.01);
}
// In a session the room follows the items the server sends back, not the
// local settings: the shared skybox carries the keep-floor-and-TV flag in
// its bit 3, passthrough hides the room, and the shared furniture and light
// replace the local table, chairs and light at every update.
TEST_F(RoomRender, InASessionTheRoomFollowsTheSharedItems)
{
    EngineTest::UseLoopbackSessionPorts();
    MultiplayerServer* server = m_core->GetLocalServer();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    server->SetAccessCode("4711");
    server->Run("teacher");
    ASSERT_TRUE(server->IsRunning());
    ASSERT_TRUE(EngineTest::JoinLoopbackSession(*m_core, "4711", [&] { Frame(); }));
    ASSERT_EQ(client->GetState(), MultiplayerClient::Connected);
    const StateSync::WorldState::GlobalRecord* shared = m_core->GetWorldState()->GetGlobalRecord();
    ASSERT_NE(shared, nullptr);
    // Locally the room is hidden (green screen) and without furniture.
    ConfigManager::SetIntVariableInMemory("skyboxID", -2);

    const auto share = [&](bool on, int sky, bool passthrough) {
        client->UpdateIsRoomOn(on);
        client->UpdateSkyboxID(sky);
        client->UpdateIsPassthroughModeEnabled(passthrough);
        const bool arrived = FramesUntil([&] {
            return shared->IsRoomOn == on && shared->SkyboxID == sky && shared->IsPassthroughModeEnabled == passthrough;
        });
        // The frame that applies them.
        Frame();
        return arrived;
    };
    QX::SceneNode* root = nullptr;
    {
        ASSERT_TRUE(share(true, 0, false));
        root = m_room->GetNode();
        ASSERT_NE(root, nullptr) << "the shared skybox 0 shows the room although the local one is -2";
    }
    const std::vector<std::string> floorAndTV = {"Box001", "Plane007", "Box002", "Box003", "Plane014"};
    struct Case
    {
        const char* what;
        bool on;
        int sky;
        bool passthrough;
        bool shown;
        bool floorAndTVOnly;
        bool closedWall; // wall_px001 drawn, wall_px002 not
    };
    const Case cases[] = {
        {"11: skybox 3, keeping the floor and TV", true, 11, false, true, false, false},
        {"-9: no skybox, keeping", true, -9, false, true, false, true},
        {"-10: green screen, keeping", true, -10, false, true, true, false},
        {"3: skybox 3", true, 3, false, true, false, false},
        {"-2: green screen hides the room", true, -2, false, false, false, false},
        {"room off, 11: the floor and TV stay", false, 11, false, true, true, false},
        {"room off, 3", false, 3, false, false, false, false},
        {"passthrough hides even a kept room", true, 11, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // From a plain shared room each time.
        ASSERT_TRUE(share(true, 0, false));
        ASSERT_TRUE(share(c.on, c.sky, c.passthrough));
        EXPECT_EQ(m_room->GetNode() == root, c.shown);
        EXPECT_EQ(m_room->GetNode() == nullptr, !c.shown);
        // In passthrough the television's page floats in front of the user
        // instead, every frame: a plane of the geometry renderer until the
        // frame is drawn (an entry for each of its three corners).
        m_app->Update(0.016f);
        int corners = 0;
        for (const GeometryRenderer::Billboard& plane : m_core->GetGeometryRenderer()->GetPlanes())
            corners += plane.texture && plane.texture == m_room->GetDisplayTexture();
        EXPECT_EQ(corners, c.passthrough ? 3 : 0);
        m_app->DrawAll();
        if (!c.shown)
            continue;
        std::vector<std::string> drawn;
        for (QX::SceneNode* child : root->m_children)
            if (child->m_enabled && child->GetName().rfind("wall_px", 0) != 0)
                drawn.push_back(child->GetName());
        if (c.floorAndTVOnly)
        {
            EXPECT_EQ(drawn, floorAndTV);
            EXPECT_FALSE(root->FindNode("wall_px001")->m_enabled);
            EXPECT_FALSE(root->FindNode("wall_px002")->m_enabled);
        }
        else
        {
            EXPECT_EQ(drawn.size(), root->m_children.size() - 2);
            EXPECT_EQ(root->FindNode("wall_px001")->m_enabled, c.closedWall);
            EXPECT_EQ(root->FindNode("wall_px002")->m_enabled, !c.closedWall);
        }
    }

    // Another sky with the flag still set: the parts follow the new sky on
    // every engine, not only on the one that changed it.
    ASSERT_TRUE(share(true, -9, false));
    ASSERT_TRUE(share(true, -10, false));
    {
        std::vector<std::string> drawn;
        for (QX::SceneNode* child : root->m_children)
            if (child->m_enabled)
                drawn.push_back(child->GetName());
        EXPECT_EQ(drawn, floorAndTV) << "-9, then -10";
    }

    // The shared furniture wins over the local one at every update.
    client->UpdateConferenceTableID(2);
    client->UpdateChairCount(5);
    ASSERT_TRUE(FramesUntil([&] { return shared->FurnitureSettingID == 2 && shared->ChairCount == 5; }));
    m_room->SetTableSeating(1);
    m_room->SetChairCount(10);
    m_app->Update(0.016f);
    EXPECT_EQ(m_room->GetTableMode(), 2);
    EXPECT_EQ(m_room->GetChairCount(), 5);
    EXPECT_EQ(m_room->GetChairTransforms().size(), 5u);

    // So does the shared light: everyone sees the same. Locally the light
    // is automatic, full with no project open.
    ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", true);
    ConfigManager::SetFloatVariable("roomBrightness", 0.6f);
    client->UpdateAutoBrightness(false);
    client->UpdateRoomBrightnessValue(0.3f);
    ASSERT_TRUE(FramesUntil([&] { return !shared->UseAutoBrightness && shared->RoomBrightness == 0.3f; }));
    m_app->Update(0.016f);
    EXPECT_FLOAT_EQ(m_room->GetBrightness(), 0.3f);

    client->Disconnect();
    client->Deinit();
    server->Stop();
    // Alone again: the local settings.
    m_room->SetTableSeating(1);
    m_room->SetChairCount(10);
    m_app->Update(0.016f);
    EXPECT_EQ(m_room->GetTableMode(), 1);
    EXPECT_EQ(m_room->GetChairTransforms().size(), 10u);
    for (int i = 0; i < 40; ++i)
        m_app->Update(0.1f);
    EXPECT_FLOAT_EQ(m_room->GetBrightness(), 1.0f);
}
// `orvane view` draws on a plain background (skybox -2) unless the user
// chose a sky box, and -2 hides the room; with the user's sky box the room
// shows and dims while the project is open. The light is a grey colour,
// which the engine lights in linear light (gamma 2.2): 3.5 s after the
// project opened the floor, away from the volume, has 0.4^2.2 of the light
// it had before, as numpy reads the two pictures.
TEST_F(RoomRender, InTheViewTheRoomDimsWhileAProjectIsOpen)
{
    ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", true);
    ConfigManager::SetIntVariableInMemory("skyboxID", ConfigManager::GetDefaultIntVariable("skyboxID"));
    {
        const StillPicture::PlainBackground plain(std::nullopt);
        m_app->Update(0.016f);
        EXPECT_EQ(m_room->GetNode(), nullptr) << "the plain background shows no room";
    }
    ConfigManager::SetIntVariableInMemory("skyboxID", 3);
    const StillPicture::PlainBackground plain(std::nullopt);
    ASSERT_EQ(ConfigManager::GetIntVariable("skyboxID"), 3);
    // Simulated time, in tenths of a second.
    const auto after = [&](int tenths) {
        for (int i = 0; i < tenths; ++i)
        {
            m_app->Update(0.1f);
            m_app->DrawAll();
        }
        return EngineTest::ReadWindow(kWidth, kHeight);
    };
    const std::vector<uint8_t> bright = after(40);
    EXPECT_FLOAT_EQ(m_room->GetBrightness(), 1.0f);
    ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("roomdims", 1)), nullptr);
    const std::vector<uint8_t> dim = after(35);
    EXPECT_NEAR(m_room->GetBrightness(), 0.4f, 1e-6f);

    const std::string folder = OrvTest::MakeScratchDir("roomdims");
    OrvTest::WriteFile(folder + "/bright.rgba", std::string(bright.begin(), bright.end()));
    OrvTest::WriteFile(folder + "/dim.rgba", std::string(dim.begin(), dim.end()));
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(
        "import sys, numpy as np\n"
        "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
        "def linear(name):\n"
        "    c = np.fromfile(sys.argv[1] + name, np.uint8).reshape(h, w, 4)[:h // 6, :, :3] / 255.0\n"
        "    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)\n"
        "b, d = linear('/bright.rgba'), linear('/dim.rgba')\n"
        "floor = (b >= 0.05) & (b <= 0.9)\n"
        "r = d[floor] / b[floor]\n"
        "lo, mid, hi = np.percentile(r, [10, 50, 90])\n"
        "print('%d floor samples, ratios %.4f %.4f %.4f' % (r.size, lo, mid, hi))\n"
        "ok = r.size > w * h // 8 and all(abs(x - 0.4 ** 2.2) < 0.01 for x in (lo, mid, hi))\n"
        "sys.exit(0 if ok else 1)\n",
        {folder, std::to_string(kWidth), std::to_string(kHeight)});
    EXPECT_EQ(numpy.exitCode, 0) << numpy.output;
}
} // namespace
