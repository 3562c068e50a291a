/*
 * Runs the per-frame work that project kinds share: it turns the placement, swaps a pair of
 * geometry renderers, lets the managers add to the front one and draws the fading box and frustum.
 * Skeleton and molecule geometry is built into the back renderer by a pool task, and a ready flag
 * keeps that to one task at a time. The task reaches the project through a raw pointer, so a mutex
 * and a stop flag, both co-owned by the task, decide whether the project may still be touched. Box
 * and frustum fade by one common millisecond counter.
 */
#include "projects/baseproject.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/molecules/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/roommanager.h"
#include "projects/dvidgrabber.h"
#include "projects/headslabmanager.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

// Bits 0, 1 and 2 of the index choose the sign of x, y and z: index 5 is (1, -1, 1). So 0 to 3 lie
// on the near plane and i + 4 is the far corner behind i, which the edge lists in RenderFrustum
// rely on.
const std::array<glm::vec3, 8> BaseProject::k_frustumCorners = {
    glm::vec3(-1, -1, -1), glm::vec3(1, -1, -1), glm::vec3(-1, 1, -1), glm::vec3(1, 1, -1),
    glm::vec3(-1, -1, 1),  glm::vec3(1, -1, 1),  glm::vec3(-1, 1, 1),  glm::vec3(1, 1, 1)};

const glm::vec3 BaseProject::k_attachedProjectOffset(1.42f, 0.0f, 0.0f);

namespace
{
// A fade that starts at 255 and reaches 0 after 5,000 ms.
int FadedAlpha(int32_t counterMs)
{
    // The cast cuts toward zero, so the result turns negative a little after the alpha has reached
    // 0: 2,000 ms gives 153, 5,019 ms still gives 0 and 5,020 ms gives -1. Callers take a value
    // below 0 as the end of the fade.
    return static_cast<int>(255.0 - counterMs * 0.051);
}

bool MirrorModeEnabled(Core* core)
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    return world && world->IsMirrorModeEnabled();
}
} // namespace

BaseProject::BaseProject(Core* core_, bool attached_) : core(core_), attached(attached_)
{
    if (core)
    {
        swcManager = std::make_shared<SWCManager>();
        pointTraceManager = std::make_shared<PointTraceManager>();
        countingPointManager = std::make_shared<CountingPointManager>();
        countingPointManager->InjectCore(core);
        meshReviewPointManager = std::make_shared<MeshReviewPointManager>();
        countProofreader = std::make_shared<CountProofreader>();
        cutPlaneManager = std::make_shared<CutPlaneManager>(core);
        roiManager = std::make_shared<ROIManager>(core, attached);
        rayCaster = std::make_shared<RayCaster>(core);
        measuringToolManager = std::make_shared<MeasuringToolManager>();
        measuringToolManager->InjectCore(core);
        decoratorToolManager = std::make_shared<DecoratorToolManager>();
        decoratorToolManager->InjectCore(core);
        meshManager = std::make_shared<MeshManager>();
        meshManager->SetCore(core);
        slabManager = std::make_shared<HeadSlabManager>();
        onionTrackingManager = std::make_shared<OnionTrackingManager>();
        onionTrackingManager->InjectCore(core);
        labelManager = std::make_shared<LabelManager>(core);
        dvidGrabber = DVIDGrabber::Create();
        pdbManager = std::make_shared<PDBManager>(core);
        drawingManager = std::make_shared<DrawingManager>(core);
    }
    // Maps clip-space corners back to view space for a 60 degree frustum from 0.15 to 100. The
    // near corner (-1, -1, -1) comes out at about (-0.154, -0.087, -0.15) once divided by w.
    unprojection = glm::inverse(glm::perspective(glm::radians(60.0f), 1.777f, 0.15f, 100.0f));
    if (core)
    {
        geometryA = std::make_shared<GeometryRenderer>(10);
        geometryA->LoadShaders();
        geometryB = std::make_shared<GeometryRenderer>(10);
        geometryB->LoadShaders();
        geometryFront = geometryB;
        geometryBack = geometryA;
        // Starts true so that the first SwapGeometry swaps at once: A, still empty, becomes the
        // front and the first task fills B.
        geometryReady = std::make_shared<std::atomic<bool>>(true);
    }
    // Made without Core too, because the destructor locks the mutex and sets the flag in either
    // case.
    geometryMutex = std::make_shared<std::mutex>();
    geometryStop = std::make_shared<std::atomic<bool>>(false);
}

