#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/components/transformation/pointsetregistration.h"
#include "toolchain/toolcomponent.h"

class BaseProject;
class ITransformation;
class MeshSet;
class VoxelProject;
namespace QX
{
class Texture;
}

// The transformation tool's logic: the trigger or grip takes hold of a
// project (or, in surfaces-only mode, of its meshes) and carries it rigidly;
// both hands holding the same thing scale it by the change of their
// distance, turn it by half the turn of the line between them and carry it
// with their midpoint. The two hands' instances share the grab's start
// state, so that a hand joining or letting go continues without a jump.
class ORV_API TransformationTool : public ToolComponent
{
public:
    explicit TransformationTool(Tool* tool);
    ~TransformationTool() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // The icons, the stored actions and the radial menu.
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // The controller's grab poses relative to the main and the attached
    // project, written into record (this tool or the other hand's).
    void RecordGrab(TransformationTool* record, const VRHandControllerPtr& controller) const;
    // Both hands' tips in the coordinates the held object is moved in (the
    // attached project's when useAttached); the second equals the first
    // with one hand.
    std::pair<glm::vec3, glm::vec3> ComputeHandPoints(bool useAttached) const;
    // The one-hand targets of the held objects; false when nothing is held.
    bool UpdateOneHandGrab(const VRHandControllerPtr& controller);
    // Grabs the whole mesh set of a project when the tip touches or is
    // inside one of its meshes.
    bool PickMeshSet(bool attached, const VRHandControllerPtr& controller);
    static bool IsInsideProject(const glm::vec3& point, const ITransformation* transformation, float margin);
    void ApplyMeshSetTarget(bool attached);
    // The turn from u to v (normalised first, so that its angle is the angle
    // between them whatever their lengths); the identity for opposite or
    // zero vectors.
    static glm::quat RotationBetweenVectors(const glm::vec3& u, const glm::vec3& v);
    // The two-hand target of the main (or attached) object for hand points
    // (H1, H2) and scale s.
    static glm::mat4 TwoHandTarget(bool attached, const std::pair<glm::vec3, glm::vec3>& hands, float scale);

    // The three-axis cue at the tip; userId is -1 for the local user.
    void DrawMoveGizmo(int userId);
    // A short ray from the tip while the pointer is on.
    void DrawLaserPointer();
    // The local user's id (-1 unless connected); switches the pointer on
    // once when the host turns mirror mode on.
    int UpdateMirrorMode();
    // The grab shown by the projects' boxes or by the controller.
    void ShowGrabState(bool meshMode, bool pressed);

    // Radial actions.
    void ToggleRotateData();
    void ToggleLaserPointer();
    void ResetSurfaces();
    void ToggleSurfacesOnly();
    // The wrist menu chose another selection: the grab ends.
    void OnWristSelection(const std::string& argument);

    // Point-set registration.
    void SetRegistrationMode(int mode);
    int GetRegistrationMode() const { return m_registrationMode; }
    void ClearPointSet();
    // Point-set mode off, its points gone and the surfaces-only entry back.
    void DisablePointSetMode();
    // The placed points and their numbers; a point near the tip is marked
    // and, with the trigger held, dragged.
    void DrawRegistrationPoints();
    void PlaceRegistrationPoint(const VRHandControllerPtr& controller);
    // At least four complete pairs (the open one besides).
    static bool HasEnoughPoints() { return s_pointPairs.size() > 4; }
    static bool IsSecondPointPending() { return s_secondPointPending; }
    // Solves the placed pairs (the open one dropped) for the mesh set whose
    // present transform is meshSet (surfaces), or in the world (projects);
    // false when they give no transform.
    bool ComputeRegistration(const glm::mat4& meshSet, bool surfaces, glm::mat4& result);

    static bool GetProjectLock() { return s_projectLock; }
    static void SetProjectLock(bool on) { s_projectLock = on; }
    static bool GetSurfacesOnly() { return s_surfacesOnly; }
    // Whether each hand's menu (primary, secondary) must refresh its check
    // boxes at its next update.
    static std::pair<bool, bool> GetMenuRefresh() { return {s_menuRefresh[0], s_menuRefresh[1]}; }
    static void SetMenuRefresh(bool primary, bool secondary)
    {
        s_menuRefresh[0] = primary;
        s_menuRefresh[1] = secondary;
    }

