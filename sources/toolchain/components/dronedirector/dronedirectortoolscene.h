#pragma once

#include "toolchain/components/defaulttoolscene.h"

// The drone director tool's scene; it adds nothing to the default one.
class ORV_API DroneDirectorToolScene : public DefaultToolScene
{
public:
    explicit DroneDirectorToolScene(Tool* tool);
    ~DroneDirectorToolScene() override;
};