BaseProject::~BaseProject()
{
    // The key frames are the bound project's: an attached one leaves them.
    if (core && !attached)
    {
        if (KeyFrameManager* keyFrames = core->GetKeyFrameManager())
            keyFrames->ResetUserKeyFrames();
    }
    // A derived project took the mutex when its own teardown began.
    if (!m_teardownLock.owns_lock())
        LockGeometryForTeardown();
    *geometryStop = true;
    // No geometry task runs now; one still queued may outlive the engine.
    if (pdbManager)
        pdbManager->Detach();
    // The flag was set while the mutex was held, so a task that gets the mutex from here on sees
    // it and leaves the project pointer alone.
    m_teardownLock.unlock();
}

void BaseProject::LockGeometryForTeardown()
{
    // Waits for a geometry task that is filling the back renderer, since it holds this mutex
    // throughout. A derived destructor has to call this before its own members go; the base then
    // finds the lock owned and does not lock again, which std::mutex forbids on one thread.
    m_teardownLock = std::unique_lock<std::mutex>(*geometryMutex);
}

void BaseProject::Update(float dt)
{
    // Only a project made with Core has managers and renderers to update.
    if (!core)
        return;
    // Whole milliseconds are added, so dt 0.0167 counts as 16. The counter runs on whether or not
    // something fades; FadeBoundingBox sets it back to 0.
    fadeCounter += static_cast<int32_t>(dt * 1000.0f);

    dvidGrabber->Update();
    meshManager->Update();

    const glm::vec3 axes[3] = {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    const bool rotate[3] = {rotateX, rotateY, rotateZ};
    for (int i = 0; i < 3; ++i)
    {
        if (!rotate[i] || !transformation)
            continue;
        glm::mat4 m = transformation->GetMatrix();
        const glm::vec3 t(m[3]);
        // The translation is taken out before the turn and put back after it; otherwise the
        // project would swing around the world origin instead of turning in place.
        m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        const glm::mat4 turned = glm::translate(glm::mat4(1.0f), t) *
                                 glm::rotate(glm::mat4(1.0f), dt * -0.5f, axes[i]) * m;
        transformation->SetWorldMatrix(turned);
        isTransformationDirty = true;
    }

    // Has to come before the drawing below, since it decides which renderer is the front one for
    // this frame.
    SwapGeometry(dt);

    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // A capture keeps the box out of the picture. The fade step is skipped with it, but the
    // counter goes on, so a fade that runs out meanwhile ends at the first frame after the
    // capture.
    const bool capturing = keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
    if (boundingBoxEnabled && ConfigManager::GetBoolVariable("showBoundingBox") && !capturing)
    {
        if (boundingBoxFading)
        {
            // The fade overwrites the alpha of the stored colour. In its last step the box is
            // still drawn once, with alpha 0, and is disabled from the next frame on.
            boundingBoxColor.a = FadedAlpha(fadeCounter);
            if (boundingBoxColor.a < 0)
            {
                boundingBoxColor.a = 0;
                boundingBoxEnabled = false;
                boundingBoxFading = false;
            }
        }
        if (transformation)
            transformation->DrawBoundingBox(geometryFront.get(), boundingBoxColor);
    }

    // Fetched after the swap: a pointer taken earlier could be the renderer that the pool task is
    // now filling.
    GeometryRenderer* front = geometryFront.get();
    RoomManager* room = core->GetRoom();
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    roiManager->Update(front, this);
    pointTraceManager->Update(front, this);
    countingPointManager->Update(dt, front, room, this);
    // The state is read after the manager's own update, so a change made there counts in this
    // frame.
    if (countingPointManager->GetState() == 1)
        countProofreader->Update(dt, front, room, this);
    meshReviewPointManager->Update(front, this);
    measuringToolManager->Update(front, this, labels);
    decoratorToolManager->Update(front, this, dt);
    onionTrackingManager->Update(this, front, labels);
    labelManager->Update(this, front);
    rayCaster->Update(dt);
    drawingManager->Update(dt);
    // The main-thread half of the molecule and skeleton managers; their Update runs in the
    // geometry task and writes to the back renderer.
    pdbManager->UpdateSynchronous(front, this);
    swcManager->UpdateSynchronous(*front, this);
    if (swcManager->GetProofreadMode() && room)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "<c#20a0d0ff>%d nodes checked</c>", swcManager->GetVisitedCount());
        room->PushTextline(line);
        std::snprintf(line, sizeof(line), "<c#20a0d0ff>%d nodes total</c>", swcManager->GetContractedNodeCount());
        room->PushTextline(line);
    }

    // Passed on every frame, so a change of the world's mirror setting needs no notification to
    // reach the transformation.
    if (transformation && transformation->SetMirrorMode(MirrorModeEnabled(core)))
        isTransformationDirty = true;

    RenderFrustum();
}

