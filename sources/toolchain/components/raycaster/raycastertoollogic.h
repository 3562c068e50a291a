#pragma once

#include <memory>

#include <glm/mat4x4.hpp>

#include "toolchain/toolcomponent.h"

class Core;
class ITransformation;
namespace QX
{
class Texture;
}

// The ray caster tool's input: places and sizes a thin box-shaped ray at the
// controller every frame (free, or locked to a volume axis), draws it
// through the project's ray caster, casts it at a trigger release, and saves
// or resets sites from the radial menu.
class ORV_API RayCasterToolLogic : public ToolComponent
{
public:
    enum LockMode
    {
        LOCK_NONE = 0,
        LOCK_AXIAL = 1,
        LOCK_SAGITTAL = 2,
        LOCK_CORONAL = 3,
    };
    static constexpr float kInitialWidth = 0.015f;
    static constexpr float kInitialLength = 0.08f;
    static constexpr float kLengthStep = 0.0025f;
    static constexpr float kMaxLength = 0.5f;

    explicit RayCasterToolLogic(Tool* tool);
    ~RayCasterToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    bool IsDisabled() override;

    // Snapped to whole voxels; the depth follows. Nothing without a project.
    void SetBoxWidth(float width);
    float GetBoxWidth() const { return m_width; }
    float GetBoxLength() const { return m_length; }
    float GetBoxDepth() const { return m_depth; }
    int GetLockMode() const { return m_lockMode; }
    // Modes outside 0 to 3 are ignored.
    void SetLockMode(int mode);
    bool IsFlipped() const { return m_flipped; }
    const glm::mat4& GetRayBoxTransform() const { return m_rayBox; }
    const glm::mat4& GetRayFrame() const { return m_rayFrame; }

    // The radial menu's sections.
    void Reset();
    void SaveActiveSite();

    // A width snapped to whole voxels of size voxel (a fraction): below one
    // voxel one voxel, else the nearest whole number; kept as it is when
    // voxel is not a positive finite number.
    static float SnapWidth(float width, double voxel);
    // The ray frame of a lock mode: frame is the controller pose in volume
    // space (unlocked), worldToVolume and volumeRotation the project's,
    // pointing the controller's pointing direction in the world.
    static glm::mat4 LockedFrame(int mode, const glm::mat4& worldToVolume, const glm::mat4& volumeRotation,
                                 const glm::vec3& position, const glm::vec3& pointing, bool& flipped);
    // The length after one frame with a radial direction held.
    static float NextLength(float length, bool increasing, bool decreasing);
    // The unit box scaled to the sizes and moved to start at the ray origin.
    static glm::mat4 BoxShape(float s, float width, float length, float depth);

private:
    Core* GetCore() const;
    // One voxel as a fraction of the volume's x side; 0 when unknown.
    double VoxelFraction() const;
    // Fills the tool's radial menu once it exists.
    void SetUpRadialMenu();

    glm::mat4 m_rayBox{1.0f};
    glm::mat4 m_rayFrame{1.0f};
    float m_width = kInitialWidth;
    float m_length = kInitialLength;
    float m_depth = kInitialWidth;
    float m_savedWidth = kInitialWidth;
    float m_savedLength = kInitialLength;
    float m_savedDepth = kInitialWidth;
    bool m_increasing = false;
    bool m_decreasing = false;
    bool m_flipped = false;
    int m_lockMode = LOCK_NONE;
    bool m_radialReady = false;
    std::shared_ptr<QX::Texture> m_textures[4];
};
