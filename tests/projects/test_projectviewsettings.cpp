// A volume project's cut planes, slab and saved view settings on the shared
// context: the cut-plane colours, the slab, settings saved, read back by
// plyvel and restored by a new opening, the library thumbnail checked by PIL,
// and received session values checked and applied (a table of good and
// malformed items).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <json/writer.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/sharedprojectsettings.h"
#include "projecttestsupport.h"

using namespace ProjectTest;

namespace
{
// An all-zero plane stands for an empty slot. The tests below expect it in unused slots of the
// plane list, and expect it to be dropped when planes are saved or received.
const glm::vec4 kZero(0.0f);

class ViewSettings : public EngineProjectTest
{
protected:
    // The calls a restored view makes, with the preset chosen first; Core
    // owns the project.
    VoxelProject* Open(const std::string& path, int preset = 0)
    {
        // Nothing here deletes this pointer, because SetProject hands it to Core. The tests
        // therefore fetch a new pointer through Open after CloseProjects and no longer use the old
        // one.
        VoxelProject* project = new VoxelProject(m_core.get(), false);
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        project->ResetFrameHz();
        // The preset has to be in place before the file is opened: the saved colour ids and
        // playback rate sit under item names that differ between presets 0 and 1, as the cases of
        // the save test show.
        project->SetShaderPreset(preset);
        project->OpenProjectFile(path.c_str(), false, true);
        project->LoadFirstFrame();
        return project;
    }
};

// The python helper that reads a list of vec4 as stored.
const char* const kReadVec4 = R"(
def read_vec4(item):
    v = db.get(key(item))
    if v is None:
        return None
    n = struct.unpack_from("<i", v)[0]
    if len(v) != 4 + 16 * n:
        problems.append("%s: %d bytes for %d items" % (item, len(v), n))
        return None
    f = struct.unpack_from("<%df" % (4 * n), v, 4)
    return [list(f[4 * i:4 * i + 4]) for i in range(n)]
def read_int(item):
    v = db.get(key(item))
    return None if v is None else struct.unpack("<i", v)[0]
)";
} // namespace

// Checks the slots as well as the count, since a plane left behind in slot 1 would still cut the
// volume after the slab has been replaced.
TEST_F(ViewSettings, ASlabIsTwoPlanesAndASinglePlaneReplacesIt)
{
    VoxelProject* project = Open(WriteSmallProjectFile("slab", 1));
    ASSERT_TRUE(project->IsOpen());
    // a and b face opposite ways along z and so bound a slab, while c faces along x and can't be
    // mistaken for a leftover of either.
    const glm::vec4 a(0, 0, 1, -0.25f), b(0, 0, -1, 0.5f), c(1, 0, 0, 0.1f);
    project->SetSlab(a, b, true);
    std::vector<glm::vec4> planes = project->GetPlaneList();
    EXPECT_EQ(project->GetPlaneCount(), 2);
    EXPECT_EQ(planes[0], a);
    EXPECT_EQ(planes[1], b);
    // Slot 0 stays selected after SetSlab, although two slots were filled.
    EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);

    project->SetCutPlaneObject(c, true);
    planes = project->GetPlaneList();
    EXPECT_EQ(project->GetPlaneCount(), 1);
    EXPECT_EQ(planes[0], c);
    // Slot 1 held b a moment ago, so this loop shows that replacing the slab emptied it and didn't
    // just overwrite slot 0.
    for (size_t i = 1; i < planes.size(); ++i)
        EXPECT_EQ(planes[i], kZero) << i;
    // Not a slab any more: the next plane is added beside it.
    project->NextCutplaneObject();
    // With the slab mode gone, a joins c and the count becomes 2. Were the two still treated as a
    // slab, this call would replace again and leave 1.
    project->SetCutPlaneObject(a, true);
    EXPECT_EQ(project->GetPlaneCount(), 2);
    project->ResetCutPlaneObject();
    EXPECT_EQ(project->GetPlaneCount(), 0);
}

