#pragma once

#include "toolchain/components/swctool/swctoolscene.h"

// The proofreading tool's scene: the skeleton tool's controller and dial,
// but the touchpad only highlights the model; the dial never follows the
// finger and its angles only settle into their detents.
class ORV_API ProofreadToolScene : public SWCToolScene
{
public:
    explicit ProofreadToolScene(Tool* tool);
    ~ProofreadToolScene() override;

    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
};
