/*
 * Declares a tool component that adds six shared icon textures to ToolComponent and overrides only
 * the destructor; the icons are empty until they are assigned.
 */
#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

// The point tracer tool's logic.
class ORV_API PointTracerLogic : public ToolComponent
{
public:
    explicit PointTracerLogic(Tool* tool);
    ~PointTracerLogic() override;

    std::shared_ptr<QX::Texture> m_eraseIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
};