// Each case goes full circle: set values through the project, save, read the stored bytes with
// Python, close, reopen with the same preset and compare. Both cases use the same file, so the
// second also has to overwrite the planes and colours of the first.
TEST_F(ViewSettings, SavedSettingsAreStoredAsWrittenAndComeBack)
{
    const std::string path = ConvertStack("saved", 24, 20, 9);
    ASSERT_FALSE(path.empty());
    // keep has a zero normal but w = 1, so a test for emptiness that looked at x, y and z alone
    // would wrongly drop it. 0.6 and 0.8 have no exact float value, which shows whether the bits
    // survive unrounded.
    const glm::vec4 p0(0.0f, 0.0f, 1.0f, -0.25f), keep(0.0f, 0.0f, 0.0f, 1.0f), p3(0.6f, 0.8f, 0.0f, 0.125f);
    struct Case
    {
        int preset;
        // The two item names are checked as literal keys in the store, so they must match what the
        // project writes for this preset, character for character.
        const char* colorItem;
        const char* rateItem;
        glm::ivec4 ids;
        int rate;
    };
    // Ids and rate differ between the cases, so values left by the first can't make the second
    // pass.
    for (const Case& c : {Case{0, "colorSwitch::", "playbackHz", {3, 5, 6, 0}, 2},
                          Case{1, "olorSwitch::", "laybackHz", {1, 2, 4, 6}, 7}})
    {
        SCOPED_TRACE(c.preset);
        VoxelProject* project = Open(path, c.preset);
        ASSERT_TRUE(project->IsOpen());
        // Slot 1 set to the empty plane: it is not saved; (0, 0, 0, 1) is.
        project->ResetCutPlaneObject();
        for (const glm::vec4& plane : {p0, kZero, keep, p3})
        {
            // Slots 0 to 3 receive p0, the empty plane, keep and p3. The save closes the gap, so
            // three planes are stored and come back in slots 0, 1 and 2.
            project->SetCutPlaneObject(plane, false);
            project->NextCutplaneObject();
        }
        for (unsigned ch = 0; ch < 4; ++ch)
            project->SetColorIdForChannel(ch, c.ids[static_cast<int>(ch)]);
        project->SetFrameHzIndex(c.rate);
        project->GetCutPlaneManager()->RecycleColor(static_cast<int>(c.preset));
        // Read after RecycleColor and before SaveSettings, so this is the very list the file has
        // to hold. It is kept for the comparison after reopening, when this project is gone.
        const std::vector<glm::vec4> colors = project->GetCutPlaneManager()->GetColors();
        project->SaveSettings();

        ProjectIO::Project file = project->GetProjectFile();
        // A vec4 list is stored as a little-endian 32-bit count followed by 16 bytes per item, so
        // three planes take 4 + 48 = 52 bytes. Python reads floats as doubles, hence
        // 0.6000000238418579 for 0.6f. The arguments from this test start at sys.argv[3], in the
        // order of the braces in the OnStore call below; changing that order means changing the
        // indices here.
        std::string script = std::string(kReadVec4) + R"(
expect("cutPlaneList", read_vec4("cutPlaneList"), [[0, 0, 1, -0.25], [0, 0, 0, 1], [0.6000000238418579, 0.800000011920929, 0, 0.125]])
colors = read_vec4("cutPlanesColorList")
expect("colour count", None if colors is None else len(colors), 10)
expect("first colour", None if colors is None else colors[0], [float(x) for x in sys.argv[3].split(",")])
expect(sys.argv[4], read_ints(sys.argv[4]), [int(x) for x in sys.argv[5].split(",")])
expect(sys.argv[6], read_int(sys.argv[6]), int(sys.argv[7]))
)";
        const glm::vec4 first = colors[0];
        // Process arguments are text, so the four components travel as one comma-separated string
        // that the script splits again. std::to_string writes six decimals.
        const std::string firstText = std::to_string(first.r) + "," + std::to_string(first.g) + "," +
                                      std::to_string(first.b) + "," + std::to_string(first.a);
        const std::string idsText = std::to_string(c.ids.x) + "," + std::to_string(c.ids.y) + "," +
                                    std::to_string(c.ids.z) + "," + std::to_string(c.ids.w);
        EXPECT_EQ(OnStore(file, script,
                          {firstText, c.colorItem, idsText, c.rateItem, std::to_string(c.rate)}),
                  "ok");

        // Closing first makes the reopened project take its values from the file and not from the
        // one still in memory.
        m_core->CloseProjects();
        VoxelProject* reopened = Open(path, c.preset);
        ASSERT_TRUE(reopened->IsOpen());
        const std::vector<glm::vec4> planes = reopened->GetPlaneList();
        EXPECT_EQ(reopened->GetPlaneCount(), 3);
        EXPECT_EQ(planes[0], p0);
        EXPECT_EQ(planes[1], keep);
        EXPECT_EQ(planes[2], p3);
        EXPECT_EQ(reopened->GetCutPlaneManager()->GetColors(), colors);
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(reopened->GetColorIdForChannel(ch), c.ids[static_cast<int>(ch)]) << ch;
        EXPECT_EQ(reopened->GetFrameHzIndex(), c.rate);
        // The next case opens the same path, so this project has to be closed before it.
        m_core->CloseProjects();
    }

    // No planes: an empty list.
    VoxelProject* project = Open(path);
    // Clearing the planes must overwrite the three saved earlier with a bare count of 0, four
    // bytes in all. The raw value is compared because a missing item would give None, which is a
    // different result from an empty list.
    project->ResetCutPlaneObject();
    project->SaveCutPlanes();
    ProjectIO::Project file = project->GetProjectFile();
    EXPECT_EQ(OnStore(file, std::string(kReadVec4) + R"(
expect("raw", db.get(key("cutPlaneList")), struct.pack("<i", 0))
)"),
              "ok");
}

