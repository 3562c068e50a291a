#pragma once

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>

#include "cards/cardrecord.h"
#include "foundation/voxels/raster/raster.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

// The camera tool's logic.
class ORV_API CameraToolLogic : public ToolComponent
{
public:
    explicit CameraToolLogic(Tool* tool);
    ~CameraToolLogic() override;

    // The corners of the viewfinder's clip cube, once set.
    glm::vec3 m_frustumCorners[8];
    glm::mat4 m_inverseProjection = glm::mat4(1.0f);
    bool m_isAiming = false;
    bool m_hasShot = false;
    bool m_captureRequested = false;
    bool m_photoReady = false;
    bool m_promptAnswered = false;
    float m_flashTime = 0.0f;
    Raster m_photo;
    CardRecord m_photoCard;
    std::shared_ptr<QX::Texture> m_photoTexture;
    std::shared_ptr<QX::Texture> m_flashTexture;
    std::shared_ptr<QX::Texture> m_previousIconTexture;
    std::shared_ptr<QX::Texture> m_tvIconTexture;
    std::function<void()> m_onShowOnTV;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSave;
};
