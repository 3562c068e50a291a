#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "keyframes/keyframekeys.h"

namespace
{
using StateSync::WorldState;
using namespace KeyFrameBlend;

// Matrices by value: the record's fields are packed.
glm::mat4 CurveMatrix(glm::mat4 m0, glm::mat4 m1, glm::mat4 m2, glm::mat4 m3, float u)
{
    return ToMatrix(CatmullRom(FromMatrix(m0), FromMatrix(m1), FromMatrix(m2), FromMatrix(m3), u));
}

glm::mat4 SmoothMatrix(glm::mat4 a, glm::mat4 b, float s)
{
    return ToMatrix(Blend(FromMatrix(a), FromMatrix(b), s));
}

float Mix(float a, float b, float s)
{
    return (1.0f - s) * a + s * b;
}

glm::vec3 Mix(const glm::vec3& a, const glm::vec3& b, float s)
{
    return (1.0f - s) * a + s * b;
}

// Entry by entry up to the shorter list; the longer list's rest follows.
template <typename Entry>
void BlendList(const WorldState& a, const WorldState& b, WorldState& out, int slot, float s)
{
    std::vector<Entry> from;
    std::vector<Entry> to;
    a.GetSlot(slot, from);
    b.GetSlot(slot, to);
    std::vector<Entry> result = from.size() >= to.size() ? from : to;
    for (size_t i = 0; i < std::min(from.size(), to.size()); ++i)
        result[i] = Entry(Mix(from[i].first, to[i].first, s), Mix(from[i].second, to[i].second, s));
    out.SetSlot(slot, result);
}

void BlendUniforms(const WorldState& a, const WorldState& b, WorldState& out, int slot, float s)
{
    std::string from;
    std::string to;
    a.GetSlot(slot, from);
    b.GetSlot(slot, to);
    out.SetSlot(slot, BlendJsonText(from, to, s));
}

bool AllZero(const glm::vec3 (&corners)[2])
{
    return corners[0] == glm::vec3(0.0f) && corners[1] == glm::vec3(0.0f);
}
} // namespace

WorldState BlendWorldStates(const WorldState& p0, const WorldState& p1, const WorldState& p2, const WorldState& p3,
                            float u)
{
    WorldState result = p1.Clone();
    const WorldState::GlobalRecord& r0 = *p0.GetGlobalRecord();
    const WorldState::GlobalRecord& r1 = *p1.GetGlobalRecord();
    const WorldState::GlobalRecord& r2 = *p2.GetGlobalRecord();
    const WorldState::GlobalRecord& r3 = *p3.GetGlobalRecord();
    WorldState::GlobalRecord& out = *result.GetGlobalRecord();
    const float s = Smoothstep(u);

    // The viewpoint does not look back past the segment's first key.
    out.HeadTransform[0] =
        CurveMatrix(r1.HeadTransform[0], r1.HeadTransform[0], r2.HeadTransform[0], r3.HeadTransform[0], u);

    glm::mat4 spin(1.0f);
    const int32_t turns = r2.RotationCount;
    if (turns > 0)
    {
        const glm::vec3 point = r2.RotationPoint;
        const glm::vec3 axis = r2.RotationDirection;
        const float angle = (6.0f * glm::pi<float>() * u * u - 4.0f * glm::pi<float>() * u * u * u) *
                            static_cast<float>(turns);
        spin = glm::translate(glm::mat4(1.0f), point) *
               glm::rotate(glm::mat4(1.0f), angle, axis) *
               glm::translate(glm::mat4(1.0f), -point);
    }
    out.ProjectTransformation = CurveMatrix(r0.ProjectTransformation, r1.ProjectTransformation,
                                            r2.ProjectTransformation, r3.ProjectTransformation, u) *
                                spin;
    const WorldState::GlobalRecord& spinFrom = u == 0.0f ? r1 : r2;
    out.RotationCount = spinFrom.RotationCount;
    out.RotationDirection = spinFrom.RotationDirection;
    out.RotationPoint = spinFrom.RotationPoint;

    out.AttachedProjectTransformation =
        CurveMatrix(r0.AttachedProjectTransformation, r1.AttachedProjectTransformation,
                    r2.AttachedProjectTransformation, r3.AttachedProjectTransformation, u);
    out.MeshTransformation = SmoothMatrix(r1.MeshTransformation, r2.MeshTransformation, s);
    out.AttachedMeshTransformation = SmoothMatrix(r1.AttachedMeshTransformation, r2.AttachedMeshTransformation, s);

    for (int i = 0; i < 10; ++i)
    {
        const glm::vec4 a = r1.Cutplanes[i];
        const glm::vec4 b = r2.Cutplanes[i];
        out.Cutplanes[i] = BlendCutPlane(a, b, s);
    }

    glm::vec3 roi1[2] = {r1.ROI[0], r1.ROI[1]};
    glm::vec3 roi2[2] = {r2.ROI[0], r2.ROI[1]};
    if (!AllZero(roi1) && !AllZero(roi2))
        for (int i = 0; i < 2; ++i)
            out.ROI[i] = roi1[i] + (roi2[i] - roi1[i]) * s;

    out.SurfaceGlobalOpacity = Mix(r1.SurfaceGlobalOpacity, r2.SurfaceGlobalOpacity, s);

    BlendList<std::pair<float, glm::vec3>>(p1, p2, result, WorldState::TransferFunctionColors, s);
    BlendList<std::pair<float, float>>(p1, p2, result, WorldState::TransferFunctionOpacity, s);
    BlendUniforms(p1, p2, result, WorldState::ShaderUniforms, s);
    std::string attached;
    result.GetSlot(WorldState::AttachedProject, attached);
    if (!attached.empty())
        BlendUniforms(p1, p2, result, WorldState::AttachedShaderUniforms, s);
    result.SetIsDirty(true);
    return result;
}