// Forces the writes to fail by closing the database under an open project, then looks for one log
// message per item.
TEST_F(ViewSettings, AFailedSaveIsLoggedWithItsItemAndNothingEscapes)
{
    VoxelProject* project = Open(WriteSmallProjectFile("failedsave", 2));
    ASSERT_TRUE(project->IsOpen());
    project->SetCutPlaneObject(glm::vec4(0, 1, 0, 0.5f), false);
    ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
    // The close acts on the store the project itself saves to, so the writes in SaveSettings fail.
    db.Close();
    // Capture starts after the opening, so messages from loading the project aren't in the text
    // searched below.
    OrvTest::LogCapture log;
    EXPECT_NO_THROW(project->SaveSettings());
    const std::string text = log.Text();
    // Finding all four names proves that a failure on one item doesn't stop the attempts on the
    // later ones. The last two names are those of preset 0, which Open uses by default.
    for (const char* item : {"cutPlaneList", "cutPlanesColorList", "colorSwitch::", "playbackHz"})
        EXPECT_NE(text.find(std::string("\"") + item + "\" could not be saved"), std::string::npos) << item;
}

TEST_F(ViewSettings, TheThumbnailIsA135PixelPNGInTheLibraryEntry)
{
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    ASSERT_NE(library, nullptr);
    VolumeLibrary::LibraryEntry entry;
    entry.name = "thumbed";
    entry.path = "/nowhere/thumbed.orv";
    // The entry has to exist before a thumbnail can be stored for it: the call for "thumbed"
    // succeeds and the one for "absent" returns false.
    library->PutEntry(entry, std::string(), false);
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(300, 200, 1));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            // RGB8 has three bytes per texel, so column x starts at byte 3 * x of the scan line.
            // Columns 0 to 149 become red and 150 to 299 blue.
            uint8_t* texel = image.GetScanLinePtr(y, 0) + 3 * x;
            texel[0] = x < 150 ? 255 : 0;
            texel[1] = 0;
            texel[2] = x < 150 ? 0 : 255;
        }
    EXPECT_TRUE(SharedSettings::StoreLibraryThumbnail(library, "thumbed", image));
    EXPECT_FALSE(SharedSettings::StoreLibraryThumbnail(library, "absent", image));
    const std::string thumbnail = library->GetEntry("thumbed").thumbnail;
    ASSERT_FALSE(thumbnail.empty());
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import base64, io, sys
from PIL import Image
im = Image.open(io.BytesIO(base64.b64decode(sys.argv[1]))).convert("RGB")
print(im.size, im.getpixel((10, 60)), im.getpixel((120, 60)))
)",
                                                              {thumbnail});
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    // The sampled pixels lie far from the colour edge, so smoothing can't tint them. They also
    // hold whether the picture is squeezed or cropped to a square: column 10 comes from about
    // column 22 or 65, column 120 from about 267 or 228. Swapped red and blue channels would fail.
    EXPECT_NE(checked.output.find("(135, 135) (255, 0, 0) (0, 0, 255)"), std::string::npos) << checked.output;
}

