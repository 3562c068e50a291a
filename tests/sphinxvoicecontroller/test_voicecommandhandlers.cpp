// The three groups of spoken commands in a running engine with its window
// (Xvfb), on projects that `orvane convert` made from tifffile and nibabel
// stacks (8-bit, 16-bit with three channels, three time frames), with the
// engine's own menus and HUD. Settings are read back from config.xml by
// python's XML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/visualisationfixtures.h"
#include "multiplayer/roommanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxshader/qxshader.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "studio/podium.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using Render = RenderSchemes::Render;

// The conversion runs on the first call and its path is kept for the rest of the process. Tests in
// one process therefore share the project file, including what an earlier test saved into it.
const std::string& EightBitProject()
{
    static const std::string path = VisFixture::EightBit("eightbit");
    return path;
}

// Converted once per process as well. Its three channels serve the tests of per-channel values,
// colours and render modes.
const std::string& ThreeChannelProject()
{
    static const std::string path = VisFixture::SixteenBitThreeChannels("threechannels");
    return path;
}

const std::string& ThreeFrameProject()
{
    // The last axis is time, which makes three frames of 8 by 6 by 5 voxels. Values run from 0 to
    // 7 * 9 + 2 * 20 = 103, so the modulo does not wrap them, and each frame is 20 brighter than
    // the one before.
    static const std::string path = VisFixture::Convert("threeframes", ".nii", R"(
import sys
import numpy as np
import nibabel
x, y, z, t = np.mgrid[0:8, 0:6, 0:5, 0:3]
nibabel.save(nibabel.Nifti1Image(((x * 9 + t * 20) % 256).astype(np.uint8), np.eye(4)), sys.argv[1])
)");
    return path;
}

// The named bool settings as python's XML parser reads config.xml.
std::map<std::string, std::string> StoredSettings(const std::vector<std::string>& names)
{
    // Reading the file itself shows that a spoken change was written to disk; ConfigManager alone
    // could answer from memory.
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    std::vector<std::string> args = {path};
    args.insert(args.end(), names.begin(), names.end());
    // A name missing from the file prints as "absent", so each requested name gets a line and at()
    // on the result finds it as long as the script ran.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
values = {e.get('name'): e.get('value') for e in ET.parse(sys.argv[1]).getroot() if e.tag == 'bool'}
for name in sys.argv[2:]:
    print(name, values.get(name, 'absent'))
)",
                                                          args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> found;
    for (const std::string& line : OrvTest::SplitLines(run.output))
    {
        // Output lines that are not a name and a value are skipped, so stray interpreter messages
        // do not enter the map.
        const std::vector<std::string> words = OrvTest::Words(line);
        if (words.size() == 2)
            found[words[0]] = words[1];
    }
    return found;
}

