#include "foundation/roimanager/roimanager.h"

#include <chrono>
#include <string>
#include <thread>

#include <epoxy/gl.h>

#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/octree/octreedriver.h"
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
        for (uint32_t id = m_driver->GetNextMaskBlockToSave(); id != OctreeDriver::k_noMaskBlock;
             id = m_driver->GetNextMaskBlockToSave())
            SaveMaskBlock(static_cast<int>(id), false);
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
    std::pair<int32_t, uint64_t> place;
    {
        std::lock_guard<std::mutex> lock(m_saveLock);
        if (m_appendQueue.empty())
            return;
        place = m_appendQueue.front();
    }
    const int block = place.first;
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        std::string why;
        const MaskOctree::MaskOctreeFile& file = m_driver->GetMaskFile();
        const bool written = file.GetLayout().BodyBytes() == byteSize &&
                             file.AppendRecord(frame, block, place.second, why);
        OVASSERT(written, "Failed to append to mask file");
        if (written)
        {
            Print(PRINT_INFO, "Block %d of Frame %d is appended to the .ovk file", block, frame);
            Print(PRINT_INFO, "Appending mask index to end of the file, after block %d of Frame %d.", block, frame);
        }
        m_driver->OnMaskRecordAppended(frame, block, place.second, written);
    }
    // Off the queue only now: a save waits until its record is in the file.
    std::lock_guard<std::mutex> lock(m_saveLock);
    m_appendQueue.pop_front();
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
            if (m_appendQueue.empty())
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
