// The wristwatch on a real Core with the model and digit textures of
// data.qx: digits replaced only where the time changed, and its place on the
// wrist for each hardware type and wrist hand against numpy.
#include "vdtestsupport.h"

#include <ctime>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
// Gives the watch a clock that reads m_hour and m_minute, so a test sets the time and then calls
// Update.
class WatchTest : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        VDTest::CoreTest::SetUp();
        // A fatal failure in the base class only leaves that function, so it has to be asked for
        // here before m_core is used.
        if (HasFatalFailure())
            return;
        m_watch = m_core->GetWristwatch();
        ASSERT_NE(m_watch, nullptr);
        ASSERT_NE(m_watch->GetRoot(), nullptr) << "Wristwatch.bdae";
        // The lambda reads the members anew on each call, so changing them is enough to move the
        // time.
        m_watch->SetClock([this] {
            std::tm time{};
            time.tm_hour = m_hour;
            time.tm_min = m_minute;
            return time;
        });
    }
    void TearDown() override
    {
        // The clock holds a pointer to this fixture and is taken off while the Core still exists.
        // The pointer may be null when SetUp ended early.
        if (m_watch)
            m_watch->SetClock(nullptr);
        VDTest::CoreTest::TearDown();
    }

    // Obtained from the Core and not deleted here, so it is good only as long as m_core lives.
    Wristwatch* m_watch = nullptr;
    int m_hour = 0;
    int m_minute = 0;
};
} // namespace

TEST_F(WatchTest, OnlyChangedDigitsAreReplaced)
{
    for (int digit = 0; digit < 10; ++digit)
        ASSERT_NE(m_watch->GetDigitTexture(digit), nullptr) << digit;
    struct Case
    {
        int fromHour, fromMinute, toHour, toMinute;
        // Which of the four displays the second update sets.
        bool changed[4];
    };
    // From 12:59 to 13:00 the digits 1 2 5 9 become 1 3 0 0, so the first display is left alone.
    // The order of the cases matters: that display then still holds the marker, and the next case
    // passes its first check because 23:59 turns the 1 into a 2.
    const Case cases[] = {
        {12, 59, 13, 0, {false, true, true, true}},
        {23, 59, 0, 0, {true, true, true, true}},
        {9, 59, 10, 0, {true, true, true, true}},
        {10, 0, 10, 1, {false, false, false, true}},
    };
    const std::shared_ptr<QX::Texture> marker = QX::Texture::Create();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fromHour) + ":" + std::to_string(c.fromMinute));
        m_hour = c.fromHour;
        m_minute = c.fromMinute;
        m_watch->Update();
        // Hours below ten keep a leading zero: 9:59 gives 0, 9, 5, 9.
        const int from[4] = {c.fromHour / 10, c.fromHour % 10, c.fromMinute / 10, c.fromMinute % 10};
        for (int display = 0; display < 4; ++display)
            EXPECT_EQ(m_watch->GetShownTexture(display), m_watch->GetDigitTexture(from[display])) << display;
        // A marker on every display shows which ones the next update touches.
        for (int display = 0; display < 4; ++display)
        {
            QX::SceneNode* node = m_watch->GetRoot()->FindNode("segDisplay_" + std::to_string(display));
            ASSERT_NE(node, nullptr);
            // The texture is swapped directly in the material, behind the watch's back, so an
            // unchanged digit keeps the marker.
            for (QX::RenderProxy& proxy : node->m_renderProxies)
                proxy.GetMaterial()->GetTextures()[0] = marker;
        }
        m_hour = c.toHour;
        m_minute = c.toMinute;
        m_watch->Update();
        const int to[4] = {c.toHour / 10, c.toHour % 10, c.toMinute / 10, c.toMinute % 10};
        for (int display = 0; display < 4; ++display)
            EXPECT_EQ(m_watch->GetShownTexture(display),
                      c.changed[display] ? m_watch->GetDigitTexture(to[display]) : marker)
                << display;
    }
}

TEST_F(WatchTest, TheFirstUpdateSetsAllFourDigits)
{
    // A watch of its own, since the point is the first update after Init.
    Wristwatch watch(m_core.get());
    watch.Init();
    watch.SetClock([] {
        // A zeroed tm reads 00:00. If the watch remembered zeros from the start, it would see no
        // change and leave its displays unset.
        std::tm time{};
        return time;
    });
    watch.Update();
    for (int display = 0; display < 4; ++display)
        EXPECT_EQ(watch.GetShownTexture(display), watch.GetDigitTexture(0)) << display;
}

TEST_F(WatchTest, OffsetsOnTheWristAgainstNumpy)
{
    // A turned and shifted wrist shows whether the offset is applied in the wrist's own frame or
    // in the world's.
    const glm::mat4 wrist = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 1.1f)) *
                            glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f)));
    std::string request;
    std::vector<glm::mat4> placed;
    // -1 means that no type is set at all. It has to come first, because a type once set stays for
    // the following rounds.
    for (int type : {-1, 0, 1, 2, 3, 4, 5})
        for (bool primary : {true, false})
        {
            ConfigManager::SetBoolVariable("isPrimaryWristHand", primary);
            if (type >= 0)
                m_watch->SetHardwareType(type);
            m_watch->SetWristTransform(wrist);
            placed.push_back(m_watch->GetTransform());
            request += std::to_string(type) + (primary ? " 1;" : " 0;");
        }
    // Only the translation changes: type 2 on the primary hand is moved by (-0.03, -0.15, 0) in
    // the wrist's frame, and the rotation stays that of the wrist. Types without an entry, such as
    // 1, 4 and 5, take the default offsets.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
W = mat(sys.argv[1])
table = {0: ((-0.03, -0.02, -0.01), (-0.03, 0.02, -0.01)), 2: ((-0.03, -0.15, 0), (-0.03, 0.15, -0.03)),
         3: ((-0.03, -0.05, 0), (-0.03, 0.05, 0))}
default = ((-0.02, -0.06, 0), (-0.02, 0.06, 0))
for item in sys.argv[2].strip(';').split(';'):
    t, p = (int(v) for v in item.split())
    o = np.array(table.get(t, default)[0 if p else 1] + (1.0,), dtype=np.float32)
    M = W.copy(); M[:, 3] = W @ o
    out('watch', M)
)",
                                                            {VDTest::Arg(wrist), request});
    ASSERT_EQ(numpy.exitCode, 0);
    std::istringstream lines(numpy.output);
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line) && index < placed.size())
    {
        VDTest::ExpectMatrixNear(placed[index], VDTest::Parse(line), 5e-6, "case " + std::to_string(index));
        ++index;
    }
    // Seven types with two hands make 14 cases. Output that ended early would otherwise leave some
    // of them unchecked.
    EXPECT_EQ(index, placed.size());
    ConfigManager::SetBoolVariable("isPrimaryWristHand", true);
    // Drawn with the camera without error.
    m_watch->Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
