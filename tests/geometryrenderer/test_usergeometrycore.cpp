// The sync on a real Core: the text it writes for the scene renderer's
// strips, and a round trip through that text that draws what the original
// drew (within the rounding to three decimals).
#include <string>
#include <vector>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "gldrawsupport.h"

namespace
{
// Draws through the geometry renderer and the sync of a live Core, and checks the text that
// describes the strips and the picture rebuilt from it. Vertices go into the renderer first; the
// matching sync call then writes the vertices still pending, and only after that does the
// renderer's End call close the strip. The fixture builds the Core after the base fixture is set
// up and releases it before the base is torn down, so both tests share that one lifetime.
class SyncOnCoreTest : public GeometryTest::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        m_core.reset(new Core(glm::ivec2(96, 96), true));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests dereference
        // both pointers without checking them again.
        ASSERT_NE(m_core->GetGeometryRenderer(), nullptr);
        ASSERT_NE(m_core->GetUserGeometrySync(), nullptr);
    }
    void TearDown() override
    {
        // Reset by hand: left to the member's destructor, the Core would outlive the base
        // fixture's TearDown.
        m_core.reset();
        DrawTest::TearDown();
    }
    std::unique_ptr<Core> m_core;
};
} // namespace

TEST_F(SyncOnCoreTest, StripsAreWrittenAsTheyAreClosed)
{
    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    UserGeometrySync& sync = *m_core->GetUserGeometrySync();
    // A strip closed before sharing leaves nothing to describe.
    renderer.AddVertex(glm::vec3(9.0f), 1.0f, glm::ivec4(1));
    // Closed with no sync call, so the vertex at 9 must not show up in the text expected below.
    renderer.EndPoints();
    renderer.AddVertex(glm::vec3(0.0f), 0.001f, glm::ivec4(255));
    renderer.AddVertex(glm::vec3(1.0f, 0.0f, 0.0f), 0.001f, glm::ivec4(255));
    // Has to come before EndLineStrip: the sync describes pending vertices, and closing the strip
    // leaves none.
    sync.AddLineStrip();
    renderer.EndLineStrip();
    // Each vertex is x,y,z,size,r,g,b,a and a semicolon; the strip ends with its kind letter and a
    // colon.
    EXPECT_EQ(sync.GetText(),
              "0.000,0.000,0.000,0.001,255,255,255,255;1.000,0.000,0.000,0.001,255,255,255,255;l:");
    renderer.AddVertex(glm::vec3(-1.25f, 2.5f, 1e-4f), 0.0125f, glm::ivec4(0, 128, 255, 64));
    sync.AddSpheres();
    renderer.EndSpheres();
    // Nothing is pending after EndSpheres, so this adds a bare "p:". In the sphere before it, 1e-4
    // is written as 0.000, and 0.0125f, stored slightly above the half, as 0.013.
    sync.AddPoints();
    EXPECT_EQ(sync.GetText(),
              "0.000,0.000,0.000,0.001,255,255,255,255;1.000,0.000,0.000,0.001,255,255,255,255;l:"
              "-1.250,2.500,0.000,0.013,0,128,255,64;s:p:");

    // Disconnected: the frame's text is dropped, nothing remote is drawn.
    sync.Flush();
    EXPECT_EQ(sync.GetText(), "");
    const size_t vertices = renderer.GetVertices().size();
    sync.ApplyRemoteUserGeometry();
    EXPECT_EQ(renderer.GetVertices().size(), vertices);
}

TEST_F(SyncOnCoreTest, ARoundTripThroughTheTextDrawsTheSamePicture)
{
    const GeometryTest::View view{glm::vec3(0.3f, -3.5f, 1.2f), glm::vec3(0.0f, 0.0f, 1.0f)};
    Target(view.width, view.height);
    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    UserGeometrySync& sync = *m_core->GetUserGeometrySync();
    const glm::ivec4 colors[] = {{255, 120, 40, 255}, {90, 200, 255, 200}, {240, 240, 90, 255}, {160, 255, 160, 255}};
    auto add = [&renderer](const glm::vec3& p, float size, const glm::ivec4& color) {
        renderer.AddVertex(p, size, color);
    };
    // The coordinates have more than three decimals on purpose: -1.23456 travels as -1.235, so the
    // second picture is drawn from slightly moved vertices.
    add({-1.23456f, 0.11111f, 0.43219f}, 0.04321f, colors[0]);
    add({0.98765f, 0.54321f, 1.61803f}, 0.04321f, colors[0]);
    add({1.11111f, -0.33333f, 0.27182f}, 0.04321f, colors[0]);
    sync.AddLineStrip();
    renderer.EndLineStrip();
    add({-0.71234f, -0.2f, 1.41421f}, 0.1234f, colors[1]);
    add({0.31415f, 0.9f, 1.73205f}, 0.0987f, colors[1]);
    sync.AddPoints();
    renderer.EndPoints();
    add({-1.0101f, 0.5f, 1.5f}, 0.0666f, colors[2]);
    add({-0.2222f, 0.2f, 0.8888f}, 0.0777f, colors[2]);
    sync.AddCylinderStrip();
    renderer.EndCylinderStrip();
    add({0.6543f, 0.1f, 0.6789f}, 0.2468f, colors[3]);
    add({-0.4321f, 0.7f, 0.3333f}, 0.1357f, colors[3]);
    sync.AddSpheres();
    renderer.EndSpheres();
    // Taken as a copy, so it stays the same whatever later happens to the sync.
    const std::string text = sync.GetText();
    renderer.Draw(view.Camera());
    const OrvTest::Pixels<uint8_t> original = Read();
    const std::string originalPath = OrvTest::ScratchRoot() + "/original.npy";
    OrvTest::WriteNpy(originalPath, original);

    // Empties the renderer's lists, so the counts below can come only from the text; the next line
    // clears the drawn picture.
    renderer.Clear(false);
    Clear(glm::ivec3(0));
    m_core->GetUserGeometrySync()->ParseUserGeometry(text);
    // 3 line, 2 point, 2 cylinder and 2 sphere vertices make 9. A strip stores a pair of indices
    // per segment, so 3 line vertices give 4 indices and 2 cylinder vertices give 2.
    EXPECT_EQ(renderer.GetVertices().size(), 9u);
    EXPECT_EQ(renderer.GetGlowLines().size(), 4u);
    EXPECT_EQ(renderer.GetPoints().size(), 2u);
    EXPECT_EQ(renderer.GetGlowCylinders().size(), 2u);
    EXPECT_EQ(renderer.GetSpheres().size(), 2u);
    renderer.Draw(view.Camera());
    // A pixel differs when a colour channel is more than 40 apart, and up to 2% of the drawn
    // pixels may differ, 30 of 1500. The floor of 1500 keeps two blank pictures from passing.
    // Converting to int first stops the subtraction from wrapping around in uint8.
    Check(R"(
picture = np.load(sys.argv[1]).astype(int)
original = np.load(sys.argv[2]).astype(int)
drawn = ink(original.astype(np.uint8))
differ = np.abs(picture[:, :, :3] - original[:, :, :3]).max(axis=2) > 40
problems = []
if np.count_nonzero(drawn) < 1500:
    problems.append('only %d pixels drawn' % np.count_nonzero(drawn))
if np.count_nonzero(differ) > 0.02 * np.count_nonzero(drawn):
    problems.append('%d pixels differ' % np.count_nonzero(differ))
check(problems, '%d of %d drawn pixels differ' % (np.count_nonzero(differ), np.count_nonzero(drawn)))
)",
          Read(), {originalPath});
}
