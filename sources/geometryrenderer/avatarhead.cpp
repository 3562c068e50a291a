// The simple avatar head and its party hat, built from tube strips in the
// head's local frame (x, y, z) = P + x X + y Y + z Z.
#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr float kOutlineSize = 0.006f;
constexpr float kFeatureSize = 0.0032f;
constexpr float kCrossSize = 0.003f;
constexpr float kEyeSize = 0.012f;
// The features stand slightly in front of the face plane; the arched eyes
// twice as far.
constexpr float kFeatureZ = -0.0072f;
constexpr float kArchZ = -0.0144f;
constexpr float kEyeX = 0.033f;
constexpr float kEyeY = 0.03f;

// DrawRemoteUser compares its plain int argument with these values; any other number gets round
// eyes and the plain mouth.
enum Emotion
{
    Grin = 1,
    Angry = 2,
    Sad = 3,
    Party = 4,
    Crossed = 5,
};

// Equals head * vec4(point, 1) for an affine matrix. A scale in head moves the points apart but
// does not change the sizes passed along with the vertices.
glm::vec3 Local(const glm::mat4& head, const glm::vec3& point)
{
    return glm::vec3(head[3]) + point.x * glm::vec3(head[0]) + point.y * glm::vec3(head[1]) +
           point.z * glm::vec3(head[2]);
}

// Negative z is the front side, since DrawRemoteUser puts the back of the head at z = 0.12.
glm::vec3 Feature(float x, float y)
{
    return glm::vec3(x, y, kFeatureZ);
}

// Half the user's colour, opaque.
glm::ivec3 HeadColor(const glm::ivec3& color)
{
    // Integer division rounds down, so (255, 100, 1) becomes (127, 50, 0).
    return color / 2;
}
} // namespace

// Draws an open line through the points; a closed outline has to repeat its first point at the
// end. EndTubeStrip finishes the strip, so the next call starts a separate one.
void GeometryRenderer::AddFeatureStrip(const glm::mat4& head, const glm::vec3* points, size_t count, float size,
                                       const glm::ivec3& color)
{
    for (size_t i = 0; i < count; ++i)
        AddOpaqueVertex(Local(head, points[i]), size, color);
    EndTubeStrip();
}

void GeometryRenderer::DrawPartyHat(const glm::mat4& head, float tilt, const glm::ivec3& color)
{
    const glm::vec3 tip = Feature(-1.55f * tilt, 0.225f);
    AddOpaqueVertex(Local(head, tip), kFeatureSize, color);
    // The cone shape comes from the two sizes, 0.0032 at the tip against 0.0632 here at the base.
    AddOpaqueVertex(Local(head, Feature(-tilt, 0.075f)), 0.0632f, color);
    EndSWCCylinders();
    // The tuft is three short strips that fan out from the tip.
    const float x = -1.5f * tilt;
    const glm::vec3 ends[3] = {Feature(x, 0.255f), Feature(x + 0.008f, 0.245f), Feature(x - 0.02f, 0.245f)};
    for (const glm::vec3& end : ends)
    {
        const glm::vec3 segment[2] = {tip, end};
        AddFeatureStrip(head, segment, 2, kFeatureSize, color);
    }
}

