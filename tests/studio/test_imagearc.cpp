// The image displays' kinds, highlights and quads, and the slide arc's
// window, scrolling and drag, through the displays' own state.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "studio/imagearc.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"
#include "studio/studiogeometry.h"

namespace
{
ImageDisplayPtr Display(int kind, bool grabBox = true, glm::vec2 size = glm::vec2(1920, 1080))
{
    ImageDisplayPtr display = std::make_shared<ImageDisplay>();
    display->SetKind(kind);
    display->SetTexture(nullptr, size);
    display->CreateInteractiveObject(grabBox);
    return display;
}

std::vector<bool> Visible(const std::vector<ImageDisplayPtr>& displays)
{
    std::vector<bool> out;
    for (const ImageDisplayPtr& d : displays)
        out.push_back(d->GetVisible());
    return out;
}

TEST(ImageRender, KindsDecideWhatIsListedAndShown)
{
    ImageRender render;
    const ImageDisplayPtr mirror = Display(2, false);
    const std::vector<ImageDisplayPtr> slides{Display(0), Display(0)};
    const std::vector<ImageDisplayPtr> scenes{Display(1), Display(1)};
    render.AddDisplay(mirror);
    for (const auto& d : slides)
        render.AddDisplay(d);
    for (const auto& d : scenes)
        render.AddDisplay(d);
    EXPECT_EQ(render.GetCurrentKind(), 2);
    EXPECT_EQ(render.GetActiveDisplays(true).size(), 1u);
    EXPECT_TRUE(render.GetActiveDisplays(false).empty());

    struct Step
    {
        int kind;
        bool active;
        std::vector<int> kinds;
        int current;
        // mirror, slide, slide, scene, scene
        std::vector<bool> visible;
    };
    const std::vector<Step> steps{
        {0, true, {2, 0}, 0, {true, true, true, false, false}},
        {1, true, {2, 0, 1}, 0, {true, false, false, true, true}},
        {1, true, {2, 0, 1}, 0, {true, false, false, true, true}},
        {3, true, {2, 0, 1}, 0, {true, false, false, false, false}},
        {0, false, {2, 1}, 1, {true, false, false, false, false}},
        {0, false, {2, 1}, 1, {true, false, false, false, false}},
        {1, true, {2, 1}, 1, {true, false, false, true, true}},
        {1, false, {2}, 2, {true, false, false, false, false}},
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        render.SetKindActive(steps[i].kind, steps[i].active);
        EXPECT_EQ(render.GetActiveKinds(), steps[i].kinds) << "step " << i;
        EXPECT_EQ(render.GetCurrentKind(), steps[i].current) << "step " << i;
        std::vector<ImageDisplayPtr> all{mirror, slides[0], slides[1], scenes[0], scenes[1]};
        EXPECT_EQ(Visible(all), steps[i].visible) << "step " << i;
        // Grab boxes follow their displays.
        for (const ImageDisplayPtr& d : all)
            if (d->GetInteractiveObject())
            {
                EXPECT_EQ(d->GetInteractiveObject()->m_enabled, d->GetVisible()) << "step " << i;
            }
    }
    // Both kinds active: the arc windows them together, in list order.
    render.SetKindActive(0, true);
    render.SetKindActive(1, true);
    const std::vector<ImageRender::Entry> active = render.GetActiveDisplays(false);
    ASSERT_EQ(active.size(), 4u);
    EXPECT_EQ(active[0].second, slides[0]);
    EXPECT_EQ(active[3].second, scenes[1]);
    EXPECT_EQ(render.GetDisplaysOfKind(1).size(), 2u);
    render.RemoveDisplay(slides[0]);
    render.RemoveDisplay(slides[0]);
    EXPECT_EQ(render.GetDisplaysOfKind(0).size(), 1u);
}

TEST(ImageRender, HighlightSlideCountsTheMirrorFirst)
{
    struct Case
    {
        int slide;
        std::vector<bool> highlighted; // mirror, three slides
    };
    const std::vector<Case> cases{
        {0, {false, true, false, false}},
        {2, {false, false, false, true}},
        // One past the last slide clears every highlight.
        {3, {false, false, false, false}},
        // Beyond that nothing changes.
        {4, {false, true, false, false}},
        {-2, {false, true, false, false}},
    };
    for (const Case& c : cases)
    {
        ImageRender render;
        std::vector<ImageDisplayPtr> all{Display(2, false), Display(0), Display(0), Display(0)};
        for (const auto& d : all)
            render.AddDisplay(d);
        all[1]->SetHighlighted(true);
        render.HighlightSlide(c.slide);
        std::vector<bool> seen;
        for (const auto& d : all)
            seen.push_back(d->GetHighlighted());
        EXPECT_EQ(seen, c.highlighted) << "slide " << c.slide;
    }
}

TEST(ImageDisplay, QuadFollowsThePictureShape)
{
    struct Case
    {
        glm::vec2 size;
        float scale;
        float width, depth;
        glm::vec3 box;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, 1.0f, 0.1f, 0.05625f, {0.1f, -0.02375f, 0.1f}},
        {{1080, 1920}, 1.0f, 0.05625f, 0.1f, {0.05625f, 0.02f, 0.1f}},
        {{800, 800}, 2.0f, 0.2f, 0.2f, {0.1f, 0.02f, 0.1f}},
    };
    for (const Case& c : cases)
    {
        ImageDisplay display;
        display.SetTexture(nullptr, c.size);
        display.SetScale(c.scale);
        display.SetPosition(glm::vec3(1, 2, 3));
        display.SetRotation(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 0, 1)));
        const ImageDisplayQuad quad = ComputeImageDisplayQuad(display);
        ASSERT_TRUE(quad.valid);
        EXPECT_NEAR(glm::distance(quad.corners[0], quad.corners[1]), c.width, 1e-6f);
        EXPECT_NEAR(glm::distance(quad.corners[0], quad.corners[2]), c.depth, 1e-6f);
        EXPECT_NEAR(glm::distance(quad.corners[2], quad.corners[3]), c.width, 1e-6f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(quad.boxScale[k], c.box[k], 1e-6f) << k;
        // Lifted 0.1 along the second column, the near edge 0.1 x scale back
        // along the third.
        const glm::vec3 r1(display.GetRotation()[1]), r2(display.GetRotation()[2]);
        const glm::vec3 nearMiddle = 0.5f * (quad.corners[0] + quad.corners[1]);
        EXPECT_NEAR(glm::distance(nearMiddle, glm::vec3(1, 2, 3) + 0.1f * r1 - 0.1f * c.scale * r2), 0.0f, 1e-6f);
        // The half-height vector spans from the far edge to the near one.
        EXPECT_NEAR(glm::length(display.GetHalfHeightVector()), 0.1f * c.scale * c.size.y / std::max(c.size.x, c.size.y),
                    1e-6f);
    }
    ImageDisplay empty;
    EXPECT_FALSE(ComputeImageDisplayQuad(empty).valid);
}

