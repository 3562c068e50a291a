#include "foundation/roimanager/roimanager.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <epoxy/gl.h>

#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "taskmanager/taskmanager.h"

ROIManager::ROIManager(Core* core, bool attached) : m_core(core), m_pool(new TaskManager()), m_attached(attached)
{
}

ROIManager::~ROIManager()
{
    m_shuttingDown = true;
    if (!m_attached && m_driver)
    {
        m_driver->AppendMaskOctreeIndex(true);
        // A block whose save fails goes back to the set: taken first, so
        // it is not retried for ever.
        for (int32_t id : m_driver->TakeMaskBlocksToSave())
            SaveMaskBlock(id, false);
    }
    // Appends already queued still reach the file: their places are
    // allocated, and the index written after each keeps the file readable.
    m_pool->Wait();
    m_pool->Stop();
    m_pool.reset();
    if (m_driver)
        m_driver->SetMaskWriter(nullptr);
}

void ROIManager::InjectOctreeDriver(OctreeDriver* driver)
{
    m_driver = driver;
}

void ROIManager::Update(GeometryRenderer*, BaseProject*)
{
    m_pool->Update();
}

void ROIManager::SetColocChannels(int index, int channel)
{
    if (index == 0 || index == 1)
        m_colocChannels[index] = channel;
}

void ROIManager::SetIsRoiDrawn(bool drawn)
{
    m_roiDrawn = drawn;
    m_segmentation2D = false;
}

void ROIManager::SetIs2DSegmentationMode(bool on)
{
    m_segmentation2D = on;
    if (on)
        m_enableResizing = false;
}

namespace
{
// On each axis a value below both corners of the box rises to the smaller,
// one above both falls to the larger.
glm::vec3 ClampToBox(glm::vec3 p, const std::pair<glm::vec3, glm::vec3>& box)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const float low = std::min(box.first[axis], box.second[axis]);
        const float high = std::max(box.first[axis], box.second[axis]);
        p[axis] = std::min(std::max(p[axis], low), high);
    }
    return p;
}
} // namespace

void ROIManager::SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show)
{
    m_roiMin = glm::min(a, b);
    m_roiMax = glm::max(a, b);
    ITransformation* transformation = m_driver ? m_driver->GetTransformation() : nullptr;
    if (transformation)
    {
        const ITransformation::Box box = transformation->GetBoundingBox();
        m_roiMin = ClampToBox(m_roiMin, box);
        m_roiMax = ClampToBox(m_roiMax, box);
    }
    // The 2-D segmentation slice and the count proofreader's reset come with
    // the region tools.
    m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
    SetShowRoi(show);
}

std::pair<glm::vec3, glm::vec3> ROIManager::GetNormalizedRoiForMarchingCubes() const
{
    ITransformation* transformation = m_driver ? m_driver->GetTransformation() : nullptr;
    if (!m_showRoi || !transformation)
        return {glm::vec3(0.0f), glm::vec3(1.0f)};
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::vec3 lo = glm::min(m_roiMin, m_roiMax);
    const glm::vec3 hi = glm::max(m_roiMin, m_roiMax);
    const glm::vec3 extent = box.second - box.first;
    return {(lo - box.first) / extent, (hi - box.first) / extent};
}

void ROIManager::SetShowRoi(bool show)
{
    m_showRoi = show;
    DenseVoxelRenderer* renderer = m_driver ? m_driver->GetRenderer() : nullptr;
    RenderSchemes* schemes = m_driver ? m_driver->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!show)
    {
        if (render)
            render->EnableOption("ROI", renderer && renderer->HasPaintRequest(), false);
        if (renderer)
            renderer->SetRoiBox(glm::vec3(0.0f), glm::vec3(0.0f), true);
        return;
    }
    if (render)
        render->EnableOption("ROI", true, false);
    if (!m_driver)
        return;
    m_driver->SetRoi(m_roiMin, m_roiMax);
    m_driver->ClearCache();
    ITransformation* transformation = m_driver->GetTransformation();
    if (!renderer || !transformation)
        return;
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::vec3 extent = box.second - box.first;
    glm::vec3 low(0.0f), high(0.0f);
    for (int axis = 0; axis < 3; ++axis)
        if (extent[axis] != 0.0f)
        {
            low[axis] = (m_roiMin[axis] - box.first[axis]) / extent[axis];
            high[axis] = (m_roiMax[axis] - box.first[axis]) / extent[axis];
        }
    renderer->SetRoiBox(low, high, false);
}

void ROIManager::SelectRoiByID(int id)
{
    m_enableResizing = false;
    m_selectedRoiID = id;
    // pending: foundation/roimanager (the saved regions come with the region
    // records; until then no id is in the list and every id deselects)
    DenseVoxelRenderer* renderer = m_driver ? m_driver->GetRenderer() : nullptr;
    if (m_driver)
        m_driver->SetResolutionMode(0);
    if (renderer)
        renderer->SetMasksEnabled(false);
    m_roiDrawn = false;
    m_locked = false;
    // The box is reset.
    SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
    m_performRoi = true;
    if (renderer)
    {
        renderer->ResetPaintMask(false);
        renderer->SetPaintRequest(false);
    }
    if (m_driver)
        m_driver->ResetMaskedVolume();
    MultiplayerClient* multiplayer = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (multiplayer)
        multiplayer->UpdateROI(glm::vec3(0.0f), glm::vec3(0.0f), false, false);
}

