/*
 * Runs a table of named calls on MultiplayerClient, each on a newly built world state and client,
 * and packs the outcome of every run into one binary string. The first test gathers all runs into
 * that string and hands it to a Python script once, so the byte order in RunCase and the reader in
 * the script have to change together. MultiplayerClientProbe must put the client into a state
 * before the call and is asked for the datagrams after it. Two further tests check directly in C++
 * what the dump does not hold: the caller's own cutplane vector and the set of recorded project
 * names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clientprobe.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

// Every setter in every client state, with and without a narration
// playing: the live record and slot table after the call and the items put
// on the wire are dumped and checked by setters.py, which knows the layouts
// and the rules on its own.

namespace
{
// Gives sixteen different values counting up from base in memory order, so a transposed, shifted
// or cut-off matrix shows in the dump. With the default base, m[0][0] is 0.5, m[1][2] is 6.5 (i =
// 6) and m[3][3] is 15.5, all of them exact as floats. Calls that need two matrices use bases far
// enough apart that the ranges do not overlap.
glm::mat4 Mat(float base = 0.5f)
{
    // The loop writes all sixteen elements, so it does not matter what the default constructor
    // leaves in them.
    glm::mat4 m;
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = base + static_cast<float>(i);
    return m;
}

// The coordinates 1 to 4 all differ, so swapping start with end, or x with y, changes the bytes.
WhiteboardStroke Stroke()
{
    WhiteboardStroke s;
    s.start = {1, 2};
    s.end = {3, 4};
    s.colour = {255, 128, 0, 255};
    s.radius = 2.5f;
    return s;
}

// The rotation is filled from 10 to 25, clear of the position and radius values. It is a byte
// pattern and no real rotation, so this stroke suits layout checks and not geometry.
MaskStroke Mask()
{
    MaskStroke m;
    m.position = {1.0f, 2.0f, 3.0f};
    m.radius = 0.5f;
    m.flags = 0x00010007u;
    m.inverseRotation = Mat(10.0f);
    return m;
}

// The colour channels are floats on a 0 to 255 scale here, not 0 to 1. The stroke id of 9 differs
// from the other fields, while action and brushMode are both 1 and cannot be told apart by value.
DrawingManager::DrawingNode Node()
{
    DrawingManager::DrawingNode n;
    n.position = {1.0f, 2.0f, 3.0f};
    n.normal = {0.0f, 1.0f, 0.0f};
    n.color = {255.0f, 0.0f, 64.0f};
    n.size = 0.25f;
    n.strokeId = 9;
    n.action = 1;
    n.brushMode = 1;
    return n;
}

// One row of the table. The name is written into the dump with the run and is also what the extra
// loops in the first test select by; the call carries its own arguments, so every row has the same
// signature.
struct Case
{
    std::string name;
    std::function<void(MultiplayerClient&)> call;
};

// Builds the table anew on each call. A name is usually the setter's own, but a suffix such as
// Long, Many, Identity or Narrator marks a second row for the same setter with other input.
// Renaming a row that the first test compares by name drops its extra runs without any failure in
// C++.
std::vector<Case> Setters()
{
    // Arguments are picked to make layout errors visible: 0x01020304 has four different bytes,
    // ivec4(1, -2, 3, 4) includes a negative number, and 0.375 and 12.5 are exact in binary. The
    // long rows pass 70 characters (64 plus 6) as a hash and 2000 as a project name.
    return {
        {"UpdateProjectTransform", [](MultiplayerClient& c) { c.UpdateProjectTransform(Mat()); }},
        {"UpdateAttachedProjectTransform", [](MultiplayerClient& c) { c.UpdateAttachedProjectTransform(Mat()); }},
        {"UpdateHeadTransform", [](MultiplayerClient& c) { c.UpdateHeadTransform(Mat()); }},
        {"UpdateShaderVariant", [](MultiplayerClient& c) { c.UpdateShaderVariant(5); }},
        {"UpdateAttachedShaderVariant", [](MultiplayerClient& c) { c.UpdateAttachedShaderVariant(5); }},
        {"UpdateShaderRenderID", [](MultiplayerClient& c) { c.UpdateShaderRenderID(5); }},
        {"UpdateAttachedShaderRenderID", [](MultiplayerClient& c) { c.UpdateAttachedShaderRenderID(5); }},
        {"UpdateColorMatrix", [](MultiplayerClient& c) { c.UpdateColorMatrix(glm::ivec4(1, -2, 3, 4)); }},
        {"UpdateAttachedColorMatrix", [](MultiplayerClient& c) { c.UpdateAttachedColorMatrix(glm::ivec4(1, -2, 3, 4)); }},
        {"UpdateColorPalette", [](MultiplayerClient& c) { c.UpdateColorPalette(5); }},
        {"UpdateAttachedColorPalette", [](MultiplayerClient& c) { c.UpdateAttachedColorPalette(5); }},
        {"UpdateCountingPointUniqueID", [](MultiplayerClient& c) { c.UpdateCountingPointUniqueID(5); }},
        {"UpdateMeshTransform", [](MultiplayerClient& c) { c.UpdateMeshTransform(Mat()); }},
        {"UpdateAttachedMeshTransform", [](MultiplayerClient& c) { c.UpdateAttachedMeshTransform(Mat()); }},
        {"UpdateUserColor", [](MultiplayerClient& c) { c.UpdateUserColor(5); }},
        {"UpdateShouldClearWhiteboard", [](MultiplayerClient& c) { c.UpdateShouldClearWhiteboard(true); }},
        {"UpdateSurfaceGlobalOpacity", [](MultiplayerClient& c) { c.UpdateSurfaceGlobalOpacity(0.375f); }},
        {"UpdateAvatarEmotion", [](MultiplayerClient& c) { c.UpdateAvatarEmotion(uint8_t(30)); }},
        {"UpdateIsRoomOn", [](MultiplayerClient& c) { c.UpdateIsRoomOn(false); }},
        {"UpdateSkyboxID", [](MultiplayerClient& c) { c.UpdateSkyboxID(5); }},
        {"UpdateNarrationState", [](MultiplayerClient& c) { c.UpdateNarrationState(uint8_t(30)); }},
        {"UpdatePartyMode", [](MultiplayerClient& c) { c.UpdatePartyMode(12.5); }},
        {"UpdateNarrationMenuTransform", [](MultiplayerClient& c) { c.UpdateNarrationMenuTransform(Mat()); }},
        {"UpdateNarrationViewerPosition", [](MultiplayerClient& c) { c.UpdateNarrationViewerPosition(glm::vec3(0.25f, 0.5f, 0.75f)); }},
        {"UpdateNarrationViewerLookDirection", [](MultiplayerClient& c) { c.UpdateNarrationViewerLookDirection(glm::vec3(0.25f, 0.5f, 0.75f)); }},
        {"UpdateRoomBrightnessValue", [](MultiplayerClient& c) { c.UpdateRoomBrightnessValue(0.375f); }},
        {"UpdateAutoBrightness", [](MultiplayerClient& c) { c.UpdateAutoBrightness(false); }},
        {"UpdateMVDTransform", [](MultiplayerClient& c) { c.UpdateMVDTransform(Mat()); }},
        {"UpdateMVDAxisIndex", [](MultiplayerClient& c) { c.UpdateMVDAxisIndex(glm::ivec4(1, -2, 3, 4)); }},
        {"UpdateCutMeshes", [](MultiplayerClient& c) { c.UpdateCutMeshes(true); }},
        {"UpdateMeshCutDistance", [](MultiplayerClient& c) { c.UpdateMeshCutDistance(0.375f); }},
        {"UpdateTimepointID", [](MultiplayerClient& c) { c.UpdateTimepointID(0x01020304u); }},
        {"UpdateAttachedTimepointID", [](MultiplayerClient& c) { c.UpdateAttachedTimepointID(0x01020304u); }},
        {"UpdateIsMoviePlaying", [](MultiplayerClient& c) { c.UpdateIsMoviePlaying(true); }},
        {"UpdateIsAttachedMoviePlaying", [](MultiplayerClient& c) { c.UpdateIsAttachedMoviePlaying(true); }},
        {"UpdateFrameHz", [](MultiplayerClient& c) { c.UpdateFrameHz(uint8_t(30)); }},
        {"UpdateAttachedFrameHz", [](MultiplayerClient& c) { c.UpdateAttachedFrameHz(uint8_t(30)); }},
        {"UpdateConferenceTableID", [](MultiplayerClient& c) { c.UpdateConferenceTableID(uint8_t(30)); }},
        {"UpdateChairCount", [](MultiplayerClient& c) { c.UpdateChairCount(uint8_t(30)); }},
        {"UpdateRayCasterTransform", [](MultiplayerClient& c) { c.UpdateRayCasterTransform(Mat()); }},
        {"UpdateIsRayCasterSaved", [](MultiplayerClient& c) { c.UpdateIsRayCasterSaved(true); }},
        {"UpdateDroneCameraTransform", [](MultiplayerClient& c) { c.UpdateDroneCameraTransform(Mat()); }},
        {"UpdateMVDSource", [](MultiplayerClient& c) { c.UpdateMVDSource(uint8_t(30)); }},
        {"UpdateShowHideMasks", [](MultiplayerClient& c) { c.UpdateShowHideMasks(5); }},
        {"UpdateRightRadialSelection", [](MultiplayerClient& c) { c.UpdateRightRadialSelection(uint8_t(30)); }},
        {"UpdateLeftRadialSelection", [](MultiplayerClient& c) { c.UpdateLeftRadialSelection(uint8_t(30)); }},
        {"UpdateIsMirrorModeEnabled", [](MultiplayerClient& c) { c.UpdateIsMirrorModeEnabled(true); }},
        {"UpdateSpinData", [](MultiplayerClient& c) { c.UpdateSpinData(true); }},
        {"UpdateCutplaneAngleOffset", [](MultiplayerClient& c) { c.UpdateCutplaneAngleOffset(0.375f); }},
        {"UpdateHardwareType", [](MultiplayerClient& c) { c.UpdateHardwareType(uint8_t(30)); }},
        {"UpdateUseHighestTagOpacity", [](MultiplayerClient& c) { c.UpdateUseHighestTagOpacity(true); }},
        {"UpdateMenuPanelVisibility", [](MultiplayerClient& c) { c.UpdateMenuPanelVisibility(0x01020304u); }},
        {"UpdateIsPassthroughModeEnabled", [](MultiplayerClient& c) { c.UpdateIsPassthroughModeEnabled(true); }},
        {"UpdateNarrationMenuState", [](MultiplayerClient& c) { c.UpdateNarrationMenuState(uint16_t(0x0201)); }},
        {"UpdateConfetti", [](MultiplayerClient& c) { c.UpdateConfetti({12.5, true}); }},
        {"UpdateAreRightRadialMenusOpen", [](MultiplayerClient& c) { c.UpdateAreRightRadialMenusOpen(true); }},
        {"UpdateAreLeftRadialMenusOpen", [](MultiplayerClient& c) { c.UpdateAreLeftRadialMenusOpen(true); }},
        {"UpdateMultiTrackingHash", [](MultiplayerClient& c) { c.UpdateMultiTrackingHash(std::string(64, 'a')); }},
        {"UpdateMultiTrackingHashLong",
         [](MultiplayerClient& c) { c.UpdateMultiTrackingHash(std::string(64, 'b') + "cdefgh"); }},
        {"UpdateHandleTransforms", [](MultiplayerClient& c) { c.UpdateHandleTransforms(Mat(), Mat(100.0f)); }},
        {"UpdateAreMenusOpen", [](MultiplayerClient& c) { c.UpdateAreMenusOpen(0x5u, false); }},
        {"UpdateIsMuted",
         [](MultiplayerClient& c) {
             // UpdateIsMuted takes no argument, so the value to send has to be in the client
             // beforehand.
             c.SetIsMuted(true);
             c.UpdateIsMuted();
         }},
        {"UpdateROI",
         [](MultiplayerClient& c) { c.UpdateROI({0.25f, 0.5f, 0.75f}, {1.0f, 2.0f, 3.0f}, true, true); }},
        {"UpdateCutplanes",
         [](MultiplayerClient& c) {
             // A named vector is used because UpdateCutplanes can change the list it is given, as
             // SentCutplanesLeaveTheCallersListAtTen checks.
             std::vector<glm::vec4> planes = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0.125f}};
             c.UpdateCutplanes(planes);
         }},
        {"UpdateCutplanesMany",
         [](MultiplayerClient& c) {
             // Twelve planes exceed the ten that a sent list is expected to end at. The x values
             // run from 1 to 12, so the dump shows which planes were kept.
             std::vector<glm::vec4> planes;
             for (int i = 0; i < 12; ++i)
                 planes.emplace_back(static_cast<float>(i + 1), 0.0f, 0.0f, 1.0f);
             c.UpdateCutplanes(planes);
         }},
        {"UpdateRotationCount", [](MultiplayerClient& c) { c.UpdateRotationCount(7); }},
        {"UpdateRotationDirection", [](MultiplayerClient& c) { c.UpdateRotationDirection({0.25f, 0.5f, 0.75f}); }},
        {"UpdateRotationPoint", [](MultiplayerClient& c) { c.UpdateRotationPoint({1.0f, 2.0f, 3.0f}); }},
        {"UpdateOpenedProject", [](MultiplayerClient& c) { c.UpdateOpenedProject("brain"); }},
        {"UpdateOpenedProjectLong", [](MultiplayerClient& c) { c.UpdateOpenedProject(std::string(2000, 'p')); }},
        {"UpdateAttachedProject", [](MultiplayerClient& c) { c.UpdateAttachedProject("liver"); }},
        {"UpdateShaderUniforms", [](MultiplayerClient& c) { c.UpdateShaderUniforms("{\"gamma\":2}"); }},
        {"UpdateAttachedShaderUniforms", [](MultiplayerClient& c) { c.UpdateAttachedShaderUniforms("{}"); }},
        {"UpdateToolNames", [](MultiplayerClient& c) { c.UpdateToolNames("A", "B"); }},
        {"UpdateUserGeometry", [](MultiplayerClient& c) { c.UpdateUserGeometry("geometry"); }},
        {"UpdateCountingPoints", [](MultiplayerClient& c) { c.UpdateCountingPoints({}); }},
        {"UpdateCountingPointColorMap", [](MultiplayerClient& c) { c.UpdateCountingPointColorMap({{1, 2}, {3, 4}}); }},
        {"UpdateArrowDecorations", [](MultiplayerClient& c) { c.UpdateArrowDecorations({}); }},
        {"UpdateBoxDecorations", [](MultiplayerClient& c) { c.UpdateBoxDecorations({}); }},
        {"UpdateUserName", [](MultiplayerClient& c) { c.UpdateUserName("Ann"); }},
        {"UpdateUserAffiliation", [](MultiplayerClient& c) { c.UpdateUserAffiliation("Lab"); }},
        {"UpdateWhiteboardStrokes", [](MultiplayerClient& c) { c.UpdateWhiteboardStrokes(Stroke()); }},
        {"UpdateAngleMeasurements", [](MultiplayerClient& c) { c.UpdateAngleMeasurements({}); }},
        {"UpdateLengthMeasurements", [](MultiplayerClient& c) { c.UpdateLengthMeasurements({}); }},
        {"UpdateSurfaceTagOpacities", [](MultiplayerClient& c) { c.UpdateSurfaceTagOpacities({{"tag", 0.5f}}); }},
        {"UpdateRoiMask", [](MultiplayerClient& c) { c.UpdateRoiMask(Mask()); }},
        {"UpdateTransferFunctionColors",
         [](MultiplayerClient& c) { c.UpdateTransferFunctionColors({{0.5f, glm::vec3(1.0f, 0.0f, 0.25f)}}); }},
        {"UpdateTransferFunctionOpacity", [](MultiplayerClient& c) { c.UpdateTransferFunctionOpacity({{0.25f, 0.75f}}); }},
        {"UpdateMeshTransforms", [](MultiplayerClient& c) { c.UpdateMeshTransforms("mesh", Mat()); }},
        {"UpdateMeshTransformsIdentity", [](MultiplayerClient& c) { c.UpdateMeshTransforms("mesh", glm::mat4(1.0f)); }},
        {"UpdateNewColorPalette", [](MultiplayerClient& c) { c.UpdateNewColorPalette("palette"); }},
        {"UpdateNewAttachedColorPalette", [](MultiplayerClient& c) { c.UpdateNewAttachedColorPalette("other"); }},
        {"UpdateMultiTrackingSeries", [](MultiplayerClient& c) { c.UpdateMultiTrackingSeries({}); }},
        {"UpdateDrawingPoints", [](MultiplayerClient& c) { c.UpdateDrawingPoints(Node()); }},
        {"UpdateSelectedMesh", [](MultiplayerClient& c) { c.UpdateSelectedMesh("mesh"); }},
        {"UpdateMaskTexelByID", [](MultiplayerClient& c) { c.UpdateMaskTexelByID({{7, 0x11223344u}}); }},
        {"UpdateLabels", [](MultiplayerClient& c) { c.UpdateLabels({}); }},
        {"UpdateUserAvatarInfo", [](MultiplayerClient& c) { c.UpdateUserAvatarInfo("http://a/b.glb", 3, false); }},
        {"UpdateUserAvatarInfoNarrator",
         [](MultiplayerClient& c) { c.UpdateUserAvatarInfo("http://a/b.glb", 3, true); }},
    };
}

// Appends the four bytes in the machine's own order, with no conversion, so the reader has to
// assume the same order.
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
// The length goes first because the payload may contain zero bytes and has no terminator. "brain"
// becomes the count 5 in four bytes, followed by its five letters.
void PutBytes(std::string& out, const std::string& bytes)
{
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}

// The own slot each state is tried with: none alone, 0 recording, 2 joined.
int SlotFor(MultiplayerClient::State state, int joined)
{
    if (state == MultiplayerClient::Disconnected)
        return -1;
    // Connecting and Paused also take the joined slot, not just Connected: with joined = 2 both
    // give 2.
    return state == MultiplayerClient::Recording ? 0 : joined;
}

// Appends one run to the dump in a fixed order: name, state, narration, slot, global record, slot
// table, datagrams, recorded bytes. Nothing is carried over between runs, since state, client and
// recording are all local. The optional prepare changes the starting state, and variant sets such
// a run apart from the plain one of the same name.
void RunCase(std::string& dump, const Case& c, MultiplayerClient::State state, bool narration, int slot,
             const std::function<void(StateSync::WorldState&)>& prepare = nullptr, const std::string& variant = "")
{
    StateSync::WorldState live;
    // prepare has to come after Reset, so that the slots it sets are the ones the call meets.
    live.Reset();
    if (prepare)
        prepare(live);
    // The client gets a pointer to live, which is declared first and therefore outlives it.
    MultiplayerClient client(&live);
    // The handle stays in a local variable because the bytes recorded during the call are read
    // back through it at the end.
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    MultiplayerClientProbe::Enter(client, state, slot, narration, recording);
    c.call(client);
    // The suffix becomes part of the stored name, for example "UpdateDrawingPoints#short".
    PutBytes(dump, c.name + variant);
    // The enum's numeric value is stored, so renumbering State changes the dump.
    dump.push_back(static_cast<char>(state));
    dump.push_back(static_cast<char>(narration));
    // A slot of -1 is stored as 0xFFFFFFFF and must be read as signed to come back as -1.
    PutU32(dump, static_cast<uint32_t>(slot));
    // The global record is the one block written without a length, so the reader has to know its
    // size to find the slot table after it.
    dump += live.GetRawGlobalRecord();
    PutBytes(dump, live.GetRawSlotTable());
    const std::vector<std::string> datagrams = MultiplayerClientProbe::Datagrams(client);
    // The count comes first, so a run that sent nothing is stored as 0 and the recording follows
    // directly.
    PutU32(dump, static_cast<uint32_t>(datagrams.size()));
    for (const std::string& d : datagrams)
        PutBytes(dump, d);
    // The size is passed explicitly because the recording is binary and may hold zero bytes.
    PutBytes(dump, std::string(recording.GetPointerConst(), recording.GetSize()));
}

// Writes the dump to a scratch folder and runs setters.py on it. Error output is merged into the
// normal output, so a Python traceback appears in the failure message. The exit code is checked
// with EXPECT, which lets the function go on and return the text to the caller.
std::string RunPythonCheck(const std::string& dump)
{
    const std::string folder = OrvTest::MakeScratchDir("clientsetters");
    OrvTest::WriteFile(folder + "/dump.bin", dump);
    const OrvTest::ProcessResult r =
        OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) +
                                                                             "/setters.py") +
                            " " + OrvTest::ShellQuote(folder + "/dump.bin") + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Each row of the table gets ten runs, five states times narration off and on, before the special
// cases are added. All of them share one dump, so Python starts only once.
TEST(ClientSetters, EverySetterInEveryStateMatchesTheLayouts)
{
    // Only states listed here are tried; a new State value has to be added by hand.
    const MultiplayerClient::State states[] = {MultiplayerClient::Disconnected, MultiplayerClient::Connecting,
                                               MultiplayerClient::Connected, MultiplayerClient::Recording,
                                               MultiplayerClient::Paused};
    std::string dump;
    for (const Case& c : Setters())
        for (MultiplayerClient::State state : states)
            for (bool narration : {false, true})
                RunCase(dump, c, state, narration, SlotFor(state, 2));
    // The own slot's edges: none while joined, and a narrator's avatar
    // from slot 5.
    for (const Case& c : Setters())
        if (c.name == "UpdateIsMuted" || c.name == "UpdateCutplaneAngleOffset" ||
            c.name == "UpdateRightRadialSelection" || c.name == "UpdateAreMenusOpen")
            RunCase(dump, c, MultiplayerClient::Connected, false, -1);
        else if (c.name == "UpdateUserAvatarInfoNarrator" || c.name == "UpdateUserAvatarInfo")
            RunCase(dump, c, MultiplayerClient::Connected, false, 5);
    // Entry lists that a stored state left short are padded before the own
    // entry is written.
    const auto shortLists = [](StateSync::WorldState& s) {
        // With an empty list even index 0, the own slot while recording, does not exist until the
        // setter has padded the list.
        s.SetSlot(StateSync::WorldState::UserAffiliations, std::vector<std::string>());
        s.SetSlot(StateSync::WorldState::UserAvatarURLs, std::vector<std::string>());
        s.SetSlot(StateSync::WorldState::DrawingPoints, std::vector<DrawingManager::DrawingNode>());
    };
    // These are the rows that write into the three emptied lists. The plain Recording runs of the
    // same rows are already in the dump, hence the suffix.
    for (const Case& c : Setters())
        if (c.name == "UpdateUserAffiliation" || c.name == "UpdateUserAvatarInfo" || c.name == "UpdateDrawingPoints")
            RunCase(dump, c, MultiplayerClient::Recording, false, 0, shortLists, "#short");
    // The identity takes a mesh's own transform away, leaving the others.
    const auto twoMeshes = [](StateSync::WorldState& s) {
        // The two matrices have separate ranges, 100 to 115 and 0.5 to 15.5, so the dump shows
        // which one remained and whether it was altered.
        s.SetSlot(StateSync::WorldState::IndependentMeshTransforms,
                  std::map<std::string, glm::mat4>{{"keep", Mat(100.0f)}, {"mesh", Mat()}});
    };
    for (const Case& c : Setters())
        if (c.name == "UpdateMeshTransformsIdentity")
            RunCase(dump, c, MultiplayerClient::Disconnected, false, -1, twoMeshes, "#two");
    const std::string output = RunPythonCheck(dump);
    // An exit code of 0 is not enough: a script that stops early without printing its "ok" fails
    // here.
    EXPECT_NE(output.find("ok"), std::string::npos) << output;
}

// UpdateCutplanes uses its argument for output as well: when the list is sent, the caller's vector
// is filled up to ten entries, and when the client is alone it keeps its length.
TEST(ClientSetters, SentCutplanesLeaveTheCallersListAtTen)
{
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 1, false);
    // Three planes of ones make any filled-in entry recognisable, since those are expected to be
    // zero.
    std::vector<glm::vec4> planes(3, glm::vec4(1.0f));
    client.UpdateCutplanes(planes);
    // ASSERT stops the test here, because planes[9] below would be out of range in a shorter list.
    ASSERT_EQ(planes.size(), 10u);
    // Only entries 0 to 2 came from the caller, so the last one must be a filler.
    EXPECT_EQ(planes[9], glm::vec4(0.0f));
    const std::vector<std::string> datagrams = MultiplayerClientProbe::Datagrams(client);
    // Exactly one datagram also shows that entering the state queued nothing itself. ASSERT
    // protects the access to datagrams[0].
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].size(), 34u + 168u);
    // Alone, the list is the caller's own.
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Disconnected, -1, false);
    // A new vector is needed, as planes already holds ten entries by now.
    std::vector<glm::vec4> alone(3, glm::vec4(1.0f));
    client.UpdateCutplanes(alone);
    EXPECT_EQ(alone.size(), 3u);
}

// Opened and attached projects are gathered in one set while recording. The name "\n" stands for
// no project and must stay out of it.
TEST(ClientSetters, RecordedProjectsSkipTheNoProjectName)
{
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    // Nothing reads the recorded bytes in this test, so a temporary handle will do.
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Recording, 0, false,
                                  QX::FileHandle(new QX::MemoryFileAppenable(), ""));
    client.UpdateOpenedProject("brain");
    client.UpdateAttachedProject("\n");
    client.UpdateAttachedProject("liver");
    // Comparing the whole set proves both that the two real names are in and that "\n" is not.
    EXPECT_EQ(client.GetRecordedProjects(), (std::set<std::string>{"brain", "liver"}));
    // The same client goes on in another state. The last check asks only about "heart", so it
    // holds whether or not the earlier names are still in the set.
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 1, false);
    client.UpdateOpenedProject("heart");
    EXPECT_EQ(client.GetRecordedProjects().count("heart"), 0u);
}
} // namespace