// Runs commands as text against a live engine: Open loads a project, Say hands the words to the
// command manager and returns what the HUD shows. No audio is involved, so recognition errors
// cannot affect these tests.
class VoiceHandlers : public MenuTest::MenuSession
{
protected:
    VoxelProject* Open(const std::string& path)
    {
        EXPECT_FALSE(path.empty());
        EXPECT_TRUE(m_app->OpenProjectByPath(path));
        // Two frames run before the project is handed out, so work the engine does while drawing
        // can take place first.
        Frames(2);
        return m_core->GetCurrentProject();
    }
    // The reply shown for the utterance; "" when none was shown.
    std::string Say(const std::string& text)
    {
        // The old reply is cleared first; otherwise a command that stays silent would seem to
        // repeat the previous answer.
        if (GUILabel* label = Label())
            label->m_text.clear();
        m_core->GetVoiceCommandManager()->ProcessTranscription(m_core->GetEventManager(), text);
        // The label is looked up again, because the command itself may have changed the HUD. If
        // there is none, the reply counts as empty.
        std::string shown = Label() ? Label()->m_text : std::string();
        // The word wrapper leaves one blank after the last word.
        if (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        // Line breaks of the word wrapper become blanks, so expected replies can be written as one
        // line. The search may restart from the beginning each time, because the blank put in
        // cannot form a new mark.
        for (size_t at = shown.find("<n>"); at != std::string::npos; at = shown.find("<n>"))
            shown.replace(at, 3, " ");
        return shown;
    }
    GUILabel* Label() const
    {
        // Gives null when the element is missing or is not a label; Say handles both.
        return dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
    }
    // Fetched anew on each call, since a spoken render mode can make another render current and
    // leave a saved pointer referring to the old one.
    Render* CurrentRender() const { return m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender(); }
};

TEST_F(VoiceHandlers, RepliesWithoutAProject)
{
    // Commands that need a project say so, naming the action. Unknown words are quoted back with
    // outer blanks trimmed, while a known feature without a verb, such as "subtitles", gets an
    // example phrase. The two kinds use different apostrophes: the escaped bytes are the
    // typographic one in UTF-8. The podium toggles silently.
    const struct
    {
        const char* said;
        const char* reply;
    } rows[] = {
        {"hide the surfaces", "Open a project to change a project feature"},
        {"close the project", "Open a project to close a project"},
        {"set the brightness to 1.5", "Open a project to change a visualization setting"},
        {"reset the room", "Room reset"},
        {"  hello there ", "I didn\xE2\x80\x99t catch that. I heard: \"hello there\""},
        {"", "I didn\xE2\x80\x99t catch that. I heard: \"\""},
        {"subtitles", "I didn't catch that. Try to say: \"Turn off subtitles\""},
        {"toggle podium", ""},
        {"autothreshold", "Open a project to change a visualization setting"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Say(row.said), row.reply) << row.said;
}

TEST_F(VoiceHandlers, FeatureSwitchesReachConfigXml)
{
    // Each row names the setting, the state it starts from and the reply. Spoken names may differ
    // from the displayed ones: "meshes" is answered with "Surfaces".
    const struct
    {
        const char* said;
        const char* variable;
        bool before;
        const char* reply;
    } rows[] = {
        {"turn off subtitles", "enableSubtitles", true, "Subtitles turned off"},
        {"hide labels", "showLabels", true, "Label Annotations turned off"},
        {"turn off the bounding box", "showBoundingBox", true, "Project Bounding Box turned off"},
        {"disable citations", "showCitation", true, "Citation Panel turned off"},
        {"enable shiny surfaces", "shinySurfaces", false, "Shiny Surfaces turned on"},
        {"turn on watertight roi", "watertight", false, "Watertight ROI turned on"},
        {"turn on rendering inside of meshes", "renderMeshBackFaces", false, "Render Inside of Surfaces turned on"},
        {"turn on segmentation outside of cuts", "cutplaneMaskInteraction", false,
         "Segmentation Outside of Cuts turned on"},
        {"enable molecule interaction", "enablePDBInteraction", false, "Molecule Interaction turned on"},
        {"turn on connected component molecule colors", "pdbChainColoring", false,
         "Connected Component Molecule Colors turned on"},
        {"turn off shading on textured surfaces", "meshTexLuminanceOn", true, "Shading on Textured Surfaces turned off"},
        {"turn on distance fade", "distanceFade", false, "Fade Distant Data turned on"},
        {"show tools in captures", "RenderToolsForScreenshot", false, "Tools/Menus in Captures turned on"},
        {"toggle demo mode", "demoMode", true, "Demo Mode turned off"},
        {"turn on trace cuts", "cutSWC", false, "Trace Cuts turned on"},
        {"turn on connected component tracing colors", "componentColoring", false,
         "Connected Component Tracing Colors turned on"},
        {"turn off mesh cuts", "cutMesh", true, "Mesh cuts turned off"},
        {"disable voxel interpolation", "interpolateVoxels", true, "Voxel Interpolation turned off"},
        {"turn off the 3d scale bar", "scaleBar", true, "3D Scale Bar turned off"},
    };
    std::vector<std::string> names;
    for (const auto& row : rows)
    {
        // The starting state is forced, so the command has something to change whatever the
        // default or an earlier test left behind.
        ConfigManager::SetBoolVariable(row.variable, row.before);
        EXPECT_EQ(Say(row.said), row.reply) << row.said;
        names.push_back(row.variable);
    }
    // The file is parsed once after all rows, which also shows that a later change does not
    // overwrite an earlier one.
    const std::map<std::string, std::string> stored = StoredSettings(names);
    // Each command flips its setting, so the stored value is the opposite of the starting one,
    // spelled True or False.
    for (const auto& row : rows)
        EXPECT_EQ(stored.at(row.variable), row.before ? "False" : "True") << row.variable;
    // Said again: the "already" reply and no change.
    EXPECT_EQ(Say("turn off subtitles"), "Subtitles already disabled");
    EXPECT_EQ(Say("turn off mesh cuts"), "Mesh cuts already disabled");
    // Subtitles were off at this point, so the toggle must turn them on, in the reply and in the
    // file.
    EXPECT_EQ(Say("toggle subtitles"), "Subtitles turned on");
    EXPECT_EQ(StoredSettings({"enableSubtitles"}).at("enableSubtitles"), "True");
}

// The settings menu in front shows a spoken change at once, whatever group
// the command belongs to.
TEST_F(VoiceHandlers, TheSettingsMenuInFrontShowsTheChange)
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    ConfigManager::SetBoolVariable("showBoundingBox", true);
    // The menu is pushed after the setting was made true, so its check box starts out checked.
    ConfigMenuState* settings = menus->PushState<ConfigMenuState>();
    Frames(1);
    // The box is looked up on each call instead of being kept, so the check still holds if the
    // menu rebuilds its elements after a change.
    auto checked = [settings] {
        GUICheckBox* box = dynamic_cast<GUICheckBox*>(settings->FindShown("check_showBoundingBox"));
        EXPECT_NE(box, nullptr);
        return box && box->IsChecked();
    };
    ASSERT_TRUE(checked());
    EXPECT_EQ(Say("turn off the bounding box"), "Project Bounding Box turned off");
    // No frame runs between the command and this check, so the open menu must be updated while the
    // command is carried out.
    EXPECT_FALSE(checked());
}

TEST_F(VoiceHandlers, ColourBlindRecoloursSilentlyEvenWhenOn)
{
    VoxelProject* project = Open(ThreeChannelProject());
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 3);
    // Only the setting is changed here. The next command finds it already on and must still
    // recolour the channels, without an "already" reply.
    ConfigManager::SetBoolVariable("useColorBlindMode", true);
    EXPECT_EQ(Say("turn on color blind"), "");
    const int blind[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
    // Four channel colours are checked although the project has three channels, so the palette
    // entry for a fourth is covered too.
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(project->GetColorIdForChannel(c), blind[c]) << c;
    // The setting was on, so the toggle turns it off and the ordinary palette comes back, again
    // without a reply.
    EXPECT_EQ(Say("toggle color blind"), "");
    const int plain[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(project->GetColorIdForChannel(c), plain[c]) << c;
    EXPECT_EQ(StoredSettings({"useColorBlindMode"}).at("useColorBlindMode"), "False");
}

TEST_F(VoiceHandlers, ProjectFeatures)
{
    VoxelProject* project = Open(EightBitProject());
    ASSERT_NE(project, nullptr);
    CountingPointManager* points = project->GetCountingPointManager();
    // The starting state is read rather than assumed, and the expected replies are built from it.
    // Two toggles bring it back.
    const bool shown = points->GetShowCount();
    EXPECT_EQ(Say("toggle counting points"), std::string("Counting Points turned ") + (shown ? "off" : "on"));
    EXPECT_EQ(points->GetShowCount(), !shown);
    EXPECT_EQ(Say("toggle counting points"), std::string("Counting Points turned ") + (shown ? "on" : "off"));
    // Shown is forced on, so the following "show" has nothing to do and must say so.
    points->SetShowCount(true, {false, false});
    EXPECT_EQ(Say("show counting points"), "Already showing counting points");
    EXPECT_EQ(Say("counting points"), "I didn't catch that. Try to say: \"Show counting points\"");
    // The project has a single time point. The refusal comes before the missing verb is noticed,
    // so "tracks" alone gets the same reply instead of an example phrase.
    EXPECT_EQ(Say("show tracks"), "Tracks are not enabled for non-timeseries projects");
    EXPECT_EQ(Say("tracks"), "Tracks are not enabled for non-timeseries projects");

    MeshManager* meshes = project->GetMeshManager();
    // The global opacity and the two tags get different values, so hiding has to reach each of
    // them rather than one shared number.
    meshes->SetSurfaceGlobalOpacity(0.5f);
    meshes->SetTagOpacity("nuclei", 0.7f, true);
    meshes->SetTagOpacity("membrane", 0.3f, true);
    // An opacity of 0.5 counts as shown, so the toggle hides the surfaces.
    EXPECT_EQ(Say("toggle surfaces"), "Surfaces turned off");
    EXPECT_EQ(meshes->GetSurfaceGlobalOpacity(), 0.0f);
    EXPECT_EQ(meshes->GetTagOpacities(), (std::map<std::string, float>{{"membrane", 0.0f}, {"nuclei", 0.0f}}));
    // Hiding twice gives the same reply both times; surfaces have no "already" answer, unlike
    // counting points.
    EXPECT_EQ(Say("hide the surfaces"), "Surfaces turned off");
    EXPECT_EQ(Say("show the surfaces"), "Surfaces turned on");
    // Showing sets full opacity; the 0.5 from before hiding is not restored.
    EXPECT_EQ(meshes->GetSurfaceGlobalOpacity(), 1.0f);
    // Hidden once more, so the opacities saved on closing are 0 and differ from the values set at
    // the start.
    EXPECT_EQ(Say("hide the surfaces"), "Surfaces turned off");
    EXPECT_EQ(Say("reset the cut planes"), "Cutplanes reset");

    // The prompt asks; the project stays open until an option is pressed.
    EXPECT_EQ(Say("close the project"), "");
    // The prompt needs frames to come up. The project pointer must still be current then, which
    // shows that speaking alone closed nothing.
    Frames(2);
    EXPECT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
    EXPECT_EQ(m_core->GetCurrentProject(), project);
    // "Save & Exit", as the prompt's third button sends it.
    QX::BasicEvents::GUIAction press;
    press.m_action = "promptOption3";
    // Sending the action directly replaces a press on the prompt, so no pointer has to be aimed at
    // it.
    m_core->GetEventManager()->Dispatch(press, QX::k_allEventsMask);
    // Closing is finished over the next frames. After this, project, points and meshes refer to a
    // closed project and are not used again.
    Frames(4);
    EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
    // Every tag's opacity as plyvel reads the closed project's store.
    const std::string folder = EightBitProject().substr(0, EightBitProject().rfind('/'));
    // The project's archive is unpacked into a temporary folder and opened as a LevelDB store. Tag
    // names follow the marker in each key, and the first four bytes of the value are a
    // little-endian float.
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import glob, os, struct, sys, tempfile, zipfile
import plyvel
archives = glob.glob(os.path.join(sys.argv[1], '**', '*.ovm'), recursive=True)
store = tempfile.mkdtemp()
zipfile.ZipFile(archives[0]).extractall(store)
db = plyvel.DB(store, create_if_missing=False)
for key, value in db:
    if b'::tagOpacities::' in key:
        print(key.split(b'::tagOpacities::')[1].decode(), struct.unpack('<f', value[:4])[0])
)",
                                                             {folder});
    // LevelDB walks its keys in sorted order, so membrane comes before nuclei on each run.
    EXPECT_EQ(stored.output, "membrane 0.0\nnuclei 0.0\n");
}

