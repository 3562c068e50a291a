// The LabVIEW facade in this process, over its own driver (Xvfb): projects
// made from tifffile's series and read back by numpy (checkproject.py), the
// library file by python's json, the crosshair against the coordinate rule
// and its pixels against numpy's projection of the world point.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster/raster.h"
#include "labviewfacade/labviewfacade.h"
#include "projectfileio/project/projectio.h"
#include "projects/baseproject.h"
#include "projects/crosshair.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"

namespace
{
const std::string kConversionTests = ORV_CONVERSION_TESTS;

Core* FacadeCore()
{
    return LabViewFacade::GetDriver().GetApp()->GetCore();
}

// tifffile's planes of a uint8 stack: folder/z_1.tif ...; the array beside.
std::string MakePlanes(const std::string& name, int x, int y, int z)
{
    const std::string out = OrvTest::MakeScratchDir("planes") + "/" + name;
    const OrvTest::ProcessResult r =
        OrvTest::RunPython(OrvTest::ReadFile(kConversionTests + "/makestack.py"),
                           {out, std::to_string(x), std::to_string(y), std::to_string(z), "uint8", "1", "3", "planes"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

std::string Vec(const glm::vec3& v)
{
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

std::string Mat(const glm::mat4& m)
{
    std::string text;
    const float* p = glm::value_ptr(m);
    for (int i = 0; i < 16; ++i)
        text += (i ? "," : "") + std::to_string(p[i]);
    return text;
}

class LabViewFacadeSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
        LabViewFacade_Init();
        ASSERT_NE(FacadeCore(), nullptr);
    }
    void TearDown() override { LabViewFacade_Terminate(); }

    // Frames until the current project is an open, idle volume.
    VoxelProject* OpenAndWait(const std::string& path)
    {
        LabViewFacade_OpenProject(path.c_str());
        VoxelProject* volume = nullptr;
        EXPECT_TRUE(EngineTest::FramesUntil(LabViewFacade_Update, [&volume]() {
            BaseProject* project = FacadeCore()->GetProject();
            volume = project ? project->ToVoxelProject() : nullptr;
            return volume && volume->IsOpen() && !volume->IsBusy();
        }));
        return volume;
    }

    // A converted project of x * y * z voxels of that size, opened.
    VoxelProject* VolumeOf(const std::string& name, int x, int y, int z, const glm::vec3& voxelSize)
    {
        const std::string planes = MakePlanes(name, x, y, z);
        const std::string dest = OrvTest::MakeScratchDir("facade" + name);
        OrvTest::StdoutCapture quiet;
        EXPECT_TRUE(LabViewFacade_CreateProject(name.c_str(), dest.c_str(), (planes + "/z_1.tif").c_str(), false));
        quiet.Finish();
        const std::string orv = dest + "/" + name + "/" + name + ".orv";
        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        project.SetVoxelSize(voxelSize);
        project.Close();
        return OpenAndWait(orv);
    }
};
} // namespace

// Before Init there is no engine: every call answers 0 or false at once and
// none starts one.
TEST(LabViewFacade, CallsBeforeInitDoNothing)
{
    const std::string dest = OrvTest::MakeScratchDir("early");
    LabViewFacade_Update();
    LabViewFacade_ToForeground();
    LabViewFacade_ToBackground();
    LabViewFacade_OpenProject((dest + "/x/x.orv").c_str());
    LabViewFacade_SetCrosshair(1, 2, 3, true);
    LabViewFacade_SetROI(0, 0, 0, 1, 1, 1);
    EXPECT_FALSE(LabViewFacade_CreateProject("x", dest.c_str(), (dest + "/none.tif").c_str(), false));
    EXPECT_FALSE(LabViewFacade_IsGoingToClose());
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 0);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 0);
    LabViewFacade_Terminate();
    EXPECT_EQ(FacadeCore(), nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);
    EXPECT_NE(access((dest + "/x").c_str(), F_OK), 0);
}

