// The render schemes the engine ships, read from the built data.qx: the XML
// against xmllint and python's xml.etree, every variant file against
// glslangValidator and the context, the parameters the programs use, the
// built-in colour maps against PIL, a converted project with the maximum
// projection model, a maximum projection drawn with the program against
// numpy, and rays shorter than a step drawn by each program whatever their
// jitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
typedef RenderSchemes::Render Render;

const std::string kSchemes = std::string(ORV_RESOURCES_SOURCE) + "/shaders/RenderSchemes.xml";

// The archive mounted and the scheme file read, once per process.
const std::string& OpenedLog()
{
    static const std::string* log = [] {
        OrvTest::SharedGLContext();
        const fs::path archive = fs::path(ORV_RESOURCE_FOLDER) / "data.qx";
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        OrvTest::LogCapture capture;
        RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
        return new std::string(capture.Text());
    }();
    OrvTest::SharedGLContext();
    return *log;
}

// One block of the volume (R8 voxels, nearest) drawn by the render's program
// over the whole context as the drawing pass draws it: the block is the
// whole volume, half extent map, seen through the camera's matrices; the
// noise one texel of that value, the target empty and the scene drawn
// before at that depth everywhere (1: nothing).
OrvTest::Pixels<uint8_t> DrawBlock(Render& render, const std::vector<unsigned char>& voxels, const glm::ivec3& size,
                                   const glm::vec3& map, const glm::mat4& view, const glm::mat4& projection,
                                   unsigned char noise, float sceneDepth)
{
    const OrvTest::GLContext& context = OrvTest::SharedGLContext();
    const int width = context.Width();
    const int height = context.Height();
    Shader* shader = render.GetShader();
    GLuint textures[4] = {};
    glGenTextures(4, textures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, textures[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, size.x, size.y, size.z, 0, GL_RED, GL_UNSIGNED_BYTE, voxels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &noise);
    std::vector<float> depths(static_cast<size_t>(width * height), sceneDepth);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, depths.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    std::vector<unsigned char> empty(static_cast<size_t>(width * height * 4), 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, textures[3]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, empty.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);

    render.Apply();
    const auto set = [&](const char* name) { return shader->GetUniform(name).location; };
    glUniformMatrix4fv(set("u_IWVP"), 1, GL_FALSE, &glm::inverse(projection * view)[0][0]);
    glUniformMatrix4fv(set("u_cameraTransform"), 1, GL_FALSE, &glm::inverse(view)[0][0]);
    glUniform3fv(set("u_map"), 1, &map[0]);
    const glm::mat4 identity(1.0f);
    glUniformMatrix4fv(set("u_colorMatrix"), 1, GL_FALSE, &identity[0][0]);
    glUniformMatrix4fv(set("u_maskSampleTransform"), 1, GL_FALSE, &identity[0][0]);
    glUniform1f(set("u_scale"), 1.0f);
    glUniform1i(set("u_showUnmaskedVoxels"), 1);
    glUniform1i(set("u_showMaskedVoxels"), 1);
    glUniform1i(set("u_showMaskLayer"), 1);

    glViewport(0, 0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The plain grid of one cell: target and screen points alike.
    const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glEnableVertexAttribArray(static_cast<GLuint>(shader->a_pos));
    glEnableVertexAttribArray(static_cast<GLuint>(shader->a_uv));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(static_cast<GLuint>(shader->a_pos), 2, GL_FLOAT, GL_FALSE, 0, corners);
    glVertexAttribPointer(static_cast<GLuint>(shader->a_uv), 2, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(static_cast<GLuint>(shader->a_pos));
    glDisableVertexAttribArray(static_cast<GLuint>(shader->a_uv));
    OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, width, height);
    glDeleteTextures(4, textures);
    return picture;
}

} // namespace

TEST(AuthoredSchemes, TheFileAndItsVariantFiles)
{
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(kSchemes) + " 2>&1").exitCode, 0);
    const std::string check = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
renders = root.findall("render")
problems = []
if len(renders) < 4 or renders[0].get("name") != "MultipurposeShader":
    problems.append("renders %s" % [r.get("name") for r in renders])
options = {o.get("name") for r in renders for o in r.findall("option")}
options |= {o.get("name") for o in root.findall("global_option")}
for name in ["EMISSION", "IMPROVED_EMISSION_MODEL", "ZMAP", "COLORMAP", "COLORRGB", "GRAD", "SURFACE",
             "AVERAGE", "MAXPROJECTION", "CUT_PLANE", "DIFF", "ROI"]:
    if name not in options:
        problems.append("no option " + name)
