// The room's progress bar as the host sees it through its callbacks.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "bindings/csharpcallback.h"
#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/roommanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxscene/scenenode.h"

// A room made of bare nodes, in place of the model Init loads.
class RoomManagerTestAccess
{
public:
    static QX::SceneNode* BuildRoom(RoomManager& room)
    {
        room.m_room = std::make_unique<QX::SceneNode>("root", true);
        QX::SceneNode* root = room.m_room.get();
        for (const char* name : {"Box001", "Box002", "Box003", "Plane014", "Plane007", "Wall_ny", "wall_px001",
                                 "wall_px002", "Ceiling"})
        {
            QX::SceneNode* child = new QX::SceneNode(name, root);
            child->m_renderProxies.emplace_back();
            root->AddChild(child);
        }
        // The screen inside its frame, a lamp below the ceiling: the light
        // reaches every level.
        QX::SceneNode* tv = new QX::SceneNode("TV", root);
        tv->m_renderProxies.emplace_back();
        root->FindNode("Box003")->AddChild(tv);
        QX::SceneNode* lamp = new QX::SceneNode("Object004", root);
        lamp->m_renderProxies.emplace_back();
        root->FindNode("Ceiling")->AddChild(lamp);
        room.m_tvNodes = {root->FindNode("TV")};
        return root;
    }
};

namespace
{
struct Recorder : public CSharpCallback
{
    Recorder(std::vector<std::string>& log, const char* what) : m_log(log), m_what(what) {}
    void PerformVoidCallback() override { m_log.push_back(m_what); }
    void PerformVoidCallbackStringArg(std::string text) override { m_log.push_back(m_what + " " + text); }
    void PerformVoidCallbackFloatArg(float value) override { m_log.push_back(m_what + " " + std::to_string(value)); }
    void PerformVoidCallbackIntArg(int value) override { m_log.push_back(m_what + " " + std::to_string(value)); }

    std::vector<std::string>& m_log;
    std::string m_what;
};

TEST(RoomProgressBar, OpensMovesAndClosesOnlyThroughTheHostsCallbacks)
{
    std::vector<std::string> log;
    Recorder open(log, "open");
    Recorder update(log, "update");
    Recorder close(log, "close");
    Recorder cancel(log, "cancel");
    RoomManager room;

    // Without callbacks nothing happens; a bar that never opened is not open.
    room.OpenProgressBar("Exporting");
    room.UpdateProgressBar(0.5f);
    room.SetProgressBarCancelAction(2);
    EXPECT_FALSE(room.HasProgressBar());
    EXPECT_TRUE(log.empty());

    room.SetProgressBarCallback(&open);
    room.SetUpdateProgressBarCallback(&update);
    room.OpenProgressBar("Auto Counting");
    EXPECT_TRUE(room.HasProgressBar());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Completion shows as the close: 1 and more, and what is not a number,
    // are not passed on; negative values are.
    for (float f : {0.25f, nan, inf, -inf, 1.0f, 1.5f, 0.999f, -1.0f})
        room.UpdateProgressBar(f);
    // No close callback: the bar stays open.
    room.CloseProgressBar();
    EXPECT_TRUE(room.HasProgressBar());
    room.SetCloseProgressBarCallback(&close);
    room.CloseProgressBar();
    EXPECT_FALSE(room.HasProgressBar());
    room.SetSetOnProgressCancelCallback(&cancel);
    room.SetProgressBarCancelAction(3);
    const std::vector<std::string> expected = {"open Auto Counting", "update 25.000000", "update 99.900002",
                                               "update -100.000000", "close", "cancel 3"};
    EXPECT_EQ(log, expected);
}

// A frame of a video being rendered opens the host's bar once and passes
// its progress on; the default of -1 reaches the host as -100.
TEST(RoomProgressBar, VideoFramesOpenTheBarAndPassTheirProgressOn)
{
    std::vector<std::string> log;
    Recorder open(log, "open");
    Recorder update(log, "update");
    RoomManager room;
    room.SetProgressBarCallback(&open);
    room.SetUpdateProgressBarCallback(&update);
    const Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 2, 1));
    room.DisplayOffscreenCapture(frame);
    room.DisplayOffscreenCapture(frame, 0.5f);
    EXPECT_TRUE(room.HasProgressBar());
    const std::vector<std::string> expected = {"open Video Rendering", "update -100.000000", "update 50.000000"};
    EXPECT_EQ(log, expected);
    // The page stays on the television.
    EXPECT_EQ(room.GetDisplayState(), 0);
}