// A creation runs frames while it converts, prints its lines, and enters
// the project into Core's library (the file as python's json reads it); the
// voxels are tifffile's. A second Init starts nothing new.
TEST_F(LabViewFacadeSession, CreateProjectConvertsAndEntersTheLibrary)
{
    Core* core = FacadeCore();
    LabViewFacade_Init();
    EXPECT_EQ(FacadeCore(), core);

    const std::string planes = MakePlanes("made", 41, 27, 7);
    const std::string dest = OrvTest::MakeScratchDir("facademade");
    OrvTest::StdoutCapture out;
    EXPECT_TRUE(LabViewFacade_CreateProject("made", dest.c_str(), (planes + "/z_3.tif").c_str(), false));
    const std::string printed = out.Finish();
    // Engine log lines may come between; the facade's own lines are these.
    std::string facadeLines;
    for (const std::string& line : OrvTest::SplitLines(printed))
        if (line == "Creating project..." || line == "Finished creating project!")
            facadeLines += line + "\n";
    EXPECT_GE(facadeLines.size(), std::string("Finished creating project!\n").size());
    EXPECT_EQ(facadeLines.substr(facadeLines.size() - 27), "Finished creating project!\n") << printed;
    const std::string orv = dest + "/made/made.orv";
    EXPECT_EQ(OrvTest::RunPython(OrvTest::ReadFile(kConversionTests + "/checkproject.py"),
                                 {orv, planes + ".npy", "44", "28", "8", "0"})
                  .output,
              "ok\n");
    ASSERT_TRUE(core->GetVolumeLibrary()->HasEntry("made"));
    EXPECT_EQ(OrvTest::RunPython(R"(
import json, sys
e = json.load(open(sys.argv[1]))['Projects']['made']
print(e['path'], e['name'], e['signed'], e['grade'], e['local'], e.get('mandatory'))
)",
                                 {core->GetVolumeLibrary()->GetFilePath()})
                  .output,
              orv + " made 2 0 True False\n");
}

// Refused requests print why and make nothing: a BMP (no line break), a
// name that is not a file name, a folder that is not a project, a series
// cut short (its conversion fails). The library file stays as it was.
TEST_F(LabViewFacadeSession, RefusedCreationsMakeNothing)
{
    const std::string dest = OrvTest::MakeScratchDir("facaderefused");
    ASSERT_EQ(OrvTest::RunPython("from PIL import Image; import sys\nImage.new('L', (8, 8)).save(sys.argv[1])\n",
                                 {dest + "/picture.bmp"})
                  .exitCode,
              0);
    const std::string planes = MakePlanes("cut", 19, 11, 5);
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(dest + "/mine") + " && echo notes > " +
                        OrvTest::ShellQuote(dest + "/mine/notes.txt"));
    const std::string libraryFile = FacadeCore()->GetVolumeLibrary()->GetFilePath();
    const std::string library = OrvTest::ReadFile(libraryFile);
    struct Case
    {
        std::string name;
        std::string reference;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"bmp", dest + "/picture.bmp", "Unsupported file type."},
        {"../up", planes + "/z_1.tif", "The project name \"../up\" cannot be used: "},
        {"mine", planes + "/z_1.tif", "\"" + dest + "/mine\" is not a project folder; it was left as it is.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrvTest::StdoutCapture out;
        EXPECT_FALSE(LabViewFacade_CreateProject(c.name.c_str(), dest.c_str(), c.reference.c_str(), false));
        const std::string printed = out.Finish();
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed);
        if (c.name == "bmp")
        {
            EXPECT_EQ(printed, c.printed);
        }
        EXPECT_EQ(OrvTest::ReadFile(libraryFile), library);
    }
    EXPECT_NE(access((dest + "/bmp").c_str(), F_OK), 0);
    EXPECT_NE(access((dest + "/../up").c_str(), F_OK), 0);
    EXPECT_EQ(OrvTest::ReadFile(dest + "/mine/notes.txt"), "notes\n");

    const std::string plane = planes + "/z_3.tif";
    ASSERT_EQ(truncate(plane.c_str(), OrvTest::ReadFile(plane).size() / 2), 0);
    OrvTest::StdoutCapture out;
    EXPECT_FALSE(LabViewFacade_CreateProject("cut", dest.c_str(), (planes + "/z_1.tif").c_str(), false));
    EXPECT_NE(out.Finish().find("Could not create project cut: "), std::string::npos);
    EXPECT_FALSE(FacadeCore()->GetVolumeLibrary()->HasEntry("cut"));
    EXPECT_EQ(OrvTest::ReadFile(libraryFile), library);
}

