// Shader settings kept in a project's metadata store (read and written by
// python's plyvel and struct) and as JSON documents (read by python's json):
// presets, legacy palette indexes, damaged items, and a round trip.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include <boost/filesystem.hpp>
#include <json/json.h>
#include <leveldb/options.h>

#include "foundation/voxels/renderschemes/rendersettings.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectio.h"
#include "schemesfixture.h"

using namespace SchemesTest;

namespace
{
// The shared start of the store checks: the store's folder is argv[1], the
// experiment argv[2].
const char* const kStore = R"(
import json
import re
import struct
import sys
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
exp = sys.argv[2].encode()
problems = []
def key(name):
    return exp + b"::" + name.encode()
def string(name):
    v = db.get(key(name))
    if v is None:
        return None
    n = struct.unpack_from("<i", v)[0]
    if n != len(v) - 4:
        problems.append("%s: length %d of %d bytes" % (name, n, len(v)))
    return v[4:].decode()
def s(text):
    return struct.pack("<i", len(text)) + text.encode()
def expect(name, want):
    got = string(name)
    if got != want:
        problems.append("%s: %r, expected %r" % (name, got, want))
)";

std::string StoreFolder(ProjectIO::DBAccessor& db)
{
    return boost::filesystem::path(db.GetPath()).string();
}

// Runs a store script on the closed store, then opens it again.
std::string OnStore(ProjectIO::DBAccessor& db, const std::string& script)
{
    // LevelDB lets one process at a time hold a store, so it has to be closed before the script
    // can open it. The experiment name is fetched while the store is still open.
    const std::string experiment = db.GetExperiment();
    db.Close();
    // The script ends by printing its collected problems, one to a line, or "ok". A script that
    // raises an exception never reaches that print, so comparing with "ok\n" catches it as well.
    const std::string out =
        Python(std::string(kStore) + script + "\ndb.close()\nprint('\\n'.join(problems) or 'ok')\n",
               {StoreFolder(db), experiment});
    // The store exists by now, so reopening with error_if_exists set would fail. The flag is
    // cleared on a copy of the options.
    leveldb::Options options = db.GetOptions();
    options.error_if_exists = false;
    std::string error;
    EXPECT_TRUE(db.Open(options, &error)) << error;
    return out;
}
} // namespace

TEST(ShaderSettings, AProjectNeverSavedAndLegacyPalettes)
{
    const Fixture& f = Loaded();
    ProjectIO::Project project = ProjectIO::CreateProject(OrvTest::MakeScratchDir("fresh"), "fresh");
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    ASSERT_TRUE(db.IsOpen());

    RenderSchemes schemes;
    // The object is first moved away from its starting state, so that the load shows what it
    // resets and what it leaves alone.
    schemes.SetCurrentPalette(5);
    schemes.ActivateRender(2);
    schemes.GetTransferFunction()->SetPoints({{0.0f, glm::vec3(0)}}, {{0.0f, 0.0f}});
    schemes.LoadShaderSettings(project);
    // With nothing stored, the load goes back to render 0 and empties the points of the transfer
    // function, but keeps palette 5.
    EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), f.manifest["builtin"][5].asString());
    EXPECT_TRUE(schemes.GetTransferFunction()->GetColorPoints().empty());
    // A table without points is still filled: row 100 has 255 in its second byte.
    EXPECT_EQ(schemes.GetTransferFunction()->GetRaster().GetScanLinePtr(100, 0)[1], 255);

    // A legacy index selects a built-in map, read back whole; -2 the table;
    // a stored id wins over both.
    const std::string palette = db.ScopedKey("palette");
    const int three = 3;
    // The index is stored as four bare bytes, without the length that stands in front of stored
    // strings.
    ASSERT_TRUE(db.PutRaw(palette, std::string(reinterpret_cast<const char*>(&three), 4)));
    schemes.LoadShaderSettings(project);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), f.manifest["builtin"][3].asString());
    const Raster colors = schemes.GetRaster();
    // Index 3 counts from zero and so means map 4, which has four rows. Row 2 must then have red
    // 42.
    ASSERT_EQ(colors.GetSize(), glm::ivec3(1, 4, 1));
    EXPECT_EQ(colors.GetDataType(), Raster::RGBA8);
    // Map 4: red 4 x 10 + row.
    EXPECT_EQ(colors.GetScanLinePtr(2, 0)[0], 4 * 10 + 2);
    const int transfer = -2;
    ASSERT_TRUE(db.PutRaw(palette, std::string(reinterpret_cast<const char*>(&transfer), 4)));
    schemes.LoadShaderSettings(project);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), "transfer");
    const std::string strip = f.manifest["maps"]["MAP.PNG"]["id"].asString();
    // The legacy item still holds -2 at this point, so getting the strip proves that the id takes
    // precedence.
    ASSERT_TRUE(db.Put(db.ScopedKey("paletteHash"), strip));
    schemes.LoadShaderSettings(project);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), strip);
    // Six rows tell the strip from the built-in map above, which has four.
    EXPECT_EQ(schemes.GetRaster().GetSize(), glm::ivec3(1, 6, 1));

    // Indexes and ids that name no loaded palette keep the current one.
    OrvTest::LogCapture log;
    const int absent = 40;
    ASSERT_TRUE(db.PutRaw(palette, std::string(reinterpret_cast<const char*>(&absent), 4)));
    // Now both items fail: the id has a plausible form but matches no map, and the index is too
    // high. The message about map 40 shows that the index is still tried after the id has failed.
    ASSERT_TRUE(db.Put(db.ScopedKey("paletteHash"), std::string(64, 'f')));
    schemes.LoadShaderSettings(project);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), strip);
    EXPECT_NE(log.Text().find("no colour map 40"), std::string::npos) << log.Text();
}

