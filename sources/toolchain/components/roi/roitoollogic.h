#pragma once

#include <functional>
#include <memory>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

// The region-of-interest tool's logic.
class ORV_API RoiToolLogic : public ToolComponent
{
public:
    explicit RoiToolLogic(Tool* tool);
    ~RoiToolLogic() override;

    bool m_triggerHeld = false;
    std::function<void()> m_selectProbe;
    std::function<void()> m_mergeProbe;
    std::function<void()> m_clearPreviewIds;
    std::function<void()> m_deleteProbe;
    // Metres.
    float m_brushSize = 0.02f;
    std::shared_ptr<QX::Texture> m_paintIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    std::shared_ptr<QX::Texture> m_lockIcon;
    std::shared_ptr<QX::Texture> m_unlockIcon;
    std::shared_ptr<QX::Texture> m_trashIcon;
    std::shared_ptr<QX::Texture> m_colorPickerIcon;
    std::shared_ptr<QX::Texture> m_mergeIcon;
    std::shared_ptr<QX::Texture> m_closeIcon;

    // Surfaces were asked for and the tool waits for them; shared by every
    // instance and cleared whenever one is made.
    static bool s_surfacesRequested;
};