// A creation over an existing project replaces only the project's own
// files: the folder's notes and raw images stay, a source inside the folder
// is refused, and a failed conversion leaves the old project as it was
// (tifffile's voxels, read by the conversion tests' checker).
TEST_F(LabViewFacadeSession, ReplacingAProjectKeepsTheFolderElse)
{
    const std::string dest = OrvTest::MakeScratchDir("facadereplace");
    const std::string first = MakePlanes("first", 23, 17, 5);
    const std::string second = MakePlanes("second", 31, 13, 6);
    const std::string folder = dest + "/scan";
    auto convert = [&](const std::string& reference) {
        OrvTest::StdoutCapture out;
        const bool made = LabViewFacade_CreateProject("scan", dest.c_str(), reference.c_str(), false);
        return std::make_pair(made, out.Finish());
    };
    auto holds = [&](const std::string& planes, const char* x, const char* y, const char* z) {
        return OrvTest::RunPython(OrvTest::ReadFile(kConversionTests + "/checkproject.py"),
                                  {folder + "/scan.orv", planes + ".npy", x, y, z, "0"})
                   .output == "ok\n";
    };
    ASSERT_TRUE(convert(first + "/z_1.tif").first);
    ASSERT_TRUE(holds(first, "24", "20", "8"));
    OrvTest::WriteFile(folder + "/notes.txt", "the user's notes\n");
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(folder + "/raw") + " && cp " +
                        OrvTest::ShellQuote(second) + "/z_*.tif " + OrvTest::ShellQuote(folder + "/raw/"));

    const auto inside = convert(folder + "/raw/z_1.tif");
    EXPECT_FALSE(inside.first);
    EXPECT_NE(inside.second.find("lies in the project folder \"" + folder + "\""), std::string::npos)
        << inside.second;
    EXPECT_TRUE(holds(first, "24", "20", "8"));

    const std::string cut = MakePlanes("cut", 19, 11, 5);
    const std::string plane = cut + "/z_3.tif";
    ASSERT_EQ(truncate(plane.c_str(), OrvTest::ReadFile(plane).size() / 2), 0);
    const auto failed = convert(cut + "/z_1.tif");
    EXPECT_FALSE(failed.first);
    EXPECT_NE(failed.second.find("Could not create project scan: "), std::string::npos) << failed.second;
    EXPECT_TRUE(holds(first, "24", "20", "8"));

    EXPECT_TRUE(convert(second + "/z_1.tif").first);
    EXPECT_TRUE(holds(second, "32", "16", "8"));
    EXPECT_EQ(OrvTest::ReadFile(folder + "/notes.txt"), "the user's notes\n");
    EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(second + "/z_4.tif") + " " +
                                  OrvTest::ShellQuote(folder + "/raw/z_4.tif"))
                  .exitCode,
              0);
    // No staging folder is left beside the project.
    EXPECT_EQ(OrvTest::RunCommand("ls -A " + OrvTest::ShellQuote(dest)).output, "scan\n");
}