// Swaps the renderers if the last task has finished and queues the next fill. The ready flag is
// true just while no task is pending, so the back renderer has one writer and the front one is
// left to the main thread.
void BaseProject::SwapGeometry(float /*dt*/)
{
    if (!geometryReady->load())
    {
        // Keep drawing the last complete buffer; drop only this frame's part.
        geometryFront->Clear(true);
        return;
    }
    // Cleared before the task is queued. Done afterwards, it could wipe out the true of a task
    // that had already finished, and no further swap would happen.
    geometryReady->store(false);
    if (geometryFront == geometryA)
    {
        geometryFront = geometryB;
        geometryBack = geometryA;
    }
    else
    {
        geometryFront = geometryA;
        geometryBack = geometryB;
    }
    // The task gets its own references, so these objects outlive the project if it is destroyed
    // while the task waits in the queue. The project itself is not kept alive.
    std::shared_ptr<GeometryRenderer> back = geometryBack;
    std::shared_ptr<SWCManager> skeletons = swcManager;
    std::shared_ptr<PDBManager> molecules = pdbManager;
    std::shared_ptr<std::atomic<bool>> ready = geometryReady;
    std::shared_ptr<std::mutex> mutex = geometryMutex;
    std::shared_ptr<std::atomic<bool>> stop = geometryStop;
    BaseProject* project = this;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [back, skeletons, molecules, ready, mutex, stop, project](std::function<void()>& completion) mutable {
            {
                // Held during the whole fill, so teardown cannot pass while the project pointer is
                // in use. The stop flag is tested under the lock for the same reason.
                std::lock_guard<std::mutex> lock(*mutex);
                if (!*stop)
                {
                    back->Clear(false);
                    skeletons->Update(*back, project);
                    molecules->Update(back.get(), project);
                }
                // Set after the fill, so a main thread that reads true also sees the finished
                // vertices.
                ready->store(true);
            }
            // The renderer may hold GL objects: the last reference, when the
            // project is gone, is let go on the main thread.
            completion = [back]() mutable { back.reset(); };
            // Released after the completion has taken its copy, so the worker does not hold the
            // last reference.
            back.reset();
        }));
    UpdateAlpha(alpha);
}

// The alpha is squared, so 0.5 is passed on as 0.25. Both renderers get it because they trade
// places; without Core there are none.
void BaseProject::UpdateAlpha(float a)
{
    if (geometryA)
        geometryA->SetSwcAlpha(a * a);
    if (geometryB)
        geometryB->SetSwcAlpha(a * a);
}

// Does nothing here, like the other empty virtuals below, so callers may use them on a project
// kind that has no such feature.
void BaseProject::SetCutPlaneObject(const glm::vec4&, bool) {}
void BaseProject::SetSlab(const glm::vec4&, const glm::vec4&, bool) {}
void BaseProject::ResetCutPlaneObject() {}
void BaseProject::NextCutplaneObject() {}
void BaseProject::PreviousCutplaneObject() {}
void BaseProject::ReinjectDB() {}

std::string BaseProject::GetProjectUnit() const
{
    return std::string();
}

void BaseProject::ShareProjectSettings() {}

VoxelProject* BaseProject::ToVoxelProject()
{
    return nullptr;
}

BaseProject* BaseProject::ToMeshSetProject()
{
    return nullptr;
}

BaseProject* BaseProject::ToSparseVoxelProject()
{
    return nullptr;
}

VoxelProject* BaseProject::ToVoxelProject(BaseProject* project)
{
    return project ? project->ToVoxelProject() : nullptr;
}

BaseProject* BaseProject::ToSparseVoxelProject(BaseProject* project)
{
    return project ? project->ToSparseVoxelProject() : nullptr;
}

// Setting one default switches ResetPositionInRoom to all three. With just a position set, it
// applies that position, no rotation and a scale of 1. Nothing moves until the reset is called.
void BaseProject::SetProjectDefaultPosition(const glm::vec3& position)
{
    defaultPosition = position;
    hasDefaultTransform = true;
}