if {o.get("name") for o in root.findall("global_option")} != {"CUT_PLANE", "ROI"}:
    problems.append("global options")
def parameters(render):
    return {(p.get("name"), p.get("type")): p for p in render.findall("parameter")}
zero = parameters(renders[0])
wanted = {("Brightness", "float"): "u_intensity", ("Brightness", "vec3"): "u_intensity_rgb",
          ("Brightness  Ch. 4", "float"): "u_intensity_alpha", ("Contrast", "float"): "u_contrast",
          ("Contrast", "vec4"): "u_channelContrasts", ("Threshold", "vec2"): "u_threshold",
          ("Window", "vec2"): "u_select", ("RGBA Threshold Low", "vec4"): "u_channelThresholdsLow",
          ("RGBA Threshold High", "vec4"): "u_channelThresholdsHigh",
          ("RGBA Window Low", "vec4"): "u_channelWindowsLow", ("RGBA Window High", "vec4"): "u_channelWindowsHigh",
          ("Opacity", "float"): "u_opacity"}
for key, uniform in wanted.items():
    p = zero.get(key)
    if p is None or p.get("uniform") != uniform:
        problems.append("render 0: %s -> %s" % (key, None if p is None else p.get("uniform")))
t = zero[("Threshold", "vec2")]
if (t.get("logScale"), t.get("unit"), t.get("min"), t.get("max")) != ("true", "true", "-4 -4", "0 0"):
    problems.append("threshold scale %s" % t.attrib)
print("\n".join(problems) or "ok")
)";
    EXPECT_EQ(OrvTest::RunPython(check, {kSchemes}).output, "ok\n");

    // Every variant file the build wrote passes the reference compiler.
    const fs::path generated(ORV_GENERATED_SHADERS);
    std::set<std::string> files;
    for (fs::directory_iterator entry(generated), end; entry != end; ++entry)
        files.insert(entry->path().filename().string());
    std::string command = "glslangValidator -S frag";
    for (const std::string& file : files)
        command += " " + OrvTest::ShellQuote((generated / file).string());
    const OrvTest::ProcessResult fragments = OrvTest::RunCommand(command + " 2>&1");
    EXPECT_EQ(fragments.exitCode, 0) << fragments.output;
    // The multipurpose programs' lean form as well (a define needs -l, which
    // links the files it is given into one program: one file at a time).
    std::string leanCommand = "set -e;";
    for (const std::string& file : files)
        if (file.rfind("Multipurpose", 0) == 0)
            leanCommand += " glslangValidator -S frag -l -DLEAN_SAMPLES " +
                           OrvTest::ShellQuote((generated / file).string()) + ";";
    const OrvTest::ProcessResult leanFragments = OrvTest::RunCommand("(" + leanCommand + ") 2>&1");
    EXPECT_EQ(leanFragments.exitCode, 0) << leanFragments.output;
    const std::string vertex = std::string(ORV_RESOURCES_SOURCE) + "/shaders/DVR/Volume.vs";
    const OrvTest::ProcessResult vertexCheck =
        OrvTest::RunCommand("glslangValidator -S vert " + OrvTest::ShellQuote(vertex) + " 2>&1");
    EXPECT_EQ(vertexCheck.exitCode, 0) << vertexCheck.output;

    // Exactly the files of the variants, each linked on this context.
    const std::string& log = OpenedLog();
    EXPECT_EQ(log.find("E: "), std::string::npos) << log;
    // And this context's compiler has nothing to say about any of them.
    const std::string fresh =
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + " " + std::to_string(getpid());
    for (const std::string& file : files)
    {
        // A text of its own: the driver's shader cache would skip one it
        // compiled in an earlier run, and say nothing.
        const std::string text = OrvTest::ReadFile((generated / file).string()) + "\n// " + fresh + "\n";
        const GLchar* source = text.c_str();
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, &info[0]);
        glDeleteShader(shader);
        EXPECT_LE(length, 1) << file << ": " << info.c_str();
    }
    RenderSchemes schemes;
    ASSERT_GE(schemes.GetRenderCount(), 4);
    std::set<std::string> variantFiles;
    for (int i = 0; i < schemes.GetRenderCount(); ++i)
    {
        Render* render = schemes.GetRender(i);
        std::vector<Render::Option> options = render->GetOptions();
        for (const char* global : {"CUT_PLANE", "ROI"})
        {
            Render::Option option;
            option.name = option.defines = global;
            options.push_back(option);
        }
        for (const auto& subset : render->AdmittedSubsets({}, options))
            variantFiles.insert(render->GetFragmentShader() + render->VariantSuffix(subset) + ".fs");
        // Only the multipurpose programs have a lean form.
        const bool lean = render->GetFragmentShader() == "Multipurpose";
        for (const Render::Variant& variant : render->GetVariants())
        {
            EXPECT_TRUE(variant.GetShader()->IsLinked()) << render->GetName();
            EXPECT_EQ(variant.GetShader(true)->IsLinked(), lean) << render->GetName();
            if (lean)
            {
                EXPECT_NE(variant.GetShader(true)->GetProgram(), variant.GetShader()->GetProgram());
            }
        }
    }
    EXPECT_EQ(variantFiles, files);
}

