// The DVID slice grabber against dvidserver.py on 127.0.0.1: the fetched
// texture against numpy's sampling of the server's volume, the requests the
// server saw, the newest-request rule, stepping along the normal, drawing
// under a known camera, failures that keep the image on show, and teardown
// while the server hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "dvidtestserver.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orvbuildsettings.h"
#include "projects/dvidgrabber.h"
#include "projects/itransformation.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
using Clock = std::chrono::steady_clock;

using DvidTest::DvidServer;
const char* const k_samplingCheck = DvidTest::kSamplingCheck;

// Prints nine significant digits, enough for a float to come back as the same value when the
// script parses it. std::to_string would stop at six decimals, so a finer step would be rounded
// and numpy could pick another voxel near a rounding edge.
std::string Number(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// Each test makes its own server and grabber and writes the source into a small project's store,
// which the grabber reads through InjectDB. A test then asks for a plane and keeps calling Update
// until GetSliceParameters reports it; RequestSlice alone does not change the texture on show. The
// checks read that texture back and compare it with numpy's sampling or with bytes saved earlier.
class DVIDGrabberTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A failed assertion returns from here, so the resources are not mounted without a valid
        // GL context.
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        UseSceneResources();
    }
    void SetUp() override
    {
        OrvTest::SharedGLContext();
        // Done before each test because a failed ASSERT leaves a test early: the failure test sets
        // dvidTimeoutMs to 800 and resets it only on its last line, so a later test could
        // otherwise run with the short limit.
        ConfigManager::ResetVariable("dvidTimeoutMs");
        ConfigManager::ResetVariable("dvidConnectTimeoutMs");
    }

    // A project store holding the DVID source.
    ProjectIO::Project StoreWith(const std::string& server, const std::string& uuid = "a1b2c3",
                                 const std::string& instance = "grayscale")
    {
        // The counter gives each store of a test its own project name, dvid0, then dvid1, which
        // matters where two stores are open at once. It starts at 0 again in the next test, since
        // gtest builds a new fixture object for each.
        ProjectIO::Project project = WriteSmallProject("dvid" + std::to_string(m_stores++), 1);
        const std::string experiment = project.GetDBAccessor().GetExperiment();
        EXPECT_TRUE(project.SetDVIDFields(experiment, server, uuid, instance));
        return project;
    }

    // Runs Update until the check holds (true) or the time is up.
    static bool UpdateUntil(DVIDGrabber& grabber, const std::function<bool()>& done, double seconds = 20)
    {
        // The limit is tested only before a round, so the last round can end a little after it.
        // The pause between rounds leaves the processor to the fetch and the server process.
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
        {
            grabber.Update();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Floats are compared exactly, so this holds only when the grabber reports the parameters just
    // as they were requested, without rounding the centre or normalising the normal.
    static bool Same(const DVIDSliceParameters& a, const DVIDSliceParameters& b)
    {
        return a.centre == b.centre && a.normal == b.normal && a.width == b.width && a.height == b.height &&
               a.stepA == b.stepA && a.stepB == b.stepB;
    }

    // Requests the plane, waits until it is applied and checks the texture
    // against numpy.
    static void ExpectFetched(DVIDGrabber& grabber, const DVIDSliceParameters& p)
    {
        grabber.RequestSlice(p);
        // A fatal assertion in a helper ends the helper, not the test that called it; the calling
        // test is marked failed but runs on.
        ASSERT_TRUE(UpdateUntil(grabber, [&] { return Same(grabber.GetSliceParameters(), p); }));
        ExpectTexture(grabber, p);
    }

    static void ExpectTexture(DVIDGrabber& grabber, const DVIDSliceParameters& p)
    {
        grabber.GetTexture()->Bind(0);
        const OrvTest::Pixels<uint8_t> texture = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
        grabber.GetTexture()->Unbind();
        ASSERT_EQ(texture.width, p.width);
        ASSERT_EQ(texture.height, p.height);
        // The conversion cuts the fraction off towards zero, and the script samples around that
        // whole-voxel offset. A centre of (199.9, 10, -3.7) becomes (199, 10, -3), where rounding
        // down would have given -4 for z.
        const glm::ivec3 offset(p.centre);
        // The script reads its arguments by position: the image comes first, then these twelve
        // values, which puts the server's folder at argv[13]. Adding or moving a value means
        // changing the indices in the script too. It also fails when no pixel falls inside the
        // volume, so an all-black image cannot pass by matching nothing.
        const OrvTest::ProcessResult result = OrvTest::CheckPixels(
            k_samplingCheck, texture,
            {std::to_string(p.width), std::to_string(p.height), std::to_string(offset.x), std::to_string(offset.y),
             std::to_string(offset.z), Number(p.stepA.x), Number(p.stepA.y), Number(p.stepA.z), Number(p.stepB.x),
             Number(p.stepB.y), Number(p.stepB.z), ORV_TEST_SOURCE_DIR});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }

    // Returns a copy of the pixels, so a test can compare the image before and after an event
    // without running numpy again.
    static std::vector<uint8_t> TextureBytes(DVIDGrabber& grabber)
    {
        grabber.GetTexture()->Bind(0);
        const OrvTest::Pixels<uint8_t> texture = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
        grabber.GetTexture()->Unbind();
        return texture.data;
    }

    static DVIDSliceParameters Plane(int width, int height, const glm::vec3& a, const glm::vec3& b,
                                     const glm::vec3& centre = glm::vec3(100.0f, 75.0f, 40.0f))
    {
        DVIDSliceParameters p;
        p.centre = centre;
        // The normal is fixed and not worked out from the two steps, so it is not perpendicular to
        // oblique planes. Its length of 2 shows that a step along it uses the length as well as
        // the direction: one step changes z by 2.
        p.normal = glm::vec3(0.0f, 0.0f, 2.0f);
        p.width = width;
        p.height = height;
        p.stepA = a;
        p.stepB = b;
        return p;
    }

    int m_stores = 0;
};
} // namespace

