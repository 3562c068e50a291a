// The meeting room's arithmetic against numpy's reading of the same rules
// (roomlayout.py): chair placements, seats and seated poses; the shared
// skybox; the automatic light over simulated time.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "common/testsupport.h"
#include "multiplayer/roomlayout/roomlayout.h"

namespace
{
Json::Value Oracle(const std::string& mode)
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_ROOM_ORACLE_DIR) + "/roomlayout.py"), {mode});
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const bool parsed = reader->parse(result.output.data(), result.output.data() + result.output.size(), &value,
                                      &errors);
    EXPECT_TRUE(parsed && result.exitCode == 0) << errors;
    return value;
}

glm::mat4 Matrix(const Json::Value& numbers)
{
    glm::mat4 m(0.0f);
    float* p = glm::value_ptr(m);
    for (Json::ArrayIndex i = 0; i < 16 && i < numbers.size(); ++i)
        p[i] = numbers[i].asFloat();
    return m;
}

void ExpectNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << what << " column " << c << " row " << r;
}
} // namespace

TEST(RoomLayout, ChairPlacementsOfEveryTableAndCountAreNumpys)
{
    const Json::Value expected = Oracle("placements");
    ASSERT_TRUE(expected.isObject());
    for (const std::string& key : expected.getMemberNames())
    {
        const int mode = std::stoi(key);
        const int count = std::stoi(key.substr(key.find(' ') + 1));
        const std::vector<glm::mat4> placements = RoomLayout::ChairPlacements(mode, count);
        ASSERT_EQ(placements.size(), expected[key].size()) << key;
        for (Json::ArrayIndex i = 0; i < expected[key].size(); ++i)
            ExpectNear(placements[i], Matrix(expected[key][i]), key + " chair " + std::to_string(i));
    }
    // No table places nothing, and neither does a mode the room lacks.
    EXPECT_TRUE(RoomLayout::ChairPlacements(0, 10).empty());
    EXPECT_TRUE(RoomLayout::ChairPlacements(4, 10).empty());
}

// Every pair of slots, seated with the ten chairs of the conference table
// and with a count other than ten (the origin).
TEST(RoomLayout, SeatsAndSeatedPosesAreNumpys)
{
    const Json::Value expected = Oracle("seats");
    ASSERT_TRUE(expected.isObject());
    const glm::mat4 head = Matrix(expected["head"]);
    const glm::mat4 hand = Matrix(expected["hand"]);
    for (const Json::Value& row : expected["seats"])
    {
        const int count = row["count"].asInt();
        const int slot = row["slot"].asInt();
        const int local = row["local"].asInt();
        const std::string what = "count " + std::to_string(count) + " slot " + std::to_string(slot) + " local " +
                                 std::to_string(local);
        const std::vector<glm::mat4> chairs = RoomLayout::ChairPlacements(1, count);
        const int seat = RoomLayout::SeatOfSlot(slot, local);
        EXPECT_EQ(seat, row["seat"].asInt()) << what;
        const glm::vec3 p = RoomLayout::SeatPosition(seat, chairs, count);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], row["position"][i].asFloat(), 1e-5f) << what;
        EXPECT_NEAR(RoomLayout::SeatYaw(seat, p), row["yaw"].asFloat(), 1e-5f) << what;
        glm::mat4 seatedHead = head;
        RoomLayout::SeatHead(seatedHead, seat, p);
        ExpectNear(seatedHead, Matrix(row["head"]), what + " head");
        glm::mat4 seatedHand = hand;
        RoomLayout::SeatHand(seatedHand, seat, p);
        ExpectNear(seatedHand, Matrix(row["hand"]), what + " hand");
    }
    // Local slot 3: user 2 sits on chair 6, user 4 on chair 9.
    EXPECT_EQ(RoomLayout::ChairOfSeat(RoomLayout::SeatOfSlot(2, 3)), 6);
    EXPECT_EQ(RoomLayout::ChairOfSeat(RoomLayout::SeatOfSlot(4, 3)), 9);
    EXPECT_EQ(RoomLayout::ChairOfSeat(10), 2);
    EXPECT_EQ(RoomLayout::ChairOfSeat(-1), 2);
    // A list shorter than the count of ten claims has no seats to give.
    const std::vector<glm::mat4> five = RoomLayout::ChairPlacements(1, 5);
    for (int seat = 0; seat < 10; ++seat)
        EXPECT_EQ(RoomLayout::SeatPosition(seat, five, 10), glm::vec3(0.0f));
}

TEST(RoomLayout, SharedSkyboxCarriesTheKeepFlagInBitThree)
{
    struct Case
    {
        int value;
        int skybox;
        bool keep;
    };
    for (const Case& c : {Case{11, 3, true}, Case{-9, -1, true}, Case{-10, -2, true}, Case{3, 3, false},
                          Case{-2, -2, false}, Case{-1, -1, false}, Case{8, 0, true}, Case{0, 0, false}})
    {
        const RoomLayout::SharedSkybox decoded = RoomLayout::DecodeSkybox(c.value);
        EXPECT_EQ(decoded.skybox, c.skybox) << c.value;
        EXPECT_EQ(decoded.keepTVAndFloor, c.keep) << c.value;
        // The flag is combined by exclusive or.
        if (c.keep)
        {
            EXPECT_EQ(c.value ^ 8, c.skybox) << c.value;
        }
    }
}

// The light on simulated time, in frames of 0.1 s; the first frame of a
// step is the one in which the project opens or closes.
TEST(RoomLayout, TheRoomDimsWhileAProjectIsOpenAndBrightensAfter)
{
    struct Step
    {
        const char* what;
        int frames;
        bool projectOpen;
        bool automatic;
        float expected; // the light after the step
    };
    const Step steps[] = {
        {"bright for long", 50, false, true, 1.0f},
        {"0.9 s after the opening", 10, true, true, 0.82f},
        {"closed at 1 s, at 0.8", 1, false, true, 0.8f},
        {"half-way back", 5, false, true, 0.9f},
        {"a second after the close", 5, false, true, 1.0f},
        {"and stays", 20, false, true, 1.0f},
        {"opened again: 0.4 after 3 s", 31, true, true, 0.4f},
        {"still 0.4 much later", 80, true, true, 0.4f},
        {"by hand", 10, true, false, 0.7f},
        {"back to automatic with a project: a transition again", 11, true, true, 0.8f},
        {"which ends dim", 20, true, true, 0.4f},
    };
    RoomLayout::Brightness light;
    for (const Step& step : steps)
    {
        for (int i = 0; i < step.frames; ++i)
            light.Step(0.1f, step.automatic, step.projectOpen, 0.7f);
        EXPECT_NEAR(light.Value(), step.expected, 1e-4f) << step.what;
        // A reversal half-way starts from the light reached: 1 s of 3 left 2.
        if (std::string(step.what) == "closed at 1 s, at 0.8")
        {
            EXPECT_NEAR(light.GetTimer(), 2.0f, 1e-4f);
        }
    }
    // A step that changes nothing sets nothing: by hand at the same value.
    RoomLayout::Brightness manual;
    EXPECT_TRUE(manual.Step(0.1f, false, false, 0.5f));
    EXPECT_FALSE(manual.Step(0.1f, false, false, 0.5f));
    EXPECT_EQ(manual.GetPhase(), RoomLayout::Brightness::kManual);
    // Switching to automatic without a project starts from dim and brightens.
    EXPECT_FALSE(manual.Step(0.1f, true, false, 0.5f));
    EXPECT_EQ(manual.GetPhase(), RoomLayout::Brightness::kBrightening);
}