    std::function<void()> m_transformSurfacesOnlyAction;
    std::function<void()> m_resetSurfacesAction;
    bool m_pointNearTip = false;
    int m_grabMode = 0;
    glm::mat4 m_grabPoseMain{1.0f};
    glm::mat4 m_grabPoseAttached{1.0f};
    glm::vec3 m_lastHapticPosition{0.0f};
    glm::mat4 m_targetAttached{1.0f};
    glm::mat4 m_targetMain{1.0f};
    bool m_laserPointerOn = false;
    bool m_lastMirrorMode = false;
    std::shared_ptr<QX::Texture> m_teleportIcon;
    std::shared_ptr<QX::Texture> m_resetMeshIcon;
    std::shared_ptr<QX::Texture> m_laserPointerIcon;
    std::shared_ptr<QX::Texture> m_surfacesOnlyOnIcon;
    std::shared_ptr<QX::Texture> m_surfacesOnlyOffIcon;
    std::shared_ptr<QX::Texture> m_rotateDataIcon;
    int m_registrationMode = 0;

    static glm::mat4 s_startMain;
    static glm::mat4 s_startMainInverse;
    static glm::mat4 s_startAttached;
    static glm::mat4 s_startAttachedInverse;
    static glm::vec3 s_startHandVectorMain;
    static glm::vec3 s_startMidpointMain;
    static glm::vec3 s_startHandVectorAttached;
    static glm::vec3 s_startMidpointAttached;
    static bool s_mainHeld;
    static bool s_attachedHeld;
    static std::vector<PointPair> s_pointPairs;
    static bool s_secondPointPending;
    static bool s_projectLock;
    static bool s_menuRefresh[2];
    static bool s_surfacesOnly;

private:
    // A selected mesh carried by a grab: its newest transform goes to the
    // store once, at the release, not every frame.
    struct CarriedMesh
    {
        std::weak_ptr<MeshSet> set;
        std::string name;
        glm::mat4 local{1.0f};
    };
    static std::vector<CarriedMesh> s_carriedMeshes;
    // Writes the carried meshes' transforms and forgets them.
    static void SaveCarriedMeshes();

    // The radial menu may come after this component in the tool's file: set
    // up once it exists.
    void SetUpRadialMenu();
    // Direction 3 offers turning surfaces-only on (or off while on).
    void ShowSurfacesOnlyEntry(bool on);
    VRHandControllerPtr OtherController() const;
    // The controller's present grab poses against the main and the attached
    // project.
    std::pair<glm::mat4, glm::mat4> GrabPoses(const VRHandControllerPtr& controller) const;
    // The other hand's active tool's transformation tool, or null.
    TransformationTool* OtherTool(const VRHandControllerPtr& other) const;
    // The grab start of the press (or of the hand that keeps holding at a
    // release): what is held and its start matrices.
    void StartGrab(const VRHandControllerPtr& controller, int button);
    // The main project's selected mesh, or its mesh set without an attached
    // project; false when neither is taken.
    bool HoldMainMeshes(bool selected, const BaseProject* attached);
    void Recapture(const VRHandControllerPtr& controller, const VRHandControllerPtr& other);
    void SetStart(bool attached, const glm::mat4& start);
    void WriteStartVectors(const std::pair<glm::vec3, glm::vec3>& hands);
    void ReanchorOther(const VRHandControllerPtr& other);
    void Apply(bool attached, const glm::mat4& target);
    void TwoHandStep(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                     TransformationTool* otherTool, bool meshMode);
    void OneHandMove(bool meshMode);
    void MarkDirty(bool both);
    // What this frame moved, shared at once: a release's key frame clones
    // the shared state, which the frame shares only after the controllers'
    // events, so the key would miss the last frame's move.
    void ShareMovedTransforms();

    bool m_radialReady = false;
    // The pairs' number labels, made once per number.
    std::vector<std::shared_ptr<QX::Texture>> m_pointLabels;
};
