#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class Core;
class CountingPointManager;
class CountProofreader;
class CutPlaneManager;
class DecoratorToolManager;
class DrawingManager;
class DVIDGrabber;
class GeometryRenderer;
class HeadSlabManager;
class ITransformation;
class LabelManager;
class MeasuringToolManager;
class MeshManager;
class MeshReviewPointManager;
class OnionTrackingManager;
class PDBManager;
class PointTraceManager;
class RayCaster;
class ROIManager;
class SWCManager;
class VoxelProject;
namespace QX
{
class Camera;
}

// What every project placed in the scene has, whatever its data: its
// placement, the per-project annotation and content managers, the pair of
// geometry renderers they draw into, the bounding box with its fade-out, a
// stored view frustum, continuous rotation and the place in the room.
// Main thread only, except the geometry task (see Update).
class ORV_API BaseProject
{
public:
    enum Type
    {
        Unknown = 0,
        Voxel = 1,
    };

    // The unit cube's corners, in the order the frustum is drawn from.
    static const std::array<glm::vec3, 8> k_frustumCorners;
    // Where an attached project sits beside the bound one.
    static const glm::vec3 k_attachedProjectOffset;

    // With a null core no managers and no renderers are made; such a project
    // is not updated.
    BaseProject(Core* core, bool attached);
    virtual ~BaseProject();
    BaseProject(const BaseProject&) = delete;
    BaseProject& operator=(const BaseProject&) = delete;

    virtual Type GetType() const = 0;
    // Draws the project for one eye.
    virtual void OnNonUIRender(uint32_t sceneDepthTexture, bool multisampledDepth, QX::Camera* camera) = 0;
    // The per-frame update (dt in seconds).
    virtual void Update(float dt);
    virtual void SetCutPlaneObject(const glm::vec4& plane, bool share);
    virtual void SetSlab(const glm::vec4& planeA, const glm::vec4& planeB, bool enabled);
    virtual void ResetCutPlaneObject();
    virtual void NextCutplaneObject();
    virtual void PreviousCutplaneObject();
    virtual void ReinjectDB();
    virtual std::string GetProjectUnit() const;
    virtual void ShareProjectSettings();
    // This project as a volume project; null for other kinds.
    virtual VoxelProject* ToVoxelProject();
    // Kinds this engine does not have; always null.
    virtual BaseProject* ToMeshSetProject();
    virtual BaseProject* ToSparseVoxelProject();

    // Null for a null project.
    static VoxelProject* ToVoxelProject(BaseProject* project);
    static BaseProject* ToSparseVoxelProject(BaseProject* project);

    PointTraceManager* GetPointTraceManager() const { return pointTraceManager.get(); }
    SWCManager* GetSWCManager() const { return swcManager.get(); }
    // For work on other threads that may outlive the project.
    std::shared_ptr<SWCManager> GetSharedSWCManager() const { return swcManager; }
    PDBManager* GetPDBManager() const { return pdbManager.get(); }
    CountingPointManager* GetCountingPointManager() const { return countingPointManager.get(); }
    MeshReviewPointManager* GetMeshReviewPointManager() const { return meshReviewPointManager.get(); }
    CountProofreader* GetCountProofreader() const { return countProofreader.get(); }
    CutPlaneManager* GetCutPlaneManager() const { return cutPlaneManager.get(); }
    ROIManager* GetROIManager() const { return roiManager.get(); }
    RayCaster* GetRayCaster() const { return rayCaster.get(); }
    MeasuringToolManager* GetMeasuringToolManager() const { return measuringToolManager.get(); }
    DecoratorToolManager* GetDecoratorToolManager() const { return decoratorToolManager.get(); }
    MeshManager* GetMeshManager() const { return meshManager.get(); }
    HeadSlabManager* GetSlabManager() const { return slabManager.get(); }
    DVIDGrabber* GetDVIDGrabber() const { return dvidGrabber.get(); }
    OnionTrackingManager* GetOnionTrackingManager() const { return onionTrackingManager.get(); }
    LabelManager* GetLabelManager() const { return labelManager.get(); }
    DrawingManager* GetDrawingManager() const { return drawingManager.get(); }
    ITransformation* GetTransformation() const { return transformation; }
    // The renderer drawn this frame; null without core.
    GeometryRenderer* GetGrFront() const { return geometryFront.get(); }

    bool GetIsAttached() const { return attached; }
    bool GetMoveMeshOnly() const { return moveMeshOnly; }
    void SetMoveMeshOnly(bool value) { moveMeshOnly = value; }
    bool GetIsTransformationDirty() const { return isTransformationDirty; }
    void SetIsTransformationDirty(bool value) { isTransformationDirty = value; }
    bool GetRotateZ() const { return rotateZ; }
    void SetRotateX(bool value) { rotateX = value; }
    void SetRotateY(bool value) { rotateY = value; }
    void SetRotateZ(bool value) { rotateZ = value; }
    std::string GetProjectName() const { return projectName; }
    void SetProjectName(std::string name) { projectName = std::move(name); }

