#include "keyframes/keyframedrawing.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/cameravaluetrack.h"
#include "projects/baseproject.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
glm::vec3 MapCorner(const glm::mat4& projection, const glm::mat4& model, const glm::vec4& corner)
{
    glm::vec4 v = projection * glm::vec4(glm::vec3(corner), 1.0f);
    v /= v.w;
    return glm::vec3(model * glm::vec4(glm::vec3(v), 1.0f));
}
} // namespace

void DrawCameraGlyph(Core* core, const glm::vec3& p, const glm::quat& q, const glm::ivec3& colour,
                     const std::string& label)
{
    BaseProject* project = core ? core->GetProject() : nullptr;
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    if (!project || !geometry)
        return;
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(q);
    const glm::mat4 projection = project->GetProjection();
    const std::vector<glm::vec4>& clip = CameraValueTrack::ClipCorners();
    glm::vec3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = MapCorner(projection, model, clip[i]);
    // A very shallow frustum: the far corners pulled almost onto the near.
    for (int i = 4; i < 8; ++i)
        c[i] = 0.0015f * c[i] + 0.9985f * c[i - 4];
    const glm::ivec4 near(colour, 75);
    const glm::ivec4 far(colour, 0);
    for (int i : {0, 1, 3, 2, 0})
        geometry->AddVertex(c[i], 0.001f, near);
    geometry->EndLineStrip();
    for (int i : {0, 1, 3, 2})
    {
        geometry->AddVertex(c[i], 0.001f, near);
        geometry->AddVertex(c[i + 4], 0.001f, far);
        geometry->EndLineStrip();
    }
    if (label.empty())
        return;
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    if (!labels)
        return;
    const glm::vec4 anchorClip(clip[1].x - 0.175f, clip[1].y + 0.25f, clip[1].z, 1.0f);
    const glm::vec3 anchor = MapCorner(projection, model, anchorClip);
    const int style = TextEngine::GetInstance()->GetFontStyleIndex("Large");
    const std::shared_ptr<QX::Texture> texture = labels->GetLabelTexture(
        label, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(40, 32), false);
    geometry->SetQuadTexture(texture, glm::ivec2(40, 32), glm::ivec2(20, 16));
    geometry->AddVertex(anchor, 0.0012f, glm::ivec4(255));
    geometry->EndBillboards();
}

void DrawCameraPreview(Core* core, const glm::mat4& camera, const std::shared_ptr<QX::Texture>& texture)
{
    BaseProject* project = core ? core->GetProject() : nullptr;
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    if (!project || !geometry || !texture)
        return;
    const std::vector<glm::vec4>& clip = CameraValueTrack::ClipCorners();
    const glm::vec4 anchorClip(clip[1].x + 0.28f, clip[1].y + 0.25f, clip[1].z, 1.0f);
    const glm::vec3 anchor = MapCorner(project->GetProjection(), camera, anchorClip);
    geometry->SetQuadTexture(texture, glm::ivec2(64, 36), glm::ivec2(32, 18));
    geometry->AddVertex(anchor, 0.0012f, glm::ivec4(255));
    geometry->EndBillboards();
}
