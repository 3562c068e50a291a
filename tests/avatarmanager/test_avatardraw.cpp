// The avatar drawn under Xvfb: its silhouette, hands and blended meshes
// against numpy's projection of the GLB's vertices with the morph targets
// the expression table names (avataroracle.py reads the file itself), the
// menu mirror, and a slot without a model.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "avatarfixtures.h"
#include "managerfixture.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct View
{
    glm::vec3 eye{0.0f, 0.0f, -0.6f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float fov = 40.0f;
    float nearDistance = 0.05f;
    float farDistance = 10.0f;

    QX::Camera Camera() const
    {
        QX::Camera camera;
        camera.SetUp(up);
        camera.SetPosition(eye);
        camera.SetTarget(target);
        camera.SetNearFar(nearDistance, farDistance);
        camera.SetFieldOfView(fov, static_cast<float>(kWidth) / kHeight);
        camera.UpdateProjection();
        return camera;
    }
    std::string Arg() const
    {
        std::ostringstream out;
        out.precision(9);
        out << eye.x << ',' << eye.y << ',' << eye.z << ',' << target.x << ',' << target.y << ',' << target.z << ','
            << up.x << ',' << up.y << ',' << up.z << ',' << fov << ',' << static_cast<double>(kWidth) / kHeight << ','
            << nearDistance << ',' << farDistance << ',' << kWidth << ',' << kHeight;
        return out.str();
    }
};

std::string MatrixArg(const glm::mat4& m)
{
    std::ostringstream out;
    out.precision(9);
    for (int i = 0; i < 16; ++i)
        out << (i ? "," : "") << m[i / 4][i % 4];
    return out.str();
}

class AvatarDraw : public AvatarTest::ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The local avatar from the cache, as a start-up finds it.
        const std::string address = "https://avatars.example.org/v1/b41c2e.glb";
        Cache(Avatar::CacheFileName(address, 0), OrvTest::ReadFile(AvatarTest::Model()));
        ConfigManager::SetStringVariable("avatarGlbURL", address);
        ConfigManager::SetIntVariable("avatarEmotion", 0);
        m_manager.reset(new AvatarManager(nullptr));
        m_manager->AddModel(-1);
        ASSERT_TRUE(FramesUntil(*m_manager, {}, [&] { return m_manager->HasUserAvatar(-1); }));
        ASSERT_EQ(m_target.Create(kWidth, kHeight, true, false, true, false), 0);
    }
    void TearDown() override
    {
        m_target.Unbind();
        m_manager.reset();
        ManagerTest::TearDown();
    }

    void Clear()
    {
        m_target.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }
    OrvTest::ProcessResult Check(const std::string& transform, const std::string& channels,
                                 const std::vector<std::string>& alternatives)
    {
        m_target.BindForRead();
        std::vector<std::string> args = {AvatarTest::Model(), View().Arg(), transform, channels};
        args.insert(args.end(), alternatives.begin(), alternatives.end());
        return OrvTest::CheckPixels(OracleScript(), OrvTest::ReadRGBA(0, 0, kWidth, kHeight), args);
    }
    static std::string OracleScript()
    {
        static const std::string script =
            "import runpy, sys\nsys.argv = ['avataroracle.py'] + sys.argv[1:]\nrunpy.run_path('" +
            std::string(ORV_AVATAR_SCRIPTS) + "/avataroracle.py', run_name='__main__')\n";
        return script;
    }

    std::unique_ptr<AvatarManager> m_manager;
    QX::FrameBuffer m_target;
};
} // namespace

TEST_F(AvatarDraw, TheFaceFollowsTheExpressionTable)
{
    // Emotion, voice level, and what the table and the mouth rule make of
    // them on a "2.0" model: targets, then u_t = (|2 x min(2m, 1) ... |).
    struct Case
    {
        Avatar::Emotion emotion;
        float mouth;
        const char* channels;
        const char* other;
    };
    const Case cases[] = {
        {Avatar::Neutral, 0.0f, "0,6,0,0,0,0,0,0", "0,6,0,0,2,0,0,0"},
        {Avatar::Neutral, 0.5f, "0,6,0,0,2,0,0,0", "0,6,0,0,0,0,0,0"},
        // Eyes shut by the sparse target without a view.
        {Avatar::EyesClosed, 0.5f, "0,6,0,0,2,1,0,0", "0,6,0,0,2,0,0,0"},
        // Target 5 is sparse over a view of its own.
        {Avatar::Angry, 0.3f, "0,5,3,4,1.2,0.75,0.5,0.5", "0,6,0,0,1.2,0,0,0"},
    };
    QX::Camera camera = View().Camera();
    const std::string transform = MatrixArg(glm::mat4(1.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.emotion) + " at " + std::to_string(c.mouth));
        Clear();
        m_manager->Draw(&camera, -1, glm::mat4(1.0f), c.mouth, c.emotion);
        const OrvTest::ProcessResult checked = Check(transform, c.channels, {transform + ":" + c.other});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
    EXPECT_EQ(m_manager->GetMorphTargets(), glm::ivec4(0, 5, 3, 4));
}

TEST_F(AvatarDraw, TheMenuShowsAMirrorImage)
{
    QX::Camera viewer = View().Camera();
    m_manager->SetViewSource(&viewer);
    // As the menu's mirror sets it: a mirrored picture turns the winding.
    m_manager->SetFrontFaceCulling(1);
    m_manager->SetMouthOpenOnMenu(0.0f);
    Clear();
    m_manager->BeginRender(1.0f);
    m_manager->Render(glm::mat4(1.0f), glm::mat4(1.0f));
    m_manager->EndRender();
    const OrvTest::ProcessResult checked =
        Check("mirror", "0,6,0,0,0,0,0,0", {"unmirrored:0,6,0,0,0,0,0,0"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST_F(AvatarDraw, ASlotWithoutAModelDrawsNothing)
{
    QX::Camera camera = View().Camera();
    Clear();
    m_manager->Draw(&camera, 5, glm::mat4(1.0f), 0.5f, Avatar::Neutral);
    m_target.BindForRead();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    int ink = 0;
    for (size_t i = 0; i < picture.data.size(); i += 4)
        ink += picture.data[i] != 10 || picture.data[i + 1] != 10 || picture.data[i + 2] != 10;
    EXPECT_EQ(ink, 0);
    EXPECT_FALSE(m_manager->HasUserAvatar(5));
}

TEST_F(AvatarDraw, AModelReplacedUnderItsKeyGivesItsBuffersBack)
{
    const auto liveBuffers = [] {
        int live = 0;
        for (GLuint id = 1; id < 4096; ++id)
            live += glIsBuffer(id) ? 1 : 0;
        return live;
    };
    const auto reload = [&] {
        const size_t models = m_manager->GetModelCount();
        OrvTest::LogCapture log;
        m_manager->AddModel(-1);
        // The completion's log line comes only for other slots: wait for the
        // pool to hand the model over, then for a frame more.
        FramesUntil(*m_manager, {}, [] { return false; }, 0.5);
        EXPECT_EQ(m_manager->GetModelCount(), models);
        EXPECT_EQ(log.Text().find("Failed"), std::string::npos) << log.Text();
    };
    reload();
    const int once = liveBuffers();
    for (int i = 0; i < 3; ++i)
        reload();
    EXPECT_EQ(liveBuffers(), once);
    EXPECT_TRUE(m_manager->HasUserAvatar(-1));
}
