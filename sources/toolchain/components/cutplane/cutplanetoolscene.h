#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxfbo.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The cut plane tool's scene: the controller, a dial of 25 detents on the
// touchpad that sets the slab width while slab clipping is on (it then takes
// the hand's touches), and the raw data patch: the volume's slice under a
// square at the plane, drawn by the project's data slice renderer.
class ORV_API CutPlaneToolScene : public DefaultToolScene
{
public:
    static constexpr int kDialDetents = 25;

    explicit CutPlaneToolScene(Tool* tool);
    ~CutPlaneToolScene() override;

    // With the hand's slab clipping on, a touch of the touchpad starts the
    // dial and every touch event is the scene's; otherwise they go on.
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    int GetCurrentDetent() const { return m_currentDetent; }
    int GetPreviousDetent() const { return m_previousDetent; }
    // The patch of size (world units) about centre (project space) with the
    // orientation patchMatrix (project space, its y the plane's normal).
    void RenderDataPatch(const glm::vec3& centre, const glm::mat4& patchMatrix, float size);
    QX::FrameBuffer& GetPatchFrameBuffer() { return m_patchFrameBuffer; }

    TouchpadDial m_dial;

private:
    bool SlabClipping(const VRHandControllerPtr& controller) const;

    int m_currentDetent = 0;
    int m_previousDetent = 0;
    QX::FrameBuffer m_patchFrameBuffer;
};