// An arc of displays of kind 0 with an identity frame at the origin.
class ArcTest : public ::testing::Test
{
protected:
    void Fill(int count)
    {
        m_render.AddDisplay(Display(2, false));
        for (int i = 0; i < count; ++i)
        {
            m_slides.push_back(Display(0));
            m_render.AddDisplay(m_slides.back());
        }
        m_render.SetKindActive(0, true);
        m_arc.SetVisible(true);
        m_arc.SetMaxDisplays(std::min(count, 5));
    }
    glm::vec3 Centre() const { return Studio::ImageArcCentre(glm::vec3(0.0f), glm::mat4(1.0f)); }
    // A hand 0.5 from the centre at that angle.
    glm::vec3 Hand(float degrees) const
    {
        return Centre() + 0.5f * glm::vec3(std::cos(glm::radians(degrees)), std::sin(glm::radians(degrees)), 0.0f);
    }
    // Holds the display with the primary hand at angle from.
    void Grab(int display, float from)
    {
        m_slides[static_cast<size_t>(display)]->GetInteractiveObject()->m_isGrabbed = true;
        m_arc.SetGrabHand(1);
        m_arc.BeginDrag(Hand(from));
        m_arc.SetOtherHandPosition(Hand(from));
    }
    void Swing(float to)
    {
        m_arc.SetOtherHandPosition(Hand(to));
        m_arc.Update(0.016f);
    }
    std::vector<float> Angles(int count) const
    {
        return std::vector<float>(m_arc.GetSlotAngles().begin(), m_arc.GetSlotAngles().begin() + count);
    }

    ImageRender m_render;
    ImageArc m_arc{nullptr, &m_render};
    std::vector<ImageDisplayPtr> m_slides;
};

void ExpectAngles(const std::vector<float>& seen, const std::vector<float>& want)
{
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(seen[i], want[i], 1e-3f) << i;
}

TEST_F(ArcTest, ThreeDisplaysSitAtTheFirstThreeSlotsAndNeverScroll)
{
    Fill(3);
    m_arc.Update(0.016f);
    ExpectAngles(Angles(3), {130, 110, 90});
    const float want[3] = {130, 110, 90};
    for (size_t i = 0; i < 3; ++i)
    {
        const glm::vec3 p = Studio::ImageArcSlotPosition(Centre(), glm::mat4(1.0f), 0.6f, want[i]);
        EXPECT_NEAR(glm::distance(m_slides[i]->GetPosition(), p), 0.0f, 1e-6f) << i;
    }
    Grab(1, 0.0f);
    for (float a = 5.0f; a <= 60.0f; a += 5.0f)
        Swing(a);
    EXPECT_EQ(m_arc.GetFirstIndex(0), 0);
    EXPECT_LE(m_arc.GetSlotAngles().front(), 155.0f);
    EXPECT_EQ(Visible(m_slides), std::vector<bool>(3, true));
}