// The crosshair and the region by voxel index on 100 x 100 x 50 voxels of
// (0.5, 0.5, 2): the engine's positions follow (index - size / 2) * voxel
// size, the getters truncate toward zero, hiding still moves it, and the
// region's corners may come in either order. The volume is drawn in whole
// blocks, whose sides are multiples of 4 voxels: 52 planes deep here, the
// first voxel at the box's corner.
TEST_F(LabViewFacadeSession, CrosshairAndRegionByVoxelIndex)
{
    // No project yet: nothing to set, 0 to read.
    LabViewFacade_SetCrosshair(5, 5, 5, true);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);

    VoxelProject* volume = VolumeOf("grid", 100, 100, 50, glm::vec3(0.5f, 0.5f, 2.0f));
    ASSERT_NE(volume, nullptr);
    Crosshair& crosshair = *volume->GetCrosshair();
    struct Case
    {
        glm::ivec3 voxel;
        bool visible;
        glm::vec3 position;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, true, {-25.0f, -25.0f, -52.0f}},
        {{50, 50, 26}, true, {0.0f, 0.0f, 0.0f}},
        {{20, 30, 10}, false, {-15.0f, -10.0f, -32.0f}},
        // Outside the volume: kept as given.
        {{-10, 130, 60}, true, {-30.0f, 40.0f, 68.0f}},
    };
    for (const Case& c : cases)
    {
        LabViewFacade_SetCrosshair(c.voxel.x, c.voxel.y, c.voxel.z, c.visible);
        EXPECT_EQ(crosshair.GetPosition(), c.position) << Vec(crosshair.GetPosition());
        EXPECT_EQ(crosshair.GetVisible(), c.visible);
        EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), c.voxel.x);
        EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), c.voxel.y);
        EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), c.voxel.z);
    }
    // Voxel coordinates -0.5 and 10.9 from the corner, as the coordinate
    // tool may leave it.
    crosshair.SetPosition(glm::vec3((-0.5f - 50.0f) * 0.5f, (10.9f - 50.0f) * 0.5f, (-0.5f - 26.0f) * 2.0f));
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 10);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 0);

    ROIManager& roi = *volume->GetROIManager();
    LabViewFacade_SetROI(10, 70, 5, 60, 20, 30);
    const std::pair<glm::vec3, glm::vec3> box = roi.GetRoiBB();
    LabViewFacade_SetROI(60, 20, 30, 10, 70, 5);
    EXPECT_EQ(roi.GetRoiBB(), box);
    EXPECT_EQ(box.first, glm::vec3(-20.0f, -15.0f, -42.0f)) << Vec(box.first);
    EXPECT_EQ(box.second, glm::vec3(5.0f, 10.0f, 8.0f)) << Vec(box.second);
    EXPECT_TRUE(roi.GetShowRoi());
}