TEST_F(VoiceHandlers, ThresholdAndWindowEnds)
{
    ASSERT_NE(Open(EightBitProject()), nullptr);
    Render* render = CurrentRender();
    Render::Vec2Parameter* window = render->GetVec2Parameter("Window");
    Render::Vec2Parameter* threshold = render->GetVec2Parameter("Threshold");
    ASSERT_TRUE(window && threshold);
    // Both ranges start at their full width, -4 to 0. Percentages below are taken from this span
    // of 4, not from the distance between the current ends.
    window->value = glm::vec2(-4.0f, 0.0f);
    threshold->value = glm::vec2(-4.0f, 0.0f);
    // 0 and 100 percent are refused while 99 is accepted further down. The twenty-digit number
    // would overflow an integer, yet is quoted back as spoken. Without "lower" or "upper" the end
    // is unknown, so an example is offered.
    const struct
    {
        const char* said;
        const char* reply;
    } refused[] = {
        {"increase the lower window by 0 percent", "Invalid Value: 0%"},
        {"increase the lower window by 100%", "Invalid Value: 100%"},
        {"increase the lower window by 99999999999999999999 percent", "Invalid Value: 99999999999999999999%"},
        {"increase the window", "I didn't catch that. Try to say: \"Increase the lower window\""},
    };
    for (const auto& row : refused)
        EXPECT_EQ(Say(row.said), row.reply) << row.said;
    // A refused command must leave both ends as they were.
    EXPECT_EQ(window->value, glm::vec2(-4.0f, 0.0f));

    EXPECT_EQ(Say("increase the lower window by 99 percent"), "Minimum Window increased by 99%");
    // 99 percent of 4 is 3.96, which moves the lower end from -4 to -0.04.
    EXPECT_NEAR(window->value[0], -4.0f + 0.99f * 4.0f, 1e-5f);
    // 12.5 moves 12 % of the span; the lower end now lies above the upper one.
    EXPECT_EQ(Say("decrease the upper window by 12.5%"), "Maximum Window decreased by 12.5%");
    // The upper end moved from 0 to -0.48 and so passed the lower one at -0.04. The two are
    // swapped, which keeps value[0] the smaller.
    EXPECT_NEAR(window->value[0], -0.48f, 1e-5f);
    EXPECT_NEAR(window->value[1], -0.04f, 1e-5f);
    EXPECT_EQ(Say("decrease the upper threshold by 1%"), "Maximum Threshold decreased by 1%");
    // One percent of the span of 4 is 0.04, even though the spoken range is the threshold this
    // time.
    EXPECT_NEAR(threshold->value[1], -0.04f, 1e-5f);
    EXPECT_EQ(Say("increase the upper threshold by 50%"), "Maximum Threshold increased by 50%");
    // -0.04 plus 2 would be 1.96, so the end stops at the upper limit 0. The reply still names the
    // full 50 percent.
    EXPECT_EQ(threshold->value[1], 0.0f);
    EXPECT_EQ(Say("decrease the lower threshold by 60%"), "Minimum Threshold decreased by 60%");
    // The lower end already sits at the limit, so moving it down by 2.4 changes nothing and is
    // still reported as done.
    EXPECT_EQ(threshold->value[0], -4.0f);

    // Spoken values are raw 8-bit data values.
    EXPECT_EQ(Say("set the lower threshold to 300"), "Invalid Minimum Threshold Value. ");
    // 300 lies above the 8-bit maximum of 255 and leaves the threshold alone. The expected reply
    // ends in a blank of its own, besides the one Say removes.
    EXPECT_EQ(threshold->value[0], -4.0f);
    EXPECT_EQ(Say("set the lower threshold to 51"), "Minimum Threshold set to 51");
    // 51 / 255 is 0.2. GetValue returns the converted value, whereas the value field stays on the
    // -4 to 0 scale.
    EXPECT_NEAR(threshold->GetValue()[0], 0.2f, 1e-4f);

    // A channel's low end is set only when its high end is accepted too.
    Render::Vec4Parameter* low = render->GetVec4Parameter("RGBA Threshold Low");
    Render::Vec4Parameter* high = render->GetVec4Parameter("RGBA Threshold High");
    ASSERT_TRUE(low && high);
    // Both ends are saved, because a refused low end must change neither of them.
    const glm::vec4 lowBefore = low->value;
    const glm::vec4 highBefore = high->value;
    EXPECT_EQ(Say("set the minimum threshold of channel 2 to 300"), "Invalid Minimum Threshold Value");
    EXPECT_EQ(low->value, lowBefore);
    EXPECT_EQ(high->value, highBefore);
    EXPECT_EQ(Say("set the maximum threshold of channel 2 to 102"), "Channel 2 Maximum Threshold set to 102");
    // Channel 2 is component 1, and 102 / 255 is 0.4.
    EXPECT_NEAR(high->GetValue()[1], 0.4f, 1e-4f);
}