std::vector<std::string> Drawn(QX::SceneNode* root)
{
    std::vector<std::string> names;
    for (QX::SceneNode* child : root->m_children)
        if (child->m_enabled)
            names.push_back(child->GetName());
    return names;
}

// What is drawn of the room for its switches and the skybox, without a
// session: the local values.
TEST(Room, VisibilityFollowsRoomKeepAndSkybox)
{
    const std::vector<std::string> floorAndTV = {"Box001", "Box002", "Box003", "Plane014", "Plane007"};
    struct Case
    {
        const char* what;
        int skybox;
        bool on;
        bool keep;
        bool shown;
        std::vector<std::string> drawn;
        bool closedWall; // wall_px001 drawn, wall_px002 not
    };
    const Case cases[] = {
        {"on, skybox 3", 3, true, false, true, {"Box001", "Box002", "Box003", "Plane014", "Plane007", "Wall_ny",
                                                 "wall_px002", "Ceiling"}, false},
        {"on, no skybox: the windows close", -1, true, false, true,
         {"Box001", "Box002", "Box003", "Plane014", "Plane007", "Wall_ny", "wall_px001", "Ceiling"}, true},
        {"skybox -2 hides the room even when on", -2, true, false, false, {}, true},
        {"off", 3, false, false, false, {}, false},
        {"off, keeping the floor and TV", 3, false, true, true, floorAndTV, false},
        {"skybox -2, keeping the floor and TV", -2, true, true, true, floorAndTV, false},
    };
    for (const Case& c : cases)
    {
        ConfigManager::SetIntVariableInMemory("skyboxID", c.skybox);
        RoomManager room;
        QX::SceneNode* root = RoomManagerTestAccess::BuildRoom(room);
        room.HideWindows(false);
        room.SetRoomVisibleState(c.on);
        room.KeepFloorAndTV(c.keep);
        EXPECT_EQ(room.GetNode() == root, c.shown) << c.what;
        EXPECT_EQ(room.GetKeepTVandFloor(), c.keep) << c.what;
        if (c.shown)
        {
            std::vector<std::string> drawn = Drawn(root);
            if (!c.keep)
            {
                EXPECT_EQ(drawn, c.drawn) << c.what;
                EXPECT_EQ(root->FindNode("wall_px001")->m_enabled, c.closedWall) << c.what;
            }
            else
            {
                std::vector<std::string> kept;
                for (const std::string& name : drawn)
                    if (name != "wall_px001" && name != "wall_px002")
                        kept.push_back(name);
                EXPECT_EQ(kept, c.drawn) << c.what;
            }
        }
    }
    // Hiding the windows changes only the two walls, and only while one of
    // them is drawn.
    ConfigManager::SetIntVariableInMemory("skyboxID", 3);
    RoomManager room;
    QX::SceneNode* root = RoomManagerTestAccess::BuildRoom(room);
    root->FindNode("wall_px001")->m_enabled = false;
    root->FindNode("wall_px002")->m_enabled = false;
    room.HideWindows(true);
    EXPECT_FALSE(root->FindNode("wall_px001")->m_enabled);
    EXPECT_FALSE(root->FindNode("wall_px002")->m_enabled);
}

TEST(Room, BrightnessGreysEveryPartButTheTelevision)
{
    RoomManager room;
    QX::SceneNode* root = RoomManagerTestAccess::BuildRoom(room);
    room.SetBrightness(0.5f);
    // Stored linear, with the engine's gamma of 2.2: 0.5 is 0.21764.
    for (const char* name : {"Box001", "Wall_ny", "Ceiling", "Object004"})
    {
        const glm::vec4 c = root->FindNode(name)->m_renderProxies.front().GetColors().at(0);
        EXPECT_NEAR(c.r, 0.21764f, 1e-4f) << name;
        EXPECT_NEAR(c.g, 0.21764f, 1e-4f) << name;
        EXPECT_FLOAT_EQ(c.a, 1.0f) << name;
    }
    EXPECT_EQ(root->FindNode("TV")->m_renderProxies.front().GetColors().at(0), glm::vec4(1.0f));
}