TEST(ShaderSettings, PresetsInTheStore)
{
    Loaded();
    ProjectIO::Project project = ProjectIO::CreateProject(OrvTest::MakeScratchDir("presets"), "presets");
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    RenderSchemes schemes;
    Render* zero = schemes.GetRender(0);
    zero->EnableOption("EMISSION", true, true);
    zero->EnableOption("CUT_PLANE", true, false);
    zero->FindFloatParameter("Brightness")->value = 1.25f;
    // The store keeps five decimals, so -0.123456 is written as -0.12346. The comparison after
    // loading must use the rounded number.
    zero->GetVec2Parameter("Threshold")->value = glm::vec2(-3.0f, -0.123456f);
    zero->GetVec4Parameter("RGBA Window Low")->value = glm::vec4(-1.0f / 3.0f, -2.0f, 0.0f, -4.0f);
    // Passing true keeps One's own settings; otherwise it would take over Zero's Brightness of
    // 1.25.
    schemes.ActivateRender(1, true);
    schemes.SetCurrentPalette(std::string(RenderSchemes::k_transferFunctionPaletteID));
    // These numbers are exact in binary, so the script can compare the stored floats with ==.
    schemes.GetTransferFunction()->SetPoints({{0.25f, glm::vec3(1, 0.5f, 0)}, {0.75f, glm::vec3(0, 0, 1)}},
                                             {{0.5f, 0.125f}});
    schemes.SaveShaderSettings(project, 2);

    // The preset number is part of the key, as in "activeRenderer2" and "renders2::", and preset 0
    // has none. Points are a 32-bit count followed by raw floats, four for a colour point
    // (position, red, green, blue) and two for an opacity point, so two colour points take 4 + 2 x
    // 16 = 36 bytes. Option names each end in a space. Zero has 13 items: twelve parameters and
    // its option list.
    const std::string check = R"(
expect("activeRenderer2", "One")
expect("paletteHash2", "transfer")
colors = db.get(key("transferFunctionColors2"))
if struct.unpack("<i8f", colors) != (2, 0.25, 1.0, 0.5, 0.0, 0.75, 0.0, 0.0, 1.0):
    problems.append("colour points %r" % colors.hex())
if db.get(key("transferFunctionOpacity2")) != struct.pack("<i2f", 1, 0.5, 0.125):
    problems.append("opacity points")
expect("renders2::Zero::enabledOptions", "EMISSION ")
expect("renders2::One::enabledOptions", "")
expect("renders2::Zero::u_intensity", "1.25000")
expect("renders2::Zero::u_threshold", "-3.00000 -0.12346")
expect("renders2::Zero::u_channelWindowsLow", "-0.33333 -2.00000 0.00000 -4.00000")
expect("renders2::Zero::u_intensity_rgb", "0.00000 0.00000 0.00000")
expect("renders2::Two::u_intensity", "0.00000")
names = [k[len(exp) + 2:].decode() for k, v in db.iterator(prefix=exp + b"::")]
for n in names:
    if n.startswith("renders2::") and not n.endswith("enabledOptions"):
        if not re.fullmatch(r"-?\d+\.\d{5}( -?\d+\.\d{5}){0,3}", string(n)):
            problems.append("%s: %r" % (n, string(n)))
if len([n for n in names if n.startswith("renders2::Zero::")]) != 13:
    problems.append("Zero: %d items" % len([n for n in names if n.startswith("renders2::Zero::")]))
if any(n.startswith("renders::") or n in ("activeRenderer", "paletteHash") for n in names):
    problems.append("preset 0 items written: %s" % names)
)";
    // This also closes and reopens the store, so the loads below read what was really written to
    // it.
    EXPECT_EQ(OnStore(db, check), "ok\n");

    // Preset 0 does not see preset 2; preset 2 brings everything back but
    // the global CUT_PLANE, which the store leaves out.
    RenderSchemes other;
    // Loading a preset that was never saved leaves the defaults in place and raises no error the
    // test would have to handle.
    other.LoadShaderSettings(project, 0);
    EXPECT_EQ(other.GetCurrentRenderID(), 0);
    EXPECT_EQ(other.GetRender(0)->FindFloatParameter("Brightness")->value, 0.0f);
    EXPECT_FALSE(other.GetRender(0)->IsOptionEnabled("EMISSION"));
    other.LoadShaderSettings(project, 2);
    EXPECT_EQ(other.GetCurrentRenderID(), 1);
    EXPECT_EQ(other.GetCurrentPaletteID(), "transfer");
    EXPECT_TRUE(other.GetRender(0)->IsOptionEnabled("EMISSION"));
    EXPECT_FALSE(other.GetRender(0)->IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(other.GetRender(0)->FindFloatParameter("Brightness")->value, 1.25f);
    // The text "-0.12346" is parsed back to the same float as the literal, so exact equality
    // holds.
    EXPECT_EQ(other.GetRender(0)->GetVec2Parameter("Threshold")->value, glm::vec2(-3.0f, -0.12346f));
    // Points are stored as raw floats and not as text, so they return without any rounding.
    EXPECT_EQ(other.GetTransferFunction()->GetColorPoints(), schemes.GetTransferFunction()->GetColorPoints());
    EXPECT_EQ(other.GetTransferFunction()->GetOpacityPoints(), schemes.GetTransferFunction()->GetOpacityPoints());
}