TEST_F(VoiceHandlers, RenderValues)
{
    ASSERT_NE(Open(ThreeChannelProject()), nullptr);
    Render* render = CurrentRender();
    // The first three channels share one vector, while the fourth has a float parameter of its
    // own. The lookup goes by exact name, and this one has two blanks before "Ch.".
    Render::FloatParameter* fourth = render->FindFloatParameter("Brightness  Ch. 4");
    Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness");
    ASSERT_TRUE(fourth && brightness);
    const glm::vec3 before = brightness->value;
    const float fourthBefore = fourth->value;
    EXPECT_EQ(Say("increase the brightness of channel 4"), "Channel 4 Brightness increased by 5%");
    // Without a spoken amount the step is 5 percent. Here that is 0.4, so the brightness scale
    // spans 8.
    EXPECT_NEAR(fourth->value, fourthBefore + 0.4f, 1e-5f);
    // A change to channel 4 must not spill over into the vector of the first three.
    EXPECT_EQ(brightness->value, before);
    EXPECT_EQ(Say("decrease the brightness of channel 2 by 10 percent"), "Channel 2 Brightness decreased by 10%");
    // Ten percent of the same span of 8 is 0.8, and channel 2 is component 1.
    EXPECT_NEAR(brightness->value[1], before[1] - 0.8f, 1e-5f);
    EXPECT_EQ(Say("set the brightness of channel 4 to 2"), "Channel 4 brightness set to 2");
    EXPECT_NEAR(fourth->GetValue(), 2.0f, 1e-4f);
    EXPECT_EQ(Say("set the contrast to 9"), "Invalid Contrast Value");
    EXPECT_EQ(Say("set the contrast of channel 3 to 2"), "Channel 3 contrast set to 2");
    // Channel 3 is component 2. The refused 9 just before shows that a value out of range is
    // turned down rather than clamped.
    EXPECT_EQ(render->GetVec4Parameter("Contrast")->value[2], 2.0f);

    // The shipped quality is the ray's step, 0.5 to 4 voxels, spoken mirrored.
    Render::FloatParameter* quality = render->FindFloatParameter("Quality");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->value, 1.0f);
    EXPECT_EQ(Say("increase the quality"), "Quality increased by 5%");
    // Five percent of the span 3.5 is 0.175, so the step falls from 1 to 0.825. A shorter step
    // along the ray means higher quality, which is why increasing subtracts.
    EXPECT_NEAR(quality->value, 1.0f - 0.05f * 3.5f, 1e-6f);
    // 0.25 lies below the lowest accepted value, 0.5.
    EXPECT_EQ(Say("set the quality to 0.25"), "Invalid Quality Value");
    EXPECT_EQ(Say("set the quality to 3.5"), "Quality set to 3.5");
    // Spoken 3.5 is mirrored within 0.5 to 4: 0.5 + 4 - 3.5 = 1.
    EXPECT_NEAR(quality->value, 1.0f, 1e-6f);

    // A render without the parameter says so instead of nothing.
    render->GetFloatVect().erase(std::remove_if(render->GetFloatVect().begin(), render->GetFloatVect().end(),
                                                [](const Render::FloatParameter& p) { return p.name == "Quality"; }),
                                 render->GetFloatVect().end());
    // The parameter has just been erased from the render, so the quality pointer taken earlier
    // must not be read from here on.
    EXPECT_EQ(Say("increase the quality"), "Quality is inactive");
    EXPECT_EQ(Say("set the quality to 2"), "Quality is inactive");
}

