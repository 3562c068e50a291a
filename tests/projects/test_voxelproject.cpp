// The volume project without Core: its defaults, the colour table, the
// colours and presets kept in a project's metadata store (written and read
// by python's plyvel), the checks that stand between a store written
// elsewhere and the project, and the head-locked slab against numpy.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/headslabmanager.h"
#include "projects/projectsettings.h"
#include "projecttestsupport.h"
#include "qxframework/numpyvalues.h"
#include "qxframework/qxscene/vrworldtransform.h"

using namespace ProjectTest;

namespace
{
// A project on a small project file of the given channels.
struct Opened
{
    // The file is written first and then handed over through UseFile, because a project built
    // without one reports zero channels.
    explicit Opened(const std::string& name, int channels) : file(WriteSmallProject(name, channels))
    {
        project.UseFile(file);
    }
    // Members are destroyed in reverse order, so the project goes away before the file it was
    // given. Swapping the two would turn that round.
    ProjectIO::Project file;
    TestVoxelProject project{nullptr, false};
};
} // namespace

TEST(VoxelProject, ANewProjectAndItsKind)
{
    TestVoxelProject project(nullptr, false);
    struct Case
    {
        const char* what;
        double got;
        double want;
    };
    // The rate index counts from 0 and 9 is the exclusive end, so 0 to 8 are valid. Index 5 stands
    // for 15 Hz and index 8 for 60 Hz; the metadata store holds the index, not the rate.
    const Case cases[] = {
        {"current frame", static_cast<double>(project.GetCurrentFrameId()), -1},
        {"alternative frame", static_cast<double>(project.GetAltFrameId()), 0},
        {"rate table length", static_cast<double>(project.GetFrameHzIndexEnd()), 9},
        {"rate index", static_cast<double>(project.GetFrameHzIndex()), 5},
        {"rate", static_cast<double>(project.GetFrameHzValue()), 15.0},
        {"looping", static_cast<double>(project.IsLooping()), 1},
        {"forward", static_cast<double>(project.IsPlayingForward()), 1},
        {"playing", static_cast<double>(project.IsPlaying()), 0},
        {"busy before Init", static_cast<double>(project.IsBusy()), 1},
        {"preset", static_cast<double>(project.GetShaderPreset()), 0},
        {"current", static_cast<double>(project.GetIsCurrent()), 1},
        {"bound", static_cast<double>(project.GetIsBound()), 1},
        {"attached", static_cast<double>(project.GetIsAttached()), 0},
        {"start time", static_cast<double>(project.GetStartTime()), 0.0},
        {"end time", static_cast<double>(project.GetEndTime()), 0.0},
        {"kind", static_cast<double>(project.GetType()), 1},
        {"channels without a file", static_cast<double>(project.GetChannelCount()), 0},
        {"cut planes", static_cast<double>(project.GetPlaneCount()), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_FALSE(project.GetChannelSwitch(c)) << c;
    // The identity is also the starting set of colours: column c belongs to channel c, so channels
    // 0, 1 and 2 begin as pure red, green and blue, and channel 3 as black.
    EXPECT_EQ(project.GetColorMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(project.GetBoundingBoxColor(), glm::ivec4(76, 157, 189, 100));
    EXPECT_TRUE(project.GetProjectUnit().empty());
    EXPECT_EQ(BaseProject::ToVoxelProject(&project), &project);
    EXPECT_EQ(BaseProject::ToVoxelProject(nullptr), nullptr);
    EXPECT_EQ(project.ToMeshSetProject(), nullptr);
    EXPECT_EQ(BaseProject::ToSparseVoxelProject(&project), nullptr);
    project.ToggleLoop();
    EXPECT_FALSE(project.IsLooping());

    // Without Core there are no managers, renderers or placement, and an
    // update does nothing.
    EXPECT_EQ(project.GetROIManager(), nullptr);
    EXPECT_EQ(project.GetRayCaster(), nullptr);
    EXPECT_EQ(project.GetSlabManager(), nullptr);
    EXPECT_EQ(project.GetMeasuringToolManager(), nullptr);
    EXPECT_EQ(project.GetGrFront(), nullptr);
    EXPECT_EQ(project.GetTransformation(), nullptr);
    EXPECT_TRUE(project.GetDVR().expired());
    EXPECT_EQ(project.GetMultivariateDataMap().size(), 4u);
    // One pick group for the project's plots, another for the next project's.
    TestVoxelProject attached(nullptr, true);
    EXPECT_NE(project.GetMVDPickGroup(), attached.GetMVDPickGroup());
    for (const auto& plot : project.GetMultivariateDataMap())
        EXPECT_EQ(plot.second->GetPickGroup(), project.GetMVDPickGroup()) << plot.first;
    for (const auto& plot : attached.GetMultivariateDataMap())
        EXPECT_EQ(plot.second->GetPickGroup(), attached.GetMVDPickGroup()) << plot.first;
    project.FadeBoundingBox();
    project.Update(7.0f);
    EXPECT_EQ(project.FadeCounter(), 0);
    EXPECT_TRUE(project.GetBoundingBoxFading());
}

TEST(VoxelProject, ColourNamesAndTable)
{
    EXPECT_EQ(VoxelProject::GetColorTypeFromStr("light blue"), VoxelProject::LightBlue);
    // Matching is exact: a capital letter, a trailing space or a missing space falls back to
    // Black. As "black" is a valid name too, the result alone does not tell an unknown name from a
    // real black.
    for (const char* other : {"Light Blue", "light blue ", "lightblue", "purple", ""})
        EXPECT_EQ(VoxelProject::GetColorTypeFromStr(other), VoxelProject::Black) << other;
    const char* const names[] = {"red",  "orange", "yellow", "green", "light blue",
                                 "blue", "violet", "white",  "grey",  "black"};
    // The position in the list is the colour's id, and a project's store keeps these ids in its
    // colour lists. Reordering or inserting a colour would change the meaning of lists already
    // stored.
    for (int id = 0; id < 10; ++id)
    {
        EXPECT_EQ(VoxelProject::GetColorNameStr(id), names[id]);
        EXPECT_EQ(VoxelProject::GetColorTypeFromStr(names[id]), id);
    }
    EXPECT_EQ(VoxelProject::GetColorNameStr(10), "");
    EXPECT_EQ(VoxelProject::GetColorNameStr(-1), "");
    EXPECT_EQ(VoxelProject::GetColorRGB(VoxelProject::Violet), glm::vec3(0.67f, 0.286f, 0.67f));
    EXPECT_EQ(VoxelProject::GetColorRGB(VoxelProject::Yellow), glm::vec3(1.0f, 0.933f, 0.0f));
}

// Colour ids and channels from hosts, and switching a channel off and on.
TEST(VoxelProject, ChannelColoursAndSwitches)
{
    TestVoxelProject project(nullptr, false);
    project.SetColorIdForChannel(1, VoxelProject::Orange);
    EXPECT_EQ(project.GetColorIdForChannel(1), VoxelProject::Orange);
    EXPECT_EQ(project.GetColorForChannel(1), glm::vec3(1.0f, 0.4f, 0.0f));
    // glm matrices are indexed by column, so [1] is the whole colour of channel 1. Its fourth
    // component is 1, where the identity had 0.
    EXPECT_EQ(project.GetColorMatrix()[1], glm::vec4(1.0f, 0.4f, 0.0f, 1.0f));

    // Switches start off, so two toggles end at off again. The colour is held apart from the
    // switch and is still the identity's blue afterwards.
    project.ToggleColorChannelSwitch(2);
    EXPECT_TRUE(project.GetChannelSwitch(2));
    project.ToggleColorChannelSwitch(2);
    EXPECT_FALSE(project.GetChannelSwitch(2));
    EXPECT_EQ(project.GetColorForChannel(2), glm::vec3(0.0f, 0.0f, 1.0f));
    // A channel above 3 switches nothing.
    project.ToggleColorChannelSwitch(4);
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_FALSE(project.GetChannelSwitch(c));
}

// The fault list: what hosts and foreign stores can hand the project.
TEST(VoxelProject, RefusedChannelsColoursPresetsAndStoredValues)
{
    Opened opened("faults", 2);
    TestVoxelProject& project = opened.project;
    ProjectIO::DBAccessor db = opened.file.GetDBAccessor();
    OrvTest::LogCapture log;
    const glm::mat4 before = project.GetColorMatrix();
    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* logged;
    };
    // Channels are unsigned and end at 3; colours and presets run from 0 to 9. The getters log and
    // still answer: (0, 0, 0) for channel 7, and for channel 9 the id 9, which is black's place in
    // the colour table.
    const Case cases[] = {
        {"channel 4", [&] { project.SetColorIdForChannel(4, 1); }, "no channel 4"},
        {"huge channel", [&] { project.SetColorIdForChannel(UINT_MAX, 1); }, "no channel 4294967295"},
        {"colour 10", [&] { project.SetColorIdForChannel(0, 10); }, "no colour 10"},
        {"colour -1", [&] { project.SetColorIdForChannel(0, -1); }, "no colour -1"},
        {"colour of channel 7", [&] { EXPECT_EQ(project.GetColorForChannel(7), glm::vec3(0.0f)); }, "no channel 7"},
        {"id of channel 9", [&] { EXPECT_EQ(project.GetColorIdForChannel(9), 9); }, "no channel 9"},
        {"preset 10", [&] { project.SetShaderPreset(10); }, "no shader preset 10"},
        {"preset -1", [&] { project.SetShaderPreset(-1); }, "no shader preset -1"},
    };
    for (const Case& c : cases)
    {
        // Cleared per case, so a message left by an earlier one cannot satisfy the search.
        log.Clear();
        c.act();
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.what << ": " << log.Text();
        EXPECT_EQ(project.GetColorMatrix(), before) << c.what;
        EXPECT_EQ(project.GetShaderPreset(), 0) << c.what;
    }
    EXPECT_FALSE(project.HasShaderPreset(10));
    EXPECT_FALSE(project.HasShaderPreset(-3));

    // Stored colour lists apply as far as they are valid.
    struct Stored
    {
        std::vector<int> list;
        glm::ivec4 ids;
        bool warned;
    };
    // The rows build on each other, so their order matters. {3, 12, 5} is cut at 12: channel 0
    // gets 3, and channels 2 and 3 keep their starting ids 5 and 9. In {-2, 4} the first entry is
    // bad and the 4 behind it is not used, so channel 1 stays 3. Six entries fill the four
    // channels and the rest is dropped with a warning. {5, 0} is short but valid: channels 2 and 3
    // keep 4 and 6 from the row before, and no warning appears.
    const Stored stored[] = {
        {{3, 12, 5}, {3, 3, 5, 9}, true},
        {{-2, 4}, {3, 3, 5, 9}, true},
        {{1, 2, 4, 6, 8, 0}, {1, 2, 4, 6}, true},
        {{5, 0}, {5, 0, 4, 6}, false},
    };
    project.SetColorIdForChannel(0, VoxelProject::Green);
    project.SetColorIdForChannel(1, VoxelProject::Green);
    for (const Stored& s : stored)
    {
        log.Clear();
        ASSERT_TRUE(ProjectIO::DBPutIntVector(db, db.ScopedKey("colorSwitch::"), s.list));
        project.LoadColors(false);
        const glm::ivec4 ids(project.GetColorIdForChannel(0), project.GetColorIdForChannel(1),
                             project.GetColorIdForChannel(2), project.GetColorIdForChannel(3));
        EXPECT_EQ(ids, s.ids) << s.list.size();
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(project.GetColorForChannel(static_cast<unsigned>(c)), VoxelProject::GetColorRGB(ids[c]));
        EXPECT_EQ(log.Text().find("only the first") != std::string::npos, s.warned) << log.Text();
    }

    // Stored rate indexes outside the table are ignored.
    ASSERT_TRUE(ProjectIO::DBPutInt(db, "activeRenderer", 0));
    // 9 is the first index past the table and 8 the last inside it. The values before 8 leave the
    // default 5 in place, and 300 must leave the 8, so the rate ends at 60.
    for (int rate : {9, -1, INT_MIN, 8, 300})
    {
        ASSERT_TRUE(ProjectIO::DBPutInt(db, "playbackHz", rate));
        const int previous = project.GetFrameHzIndex();
        // Preset 0 is already current; setting it again still reads the store, and the loop relies
        // on that reload.
        project.SetShaderPreset(0);
        EXPECT_EQ(project.GetFrameHzIndex(), rate == 8 ? 8 : previous) << rate;
    }
    EXPECT_EQ(project.GetFrameHzValue(), 60.0f);
}

// The migration of the legacy colour items, seen by plyvel.
TEST(VoxelProject, LegacyColoursMoveToThePresetKeys)
{
    // For one channel the first entry of each list is replaced by 7, white, and the rest is kept:
    // [3, 5, 6] becomes [7, 5, 6]. With three channels the lists move unchanged.
    for (int channels : {1, 3})
    {
        Opened opened("legacy" + std::to_string(channels), channels);
        TestVoxelProject& project = opened.project;
        ASSERT_EQ(project.GetChannelCount(), channels);
        // The preset number is the count of letters cut from the front of the item name, so
        // olorMatrix belongs to preset 1 and lorMatrix to preset 2. The [0] already under
        // colorSwitch:: must be overwritten, not kept.
        ASSERT_EQ(OnStore(opened.file, R"PY(
db.put(key("colorMatrix"), ints([3, 5, 6]))
db.put(key("olorMatrix"), ints([1, 2]))
db.put(key("lorMatrix"), ints([4]))
db.put(key("colorSwitch::"), ints([0]))
)PY"),
                  "ok");
        project.LoadColors(true);
        const std::string first = channels == 1 ? "7" : "3";
        // The old items must be gone as well, or a later load could migrate them again over newer
        // colours.
        EXPECT_EQ(OnStore(opened.file, "expect('preset 0', read_ints('colorSwitch::'), [" + first +
                                           ", 5, 6])\n"
                                           "expect('preset 1', read_ints('olorSwitch::'), [" +
                                           (channels == 1 ? "7" : "1") +
                                           ", 2])\n"
                                           "expect('preset 2', read_ints('lorSwitch::'), [" +
                                           (channels == 1 ? "7" : "4") +
                                           "])\n"
                                           "for item in ('colorMatrix', 'olorMatrix', 'lorMatrix'):\n"
                                           "    expect(item, db.get(key(item)), None)\n"),
                  "ok")
            << channels;
        // Preset 0's migrated list is applied.
        EXPECT_EQ(project.GetColorIdForChannel(0), channels == 1 ? VoxelProject::White : VoxelProject::Green);
        // Entries beyond the file's channels are applied too: with one channel in the file,
        // channels 1 and 2 still take 5 and 6.
        EXPECT_EQ(project.GetColorIdForChannel(1), VoxelProject::Blue);
        EXPECT_EQ(project.GetColorForChannel(2), VoxelProject::GetColorRGB(VoxelProject::Violet));
    }
}

TEST(VoxelProject, PresetsUseTheirOwnKeys)
{
    Opened opened("presets", 2);
    TestVoxelProject& project = opened.project;
    EXPECT_FALSE(project.HasShaderPreset(0));
    EXPECT_FALSE(project.HasShaderPreset(3));
    // A missing preset changes only the number.
    project.SetShaderPreset(3);
    EXPECT_EQ(project.GetShaderPreset(), 3);
    EXPECT_EQ(project.GetFrameHzIndex(), 5);
    EXPECT_EQ(project.GetColorMatrix(), glm::mat4(1.0f));

    // Preset 1 adds its number to the renderer item but cuts one letter from the other names:
    // activeRenderer1, laybackHz, olorSwitch::. The item of preset 3 carries extra bytes after its
    // four-byte integer and still counts as present. Presets 0 and 1 differ in rate and colours,
    // so reading the wrong key shows.
    ASSERT_EQ(OnStore(opened.file, R"PY(
db.put(key("activeRenderer"), struct.pack("<i", 0))
db.put(key("activeRenderer3"), struct.pack("<i", 4) + b"Mist")
db.put(key("activeRenderer1"), struct.pack("<i", 0))
db.put(key("laybackHz"), struct.pack("<i", 7))
db.put(key("olorSwitch::"), ints([4, 6]))
db.put(key("playbackHz"), struct.pack("<i", 2))
db.put(key("colorSwitch::"), ints([8, 8]))
)PY"),
              "ok");
    EXPECT_TRUE(project.HasShaderPreset(0));
    EXPECT_TRUE(project.HasShaderPreset(3));
    EXPECT_FALSE(project.HasShaderPreset(2));
    project.SetShaderPreset(1);
    EXPECT_EQ(project.GetShaderPreset(), 1);
    EXPECT_EQ(project.GetFrameHzIndex(), 7);
    EXPECT_EQ(project.GetColorIdForChannel(0), VoxelProject::LightBlue);
    EXPECT_EQ(project.GetColorIdForChannel(1), VoxelProject::Violet);
    project.SetShaderPreset(0);
    EXPECT_EQ(project.GetFrameHzIndex(), 2);
    EXPECT_EQ(project.GetColorIdForChannel(0), VoxelProject::Grey);

    // With colour-blind mode on, stored colours are not applied; on a
    // one-channel project the mode itself changes nothing.
    ConfigManager::SetBoolVariable("useColorBlindMode", true);
    project.SetShaderPreset(1);
    EXPECT_EQ(project.GetFrameHzIndex(), 7);
    // Preset 1's rate was taken over but its light blue was not: channel 0 keeps the grey of
    // preset 0.
    EXPECT_EQ(project.GetColorIdForChannel(0), VoxelProject::Grey);
    project.SetColorBlindMode();
    EXPECT_EQ(project.GetColorIdForChannel(0), VoxelProject::Violet);
    EXPECT_EQ(project.GetColorIdForChannel(1), VoxelProject::Yellow);
    Opened single("single", 1);
    single.project.SetColorBlindMode();
    EXPECT_EQ(single.project.GetColorMatrix(), glm::mat4(1.0f));
    ConfigManager::SetBoolVariable("useColorBlindMode", false);
}

TEST(VoxelProject, KeyFormsAndChecksOfStoredSettings)
{
    // The preset number says how many characters to cut from the front, so colorSwitch:: leaves
    // ch:: for preset 9. An item name must therefore be longer than the highest preset number;
    // playbackHz has ten characters and keeps one. Renderer items work the other way: the number
    // is added at the end, and nothing is added for 0.
    EXPECT_EQ(ProjectSettings::PresetItem("playbackHz", 0), "playbackHz");
    EXPECT_EQ(ProjectSettings::PresetItem("playbackHz", 1), "laybackHz");
    EXPECT_EQ(ProjectSettings::PresetItem("colorSwitch::", 2), "lorSwitch::");
    EXPECT_EQ(ProjectSettings::PresetItem("colorSwitch::", 9), "ch::");
    EXPECT_EQ(ProjectSettings::PresetItem("playbackHz", 10), "");
    EXPECT_EQ(ProjectSettings::PresetRendererItem(0), "activeRenderer");
    EXPECT_EQ(ProjectSettings::PresetRendererItem(3), "activeRenderer3");
    struct MapCase
    {
        Raster::DataType type;
        glm::ivec3 size;
        bool accepted;
    };
    // Each refused map differs from the accepted one in a single property: width, depth or pixel
    // type.
    const MapCase maps[] = {
        {Raster::RGBA8, {256, 256, 1}, true}, {Raster::RGBA8, {128, 256, 1}, false},
        {Raster::RGBA8, {256, 256, 2}, false}, {Raster::RGB8, {256, 256, 1}, false},
        {Raster::R32, {256, 256, 1}, false},
    };
    for (const MapCase& m : maps)
        EXPECT_EQ(ProjectSettings::IsMaskColorMap(Raster::ConstructEmpty(m.type, m.size)), m.accepted)
            << m.size.x << " " << m.size.z;
    EXPECT_FALSE(ProjectSettings::IsMaskColorMap(Raster()));
}

// The slab planes against numpy, for a turned head and a turned project.
TEST(HeadSlab, PlanesFollowTheHead)
{
    TestVoxelProject project(nullptr, false);
    // Without Core the project has no transformation, so the test supplies a placement for the
    // slab to be worked out against.
    UserCoordinateFrameTransformation* placement = project.UsePlacement();
    ASSERT_FLOAT_EQ(placement->GetScale(), 0.5f);
    HeadSlabManager slab;
    QX::VRWorldTransform head;
    head.SetAngle(0.3f);
    head.SetPosition(glm::vec3(0.2f, -0.1f, 0.4f));
    head.SetHead(glm::vec3(0.1f, 0.3f, 1.5f));
    head.SetDeviceMatrix(glm::rotate(glm::mat4(1.0f), 0.4f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))));

    // Disabled: the project's slab is left alone.
    slab.Update(head, project);
    EXPECT_EQ(project.slabCalls, 0);
    EXPECT_FALSE(slab.GetUseRightHand());

    slab.SetEnabled(true);
    // The two widths differ, so using the wrong hand's setting would show. The left one applies
    // until SetUseRightHand(true).
    ConfigManager::SetFloatVariable("slabWidthL", 0.2f);
    ConfigManager::SetFloatVariable("slabWidthR", 0.35f);
    slab.Update(head, project);
    ASSERT_EQ(project.slabCalls, 1);
    EXPECT_TRUE(project.slabEnabled);
    // The slab is the width times the scale thick, in world units.
    EXPECT_NEAR((project.slabA.w + project.slabB.w) * placement->GetScale(), 0.1f, 1e-5f);

    // The placement changes after the first update, so the second must read it anew. Under an
    // uneven correction a plane normal no longer transforms like a direction.
    placement->Rotate(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f)));
    placement->SetPosition(glm::vec3(0.3f, 0.2f, 1.1f));
    placement->SetCorrection(glm::vec3(1.0f, 1.5f, 0.5f));
    slab.SetUseRightHand(true);
    slab.Update(head, project);
    ASSERT_EQ(project.slabCalls, 2);
    // The near plane lies 0.4 in front of the head along -z, the far one width times scale beyond
    // it: 0.35 * 0.5 = 0.175, so at 0.575. Points go to project space through the inverse of M
    // times the correction. The normal is multiplied by the correction instead and normalised
    // again, as planes need the transpose where points need the inverse. The signs of the w terms
    // make a point inside the slab positive for both planes. Matrices arrive column by column,
    // hence the .T in m().
    const CameraTest::Values v = CameraTest::RunNumpy(R"PY(
import sys
def m(text):
    return np.array([float(x) for x in text.split(",")]).reshape(4, 4).T
R, H, M, C = m(sys.argv[1]), np.array([float(x) for x in sys.argv[2].split(",")]), m(sys.argv[3]), \
    np.array([float(x) for x in sys.argv[4].split(",")])
scale, width = float(sys.argv[5]), float(sys.argv[6])
z = R[:3, 2]
p0 = H - 0.4 * z
p1 = p0 - width * scale * z
Minv = np.linalg.inv(M @ np.diag([C[0], C[1], C[2], 1.0]))
N = np.linalg.inv(M)
n = (N[:3, :3] @ -z) * C
n /= np.linalg.norm(n)
p0m = (Minv @ np.append(p0, 1.0))[:3]
p1m = (Minv @ np.append(p1, 1.0))[:3]
print("a", *n, -n @ p0m)
print("b", *(-n), n @ p1m)
)PY",
                                                      {MatrixText(head.GetRotatedDeviceMatrix()),
                                                       CameraTest::Arg(head.GetHeadInWorld()),
                                                       MatrixText(placement->GetMatrix()),
                                                       CameraTest::Arg(placement->GetCorrection()),
                                                       std::to_string(placement->GetScale()), "0.35"});
    ASSERT_EQ(v.at("a").size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(project.slabA[i], v.at("a")[static_cast<size_t>(i)], 1e-4) << i;
        EXPECT_NEAR(project.slabB[i], v.at("b")[static_cast<size_t>(i)], 1e-4) << i;
    }
}