void BaseProject::SetProjectDefaultRotation(const glm::quat& rotation)
{
    defaultRotation = rotation;
    hasDefaultTransform = true;
}

void BaseProject::SetProjectDefaultScale(const glm::vec3& scale)
{
    defaultScale = scale;
    hasDefaultTransform = true;
}

void BaseProject::SetProjectDefaultScale(float scale)
{
    SetProjectDefaultScale(glm::vec3(scale));
}

void BaseProject::ResetPositionInRoom()
{
    if (!transformation)
        return;
    if (!hasDefaultTransform)
    {
        transformation->Reset();
        if (attached)
            transformation->SetPosition(transformation->GetPosition() + k_attachedProjectOffset);
    }
    else
    {
        transformation->SetPosition(defaultPosition);
        transformation->SetRotation(glm::mat4_cast(defaultRotation));
        // The scale is uniform: x is used, and the float overload of the setter writes the same
        // value to all three components.
        transformation->SetScale(defaultScale.x);
    }
    // In mirror mode the room places the project itself; without mirror mode or without a room, an
    // earlier room placement is replaced by the identity.
    RoomManager* room = core ? core->GetRoom() : nullptr;
    if (MirrorModeEnabled(core) && room)
        room->MoveTransformToFrontOfChair(transformation);
    else
        transformation->SetRoomMatrix(glm::mat4(1.0f));
    isTransformationDirty = true;
}

void BaseProject::FadeBoundingBox()
{
    boundingBoxEnabled = true;
    boundingBoxFading = true;
    // Restarts the frustum's fade as well, since RenderFrustum reads the same counter.
    fadeCounter = 0;
}

void BaseProject::StopFadingBoundingBox()
{
    boundingBoxEnabled = false;
    boundingBoxFading = false;
}

void BaseProject::SetBoundingBoxEnabled(bool enabled, const glm::ivec4& color)
{
    // During a fade a false returns before the colour is stored, so the running fade keeps its own
    // colour.
    if (boundingBoxFading)
    {
        if (!enabled)
            return;
        boundingBoxFading = false;
    }
    boundingBoxEnabled = enabled;
    boundingBoxColor = color;
}

// Leaves the fade counter alone. For a full fade, FadeBoundingBox has to be called along with it;
// with the counter already at 5,020 or more, the next RenderFrustum draws the frustum transparent
// and hides it.
void BaseProject::SetFrustum(const glm::vec3& position, const glm::mat4& matrix)
{
    frustumPosition = position;
    frustumMatrix = matrix;
    frustumVisible = true;
}

void BaseProject::RenderFrustum()
{
    if (!frustumVisible)
        return;
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    glm::ivec4 color(static_cast<int>(accent.r * 255.0f), static_cast<int>(accent.g * 255.0f),
                     static_cast<int>(accent.b * 255.0f), FadedAlpha(fadeCounter));
    if (color.a < 0)
    {
        // Drawn this once more, transparent.
        color.a = 0;
        frustumVisible = false;
    }
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), frustumPosition) * frustumMatrix;
    glm::vec3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // The inverse projection yields homogeneous points, so dividing by w is needed before the
        // placement gives true positions.
        const glm::vec4 u = unprojection * glm::vec4(frustumCorners[static_cast<size_t>(i)], 1.0f);
        corners[i] = glm::vec3(m * (u / u.w));
    }
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!renderer)
        return;
    const float size = 0.001f;
    // Walks around the near rectangle and closes it. In the plain order 0, 1, 2, 3 the step from 1
    // to 2 would be a diagonal.
    for (int i : {0, 1, 3, 2, 0})
        renderer->AddVertex(corners[i], size, color);
    renderer->EndLineStrip();
    // Pairs a near corner with the far corner behind it. Each pair ends its own strip, or the
    // edges would be joined by stray lines.
    const int edges[4][2] = {{0, 4}, {1, 5}, {3, 7}, {2, 6}};
    for (const auto& edge : edges)
    {
        renderer->AddVertex(corners[edge[0]], size, color);
        renderer->AddVertex(corners[edge[1]], size, color);
        renderer->EndLineStrip();
    }
}

void BaseProject::ToggleRoom()
{
    RoomManager* room = core ? core->GetRoom() : nullptr;
    if (room)
        room->SetRoomVisibleState(!room->GetRoomVisibilityState());
}

void BaseProject::SetTransformationTestDVR() {}