// Every command the manual lists changes what it names, one row each, read
// on the engine's own objects before and after (the switches kept in
// config.xml, colour blind mode, counting points, surfaces, tracks and
// closing the project have their own tests above; they are said here too).
TEST_F(VoiceHandlers, EveryListedCommandChangesWhatItNames)
{
    VoxelProject* project = Open(EightBitProject());
    ASSERT_NE(project, nullptr);
    Frames(2);
    RenderSchemes* schemes = project->GetRenderSchemes();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    const auto flag = [](bool on) { return std::string(on ? "on" : "off"); };
    // Returns a reader, not a value: the setting is looked up each time the row asks, before and
    // after the command. The name is captured as a pointer, which suits string literals because
    // they outlive the rows.
    const auto setting = [flag](const char* name) { return [flag, name] { return flag(ConfigManager::GetBoolVariable(name)); }; };
    // The parameter is searched in the render current at that moment, since rows further down
    // switch modes. A missing one reads as "none" instead of crashing the test.
    const auto float1 = [this](const char* name) {
        return [this, name] {
            const Render::FloatParameter* p = CurrentRender()->FindFloatParameter(name);
            return p ? std::to_string(p->value) : std::string("none");
        };
    };
    // Both ends go into one text, so a change to either of them is noticed.
    const auto range = [this](const char* name) {
        return [this, name] {
            const Render::Vec2Parameter* p = CurrentRender()->GetVec2Parameter(name);
            return p ? std::to_string(p->value[0]) + " " + std::to_string(p->value[1]) : std::string("none");
        };
    };
    // The render's id is joined with its variant, because some modes switch the variant and
    // Surface switches to another render.
    const auto variant = [schemes] {
        return std::to_string(schemes->GetCurrentRenderID()) + ":" + std::to_string(schemes->GetCurrentRender()->GetActiveVariant());
    };
    // The number picks one of the four mask flags in the order of the array below.
    const auto masks = [project](int which) {
        return [project, which] {
            // The renderer is held weakly by the project, so it is locked for the length of one
            // read. If it is gone, the text stays the same and the row fails on "no change".
            const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
            if (!dvr)
                return std::string("no renderer");
            const bool values[4] = {dvr->GetMasksEnabled(), dvr->GetShowMaskedVoxels(), dvr->GetShowUnmaskedVoxels(),
                                    dvr->GetShowMaskColors()};
            return std::string(values[which] ? "on" : "off");
        };
    };
    // The step the drawn program receives, once a frame has drawn with it.
    const auto drawnQuality = [this] {
        // A frame must be drawn first, because the program receives a new step while drawing.
        Frames(1);
        Render* render = CurrentRender();
        const Render::FloatParameter* p = render->FindFloatParameter("Quality");
        Shader* shader = render->GetShader();
        if (!p || !p->status || !shader)
            return std::string("not in the program");
        GLfloat value = 0.0f;
        // Reads the uniform back from the linked program, so the test sees what the graphics
        // driver holds and not just the engine's parameter.
        glGetUniformfv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "u_quality"), &value);
        // A step the program did not receive is marked, and the rows fail on it.
        return std::to_string(p->value) + (value == p->value ? std::string() : " not drawn, " + std::to_string(value));
    };

    // The project is moved away from its home, so that resetting the room has a position to
    // change.
    project->GetTransformation()->SetPosition(glm::vec3(3.0f, 2.0f, 1.0f));
    // One cut plane is set, so that resetting the planes changes the count.
    project->GetOctree()->SetCutPlaneObject(glm::vec4(1.0f, 0.0f, 0.0f, 0.2f));
    // Neither end sits at a limit. From -1, the upper threshold can rise by 10 percent of 4, to
    // -0.6, instead of being stopped at 0.
    CurrentRender()->GetVec2Parameter("Threshold")->value = glm::vec2(-3.0f, -1.0f);
    // Pairs the spoken words with a function that turns the affected state into text, so one check
    // can compare switches, numbers and positions alike.
    struct Row
    {
        const char* said;
        std::function<std::string()> read;
    };
    // The rows share one engine and run in order, each starting from what the last one left.
    // Average is the default mode and comes after the other modes, because turning it on at the
    // start would change nothing. Toggles fit most switches, as they change any starting state.
    const Row rows[] = {
        {"toggle subtitles", setting("enableSubtitles")},
        {"toggle labels", setting("showLabels")},
        {"toggle the bounding box", setting("showBoundingBox")},
        {"toggle citations", setting("showCitation")},
        {"toggle shiny surfaces", setting("shinySurfaces")},
        {"toggle watertight roi", setting("watertight")},
        {"toggle rendering inside of surfaces", setting("renderMeshBackFaces")},
        {"toggle segmentation outside of cuts", setting("cutplaneMaskInteraction")},
        {"toggle molecule interaction", setting("enablePDBInteraction")},
        {"toggle connected component molecule colors", setting("pdbChainColoring")},
        {"toggle shading on textured surfaces", setting("meshTexLuminanceOn")},
        {"toggle distance fade", setting("distanceFade")},
        {"toggle tools in captures", setting("RenderToolsForScreenshot")},
        {"toggle demo mode", setting("demoMode")},
        {"toggle trace cuts", setting("cutSWC")},
        {"toggle connected component tracing colors", setting("componentColoring")},
        {"toggle mesh cuts", setting("cutMesh")},
        {"toggle voxel interpolation", setting("interpolateVoxels")},
        {"toggle the 3d scale bar", setting("scaleBar")},
        {"toggle color blind mode", setting("useColorBlindMode")},
        {"toggle the room", [this, flag] { return flag(m_core->GetRoom()->GetRoomVisibilityState()); }},
        {"toggle the podium", [this, flag] { return flag(m_core->GetPodium()->GetIsEnabled()); }},
        {"reset the room",
         [project] {
             const glm::vec3 at = project->GetTransformation()->GetPosition();
             return std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.z);
         }},
        {"confetti", [this] { return std::to_string(m_core->GetConfettiManager()->GetBurstCount()); }},
        {"what can i say",
         [menus] { return std::to_string(menus->GetFrontState() ? menus->GetFrontState()->GetType() : -1); }},
        {"toggle key frames", [this, flag] { return flag(m_core->GetKeyFrameManager()->GetAreKeyFramesActive()); }},
        {"toggle counting points", [project, flag] { return flag(project->GetCountingPointManager()->GetShowCount()); }},
        {"toggle traces", [project, flag] { return flag(project->GetSWCManager()->GetShowSWC()); }},
        {"toggle surfaces",
         [project] { return std::to_string(project->GetMeshManager()->GetSurfaceGlobalOpacity()); }},
        {"reset the cut planes", [project] { return std::to_string(project->GetOctree()->GetCutPlaneCount()); }},
        {"increase the upper threshold by 10 percent", range("Threshold")},
        {"set the lower window to 45", range("Window")},
        {"set the contrast to 1.5", float1("Contrast")},
        {"decrease the brightness", float1("Brightness")},
        {"increase the opacity", float1("Opacity")},
        {"auto threshold", range("Threshold")},
        {"turn on absorption", variant},
        {"turn on maximum projection", variant},
        {"turn on gradient map", variant},
        {"turn on value map", variant},
        {"turn on depth map", variant},
        {"turn on surface", variant},
        {"increase the quality by 20 percent", drawnQuality},
        {"set the quality to 2", drawnQuality},
        {"turn on average", variant},
        {"toggle masks", masks(0)},
        {"toggle the masked voxels", masks(1)},
        {"toggle the unmasked voxels", masks(2)},
        {"toggle mask colors", masks(3)},
        {"toggle thresholded masks", setting("showThresholdedMasks")},
    };
    // Some land a few frames later (auto threshold waits for the histogram
    // pass): each row waits for the change itself.
    const auto check = [this](const Row& row) {
        // Read before speaking, so the comparison does not depend on defaults or on earlier rows.
        const std::string before = row.read();
        const std::string reply = Say(row.said);
        std::string after = row.read();
        // Stops at the first change and gives up after 100 frames, so a quick command costs no
        // extra frames and a dead one cannot hang the test.
        for (int frame = 0; after == before && frame < 100; ++frame)
        {
            Frames(1);
            after = row.read();
        }
        EXPECT_NE(after, before) << "\"" << row.said << "\" left " << before << "; the HUD said \"" << reply << "\"";
        // A step that missed the program also makes the text differ and would pass the check
        // above, so its mark is looked for separately.
        EXPECT_EQ(after.find("not drawn"), std::string::npos) << "\"" << row.said << "\": " << after;
    };
    for (const Row& row : rows)
        check(row);

    // What only a project with channels has.
    ASSERT_NE(Open(ThreeChannelProject()), nullptr);
    // These readers go through the engine's current project and render. The project and schemes
    // pointers above belong to the project that was open before and must not be captured here.
    const Row channelRows[] = {
        {"decrease the brightness of channel 2",
         [this] { return std::to_string(CurrentRender()->GetVec3Parameter("Brightness")->value[1]); }},
        {"set the contrast of channel 3 to 2",
         [this] { return std::to_string(CurrentRender()->GetVec4Parameter("Contrast")->value[2]); }},
        {"turn off channel 3", [this, flag] { return flag(CurrentRender()->IsChannelEnabled(2)); }},
        {"toggle color blind", [this] { return std::to_string(m_core->GetCurrentProject()->GetColorIdForChannel(0)); }},
    };
    for (const Row& row : channelRows)
        check(row);
}