TEST(AuthoredSchemes, EveryParameterReachesSomeProgram)
{
    OpenedLog();
    RenderSchemes schemes;
    for (int i = 0; i < schemes.GetRenderCount(); ++i)
    {
        Render* render = schemes.GetRender(i);
        std::map<std::string, bool> active;
        for (int v = 0; v < static_cast<int>(render->GetVariants().size()); ++v)
        {
            render->SetActiveVariant(v);
            for (const auto& p : render->GetFloatVect())
                active[p.name + "/float"] = active[p.name + "/float"] || p.status;
            for (const auto& p : render->GetVect2())
                active[p.name + "/vec2"] = active[p.name + "/vec2"] || p.status;
            for (const auto& p : render->GetVect3())
                active[p.name + "/vec3"] = active[p.name + "/vec3"] || p.status;
            for (const auto& p : render->GetVect4())
                active[p.name + "/vec4"] = active[p.name + "/vec4"] || p.status;
        }
        for (const auto& entry : active)
            EXPECT_TRUE(entry.second) << render->GetName() << ": " << entry.first;
    }

    // The slice render: the uniforms the slice pass sets, with and without
    // COLORRGB.
    Render* slice = schemes.GetSliceRender();
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->GetName(), "Slice");
    slice->EnableOption("COLORRGB", true, false);
    ASSERT_TRUE(slice->IsOptionEnabled("COLORRGB"));
    for (const char* uniform : {"u_intensity_rgba", "u_channelContrasts", "u_channelThresholdsLow",
                                "u_channelThresholdsHigh", "u_channelWindowsLow", "u_channelWindowsHigh",
                                "u_contrast", "u_intensity", "u_select", "u_threshold"})
        EXPECT_NE(slice->GetShader()->GetUniform(uniform).location, -1) << uniform;
    slice->EnableOption("COLORRGB", false, false);
    EXPECT_EQ(slice->GetShader()->GetUniform("u_useZMap").type, static_cast<uint32_t>(GL_UNSIGNED_INT));
    // The block contract of the drawing pass.
    Render* zero = schemes.GetRender(0);
    zero->SetActiveVariant(0);
    for (const char* uniform : {"u_IWVP", "u_map", "u_colorMatrix", "u_scale", "u_noise_vec2",
                                "u_maskSampleTransform", "u_showUnmaskedVoxels", "u_voxels", "u_texture", "u_depth",
                                "u_noise", "u_mask", "u_maskColors"})
        EXPECT_NE(zero->GetShader()->GetUniform(uniform).location, -1) << uniform;
    zero->EnableOption("COLORMAP", true, true);
    EXPECT_NE(zero->GetShader()->GetUniform("u_colormap").location, -1);
}

TEST(AuthoredSchemes, BuiltInColourMapsAreKnownByTheirPixels)
{
    OpenedLog();
    ASSERT_EQ(GetOldPalettes().size(), 16u);
    std::string ids;
    for (const auto& entry : GetOldPalettes())
        ids += std::to_string(entry.first) + " " + entry.second + "\n";
    const std::string check = R"(
import hashlib, sys
from PIL import Image
lines = sys.argv[2].strip().split("\n")
problems = []
for n in range(1, 17):
    pixels = Image.open("%s/ColorMap_%d.png" % (sys.argv[1], n)).convert("RGBA").tobytes()
    want = "%d %s" % (n - 1, hashlib.sha256(pixels).hexdigest())
    if lines[n - 1] != want:
        problems.append("%r, expected %r" % (lines[n - 1], want))
print("\n".join(problems) or "ok")
)";
    EXPECT_EQ(OrvTest::RunPython(check, {std::string(ORV_TEXTURE_SOURCES), ids}).output, "ok\n");
    EXPECT_GE(GetPalettes().size(), 16u);
}

