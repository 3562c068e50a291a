#include "hud/hud.h"

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"

HUD::HUD(Core* core) : m_core(core)
{
    m_scaleBar.reset(new HUDScaleBar(core ? core->GetGeometryRenderer() : nullptr));
}

HUD::~HUD() = default;

float HUD::UnitFactor(const std::string& unit, bool* inVoxels)
{
    if (inVoxels)
        *inVoxels = unit.empty() || unit == "??";
    if (unit == "nm")
        return 1e-9f;
    // Greek mu, the micro sign in UTF-8 and in Latin-1, and the ASCII form.
    if (unit == "\xCE\xBCm" || unit == "\xC2\xB5m" || unit == "\xB5m" || unit == "um")
        return 1e-6f;
    if (unit == "mm")
        return 0.001f;
    if (unit == "cm")
        return 0.01f;
    return 1.0f;
}

bool HUD::NeedsContrast(int skyboxId, int argb)
{
    const int red = (argb >> 16) & 0xFF;
    const int green = (argb >> 8) & 0xFF;
    const int blue = argb & 0xFF;
    return skyboxId == -2 && red * red + green * green + blue * blue > 25600;
}

void HUD::UpdateScaleBar()
{
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    if (!voxels || voxels->GetPathToProjectFile() == L"null" || !project->GetTransformation())
    {
        m_scaleBar->Clear();
        return;
    }
    bool inVoxels = false;
    const float factor = UnitFactor(voxels->GetProjectUnit(), &inVoxels);
    ITransformation* transformation = project->GetTransformation();
    const QX::Camera* camera = m_core->GetCamera();
    const float distance = glm::length(glm::vec3(transformation->GetMatrix()[3]) - camera->GetPosition());
    // Model space is in the project's unit (voxels times the voxel size): a
    // length in voxels takes the voxel size off again.
    float perModelUnit = factor;
    if (inVoxels)
    {
        const float voxelSize = voxels->GetProjectFile().GetVoxelSize().x;
        perModelUnit = voxelSize > 0.0f ? 1.0f / voxelSize : 1.0f;
    }
    const float length = perModelUnit / (camera->GetNear() + 0.01f) * distance / transformation->GetScale();
    m_scaleBar->SetLength(length, inVoxels);
}

void HUD::DrawScaleBar()
{
    if (!m_core || !m_core->GetProject())
        return;
    const QX::Camera* camera = m_core->GetCamera();
    // The camera's axes in the world: the view rotation's rows.
    const glm::mat4 axes = glm::transpose(glm::mat4(glm::mat3(camera->GetViewMatrix())));
    const glm::vec3 right(axes[0]);
    const glm::vec3 up(axes[1]);
    const glm::vec3 backward(axes[2]);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float aspect = static_cast<float>(viewport[2]) / static_cast<float>(viewport[3] > 0 ? viewport[3] : 1);
    const float f = camera->GetNear() + 0.01f;
    // The view's half height at f, from the camera's own field of view.
    const float projectionY = camera->GetProjectionMatrix()[1][1];
    const float G = projectionY > 0.0f ? f / projectionY : f * 0.5773502691896258f;
    const float H = 0.95f * G;
    const float X = aspect * G - (ConfigManager::GetBoolVariable("scaleBarRightEdge") ? 0.1625f : 0.05f * G);
    const glm::vec3 anchor = camera->GetPosition() - X * right - H * up - f * backward;
    m_scaleBar->SetContrast(
        NeedsContrast(ConfigManager::GetIntVariable("skyboxID"), ConfigManager::GetIntVariable("greenScreenColorARGB")));
    m_scaleBar->Draw(glm::translate(glm::mat4(1.0f), anchor) * axes);
}