TEST_F(DVIDGrabberTest, FetchedPlanesEqualNumpySamplingAndCarryTheStoredNames)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    // The space in the uuid is deliberate: the request paths checked at the end must carry it as
    // %20.
    ProjectIO::Project store = StoreWith(server.Address(), "a1b2 c3", "grayscale");
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    EXPECT_FALSE(grabber->GetIsConfigured());
    EXPECT_FALSE(grabber->GetIsEnabled());
    EXPECT_FALSE(grabber->GetIsLocked());
    grabber->InjectDB(store.GetDBAccessor());
    EXPECT_TRUE(grabber->GetIsConfigured());

    const glm::vec3 x(1, 0, 0), y(0, 1, 0), obliqueA(0.75f, 0.5f, 0.25f), obliqueB(0.5f, -0.25f, -1.0f);
    // Odd and even sizes take different paths through the rounding. Width 5 gives whole offsets
    // from -2 to 2; width 256 gives halves from -127.5 to 127.5, so around x = 100 the first
    // column is floor(-27.5 + 0.5) = -27. That is outside the volume and must read as 0. In the
    // last plane z runs from -130 to 125, so it too starts outside.
    const DVIDSliceParameters planes[] = {
        Plane(5, 3, x, y),
        Plane(256, 160, x, y),
        Plane(5, 7, obliqueA, obliqueB),
        Plane(256, 96, obliqueA, obliqueB),
        Plane(256, 96, glm::vec3(0, 0, 1), glm::vec3(0, -1.5f, 0), glm::vec3(199.9f, 10.0f, -3.7f)),
    };
    for (const DVIDSliceParameters& p : planes)
    {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        ExpectFetched(*grabber, p);
    }
    // One plane may take several requests, so the number is left open. Each line must start with
    // the same prefix, which rfind with position 0 tests; the server logs "ok" while no mode is
    // set.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    for (const std::string& request : requests)
        EXPECT_EQ(request.rfind("ok\t/api/node/a1b2%20c3/grayscale/raw/0_1_2/", 0), 0u) << request;
}