TEST(AuthoredSchemes, AConvertedProjectWithTheMaximumProjectionModel)
{
    OpenedLog();
    const std::string folder = OrvTest::MakeScratchDir("mip");
    const std::string orv = folder + "/mip.orv";
    const OrvTest::ProcessResult stack = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
volume = (np.arange(9 * 12 * 20) * 7 % 256).astype(np.uint8).reshape(9, 12, 20)
tifffile.imwrite(sys.argv[1], volume)
)",
                                                            {folder + "/stack.tif"});
    ASSERT_EQ(stack.exitCode, 0) << stack.output;
    {
        ProjectIO::Project project;
        std::string error;
        ASSERT_TRUE(CreateProjectFile(orv, project, error)) << error;
        ConversionDriver driver;
        driver.SetInput(OpenTIFF(folder + "/stack.tif"));
        driver.SetOutput(project);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        project.ApplyMIPModel();
    }
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    RenderSchemes schemes;
    schemes.ActivateRender(1);
    schemes.LoadShaderSettings(project);
    ASSERT_NE(schemes.GetCurrentRender(), nullptr);
    EXPECT_EQ(schemes.GetCurrentRender()->GetName(), "MultipurposeShader");
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("MAXPROJECTION"));
    EXPECT_FALSE(schemes.GetCurrentRender()->IsOptionEnabled("EMISSION"));

    // The absorption model: EMISSION with an opacity of 2.
    project.ApplyAbsorptionModel();
    schemes.LoadShaderSettings(project);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("EMISSION"));
    EXPECT_FALSE(schemes.GetCurrentRender()->IsOptionEnabled("MAXPROJECTION"));
    EXPECT_NEAR(schemes.GetCurrentRender()->FindFloatParameter("Opacity")->GetValue(), 2.0f, 1e-5f);
}

TEST(AuthoredSchemes, AMaximumProjectionThroughTheProgram)
{
    OpenedLog();
    RenderSchemes schemes;
    Render* render = schemes.GetCurrentRender();
    render->EnableOption("MAXPROJECTION", true, true);
    ASSERT_TRUE(render->IsOptionEnabled("MAXPROJECTION"));
    Shader* shader = render->GetShader();
    ASSERT_TRUE(shader->IsLinked());

    // A 40 x 30 x 12 volume: a pattern in x and y, one bright plateau of
    // four planes in z, so the brightest sample of every ray is the
    // pattern's value however the ray is sampled.
    const glm::ivec3 size(40, 30, 12);
    std::vector<unsigned char> voxels(static_cast<size_t>(size.x * size.y * size.z));
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                const int pattern = (x * 13 + y * 7 + (x / 5) * (y / 5) * 11) % 256;
                voxels[static_cast<size_t>((z * size.y + y) * size.x + x)] =
                    static_cast<unsigned char>(z >= 5 && z <= 8 ? pattern : pattern / 4);
            }
    // The block is the whole volume, 0.01 units a voxel, centred; an
    // orthographic camera looks down the z axis and frames it exactly.
    // Noise 0 (no jitter), nothing drawn before (depth 1, target empty).
    const glm::vec3 map = glm::vec3(size) * 0.005f;
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 1), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::ortho(-map.x, map.x, -map.y, map.y, 0.1f, 3.0f);
    const OrvTest::Pixels<uint8_t> picture = DrawBlock(*render, voxels, size, map, view, projection, 0, 1.0f);

    const std::string volumeFile = OrvTest::MakeScratchDir("mipvolume") + "/volume.raw";
    OrvTest::WriteFile(volumeFile, std::string(voxels.begin(), voxels.end()));
    // The picture's alpha is the brightest sample; red carries it with the
    // first channel's colour. numpy: the maximum along z, each pixel taking
    // the voxel column under its centre (rows read top first).
    const std::string check = R"(