    void SetProjectDefaultPosition(const glm::vec3& position);
    void SetProjectDefaultRotation(const glm::quat& rotation);
    void SetProjectDefaultScale(const glm::vec3& scale);
    void SetProjectDefaultScale(float scale);
    // Back to the default placement (or the transformation's own reset,
    // beside the bound project when attached).
    void ResetPositionInRoom();

    // Shows the box and fades it out over 5 s.
    void FadeBoundingBox();
    void StopFadingBoundingBox();
    // While the box fades, false is ignored and true ends the fade.
    void SetBoundingBoxEnabled(bool enabled, const glm::ivec4& color);
    bool GetBoundingBoxEnabled() const { return boundingBoxEnabled; }
    bool GetBoundingBoxFading() const { return boundingBoxFading; }
    glm::ivec4 GetBoundingBoxColor() const { return boundingBoxColor; }

    void SetFrustum(const glm::vec3& position, const glm::mat4& matrix);
    bool GetFrustumVisible() const { return frustumVisible; }
    // The stored frustum's near rectangle and side edges, in the engine's
    // shared renderer, fading with the bounding box.
    void RenderFrustum();
    // The inverse of the frustum's perspective projection.
    glm::mat4 GetProjection() const { return unprojection; }

    void ToggleRoom();
    // Exported; does nothing.
    void SetTransformationTestDVR();

protected:
    // Both renderers of the double buffer get a x a.
    void UpdateAlpha(float a);
    // One step of the double buffer (see Update).
    void SwapGeometry(float dt);
    // Takes the geometry mutex for the whole teardown of a derived project;
    // the base destructor sets the stop flag and releases it.
    void LockGeometryForTeardown();

    ITransformation* transformation = nullptr;
    std::shared_ptr<PointTraceManager> pointTraceManager;
    std::shared_ptr<SWCManager> swcManager;
    std::shared_ptr<PDBManager> pdbManager;
    std::shared_ptr<CountingPointManager> countingPointManager;
    std::shared_ptr<MeshReviewPointManager> meshReviewPointManager;
    std::shared_ptr<CountProofreader> countProofreader;
    std::shared_ptr<CutPlaneManager> cutPlaneManager;
    std::shared_ptr<ROIManager> roiManager;
    std::shared_ptr<RayCaster> rayCaster;
    std::shared_ptr<MeasuringToolManager> measuringToolManager;
    std::shared_ptr<DecoratorToolManager> decoratorToolManager;
    std::shared_ptr<MeshManager> meshManager;
    std::shared_ptr<HeadSlabManager> slabManager;
    std::shared_ptr<DVIDGrabber> dvidGrabber;
    std::shared_ptr<OnionTrackingManager> onionTrackingManager;
    std::shared_ptr<LabelManager> labelManager;
    std::shared_ptr<DrawingManager> drawingManager;
    bool boundingBoxEnabled = false;
    bool boundingBoxFading = false;
    bool hasDefaultTransform = false;
    bool isTransformationDirty = false;
    int32_t fadeCounter = 0;
    Core* core = nullptr;
    glm::vec3 defaultPosition{0.0f};
    glm::quat defaultRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 defaultScale{1.0f};
    bool frustumVisible = false;
    glm::vec3 frustumPosition{0.0f};
    glm::mat4 frustumMatrix{1.0f};
    std::array<glm::vec3, 8> frustumCorners = k_frustumCorners;
    glm::mat4 unprojection{1.0f};
    std::shared_ptr<GeometryRenderer> geometryA;
    std::shared_ptr<GeometryRenderer> geometryB;
    std::shared_ptr<GeometryRenderer> geometryBack;
    std::shared_ptr<GeometryRenderer> geometryFront;
    // Written by the geometry task on a pool worker, read by the main thread.
    std::shared_ptr<std::atomic<bool>> geometryReady;
    float alpha = 1.0f;
    std::string projectName;
    bool attached = false;
    bool moveMeshOnly = false;
    std::shared_ptr<std::mutex> geometryMutex;
    std::shared_ptr<std::atomic<bool>> geometryStop;
    bool rotateX = false;
    bool rotateY = false;
    bool rotateZ = false;
    glm::ivec4 boundingBoxColor{76, 157, 189, 100};

private:
    // Held from LockGeometryForTeardown to the end of the base destructor.
    std::unique_lock<std::mutex> m_teardownLock;
};