TEST_F(DVIDGrabberTest, WidthZeroNewestRequestAndSteppingAlongTheNormal)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    ProjectIO::Project store = StoreWith(server.Address());
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->InjectDB(store.GetDBAccessor());

    // Width or height 0, negative or beyond the limit: nothing is fetched.
    for (const glm::ivec2& size : {glm::ivec2(0, 8), glm::ivec2(8, 0), glm::ivec2(-4, 8), glm::ivec2(8193, 8)})
        grabber->RequestSlice(Plane(size.x, size.y, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)));
    // That nothing arrives cannot be waited for, so the test gives a wrongly sent request a fixed
    // time to reach the server's log.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grabber->Update();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(grabber->GetSliceParameters().width, 0);

    // The worker is busy with a slow first plane; of two requests in one
    // frame only the second is fetched.
    server.SetMode("slow");
    const DVIDSliceParameters first = Plane(8, 8, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(10, 10, 10));
    const DVIDSliceParameters dropped = Plane(8, 8, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(20, 20, 20));
    const DVIDSliceParameters second = Plane(8, 8, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(30, 30, 30));
    grabber->RequestSlice(first);
    // The first request must be in the server's log before the others are made. Otherwise it could
    // itself be replaced as an older request, and the count of two below would not hold.
    ASSERT_TRUE(UpdateUntil(*grabber, [&] { return server.Requests().size() == 1; }));
    // Clears the mode so that the second plane is answered without the delay.
    server.SetMode("");
    grabber->RequestSlice(dropped);
    grabber->RequestSlice(second);
    ASSERT_TRUE(UpdateUntil(*grabber, [&] { return Same(grabber->GetSliceParameters(), second); }));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The path holds the size and then the first voxel. Eight pixels reach 3.5 steps to either
    // side of the centre, so a centre of 10 starts at floor(10 - 3.5 + 0.5) = 7 and a centre of 30
    // at 27. The dropped plane would have shown up as 17_17_20.
    EXPECT_NE(requests[0].find("/8_8_1/7_7_10"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("/8_8_1/27_27_30"), std::string::npos) << requests[1];
    ExpectTexture(*grabber, second);

    // One normal length back: the centre moves by (0, 0, -2).
    grabber->MoveAlongNormal(-1);
    DVIDSliceParameters back = second;
    back.centre.z -= 2.0f;
    ASSERT_TRUE(UpdateUntil(*grabber, [&] { return Same(grabber->GetSliceParameters(), back); }));
    EXPECT_EQ(grabber->GetNormal(), second.normal);
    EXPECT_NE(server.Requests().back().find("/8_8_1/27_27_28"), std::string::npos) << server.Requests().back();
    ExpectTexture(*grabber, back);
}