TEST_F(ArcTest, SevenDisplaysScrollForwardUntilTheLastTwoShow)
{
    Fill(7);
    m_arc.Update(0.016f);
    // 0 to 4 in the slots; 5, the next to come, keeps its visibility.
    EXPECT_EQ(Visible(m_slides), (std::vector<bool>{true, true, true, true, true, true, false}));

    Grab(3, 0.0f);
    std::vector<int> firsts{0};
    for (float a = 5.0f; a < 200.0f; a += 5.0f)
    {
        Swing(a);
        if (m_arc.GetSlotAngles().front() <= 150.0f)
            continue;
        // Past 150 the next frame scrolls (the hand holds still for it).
        Swing(a);
        if (m_arc.GetFirstIndex(0) == firsts.back())
            continue;
        firsts.push_back(m_arc.GetFirstIndex(0));
        ExpectAngles(Angles(5), {130, 110, 90, 70, 50});
        EXPECT_FALSE(m_slides[static_cast<size_t>(firsts.back() - 1)]->GetVisible());
        EXPECT_TRUE(m_slides[static_cast<size_t>(firsts.back() + 4)]->GetVisible());
    }
    EXPECT_EQ(firsts, (std::vector<int>{0, 1, 2}));
    EXPECT_LE(m_arc.GetSlotAngles().front(), 155.0f);
    EXPECT_TRUE(m_slides[6]->GetVisible());
    EXPECT_FALSE(m_slides[1]->GetVisible());
}

TEST_F(ArcTest, ABackwardDragAtTheStartSnapsTheSlotsBack)
{
    Fill(7);
    m_arc.Update(0.016f);
    Grab(2, 0.0f);
    for (float a = -5.0f; a >= -30.0f; a -= 5.0f)
        Swing(a);
    EXPECT_EQ(m_arc.GetFirstIndex(0), 0);
    // The hand stops: the angles that fell below 30 snap back.
    Swing(-30.0f);
    ExpectAngles(Angles(5), {110, 90, 70, 50, 30});
}

TEST_F(ArcTest, ATapIsATurnUnderFiveDegrees)
{
    struct Case
    {
        float turn;
        bool tap;
    };
    for (const Case& c : {Case{0.0f, true}, Case{3.0f, true}, Case{4.5f, true}, Case{6.0f, false}, Case{-6.0f, false}})
    {
        m_slides.clear();
        m_render = ImageRender();
        Fill(5);
        m_arc.ResetAngles();
        m_arc.Update(0.016f);
        Grab(2, 10.0f);
        // In three steps, as a hand moves over a few frames.
        for (int step = 1; step <= 3; ++step)
            Swing(10.0f + c.turn * static_cast<float>(step) / 3.0f);
        EXPECT_EQ(m_slides[2]->GetWasTap(), c.tap) << c.turn;
        EXPECT_NEAR(m_arc.GetDragAngle(), c.turn, 1e-3f) << c.turn;
        // The held display's grab box follows its slot.
        EXPECT_NEAR(glm::distance(m_slides[2]->GetInteractiveObject()->m_position, m_slides[2]->GetPosition()), 0.0f,
                    1e-6f);
    }
}

TEST_F(ArcTest, AWindowLeftPastTheEndByRemovedDisplaysStaysInside)
{
    Fill(7);
    m_arc.Update(0.016f);
    Grab(3, 0.0f);
    for (float a = 5.0f; a < 200.0f && m_arc.GetFirstIndex(0) < 2; a += 5.0f)
        Swing(a);
    ASSERT_EQ(m_arc.GetFirstIndex(0), 2);
    for (int i = 0; i < 4; ++i)
        m_render.RemoveDisplay(m_slides[static_cast<size_t>(i)]);
    m_arc.SetMaxDisplays(3);
    m_arc.Update(0.016f);
    EXPECT_EQ(m_arc.GetFirstIndex(0), 0);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_TRUE(m_slides[i]->GetVisible()) << i;
}

TEST_F(ArcTest, AHiddenOrEmptyArcHidesEverythingButTheMirror)
{
    Fill(4);
    Grab(1, 0.0f);
    Swing(15.0f);
    m_arc.SetVisible(false);
    m_arc.Update(0.016f);
    EXPECT_EQ(Visible(m_slides), std::vector<bool>(4, false));
    EXPECT_TRUE(m_render.GetDisplaysOfKind(2)[0].second->GetVisible());
    ExpectAngles(Angles(5), {130, 110, 90, 70, 50});
}
} // namespace