TEST(ShaderSettings, DamagedItemsAreLeftOut)
{
    Loaded();
    ProjectIO::Project project = ProjectIO::CreateProject(OrvTest::MakeScratchDir("damaged"), "damaged");
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    // Each item breaks in its own way: no number, a number too large for a float, two words for a
    // single float, a doubled space, and one byte where a length needs four. The colour item
    // claims three points, 48 bytes of floats, but carries 8; the opacity count is negative; the
    // palette index has two of its four bytes. The items for u_select, the options and the active
    // render are good and must still be applied.
    const std::string write = R"(
db.put(key("renders::Zero::u_intensity"), s("abc"))
db.put(key("renders::Zero::u_intensity_alpha"), s("1e99"))
db.put(key("renders::Zero::u_contrast"), s("2 3"))
db.put(key("renders::Zero::u_select"), s("-1.5 -0.25"))
db.put(key("renders::Zero::u_channelContrasts"), s("1 2  3"))
db.put(key("renders::Zero::enabledOptions"), s("COLORMAP CUT_PLANE ROI "))
db.put(key("renders::Zero::u_threshold"), b"\x05")
db.put(key("renders::Zero::u_empty"), b"")
db.put(key("transferFunctionColors"), struct.pack("<i2f", 3, 0.5, 1.0))
db.put(key("transferFunctionOpacity"), struct.pack("<i", -1))
db.put(key("palette"), b"\x03\x00")
db.put(key("activeRenderer"), s("Two"))
)";
    ASSERT_EQ(OnStore(db, write), "ok\n");
    RenderSchemes schemes;
    Render* zero = schemes.GetRender(0);
    // EMISSION is switched on so that the load has something to turn off, and CUT_PLANE to show
    // that the load does not touch it.
    zero->EnableOption("EMISSION", true, true);
    zero->EnableOption("CUT_PLANE", true, false);
    OrvTest::LogCapture log;
    schemes.LoadShaderSettings(project);
    // Opening goes on to the end: the render named last is current.
    EXPECT_EQ(schemes.GetCurrentRenderID(), 2);
    EXPECT_EQ(zero->FindFloatParameter("Brightness")->value, 0.0f);
    // The two spaces belong to the parameter's name; with one space the lookup would ask for a
    // different name.
    EXPECT_EQ(zero->FindFloatParameter("Brightness  Ch. 4")->value, 0.0f);
    // Two words address the vec2 list, where no parameter is u_contrast.
    EXPECT_EQ(zero->FindFloatParameter("Contrast")->value, 1.0f);
    // This is the sound item among the damaged ones: two words go to the vec2 list, where u_select
    // is found.
    EXPECT_EQ(zero->GetVec2Parameter("Window")->value, glm::vec2(-1.5f, -0.25f));
    // The doubled space makes an empty fourth word, so "1 2  3" is taken as a vec4. Although 1 and
    // 2 can be read, the failing word rejects the whole item and all four components stay 1.
    EXPECT_EQ(zero->GetVec4Parameter("Contrast")->value, glm::vec4(1.0f));
    EXPECT_EQ(zero->GetVec2Parameter("Threshold")->value, glm::vec2(-4.0f, 0.0f));
    // Every own option off, then COLORMAP on; the global CUT_PLANE stays and
    // ROI is never read from the store.
    EXPECT_TRUE(zero->IsOptionEnabled("COLORMAP"));
    EXPECT_FALSE(zero->IsOptionEnabled("EMISSION"));
    EXPECT_TRUE(zero->IsOptionEnabled("CUT_PLANE"));
    // A damaged list ends up empty and not partly filled: the two floats that were there do not
    // become a point.
    EXPECT_TRUE(schemes.GetTransferFunction()->GetColorPoints().empty());
    EXPECT_TRUE(schemes.GetTransferFunction()->GetOpacityPoints().empty());
    const std::string text = log.Text();
    // Each damaged item logs its own reason and loading goes on to the next, so one load has to
    // produce all of these messages.
    for (const char* why : {"u_intensity\" is damaged (stof", "u_intensity_alpha\" is damaged (stof",
                            "u_channelContrasts\" is damaged (stof", "u_threshold\" is malformed",
                            "transferFunctionColors\" are damaged (IO Error. Failed on ReadInt",
                            "transferFunctionOpacity\" are damaged (IO Error. Failed on ReadInt",
                            "palette\" is damaged (shorter than an index)"})
        EXPECT_NE(text.find(why), std::string::npos) << why << "\n" << text;
}