// Steps taken while a fetch is under way start from the plane last asked
// for: two steps before the answer move two normals, and the normal is the
// requested plane's even while nothing has come back.
TEST_F(DVIDGrabberTest, StepsBeforeAnAnswerAddUp)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    ProjectIO::Project store = StoreWith(server.Address());
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->InjectDB(store.GetDBAccessor());
    server.SetMode("slow");
    DVIDSliceParameters p = Plane(8, 8, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(40, 40, 20));
    p.normal = glm::vec3(0.0f, 0.5f, 1.0f);
    grabber->RequestSlice(p);
    ASSERT_TRUE(UpdateUntil(*grabber, [&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(grabber->GetNormal(), p.normal);
    // The requested plane and the one on show are kept apart: the normal already belongs to the
    // request, while a width of 0 says that no image has been applied.
    EXPECT_EQ(grabber->GetSliceParameters().width, 0);
    grabber->MoveAlongNormal(1);
    grabber->MoveAlongNormal(1);
    server.SetMode("");
    DVIDSliceParameters twice = p;
    // The centre goes from (40, 40, 20) to (40, 41, 22). These values are exact in binary, so
    // adding the normal twice gives the same floats as adding its double, and the exact comparison
    // holds. The first voxel is then 37_38_22; a single step would end at z = 21.
    twice.centre += 2.0f * p.normal;
    EXPECT_TRUE(Same(grabber->GetRequestedSlice(), twice));
    ASSERT_TRUE(UpdateUntil(*grabber, [&] { return Same(grabber->GetSliceParameters(), twice); }));
    EXPECT_NE(server.Requests().back().find("/8_8_1/37_38_22"), std::string::npos) << server.Requests().back();
    ExpectTexture(*grabber, twice);
}

TEST_F(DVIDGrabberTest, DrawsTheRectangleWhereTheMeshPutsItOnlyWhenEnabled)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    ProjectIO::Project store = StoreWith(server.Address());
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->InjectDB(store.GetDBAccessor());
    const DVIDSliceParameters p = Plane(64, 48, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    ExpectFetched(*grabber, p);

    TestVoxelProject project(nullptr, false);
    project.UsePlacement();
    // One voxel becomes 0.01 world units, so the plane's centre (100, 75, 40) lies at (1, 0.75,
    // 0.4), straight in front of the camera set up below.
    project.GetTransformation()->SetMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(0.01f)));
    const glm::mat4 model = project.GetTransformation()->GetMatrix();
    QX::Camera camera;
    camera.SetPosition(glm::vec3(1.0f, 0.75f, 5.0f));
    camera.SetTarget(glm::vec3(1.0f, 0.75f, 0.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.UpdateViewMatrix();
    // The view is 1 by 0.75 units on 320 by 240 pixels, or 3.2 pixels per voxel, so the 64 by 48
    // plane should cover 204.8 by 153.6 pixels.
    camera.SetProjectionMatrix(glm::ortho(-0.5f, 0.5f, -0.375f, 0.375f, 0.1f, 10.0f));

    // Where the plane's corners land, in window pixels.
    const glm::mat4 clip = camera.GetProjectionMatrix() * camera.GetViewMatrix() * model;
    glm::vec2 low(1e9f), high(-1e9f);
    // The corners lie half the size from the centre: 100 - 32 = 68 and 100 + 32 = 132 in x, 75 -
    // 24 = 51 and 75 + 24 = 99 in y.
    for (const glm::vec3 corner : {glm::vec3(68, 51, 40), glm::vec3(132, 99, 40)})
    {
        const glm::vec4 c = clip * glm::vec4(corner, 1.0f);
        // Window rows count from the top, so y is flipped and the corner with the smaller y gets
        // the larger row, 196.8 against 43.2. This is why low and high are gathered with min and
        // max.
        const glm::vec2 window((c.x / c.w * 0.5f + 0.5f) * 320.0f, (0.5f - c.y / c.w * 0.5f) * 240.0f);
        low = glm::min(low, window);
        high = glm::max(high, window);
    }
    ASSERT_GT(high.x - low.x, 50.0f);
    ASSERT_LT(high.x - low.x, 300.0f);

    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        grabber->SetIsEnabled(enabled);
        glViewport(0, 0, 320, 240);
        glDisable(GL_DEPTH_TEST);
        // The background is pure blue because a grey image pixel has three equal channels and can
        // never be mistaken for it, not even a black one.
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        grabber->Render(camera, &project);
        glFinish();
        const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, 320, 240);
        int inside = 0, outside = 0, wrong = 0;
        for (int row = 0; row < 240; ++row)
            for (int col = 0; col < 320; ++col)
            {
                const glm::vec2 centre(col + 0.5f, row + 0.5f);
                // Pixels within 1.5 of the rectangle's edge count as neither inside nor outside,
                // so the rasteriser's choice at the border does not decide the result.
                const bool in = glm::all(glm::greaterThan(centre, low + 1.5f)) &&
                                glm::all(glm::lessThan(centre, high - 1.5f));
                const bool out = glm::any(glm::lessThan(centre, low - 1.5f)) ||
                                 glm::any(glm::greaterThan(centre, high + 1.5f));
                const uint8_t r = pixels.At(col, row, 0), g = pixels.At(col, row, 1), b = pixels.At(col, row, 2);
                const bool blue = r == 0 && g == 0 && b == 255;
                const bool grey = r == g && g == b;
                // The increment sits in the condition so that every pixel of the region is
                // counted, wrong or not; it yields a nonzero value and so never cuts the test
                // short.
                if (in && ++inside && !(enabled ? grey : blue))
                    ++wrong;
                if (out && ++outside && !blue)
                    ++wrong;
            }
        // The lower bounds keep an empty region from passing with no wrong pixels.
        EXPECT_GT(inside, 2000);
        EXPECT_GT(outside, 20000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DVIDGrabberTest, FailuresKeepTheImageAndLogOneLine)
{
    // Set before any grabber exists here, and short enough that the "slow" answer overruns it.
    ConfigManager::SetIntVariable("dvidTimeoutMs", 800);
    DvidServer server(ORV_TEST_SOURCE_DIR);
    DvidServer tls(ORV_TEST_SOURCE_DIR, true);
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(tls.Running());
    const DVIDSliceParameters good = Plane(5, 3, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    const DVIDSliceParameters next = Plane(5, 3, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(50, 50, 50));

    // A port that nobody listens on.
    DvidServer gone(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(gone.Running());
    // The port was in use a moment ago by a server of this test, so the address is well formed,
    // and killing the child leaves it without a listener. Address still works after Kill, which
    // does not clear the port.
    const std::string goneAddress = gone.Address();
    gone.Kill();

    struct Case
    {
        const char* name;
        std::string server;
        std::string uuid;
        const char* mode;
        const char* logged;
        // How the requests that reach the server begin, after the mode.
        const char* path;
    };
    // An empty path means that the plain server must see no request at all, either because the
    // address is refused first or because it leads elsewhere. In "../x" the slash is encoded, so
    // the uuid stays one path segment and the server answers 400. A bare ".." has nothing to
    // encode and would act as a step up, so it must be turned down before sending.
    const Case cases[] = {
        {"server down", goneAddress, "a1", "", "not shown", ""},
        {"404", server.Address(), "a1", "404", "HTTP status 404", "/api/node/a1/grayscale/"},
        {"500", server.Address(), "a1", "500", "HTTP status 500", "/api/node/a1/grayscale/"},
        {"short body", server.Address(), "a1", "short", "not shown", "/api/node/a1/grayscale/"},
        {"long body", server.Address(), "a1", "long", "larger than", "/api/node/a1/grayscale/"},
        {"slower than the timeout", server.Address(), "a1", "slow", "not shown", "/api/node/a1/grayscale/"},
        {"self-signed https", "https://" + tls.Address(), "a1", "", "not shown", ""},
        {"file scheme", "file:///etc/passwd", "a1", "", "not http or https", ""},
        {"ftp scheme", "ftp://" + server.Address(), "a1", "", "not http or https", ""},
        {"uuid climbing up", server.Address(), "../x", "", "HTTP status 400", "/api/node/..%2Fx/grayscale/"},
        {"uuid that is a dot segment", server.Address(), "..", "", "uuid", ""},
    };
    // The good plane, checked against numpy once; later its bytes are
    // compared with this read-back.
    ProjectIO::Project goodStore = StoreWith(server.Address());
    // A second store lets each case rewrite the source while the good one stays as it was for the
    // next case's first fetch.
    ProjectIO::Project badStore = StoreWith(server.Address());
    std::vector<uint8_t> shown;
    {
        std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
        grabber->InjectDB(goodStore.GetDBAccessor());
        ExpectFetched(*grabber, good);
        shown = TextureBytes(*grabber);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case left its mode in the file, and the good plane has to be fetched
        // normally.
        server.SetMode("");
        std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
        grabber->InjectDB(goodStore.GetDBAccessor());
        grabber->RequestSlice(good);
        ASSERT_TRUE(UpdateUntil(*grabber, [&] { return Same(grabber->GetSliceParameters(), good); }));
        ASSERT_EQ(TextureBytes(*grabber), shown);
        // The log file grows over all cases, so only lines after this count belong to the current
        // one.
        const size_t before = server.Requests().size();

        ASSERT_TRUE(badStore.SetDVIDFields(badStore.GetDBAccessor().GetExperiment(), c.server, c.uuid, "grayscale"));
        server.SetMode(c.mode);
        // The capture begins before InjectDB, so a message about the bad source counts whether it
        // is logged on binding or on fetching.
        OrvTest::LogCapture log;
        grabber->InjectDB(badStore.GetDBAccessor());
        grabber->RequestSlice(next);
        const auto started = Clock::now();
        // The log is the signal here, since a failed fetch leaves the slice parameters as they
        // were and there is no new plane to wait for.
        ASSERT_TRUE(UpdateUntil(*grabber, [&] { return !log.Pieces().empty(); }, 10)) << c.name;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 6.0);
        // Nothing else arrives later.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        grabber->Update();
        std::vector<std::string> lines;
        for (const std::string& line : OrvTest::SplitLines(log.Text()))
            if (!line.empty())
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << log.Text();
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_TRUE(Same(grabber->GetSliceParameters(), good));
        EXPECT_EQ(TextureBytes(*grabber), shown);
        const std::vector<std::string> requests = server.Requests();
        // Checks both directions: a case with a path must reach the server, and a case without one
        // must not.
        EXPECT_EQ(requests.size() > before, *c.path != 0);
        for (size_t i = before; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].rfind(std::string(*c.mode ? c.mode : "ok") + "\t" + c.path, 0), 0u)
                << requests[i];
    }
    ConfigManager::ResetVariable("dvidTimeoutMs");
}

// A project with Core owns its grabber; destroying it while the server
// hangs ends the transfer at once.
TEST_F(DVIDGrabberTest, DestroyingAProjectWhileTheServerHangsReturnsQuickly)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    ProjectIO::Project store = StoreWith(server.Address());
    // Core is declared before the project, so if an assertion leaves the test early the project is
    // still destroyed first.
    std::unique_ptr<Core> core(new Core(glm::ivec2(96, 96), true));
    std::unique_ptr<TestVoxelProject> project(new TestVoxelProject(core.get(), false));
    project->UsePlacement();
    DVIDGrabber* grabber = project->GetDVIDGrabber();
    ASSERT_NE(grabber, nullptr);
    grabber->InjectDB(store.GetDBAccessor());
    server.SetMode("hang");
    grabber->RequestSlice(Plane(16, 16, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)));
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Waits without calling Update, so the fetch has to get under way from RequestSlice alone. The
    // project may be destroyed only once the request is in the log; otherwise no transfer would be
    // hanging and the timing would prove nothing.
    while (server.Requests().empty() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server.Requests().empty());
    const auto started = Clock::now();
    project.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 3.0);
    core.reset();
    // Lets the pool finish and empties it after core is gone, in the same order as the teardown of
    // EngineProjectTest, so no work is carried into the next test.
    TaskManager::GetInstance()->Wait();
    TaskManager::GetInstance()->Drain();
}