import sys
import numpy as np
picture = np.load(sys.argv[1]).astype(float)
nx, ny, nz = (int(v) for v in sys.argv[3:6])
volume = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(nz, ny, nx).astype(float)
mip = volume.max(axis=0)[::-1] / 255.0
h, w = picture.shape[:2]
cols = ((np.arange(w) + 0.5) * nx / w).astype(int)
rows = ((np.arange(h) + 0.5) * ny / h).astype(int)
want = mip[rows][:, cols]
alpha = picture[:, :, 3] / 255.0
red = picture[:, :, 0] / 255.0
# Pixels whose centre lies within half a voxel of a voxel edge may take the
# neighbour: leave those out.
fx = (np.arange(w) + 0.5) * nx / w % 1.0
fy = (np.arange(h) + 0.5) * ny / h % 1.0
inner = np.outer(np.abs(fy - 0.5) < 0.4, np.abs(fx - 0.5) < 0.4)
problems = []
error = np.abs(alpha - want)[inner].max()
if error > 1.5 / 255:
    problems.append("alpha differs from the maximum by up to %.4f" % error)
if np.abs(red - alpha)[inner].max() > 1.5 / 255 or picture[:, :, 1:3].max() != 0:
    problems.append("colour is not the first channel's colour times the maximum")
r = np.corrcoef(alpha.ravel(), want.ravel())[0, 1]
if r < 0.99:
    problems.append("correlation %.4f" % r)
print("\n".join(problems) or "ok")
)";
    EXPECT_EQ(OrvTest::CheckPixels(check, picture,
                                   {volumeFile, std::to_string(size.x), std::to_string(size.y),
                                    std::to_string(size.z)})
                  .output,
              "ok\n");
}

// A ray with less than a step in the block, as those that graze the
// volume's silhouette have, takes its one sample whatever its jitter. Here
// every ray has half a step: the scene drawn before stops it halfway through
// a uniform slab one voxel deep. The largest jitter (noise 255) must draw the
// picture that no jitter (noise 0) draws, every pixel of it, in each program
// the engine ships.
TEST(AuthoredSchemes, ARayShorterThanAStepTakesItsSampleWhateverItsJitter)
{
    OpenedLog();
    const glm::ivec3 size(40, 30, 1);
    const std::vector<unsigned char> voxels(static_cast<size_t>(size.x * size.y * size.z), 200);
    const glm::vec3 map = glm::vec3(size) * 0.005f;
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 1), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::ortho(-map.x, map.x, -map.y, map.y, 0.1f, 3.0f);
    // The depth of the slab's middle plane.
    const glm::vec4 middle = projection * view * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const float depth = 0.5f * middle.z / middle.w + 0.5f;
    struct Case
    {
        const char* render;
        const char* option; // empty: the render's first variant
    };
    const Case cases[] = {{"MultipurposeShader", "MAXPROJECTION"},
                          {"MultipurposeShader", "EMISSION"},
                          {"MultipurposeShader", ""},
                          {"Surface", ""},
                          {"Cinematic", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.render) + " " + c.option);
        RenderSchemes schemes;
        int index = -1;
        for (int i = 0; i < schemes.GetRenderCount(); ++i)
            if (schemes.GetRender(i)->GetName() == c.render)
                index = i;
        ASSERT_GE(index, 0);
        schemes.ActivateRender(index);
        Render* render = schemes.GetCurrentRender();
        if (*c.option)
        {
            render->EnableOption(c.option, true, true);
            ASSERT_TRUE(render->IsOptionEnabled(c.option));
        }
        ASSERT_TRUE(render->GetShader()->IsLinked());
        const OrvTest::Pixels<uint8_t> still = DrawBlock(*render, voxels, size, map, view, projection, 0, depth);
        const OrvTest::Pixels<uint8_t> jittered = DrawBlock(*render, voxels, size, map, view, projection, 255, depth);
        ASSERT_EQ(still.data.size(), jittered.data.size());
        size_t undrawn = 0;
        size_t differing = 0;
        int faintest = 255;
        for (size_t i = 0; i < still.data.size(); i += 4)
        {
            faintest = std::min<int>(faintest, still.data[i + 3]);
            undrawn += jittered.data[i + 3] == 0 ? 1 : 0;
            for (size_t k = 0; k < 4; ++k)
                differing += std::abs(still.data[i + k] - jittered.data[i + k]) > 2 ? 1 : 0;
        }
        EXPECT_GT(faintest, 0) << "the slab is not drawn everywhere without jitter";
        EXPECT_EQ(undrawn, 0u) << "of " << still.data.size() / 4 << " pixels";
        EXPECT_EQ(differing, 0u);
    }
}