namespace
{
// What a case sends, and what it expects afterwards.
struct Received
{
    const char* name;
    SharedProjectSettings settings;
    // Passed to SetIsAdjustingUniforms before the settings are applied. It is false throughout
    // this table; the effect of true is tested with the render values further down.
    bool adjusting;
    // The selected cut-plane index when the settings arrive. It may lie outside the ten slots, as
    // in the case with 12.
    int indexBefore;
    // Expected afterwards.
    std::vector<glm::vec4> planes;
    int index;
    glm::ivec4 colorIds;
};

// Pads a list with empty planes to the ten slots that GetPlaneList returns. resize would also
// shorten a longer list, so the case with twelve planes builds its vector directly.
std::vector<glm::vec4> TenPlanes(std::vector<glm::vec4> planes)
{
    planes.resize(10, glm::vec4(0.0f));
    return planes;
}
} // namespace

TEST_F(ViewSettings, ReceivedSettingsAreCheckedThenApplied)
{
    VoxelProject* project = Open(WriteSmallProjectFile("received", 3));
    ASSERT_TRUE(project->IsOpen());
    RenderSchemes* schemes = project->GetRenderSchemes();
    ASSERT_NE(schemes, nullptr);
    ASSERT_GE(schemes->GetRenderCount(), 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const glm::vec4 a(0, 0, 1, -0.25f), b(1, 0, 0, 0.5f);
    // The colour ids each case starts from. A refused set must leave exactly these four, so a set
    // applied only in part would show.
    const glm::ivec4 start(0, 3, 5, 7);

    SharedProjectSettings planesAndColors;
    // The empty plane in the middle is dropped and b moves up, giving a, b and eight empty slots.
    planesAndColors.cutPlanes = TenPlanes({a, kZero, b});
    planesAndColors.colorIds = glm::ivec4(0, 3, 5, 6);
    SharedProjectSettings badPlanes;
    // NaN and infinity each spoil only their own plane: b survives and moves from slot 1 to slot
    // 0. The colour ids are judged as a whole, so the 12 also keeps the valid 0, 3 and 3 from
    // being applied.
    badPlanes.cutPlanes = TenPlanes({glm::vec4(nan, 0, 1, 0), b, glm::vec4(0, std::numeric_limits<float>::infinity(), 0, 1)});
    badPlanes.colorIds = glm::ivec4(0, 12, 3, 3);
    SharedProjectSettings badColors;
    badColors.cutPlanes = TenPlanes({a});
    badColors.colorIds = glm::ivec4(-1, 2, 2, 2);
    SharedProjectSettings manyPlanes;
    manyPlanes.cutPlanes = std::vector<glm::vec4>(12, a);
    manyPlanes.colorIds = glm::ivec4(1, 1, 1, 1);

    // Ten zero planes are a valid message that clears the list, while colour ids of -1 in all four
    // places leave the current ones alone. An index within the slots is kept, such as 3 or 4, even
    // where no plane is set there; 12 falls back to 0. Of twelve planes the first ten are taken.
    const Received cases[] = {
        {"ten zero planes", SharedProjectSettings{TenPlanes({}), -1, -1, "", glm::ivec4(-1), -1, "", Raster(), {}, {}},
         false, 3, TenPlanes({}), 3, start},
        {"planes and colours", planesAndColors, false, 0, TenPlanes({a, b}), 0, glm::ivec4(0, 3, 5, 6)},
        {"an index of 12", planesAndColors, false, 12, TenPlanes({a, b}), 0, glm::ivec4(0, 3, 5, 6)},
        {"planes not numbers", badPlanes, false, 4, TenPlanes({b}), 4, start},
        {"a colour id of -1 with others", badColors, false, 0, TenPlanes({a}), 0, start},
        {"twelve planes", manyPlanes, false, 0, std::vector<glm::vec4>(10, a), 0, glm::ivec4(1)},
    };
    for (const Received& c : cases)
    {
        SCOPED_TRACE(c.name);
        project->ResetCutPlaneObject();
        // This plane appears in no expected list, so a case that failed to replace the old planes
        // would be noticed.
        project->SetCutPlaneObject(glm::vec4(0, 1, 0, 0), false);
        for (unsigned ch = 0; ch < 4; ++ch)
            project->SetColorIdForChannel(ch, start[static_cast<int>(ch)]);
        // Selected after the plane has been set, so that SetCutPlaneObject doesn't run with an
        // index such as 12 and the settings meet exactly the index of the case.
        project->GetOctree()->SelectCutplaneIndex(c.indexBefore);
        project->SetIsAdjustingUniforms(c.adjusting);
        project->ApplySharedProjectSettings(c.settings);
        EXPECT_EQ(project->GetPlaneList(), c.planes);
        EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), c.index);
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(project->GetColorIdForChannel(ch), c.colorIds[static_cast<int>(ch)]) << ch;
    }
    // (0, 3, 5, 6): red, green, blue and violet in the colour matrix.
    project->ApplySharedProjectSettings(planesAndColors);
    // Applied once more because the last case of the table left all channels on id 1. The expected
    // colours follow the channels, so want[3] belongs to id 6.
    const glm::vec3 want[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.67f, 0.286f, 0.67f}};
    for (unsigned ch = 0; ch < 4; ++ch)
        EXPECT_EQ(project->GetColorForChannel(ch), want[ch]) << ch;
}