bool ROIManager::ResetNeedRunCountShader()
{
    const bool need = m_needCountShader;
    m_needCountShader = false;
    return need;
}

bool ROIManager::GetHasRunningTasks() const
{
    std::lock_guard<std::mutex> lock(m_taskLock);
    return m_runningTasks != 0;
}

void ROIManager::WaitForTasks()
{
    m_pool->Wait();
}

void ROIManager::AppendMaskBlock(int frame, int block, uint64_t offset, uint64_t byteSize)
{
    if (!m_driver)
        return;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        m_appendQueue.emplace_back(block, offset);
    }
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        ++m_runningTasks;
    }
    m_pool->AddTask(new TaskManager::Task([this, frame, byteSize](std::function<void()>&) {
        AppendJob(frame, byteSize);
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
    }));
}

void ROIManager::AppendJob(int frame, uint64_t byteSize)
{
    // The front of the queue is taken under the file lock, so records reach
    // the file in the order queued and each queued record exactly once,
    // however many workers run appends.
    std::lock_guard<std::mutex> fileLock(m_fileLock);
    std::pair<int32_t, uint64_t> place;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        if (m_appendQueue.empty())
            return;
        place = m_appendQueue.front();
        m_appendQueue.pop_front();
        ++m_appendsInFlight;
    }
    const int block = place.first;
    std::string why;
    const MaskOctree::MaskOctreeFile& file = m_driver->GetMaskFile();
    const bool written = file.GetLayout().BodyBytes() == byteSize && file.AppendRecord(frame, block, place.second, why);
    OVASSERT(written, "Failed to append to mask file");
    if (written)
    {
        Print(PRINT_INFO, "Block %d of Frame %d is appended to the .ovk file", block, frame);
        Print(PRINT_INFO, "Appending mask index to end of the file, after block %d of Frame %d.", block, frame);
    }
    m_driver->OnMaskRecordAppended(frame, block, place.second, written);
    // Done only now: a save waits until its record is in the file.
    std::lock_guard<std::mutex> lock(m_saveLock);
    --m_appendsInFlight;
}

void ROIManager::SaveMaskBlock(int block, bool async)
{
    Print(PRINT_INFO, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", block);
    if (!m_driver)
        return;
    const VolumeTexture texture = m_driver->GetMaskOctreeVoxelGrid(block);
    const glm::ivec3 size = (glm::max(texture.GetSize(), glm::ivec3(1)) + 3) / 4 * 4;
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    if (!raster.GetData())
        return;
    glGetTextureImage(texture.GetTextureId(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(raster.GetDataSize()),
                      raster.GetData());
    SaveMaskBlock(raster, block, async);
}

void ROIManager::SaveMaskBlock(const Raster& raster, int block, bool async)
{
    if (!m_driver)
        return;
    const uint64_t offset = m_driver->GetOctreeBlockOffsetByPath(block);
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        ++m_pendingSaves;
    }
    if (!async)
    {
        const bool saved = RunSave(block, offset, raster);
        FinishSave(block, saved);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        ++m_runningTasks;
    }
    Raster copy = raster;
    m_pool->AddTask(new TaskManager::Task([this, block, offset, copy](std::function<void()>& completion) {
        const bool saved = RunSave(block, offset, copy);
        completion = [this, block, saved] { FinishSave(block, saved); };
        std::lock_guard<std::mutex> lock(m_taskLock);
        --m_runningTasks;
    }));
}

bool ROIManager::RunSave(int block, uint64_t offset, const Raster& raster)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_saveLock);
            if (m_appendQueue.empty() && m_appendsInFlight == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    bool saved = false;
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        const MaskOctree::MaskOctreeFile& file = m_driver->GetMaskFile();
        std::string why;
        saved = offset >= 2 && raster.GetDataSize() == file.GetLayout().BodyBytes() &&
                file.WritePayload(offset, raster.GetData(), raster.GetDataSize(), why);
        if (!saved)
            Print(PRINT_ERROR, "Failed saving mask block %d", block);
    }
    std::lock_guard<std::mutex> lock(m_saveLock);
    --m_pendingSaves;
    return saved;
}

void ROIManager::FinishSave(int block, bool saved)
{
    if (!m_driver)
        return;
    if (saved)
        Print(PRINT_INFO, "Mask raster %d saved.", block);
    else
        m_driver->RequeueMaskBlockToSave(block);
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        pending = m_pendingSaves != 0;
    }
    m_driver->SetIsSavingMaskBlock(pending);
}