TEST(ShaderSettings, DocumentsRoundTrip)
{
    const Fixture& f = Loaded();
    RenderSchemes schemes;
    Render* zero = schemes.GetRender(0);
    zero->EnableOption("COLORMAP", true, true);
    zero->EnableOption("CUT_PLANE", true, false);
    zero->FindFloatParameter("Brightness")->value = 1.0f / 3.0f;
    // The values are very small, very large and ordinary, to show what a text with six significant
    // digits keeps.
    zero->GetVec3Parameter("Brightness")->value = glm::vec3(1e-7f, 123456789.0f, -2.5f);
    schemes.GetRender(2)->EnableOption("EMISSION", true, true);
    schemes.GetRender(2)->FindFloatParameter("Brightness")->value = -0.75f;
    schemes.ActivateRender(2, true);
    schemes.SetCurrentPalette(7);
    const Json::Value document = schemes.Serialize();
    Json::StreamWriterBuilder builder;
    const std::string text = Json::writeString(builder, document);

    // Python's "%g" writes six significant digits, and the document must match it text for text.
    // Unlike the store, the document lists CUT_PLANE among the options, and it names the palette
    // by its id even though it was chosen by index.
    const std::string check = R"(
import json, sys
d = json.loads(open(sys.argv[1]).read())
problems = []
if d["ActiveRenderer"] != "Two" or d["Palette"] != sys.argv[2]:
    problems.append("head %r %r" % (d["ActiveRenderer"], d["Palette"]))
zero = d["Renders"]["Zero"]
if zero["EnabledOptions"] != ["COLORMAP", "CUT_PLANE"]:
    problems.append("options %r" % zero["EnabledOptions"])
def g(*values):
    return " ".join("%g" % v for v in values)
for uniform, want in [("u_intensity", g(1.0 / 3.0)), ("u_intensity_rgb", g(1e-7, 123456789, -2.5)),
                      ("u_threshold", g(-4, 0)), ("u_channelWindowsLow", g(-4, -4, -4, -4))]:
    if zero["Sliders"][uniform] != want:
        problems.append("%s: %r, expected %r" % (uniform, zero["Sliders"][uniform], want))
if len(zero["Sliders"]) != 12 or d["Renders"]["Two"] != {"EnabledOptions": ["EMISSION"], "Sliders": {"u_intensity": "-0.75"}}:
    problems.append("renders %r" % d["Renders"])
print("\n".join(problems) or "ok")
)";
    const std::string file = OrvTest::MakeScratchDir("json") + "/settings.json";
    OrvTest::WriteFile(file, text);
    EXPECT_EQ(Python(check, {file, f.manifest["builtin"][7].asString()}), "ok\n");

    // Read back into a fresh object, as text: everything returns.
    RenderSchemes restored;
    // The document is passed as one JSON string that Deserialize has to parse itself; further down
    // it gets a ready object instead.
    restored.Deserialize(Json::Value(text));
    EXPECT_EQ(restored.GetCurrentRenderID(), 2);
    EXPECT_EQ(restored.GetCurrentPaletteID(), f.manifest["builtin"][7].asString());
    EXPECT_EQ(restored.GetRaster().GetSize(), glm::ivec3(1, 4, 1));
    EXPECT_TRUE(restored.GetRender(0)->IsOptionEnabled("COLORMAP"));
    // The global option returns here because the document lists it, while a store preset leaves it
    // out.
    EXPECT_TRUE(restored.GetRender(0)->IsOptionEnabled("CUT_PLANE"));
    EXPECT_TRUE(restored.GetRender(2)->IsOptionEnabled("EMISSION"));
    // Six significant digits.
    EXPECT_NEAR(restored.GetRender(0)->FindFloatParameter("Brightness")->value, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(restored.GetRender(2)->FindFloatParameter("Brightness")->value, -0.75f);
    const glm::vec3 rgb = restored.GetRender(0)->GetVec3Parameter("Brightness")->value;
    EXPECT_FLOAT_EQ(rgb.x, 1e-7f);
    // 123456789 is written as 1.23457e+08, so it comes back 211 too high. That is the limit of the
    // format, not a failed read.
    EXPECT_NEAR(rgb.y, 123457000.0f, 1.0f);
    EXPECT_EQ(rgb.z, -2.5f);

    // Older documents: the palette as an index, options no variant has.
    Json::Value legacy;
    legacy["Palette"] = 3;
    legacy["Renders"]["Zero"]["EnabledOptions"].append("COLORMAP");
    // No variant has both COLORMAP and COLORRGB. The options are taken in order, so COLORMAP stays
    // on and the second one is refused.
    legacy["Renders"]["Zero"]["EnabledOptions"].append("COLORRGB");
    legacy["Renders"]["Zero"]["Sliders"]["u_intensity"] = "0.5";
    // A word that is no number does not discard the item here: x is read as -2 and y ends as 0.
    // The store reader would leave the whole item out.
    legacy["Renders"]["Zero"]["Sliders"]["u_select"] = "-2 not-a-number";
    restored.Deserialize(legacy);
    EXPECT_EQ(restored.GetCurrentPaletteID(), f.manifest["builtin"][3].asString());
    // The document names no active render, so the object goes from render 2 back to render 0.
    EXPECT_EQ(restored.GetCurrentRenderID(), 0);
    EXPECT_TRUE(restored.GetRender(0)->IsOptionEnabled("COLORMAP"));
    EXPECT_FALSE(restored.GetRender(0)->IsOptionEnabled("COLORRGB"));
    EXPECT_EQ(restored.GetRender(0)->FindFloatParameter("Brightness")->value, 0.5f);
    EXPECT_EQ(restored.GetRender(0)->GetVec2Parameter("Window")->value, glm::vec2(-2.0f, 0.0f));

    // Documents that are no object, and palette texts that are no index.
    OrvTest::LogCapture log;
    // The first text is cut off and the second value is a number, so neither gives an object with
    // settings; both must be turned down without an exception.
    restored.Deserialize(Json::Value("[1, 2"));
    restored.Deserialize(Json::Value(7));
    Json::Value words;
    words["Palette"] = "seven";
    words["ActiveRenderer"] = "One";
    restored.Deserialize(words);
    EXPECT_EQ(restored.GetCurrentPaletteID(), f.manifest["builtin"][3].asString());
    // The unusable palette text does not stop the rest of the document: the palette stays as it
    // was, but One still becomes current.
    EXPECT_EQ(restored.GetCurrentRenderID(), 1);
    EXPECT_NE(log.Text().find("Shader settings not restored"), std::string::npos);
    EXPECT_NE(log.Text().find("Palette \"seven\" is no colour map index"), std::string::npos);
    // "transfer" binds the table as it is.
    words["Palette"] = "transfer";
    restored.Deserialize(words);
    EXPECT_EQ(restored.GetCurrentPaletteID(), "transfer");
    // OpenGL never gives the name 0 to a texture, so a nonzero name shows that the table's texture
    // was created.
    EXPECT_NE(restored.GetTransferFunction()->GetTextureName(), 0u);
}