TEST_F(VoiceHandlers, RenderModesAndChannels)
{
    VoxelProject* project = Open(ThreeChannelProject());
    ASSERT_NE(project, nullptr);
    RenderSchemes* schemes = project->GetRenderSchemes();
    // A project starts in Average. As the fallback mode it can be left by choosing another one but
    // not switched off, and a toggle counts as switching off.
    EXPECT_EQ(Say("turn off average"), "Average is a default setting and it can't be turned off");
    EXPECT_EQ(Say("toggle average"), "Average is a default setting and it can't be turned off");
    // The colour option marks the render as multichannel, and this is the state in which Value Map
    // is refused.
    ASSERT_TRUE(CurrentRender()->IsOptionEnabled("COLORRGB"));
    EXPECT_EQ(Say("turn on value map"), "Value Map is disabled for multichannel datasets");
    EXPECT_EQ(Say("turn off surface"), "Surface already disabled");

    // The cut plane option is set by hand to check that changing the mode keeps options that have
    // nothing to do with the mode.
    CurrentRender()->EnableOption("CUT_PLANE", true, false);
    ASSERT_TRUE(CurrentRender()->IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(Say("turn on absorption"), "Absorption enabled");
    EXPECT_TRUE(CurrentRender()->IsOptionEnabled("EMISSION"));
    // Absorption replaces the mode's own option and must leave the cut plane in place.
    EXPECT_TRUE(CurrentRender()->IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(Say("turn on absorption"), "Absorption already enabled");
    EXPECT_EQ(Say("turn on surface"), "Surface enabled");
    // Surface is a render of its own, so the id changes rather than an option of the current one.
    EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
    // The current render is now a different object, so the cut plane option has to be carried over
    // to it.
    EXPECT_TRUE(CurrentRender()->IsOptionEnabled("CUT_PLANE"));
    // The refusal depends on the render in use: Gradient Map has no place in Surface mode.
    EXPECT_EQ(Say("turn on gradient map"), "Gradient Map is disabled in Surface Render Mode");
    EXPECT_EQ(Say("maximum projection"), "I didn't catch that. Try to say: \"Turn on maximum projection\"");

    // The spoken number is checked against the project's channel count, so 4 is refused although
    // colours exist for a fourth channel.
    EXPECT_EQ(Say("turn on channel 4"), "This project only has 3 channel");
    ASSERT_TRUE(CurrentRender()->IsChannelEnabled(1));
    EXPECT_EQ(Say("turn on channel 2"), "Channel 2 already on");
    EXPECT_EQ(Say("toggle channel 2"), "Channel 2 turned off");
    // Channels are spoken from 1 and stored from 0, so channel 2 is index 1.
    EXPECT_FALSE(CurrentRender()->IsChannelEnabled(1));
    EXPECT_EQ(Say("turn off channel 2"), "Channel 2 already off");
    EXPECT_EQ(Say("turn on channel 2"), "Channel 2 turned on");
    EXPECT_TRUE(CurrentRender()->IsChannelEnabled(1));
    // A number word is taken as well as a digit, and the reply writes it as a digit.
    EXPECT_EQ(Say("turn off channel one"), "Channel 1 turned off");
    EXPECT_EQ(Say("channel"), "I didn't catch that. Try to say: \"Turn on channel 2\"");
}

TEST_F(VoiceHandlers, MasksAreRefusedOnTimeSeries)
{
    ASSERT_NE(Open(ThreeFrameProject()), nullptr);
    ASSERT_EQ(m_core->GetCurrentProject()->GetFrameCount(), 3);
    // The refusal comes before the verb is looked at, so plain "masks" gets it too instead of an
    // example phrase.
    for (const char* said : {"show masks", "masks", "toggle the masked voxels", "hide mask colors"})
        EXPECT_EQ(Say(said), "Masks are not enabled for timeseries projects") << said;
    // Tracks are allowed here, as the project has several frames. They start out shown, so the
    // first "hide" takes effect and the second has nothing left to do.
    EXPECT_EQ(Say("hide tracks"), "Tracks turned off");
    EXPECT_EQ(Say("hide tracks"), "Already hiding tracks");
    EXPECT_EQ(Say("toggle tracks"), "Tracks turned on");
}
} // namespace

namespace
{
// The scripted road of a spoken command: the right hand holds Menu until the
// command is being recorded, the microphone file plays from its start, the
// button is let go once the file has been heard whole, and the run ends a
// few frames after the HUD answers. `orvane view PROJECT --speech` with the
// file as the microphone; its output and status.
OrvTest::ProcessResult SpeakThroughTheMicrophone(const std::string& project, const std::string& microphone,
                                                 const std::string& data)
{
    // The script is written into the data folder, so each caller needs a folder of its own.
    const std::string script = data + "/hold-menu.jsonl";
    OrvTest::WriteFile(script,
                       "{\"frame\": 0, \"head\": {\"position\": [0, 1.6, 0], \"orientation\": [1, 0, 0, 0]}, "
                       "\"right\": {\"position\": [0.2, 1.2, -0.3]}}\n"
                       "{\"frame\": 3, \"right\": {\"touch\": [\"menu\"], \"press\": [\"menu\"]}}\n"
                       "{\"frame\": 4, \"wait\": \"listening\"}\n"
                       "{\"frame\": 5, \"play\": \"microphone\"}\n"
                       "{\"frame\": 6, \"wait\": \"microphone\"}\n"
                       "{\"frame\": 7, \"right\": {\"release\": [\"menu\"], \"untouch\": [\"menu\"]}}\n"
                       "{\"frame\": 8, \"wait\": \"hud\"}\n");
    // The data folder also becomes the place for the settings, which keeps the run apart from the
    // user's own configuration. Sound output goes to a null driver, and error output is merged in
    // so that the HUD lines can be found whichever stream they use.
    return OrvTest::RunCommand("env -u XDG_SESSION_TYPE XDG_DATA_HOME=" + OrvTest::ShellQuote(data) +
                               " ALSOFT_DRIVERS=null ORVANE_MICROPHONE=" + OrvTest::ShellQuote(microphone) + " " +
                               OrvTest::ShellQuote(ORV_HOST_PATH) + " view " + OrvTest::ShellQuote(project) +
                               " --speech --vr-script " + OrvTest::ShellQuote(script) + " --quit-after 20 2>&1");
}

// The whole road: `orvane view PROJECT --speech` with espeak-ng as the
// microphone and a script that holds the right hand's Menu button: the
// recording is heard, transcribed with the command grammar and carried out.
// The microphone plays from the engine's start, however long that takes: the
// script holds the button until the command is being recorded, plays the
// microphone's file again from its start, holds until the words were heard
// whole and quits once the HUD answers, on a fast machine as on a busy one.
TEST(SpokenCommand, TurnsOffTheBoundingBoxFromTheMicrophone)
{
    const std::string project = EightBitProject();
    ASSERT_FALSE(project.empty());
    const std::string folder = OrvTest::MakeScratchDir("spoken");
    const std::string microphone = folder + "/speech.wav";
    // espeak-ng picks its own sample rate, so sox converts the speech to 48 kHz, 16-bit mono. It
    // adds one second of silence in front and half a second behind, so the words do not touch
    // either end of the recording.
    const OrvTest::ProcessResult made = OrvTest::RunCommand(
        "espeak-ng -w " + OrvTest::ShellQuote(folder + "/said.wav") + " 'turn off the bounding box' && sox " +
        OrvTest::ShellQuote(folder + "/said.wav") + " -r 48000 -b 16 -c 1 " + OrvTest::ShellQuote(microphone) +
        " pad 1 0.5");
    // Stops here when either tool is missing or fails; a run without a microphone file would say
    // nothing about the engine.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A fresh folder holds no settings yet, so the bounding box starts at its default, and the
    // expected reply needs that to be on.
    const std::string data = OrvTest::MakeScratchDir("spokendata");
    const OrvTest::ProcessResult run = SpeakThroughTheMicrophone(project, microphone, data);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The closing quote is left out of the searched text, so whatever follows the reply on that
    // line does not matter.
    EXPECT_NE(run.output.find("the HUD says \"Project Bounding Box turned off"), std::string::npos) << run.output;
    // The settings file is read after the engine has exited, which proves that the change outlives
    // the run.
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot():
    if e.get('name') == 'showBoundingBox':
        print(e.get('value'))
)",
                                                             {data + "/Orvane/config.xml"});
    // The exact text also shows that the setting is stored once; a second entry would print a
    // second line.
    EXPECT_EQ(stored.output, "False\n") << run.output;
}