// The sections build on each other: the changed uniform, the render index and the transfer points
// set by one step are what the next refusals are measured against, so their order matters.
TEST_F(ViewSettings, ReceivedRenderValuesPaletteAndTransferFunction)
{
    VoxelProject* project = Open(WriteSmallProjectFile("receivedrender", 1));
    ASSERT_TRUE(project->IsOpen());
    RenderSchemes* schemes = project->GetRenderSchemes();
    ASSERT_GE(schemes->GetRenderCount(), 2);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    ASSERT_FALSE(render->GetFloatVect().empty());
    const std::string uniform = render->GetFloatVect().front().uniform;
    const float original = render->GetFloatVect().front().value;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // The message carries the full set of the render's values with a single one altered, written
    // as text the way the uniforms item expects it.
    Json::Value values = render->Serialize();
    const float changed = original + 0.5f;
    values[uniform] = std::to_string(changed);
    const std::string uniforms = Json::writeString(writer, values);
    const int renderId = schemes->GetCurrentRenderID();

    // While the user drags a slider the values stay; planes and colours still
    // apply.
    SharedProjectSettings shared;
    shared.cutPlanes = TenPlanes({glm::vec4(0, 0, 1, 0)});
    shared.uniforms = uniforms;
    shared.colorIds = glm::ivec4(2, 2, 2, 2);
    project->SetIsAdjustingUniforms(true);
    project->ApplySharedProjectSettings(shared);
    EXPECT_FLOAT_EQ(schemes->GetCurrentRender()->GetFloatVect().front().value, original);
    EXPECT_EQ(project->GetPlaneCount(), 1);
    EXPECT_EQ(project->GetColorIdForChannel(0), 2);
    project->SetIsAdjustingUniforms(false);
    // The same message is sent again with only the flag changed, which shows that the flag alone
    // held the uniforms back. The tolerance allows for the six decimals of std::to_string.
    project->ApplySharedProjectSettings(shared);
    EXPECT_NEAR(schemes->GetCurrentRender()->GetFloatVect().front().value, changed, 1e-4f);

    // Malformed render items are refused; the valid colour beside them applies.
    struct Bad
    {
        const char* name;
        int renderId;
        int variant;
        std::string uniforms;
    };
    // In this table -1 means that no render index or variant is sent, so -2 is the first negative
    // value to be refused, and an index equal to the count is one past the last. The overlong text
    // is valid JSON that would set the uniform to 9, so its length is the only ground for refusing
    // it.
    const Bad bads[] = {
        {"render index = count", schemes->GetRenderCount(), -1, ""},
        {"render index -2", -2, -1, ""},
        {"variant beyond the render's", -1, 100000, ""},
        {"uniforms not JSON", -1, -1, "{\"" + uniform + "\": [1, "},
        {"uniforms too long", -1, -1, "{\"" + uniform + "\": \"9\", \"x\": \"" + std::string(70000, 'a') + "\"}"},
    };
    // Runs from 3 to 7 over the five cases, after the channels were left on 2. A new id each time
    // proves that the current message was applied and not an earlier one.
    int colour = 3;
    for (const Bad& bad : bads)
    {
        SCOPED_TRACE(bad.name);
        SharedProjectSettings received;
        received.renderId = bad.renderId;
        received.variant = bad.variant;
        received.uniforms = bad.uniforms;
        received.colorIds = glm::ivec4(colour);
        const int variant = schemes->GetCurrentRender()->GetActiveVariant();
        project->ApplySharedProjectSettings(received);
        EXPECT_EQ(schemes->GetCurrentRenderID(), renderId);
        EXPECT_EQ(schemes->GetCurrentRender()->GetActiveVariant(), variant);
        EXPECT_NEAR(schemes->GetCurrentRender()->GetFloatVect().front().value, changed, 1e-4f);
        EXPECT_EQ(project->GetColorIdForChannel(3), colour);
        ++colour;
    }
    // A valid render index applies.
    SharedProjectSettings other;
    // The count of at least 2 asserted at the top guarantees that both 0 and 1 exist, so this
    // index is valid and differs from the current one.
    other.renderId = renderId == 0 ? 1 : 0;
    project->ApplySharedProjectSettings(other);
    EXPECT_EQ(schemes->GetCurrentRenderID(), other.renderId);

    // Palettes: an unknown number is refused; a picture that is no palette
    // is refused; a good one is added under its id.
    const std::string paletteBefore = schemes->GetCurrentPaletteID();
    struct BadPalette
    {
        const char* name;
        int number;
        Raster image;
    };
    // Each picture breaks one rule: a single channel, a second slice, or a width of 4097 texels.
    const BadPalette palettes[] = {
        {"unknown number", 9999, Raster()},
        {"grey picture", -1, Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 1, 1))},
        {"two slices", -1, Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 1, 2))},
        {"too wide", -1, Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4097, 1, 1))},
    };
    for (const BadPalette& bad : palettes)
    {
        SCOPED_TRACE(bad.name);
        SharedProjectSettings received;
        received.paletteNumber = bad.number;
        // A case sends either a number or an id with a picture, so a refusal can be put down to
        // that one item.
        received.paletteId = bad.number == -1 ? "peer-palette" : "";
        received.paletteImage = bad.image;
        project->ApplySharedProjectSettings(received);
        EXPECT_EQ(schemes->GetCurrentPaletteID(), paletteBefore);
    }
    SharedProjectSettings good;
    good.paletteId = "peer-palette";
    good.paletteImage = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(8, 1, 1));
    project->ApplySharedProjectSettings(good);
    // The id is the one used by the refused pictures, so this also shows that those attempts
    // didn't block it.
    EXPECT_EQ(schemes->GetCurrentPaletteID(), "peer-palette");

    // Transfer function: clamped to 0 to 1; lists with a NaN or too many
    // points are refused, the other list still applies.
    TransferFunction* transfer = schemes->GetTransferFunction();
    SharedProjectSettings tf;
    // Positions and values are clamped, not refused: -0.5 becomes 0, 1.5 becomes 1, the colour (2,
    // 0.5, -1) becomes (1, 0.5, 0), and the opacity 3 becomes 1.
    tf.transferColors = {{-0.5f, glm::vec3(2.0f, 0.5f, -1.0f)}, {1.5f, glm::vec3(0.25f)}};
    tf.transferOpacity = {{0.25f, 3.0f}};
    project->ApplySharedProjectSettings(tf);
    ASSERT_EQ(transfer->GetColorPoints().size(), 2u);
    EXPECT_EQ(transfer->GetColorPoints()[0].first, 0.0f);
    EXPECT_EQ(transfer->GetColorPoints()[0].second, glm::vec3(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(transfer->GetColorPoints()[1].first, 1.0f);
    ASSERT_EQ(transfer->GetOpacityPoints().size(), 1u);
    EXPECT_EQ(transfer->GetOpacityPoints()[0], std::make_pair(0.25f, 1.0f));
    SharedProjectSettings badTf;
    badTf.transferColors = {{0.5f, glm::vec3(std::numeric_limits<float>::quiet_NaN())}};
    // Both lists are bad here, one by a NaN and one by its 257 points, so the sizes 2 and 1 from
    // the previous message must remain.
    badTf.transferOpacity = std::vector<std::pair<float, float>>(257, {0.5f, 0.5f});
    project->ApplySharedProjectSettings(badTf);
    EXPECT_EQ(transfer->GetColorPoints().size(), 2u);
    EXPECT_EQ(transfer->GetOpacityPoints().size(), 1u);
    // Only the opacity list is repaired, while the colours still hold the NaN. The new point
    // replaces the old one and the two colour points stay, so each list is judged by itself.
    badTf.transferOpacity = {{0.75f, 0.5f}};
    project->ApplySharedProjectSettings(badTf);
    EXPECT_EQ(transfer->GetColorPoints().size(), 2u);
    ASSERT_EQ(transfer->GetOpacityPoints().size(), 1u);
    EXPECT_EQ(transfer->GetOpacityPoints()[0], std::make_pair(0.75f, 0.5f));
}