// The marker's pixels: a picture drawn from just before the crosshair, with
// it shown and hidden; numpy projects the world point with the camera's
// matrices and finds the marker's colour there and along its arms, and the
// hidden picture without it.
TEST_F(LabViewFacadeSession, CrosshairIsDrawnWhereTheWorldPointProjects)
{
    VoxelProject* volume = VolumeOf("mark", 40, 40, 20, glm::vec3(1.0f));
    ASSERT_NE(volume, nullptr);
    // Far out along -x, where nothing else is drawn behind it or beside it,
    // over a plain dark grey.
    ConfigManager::SetIntVariableInMemory("skyboxID", -2);
    ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", static_cast<int>(0xFF303030u));
    LabViewFacade_SetCrosshair(-200, 20, 10, true);
    LabViewFacade_ToForeground();
    for (int i = 0; i < 3; ++i)
        LabViewFacade_Update();
    Core* core = FacadeCore();
    const glm::vec3 world = volume->GetTransformation()->ModelToWorld(volume->GetCrosshair()->GetPosition());
    const std::string folder = OrvTest::MakeScratchDir("mark");
    std::vector<std::string> args;
    for (bool shown : {true, false})
    {
        volume->GetCrosshair()->SetVisible(shown);
        LabViewFacade_Update();
        // The camera a little before the point, looking along +y: the x arm
        // across the picture, the z arm up it, the volume far to the right.
        QX::Camera* camera = core->GetCamera();
        camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        camera->SetPosition(world - glm::vec3(0.0f, 0.1f, 0.0f));
        camera->SetTarget(world);
        camera->UpdateViewMatrix();
        volume->GetCrosshair()->Draw();
        const Raster picture = LabViewFacade::GetDriver().GetApp()->OffScreenRender(glm::ivec2(160, 120), false, 60.0f,
                                                                                    false);
        ASSERT_TRUE(picture.Valid());
        OrvTest::Pixels<uint8_t> pixels;
        pixels.width = 160;
        pixels.height = 120;
        pixels.channels = 3;
        for (int y = 0; y < 120; ++y)
        {
            const uint8_t* row = static_cast<const uint8_t*>(picture.GetScanLinePtr(y, 0));
            pixels.data.insert(pixels.data.end(), row, row + 160 * 3);
        }
        const std::string npy = folder + (shown ? "/shown.npy" : "/hidden.npy");
        OrvTest::WriteNpy(npy, pixels);
        args.push_back(npy);
        if (shown)
        {
            args.push_back(Mat(camera->GetProjectionMatrix() * camera->GetViewMatrix()));
            args.push_back(Vec(world));
        }
    }
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
shown, pv, w, hidden = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
shown, hidden = np.load(shown).astype(int), np.load(hidden).astype(int)
m = np.array([float(v) for v in pv.split(',')]).reshape(4, 4).T
w = np.array([float(v) for v in w.split(',')])
h, wd = shown.shape[:2]
def pixel(p):
    c = m @ np.append(p, 1.0)
    n = c[:3] / c[3]
    # Rows bottom-up, as read back.
    return (n[0] + 1) / 2 * wd, (n[1] + 1) / 2 * h
def marked(x, y, r=1):
    # Some pixel near (x, y) has moved from the hidden picture's towards the
    # marker's colour (100, 10, 10), lightened on the line's axis by its
    # glow: red up, green up far less (or down), green and blue alike.
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            p, q = shown[int(y) + dy, int(x) + dx, :3], hidden[int(y) + dy, int(x) + dx, :3]
            d = p - q
            if d[0] - d[1] >= 15 and abs(p[1] - p[2]) <= 3:
                return True
    return False
problems = []
x, y = pixel(w)
if not marked(x, y):
    problems.append('no marker colour at (%.1f, %.1f): %s over %s' % (x, y, shown[int(y), int(x)], hidden[int(y), int(x)]))
q = hidden[int(y) - 2:int(y) + 3, int(x) - 2:int(x) + 3, :3]
if np.abs(q[..., 0] - q[..., 1]).max() > 3:
    problems.append('the hidden picture is not plain around (%.1f, %.1f)' % (x, y))
for axis in range(3):
    for s in (-1, 1):
        e = np.array(w); e[axis] += s * 0.015
        ax, ay = pixel(e)
        if abs(ax - x) + abs(ay - y) < 3:
            continue  # the arm points at the camera
        if not marked(ax, ay):
            problems.append('no marker colour on arm %d%+d at (%.1f, %.1f)' % (axis, s, ax, ay))
# Nothing of it past its arms' ends.
for axis in range(3):
    for s in (-1, 1):
        e = np.array(w); e[axis] += s * 0.04
        ax, ay = pixel(e)
        if abs(ax - x) + abs(ay - y) >= 6 and 1 <= ax < wd - 1 and 1 <= ay < h - 1 and marked(ax, ay, 0):
            problems.append('marker colour past arm %d%+d at (%.1f, %.1f)' % (axis, s, ax, ay))
print('ok' if not problems else '\n'.join(problems))
)",
                                                            args);
    EXPECT_EQ(check.output, "ok\n");
}