TEST(ShaderSettings, StoredValueTexts)
{
    std::vector<float> values;
    std::string why;
    EXPECT_TRUE(RenderSettings::ParseStoredValue("-3.00000 0.12346", values, why));
    EXPECT_EQ(values, (std::vector<float>{-3.0f, 0.12346f}));
    // Words are split at each single space, so a leading or trailing space makes an empty word,
    // which is no number. 1e40 is beyond the largest float, about 3.4e38.
    for (const char* bad : {"", "1 ", " 1", "x", "1 x", "1e40"})
        EXPECT_FALSE(RenderSettings::ParseStoredValue(bad, values, why)) << bad;
    // The failed calls leave the output untouched, so the values of the last good text are still
    // there.
    EXPECT_EQ(values, (std::vector<float>{-3.0f, 0.12346f}));
    // Empty words are dropped here, unlike in ParseStoredValue, because a stored option list ends
    // in a space.
    EXPECT_EQ(RenderSettings::SplitOptionList("A  B CUT_PLANE "), (std::vector<std::string>{"A", "B", "CUT_PLANE"}));
    const float v[] = {1.0f / 3.0f, -0.0f, 12345.678f};
    // Five decimals are written whatever the size, and minus zero keeps its sign. The nearest
    // float to 12345.678 is about 12345.67773, which explains the last digits.
    EXPECT_EQ(RenderSettings::FormatStoredValue(v, 3), "0.33333 -0.00000 12345.67773");
}