// Chairs follow the table mode and count every update; the seats of mirror
// mode come from them.
TEST(Room, ChairsFollowTheTableAndTheSeatsTheChairs)
{
    ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", true);
    RoomManager room;
    room.SetChairCount(13);
    EXPECT_EQ(room.GetChairCount(), 12);
    room.SetChairCount(-1);
    EXPECT_EQ(room.GetChairCount(), 0);

    room.SetTableSeating(1);
    room.SetChairCount(10);
    room.Update(0.016f);
    const std::vector<glm::mat4> ten = room.GetChairTransforms();
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten, RoomLayout::ChairPlacements(1, 10));
    // Seat 0 is chair 2 of the first row, at (0, -1, 0), 1.1 higher.
    EXPECT_EQ(GetSeatPosition(0, &room), glm::vec3(0.0f, -1.0f, 1.1f));
    glm::mat4 head(1.0f);
    GetSeatTransform(head, 4, 3, &room);
    // User 4 seen from slot 3 is seat 3, chair 9: (2, 1, 0) in the second row.
    EXPECT_EQ(glm::vec3(head[3]), glm::vec3(2.0f, 1.0f, 1.1f));

    // No table leaves the last chairs where they were; interview makes two.
    room.SetTableSeating(0);
    room.Update(0.016f);
    EXPECT_EQ(room.GetChairTransforms(), ten);
    room.SetTableSeating(3);
    room.Update(0.016f);
    EXPECT_EQ(room.GetChairTransforms().size(), 2u);
    // Nine chairs: no seats.
    room.SetTableSeating(1);
    room.SetChairCount(9);
    room.Update(0.016f);
    EXPECT_EQ(GetSeatPosition(0, &room), glm::vec3(0.0f));
}

TEST(Room, TheTextPageHoldsTheLinesPushedSinceTheLastUpdate)
{
    RoomManager room;
    room.PushTextline("Welcome");
    room.PushTextline("%s 100%% <b>bold</b>");
    EXPECT_EQ(room.GetTextPage(), "\nWelcome\n%s 100%% <b>bold</b>");
    room.Update(0.016f);
    EXPECT_EQ(room.GetTextPage(), "");
}
// A project moved in front of the chair the user chose: one unit along the
// negative first column of its rotation, then turned a quarter about +z;
// numpy reads the same rule. Before a chair is chosen nothing moves.
TEST(Room, ProjectsMoveInFrontOfTheChosenChair)
{
    struct Case
    {
        const char* what;
        glm::vec3 position;
        float angle;
        glm::vec3 axis;
        bool mirror;
    };
    const Case cases[] = {
        {"upright", glm::vec3(0.5f, 0.25f, 1.4f), 0.0f, glm::vec3(0.0f, 0.0f, 1.0f), false},
        {"turned about z", glm::vec3(-1.0f, 2.0f, 0.8f), 2.2f, glm::vec3(0.0f, 0.0f, 1.0f), false},
        {"tilted, in mirror mode", glm::vec3(0.3f, -0.7f, 1.1f), 0.9f, glm::vec3(1.0f, -2.0f, 0.5f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UserCoordinateFrameTransformation t;
        t.SetMirrorMode(c.mirror);
        t.SetScale(0.7f);
        t.SetPosition(c.position);
        const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), c.angle, glm::normalize(c.axis));
        t.SetRotation(rotation);

        RoomManager room;
        room.MoveTransformToFrontOfChair(&t);
        EXPECT_EQ(t.GetPosition(), c.position) << "no chair chosen yet";
        room.SetSelectedChairTransform(RoomLayout::ChairPlacements(1, 10).at(3));
        room.MoveTransformToFrontOfChair(&t);

        const OrvTest::ProcessResult numpy = OrvTest::RunPython(
            "import sys, numpy as np\n"
            "p = np.array([float(x) for x in sys.argv[1].split(',')])\n"
            "R = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T\n"
            "I = np.linalg.inv(R)\n"
            "d = np.array([I[3, c] - I[0, c] for c in range(3)])\n"
            "d /= np.linalg.norm(d)\n"
            "q = np.array([[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1.0]])\n"
            "print(' '.join('%.9g' % x for x in list(p + d) + list((R @ q).T.reshape(-1))))\n",
            {OrvTest::NumbersText(&c.position.x, 3), OrvTest::MatrixText(rotation)});
        ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
        std::istringstream in(numpy.output);
        float expected[19] = {};
        for (float& x : expected)
            in >> x;
        ASSERT_FALSE(in.fail()) << numpy.output;
        const glm::vec3 moved = t.GetPosition();
        const glm::mat4 turned = t.GetWorldRotation();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(moved[i], expected[i], 1e-5f) << "position " << i;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&turned[0][0])[i], expected[3 + i], 1e-5f) << "rotation " << i;
        EXPECT_FLOAT_EQ(t.GetScale(), 0.7f);
    }
}
} // namespace