// The opened project carries the grabber: opening binds the stored source,
// the project's update applies fetched planes and its drawing shows the plane
// only when enabled.
TEST_F(DVIDGrabberTest, AnOpenedProjectBindsUpdatesAndDrawsItsGrabber)
{
    DvidServer server(ORV_TEST_SOURCE_DIR);
    ASSERT_TRUE(server.Running());
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    const std::string path = WriteSmallProjectFile("dvidopened", 1);
    {
        ProjectIO::Project file = ProjectIO::OpenProject(path);
        ASSERT_TRUE(file.SetDVIDFields(file.GetDBAccessor().GetExperiment(), server.Address(), "a1b2c3", "grayscale"));
        // LevelDB lets only one open handle hold a store, so the file is closed before the project
        // opens it again.
        file.Close();
    }
    const std::string bare = WriteSmallProjectFile("dvidbare", 1);

    Core core(glm::ivec2(96, 96), true);
    // The order matters: the project opened last stays current, and the rest of the test needs the
    // one with a stored source. The bare project shows that opening does not configure a grabber
    // by itself.
    for (const std::string& file : {bare, path})
    {
        TestVoxelProject* project = new TestVoxelProject(&core, false);
        project->Init();
        project->SetIsCurrent(true);
        core.SetProject(project);
        project->OpenProjectFile(file.c_str(), false, true);
        ASSERT_TRUE(project->IsOpen());
        DVIDGrabber* grabber = project->GetDVIDGrabber();
        ASSERT_NE(grabber, nullptr);
        EXPECT_EQ(grabber->GetIsConfigured(), file == path) << file;
    }
    VoxelProject* project = core.GetCurrentProject();
    DVIDGrabber* grabber = project->GetDVIDGrabber();
    const DVIDSliceParameters p = Plane(64, 48, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    grabber->RequestSlice(p);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!Same(grabber->GetSliceParameters(), p) && Clock::now() < end)
    {
        // Only the project is updated, never the grabber directly, so the plane can arrive only if
        // the project passes its update on.
        project->Update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(Same(grabber->GetSliceParameters(), p));
    ExpectTexture(*grabber, p);

    // A camera on the plane's centre in the world, looking down its normal.
    const ITransformation& placement = *project->GetTransformation();
    const glm::mat4 model = placement.GetMatrix();
    const glm::vec3 centre(model * glm::vec4(p.centre, 1.0f));
    const glm::vec3 normal = glm::normalize(glm::vec3(model * glm::vec4(0, 0, 1, 0)));
    // A direction with w = 0 leaves out the placement's translation, so this is the world length
    // of the plane's 64 voxels. Camera distance and view size are multiples of it, which keeps the
    // test independent of the scale chosen on opening.
    const float side = glm::length(glm::vec3(model * glm::vec4(64, 0, 0, 0)));
    QX::Camera camera;
    camera.SetPosition(centre + 2.0f * side * normal);
    camera.SetTarget(centre);
    camera.SetUp(glm::normalize(glm::vec3(model * glm::vec4(0, 1, 0, 0))));
    camera.UpdateViewMatrix();
    camera.SetProjectionMatrix(glm::ortho(-side, side, -0.75f * side, 0.75f * side, 0.01f * side, 4.0f * side));
    QX::FrameBuffer target;
    target.Create(320, 240, true, false, true, false);
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        grabber->SetIsEnabled(enabled);
        target.Bind();
        glViewport(0, 0, 320, 240);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        project->OnNonUIRender(target.GetDepthTexture()->name, false, &camera);
        glFinish();
        target.BindForRead();
        const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, 320, 240);
        // The plane covers the middle half of the window.
        int grey = 0, blue = 0, cells = 0;
        // The view spans 128 by 96 voxels at 2.5 pixels each, so the plane covers columns 80 to
        // 240 and rows 60 to 180. The block tested stays 20 pixels inside that on every side,
        // clear of the edges.
        for (int row = 80; row < 160; ++row)
            for (int col = 100; col < 220; ++col)
            {
                const uint8_t r = pixels.At(col, row, 0), g = pixels.At(col, row, 1), b = pixels.At(col, row, 2);
                ++cells;
                grey += r == g && g == b;
                blue += r == 0 && g == 0 && b == 255;
            }
        EXPECT_EQ(enabled ? grey : blue, cells);
    }
    // Takes the project out of core while the server and the render target still exist, rather
    // than leaving that to core's destructor.
    core.SetProject(nullptr);
}