// Draws an open frame that narrows from the face plane at z = 0 to a smaller rectangle behind it,
// then the optional face. Each group of vertices is closed by its matching End call before another
// kind of primitive begins.
void GeometryRenderer::DrawRemoteUser(const glm::ivec3& color, const glm::mat4& head, float mouth, bool drawFace,
                                      int emotion)
{
    const glm::ivec3 headColor = HeadColor(color);
    // A user colour of 255 gives 127 for the front ring and 25 for the back one; the connecting
    // edges carry one colour at each end.
    const glm::ivec3 darkColor = headColor / 5;
    const glm::vec3 front[4] = {{-0.18f, -0.12f, 0.0f}, {-0.18f, 0.12f, 0.0f}, {0.18f, 0.12f, 0.0f},
                                {0.18f, -0.12f, 0.0f}};
    const glm::vec3 back[4] = {{-0.12f, -0.06f, 0.12f}, {-0.12f, 0.06f, 0.12f}, {0.12f, 0.06f, 0.12f},
                               {0.12f, -0.06f, 0.12f}};

    const glm::vec3 frontRing[5] = {front[0], front[1], front[2], front[3], front[0]};
    AddFeatureStrip(head, frontRing, 5, kOutlineSize, headColor);
    for (int i = 0; i < 4; ++i)
    {
        AddOpaqueVertex(Local(head, front[i]), kOutlineSize, headColor);
        AddOpaqueVertex(Local(head, back[i]), kOutlineSize, darkColor);
        EndTubeStrip();
    }
    const glm::vec3 backRing[5] = {back[0], back[1], back[2], back[3], back[0]};
    AddFeatureStrip(head, backRing, 5, kOutlineSize, darkColor);
    // Without a face, mouth and emotion have no effect.
    if (!drawFace)
        return;

    // The face: F1 is the corner, F2 and F4 its neighbours.
    const glm::ivec3 white(255);
    // Three corners fix the quad: the fourth is front[1] + front[3] - front[0], which is front[2].
    AddOpaqueVertex(Local(head, front[0]), kOutlineSize, white);
    AddOpaqueVertex(Local(head, front[1]), kOutlineSize, white);
    AddOpaqueVertex(Local(head, front[3]), kOutlineSize, white);
    SetQuadTexture(QX::TextureManager::GetInstance()->GetTexture("ovGuyFace.pvr", true), glm::ivec2(0), glm::ivec2(0));
    EndPlanes();

    const float eyes[2] = {-kEyeX, kEyeX};
    if (emotion == Crossed)
    {
        // Half the width of a cross, so the left one runs from x = -0.045 to -0.021.
        const float d = 0.012f;
        for (float cx : eyes)
        {
            const glm::vec3 first[2] = {Feature(cx - d, kEyeY - d), Feature(cx + d, kEyeY + d)};
            const glm::vec3 second[2] = {Feature(cx + d, kEyeY - d), Feature(cx - d, kEyeY + d)};
            AddFeatureStrip(head, first, 2, kCrossSize, headColor);
            AddFeatureStrip(head, second, 2, kCrossSize, headColor);
        }
    }
    else if (emotion == Party)
    {
        for (float cx : eyes)
        {
            // The ends sit at y = 0.0325 and the middle points at 0.04, which bends the eye
            // upwards.
            const glm::vec3 arch[4] = {{cx + 0.0133f, 0.0325f, kArchZ},
                                       {cx + 0.0067f, 0.04f, kArchZ},
                                       {cx - 0.0067f, 0.04f, kArchZ},
                                       {cx - 0.0133f, 0.0325f, kArchZ}};
            AddFeatureStrip(head, arch, 4, kFeatureSize, headColor);
        }
    }
    else
    {
        for (float cx : eyes)
            AddOpaqueVertex(Local(head, Feature(cx, kEyeY)), kEyeSize, headColor);
        EndSpheres();
    }

    const float m = std::min(std::max(mouth, 0.0f), 1.0f);
    // Height of the lower lip: -0.03 when closed, -0.06 at mouth 0.5 and -0.09 fully open.
    const float open = -0.03f - 0.06f * m;
    if (emotion == Grin || emotion == Party)
    {
        // The corners lie above the upper lip, which turns the mouth up. At m = 0 the lower lip
        // falls onto the upper one and the outline becomes a single curve.
        const glm::vec3 grin[7] = {Feature(0.048f, -0.0225f), Feature(0.024f, -0.03f),   Feature(-0.024f, -0.03f),
                                   Feature(-0.048f, -0.0225f), Feature(-0.024f, open), Feature(0.024f, open),
                                   Feature(0.048f, -0.0225f)};
        AddFeatureStrip(head, grin, 7, kFeatureSize, headColor);
        // headColor is already halved, whereas DrawAvatarHat halves the user's colour itself.
        if (emotion == Party)
            DrawPartyHat(head, 0.125f, headColor);
    }
    else if (emotion == Angry || emotion == Sad)
    {
        // Opening the mouth lowers the brows slightly: l goes from 0.05 to 0.045 and k from 0.0625
        // to 0.05625.
        const float l = 0.05f - 0.005f * m;
        const float k = 1.25f * l;
        const float outer = emotion == Angry ? l : k;
        const float inner = emotion == Angry ? k : l;
        const glm::vec3 left[2] = {Feature(-0.0495f, outer), Feature(-0.0165f, inner)};
        const glm::vec3 right[2] = {Feature(0.0495f, outer), Feature(0.0165f, inner)};
        AddFeatureStrip(head, left, 2, kFeatureSize, headColor);
        AddFeatureStrip(head, right, 2, kFeatureSize, headColor);
        const glm::vec3 frown[7] = {Feature(0.048f, -0.0375f), Feature(0.024f, -0.03f), Feature(-0.024f, -0.03f),
                                    Feature(-0.048f, -0.0375f), Feature(-0.048f, open), Feature(0.048f, open),
                                    Feature(0.048f, -0.0375f)};
        // At m = 0.1 the lower lip is at -0.036, still above the corners at -0.0375, so the closed
        // outline would fold over itself. Up to there only the first four points, the upper lip,
        // are drawn.
        AddFeatureStrip(head, frown, m > 0.1f ? 7 : 4, kFeatureSize, headColor);
    }
    else
    {
        // A trapezoid, 0.072 wide at the top and 0.048 at the bottom, that flattens to a line when
        // the mouth is closed. Crossed eyes also get this mouth.
        const glm::vec3 plain[5] = {Feature(0.036f, -0.03f), Feature(-0.036f, -0.03f), Feature(-0.024f, open),
                                    Feature(0.024f, open), Feature(0.036f, -0.03f)};
        AddFeatureStrip(head, plain, 5, kFeatureSize, headColor);
    }
}

void GeometryRenderer::DrawAvatarHat(const glm::ivec3& color, const glm::mat4& head)
{
    DrawPartyHat(head, 0.0f, HeadColor(color));
}

// In the grip's matrix the scale is rightmost and acts first, so the 0.06 offset stays in the
// pose's units. One EndBoxes call closes both boxes.
void GeometryRenderer::DrawRemoteController(const glm::ivec3& color, const glm::mat4& pose)
{
    // A grip hanging behind the pose (+Z) in half the colour, and a flat head
    // at the pose in the colour.
    AddBox(pose * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.06f)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(0.035f, 0.03f, 0.12f)),
           HeadColor(color));
    AddBox(pose * glm::scale(glm::mat4(1.0f), glm::vec3(0.07f, 0.07f, 0.02f)), color);
    EndBoxes();
}