// A command held over a silent microphone: the HUD's word-wrapped warning
// reaches the terminal as one line of its words, without the wrap's markup.
TEST(SpokenCommand, TheHudLineOfAScriptedRunIsPlainText)
{
    const std::string project = EightBitProject();
    ASSERT_FALSE(project.empty());
    const std::string folder = OrvTest::MakeScratchDir("quiet");
    const std::string microphone = folder + "/silence.wav";
    // With no input file, sox produces one second of pure silence in the same format as the spoken
    // test.
    const OrvTest::ProcessResult made =
        OrvTest::RunCommand("sox -n -r 48000 -b 16 -c 1 " + OrvTest::ShellQuote(microphone) + " trim 0 1 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult run = SpeakThroughTheMicrophone(project, microphone, OrvTest::MakeScratchDir("quietdata"));
    // A command that was not heard is no error for the program: it warns on the HUD and still
    // exits normally.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The closing quote and line break belong to the searched text, so the warning must be
    // complete and stand on a single line.
    EXPECT_NE(run.output.find("the HUD says \"Are you speaking? Your audio is very quiet. Check mic settings and make "
                              "sure a headset mic is selected.\"\n"),
              std::string::npos)
        << run.output;
    // Searches the whole output, so wrap marks are ruled out in other printed lines as well.
    EXPECT_EQ(run.output.find("<n>"), std::string::npos) << run.output;
}
} // namespace
