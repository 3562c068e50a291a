#include "foundation/voxels/conversion/conversiondriver.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "logging/logging.h"
#include "misc/systeminfo.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcommon.h"
#include "qxframework/qxtimer.h"

using ConversionSizing::LeafReservation;
using ConversionSizing::ParentReservation;

namespace
{
// Raw bytes of one block of this size: rows padded to 4 voxels.
uint64_t BlockBytes(uint64_t bytesPerVoxel, const glm::ivec3& block)
{
    return bytesPerVoxel * static_cast<uint64_t>((block.x + 3) & ~3) * static_cast<uint64_t>(block.y) *
           static_cast<uint64_t>(block.z);
}

unsigned long long MB(uint64_t bytes)
{
    return static_cast<unsigned long long>((bytes + (1u << 20) - 1) >> 20);
}
} // namespace

// --- ConversionDriverImpl -------------------------------------------------------

ConversionDriverImpl::ConversionDriverImpl(bool mask) : m_isMask(mask) {}

ConversionDriverImpl::~ConversionDriverImpl()
{
    if (m_thread && m_thread->joinable())
        m_thread->join();
    // No run is left; whatever a caller may have queued goes now.
    m_taskManager.Stop();
}

Raster::DataType ConversionDriverImpl::RasterType() const
{
    return ProjectIO::DataTypeAndChannelToRasterType(m_input.GetDataType(), m_input.GetChannelsCount());
}

void ConversionDriverImpl::Fail(const std::string& reason)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        first = m_error.empty();
        if (first)
            m_error = reason;
    }
    m_cancel = true;
    if (first)
        Print(PRINT_ERROR, "The conversion stops: %s", reason.c_str());
}

void ConversionDriverImpl::AddProgress(int units)
{
    const int done = m_doneWork.fetch_add(units) + units;
    m_percentage = static_cast<float>(done) * 98.0f / static_cast<float>(m_totalWork);
}

void ConversionDriverImpl::SetOverhang(int node, const glm::ivec3& overhang)
{
    std::lock_guard<std::mutex> lock(m_overhangMutex);
    m_overhang[node] = overhang;
}

glm::ivec3 ConversionDriverImpl::GetOverhang(int node)
{
    std::lock_guard<std::mutex> lock(m_overhangMutex);
    return m_overhang[node];
}

void ConversionDriverImpl::RecordLeafOverhang(int node, const glm::ivec3& offset)
{
    const glm::ivec3 s = m_input.GetSize();
    const glm::ivec3 b = m_blockSize;
    if (glm::any(glm::lessThan(s - offset, b)))
        SetOverhang(node, glm::max(glm::ivec3(0), b + offset - s));
}

bool ConversionDriverImpl::CheckBudget(uint64_t slabBytes, uint64_t planeBytes)
{
    const bool mask = m_isMask;
    const uint64_t wb = BlockBytes(m_input.GetBytesPerVoxel(), m_blockSize);
    uint64_t need = LeafReservation(wb, mask);
    if (m_pyramidHeight > 0)
        need = std::max(need, ParentReservation(wb, mask));
    // While the slab is held, plane and crop tasks take their share beside it.
    if (slabBytes != 0)
        need = std::max(need, slabBytes + std::max(2 * planeBytes, LeafReservation(wb, mask)));
    const uint64_t limit = m_output->GetReserver().GetLimit();
    if (need < limit)
        return true;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "the memory budget of %llu MB is too small for this volume: its work needs more than %llu MB",
                  MB(limit), MB(need));
    Fail(text);
    return false;
}

void ConversionDriverImpl::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error.clear();
    }
    m_cancel = false;
    auto refuse = [this](const std::string& reason) {
        Fail(reason);
        m_percentage = 100.0f;
    };
    if (!m_input.Valid())
        return refuse("no input has been set");
    if (!m_output)
        return refuse("no output project has been set");
    const int frames = m_input.GetFrameCount();
    const glm::ivec3 size = m_input.GetSize();
    const Raster::DataType type = RasterType();
    if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || frames < 1 || static_cast<int>(type) < 0 ||
        Raster::GetBytesPerVoxel(type) == 0)
        return refuse("the input holds no readable volume (" + std::to_string(size.x) + " x " +
                      std::to_string(size.y) + " x " + std::to_string(size.z) + " voxels, " +
                      std::to_string(frames) + " time points)");
    ProjectIO::Project output = *m_output;

    m_taskManager.SetThreadCount(std::max(1u, std::thread::hardware_concurrency()));
    Profiler::GetInstance()->RegisterThreadGroup("ConversionDriver", m_taskManager.GetThreadIds());
    m_percentage = 0.0f;
    m_doneWork = 0;

    const uint64_t minimal = ConversionSizing::MinimalNeededRAM(size, m_input.GetBytesPerVoxel());
    output.SetMinCacheSize(minimal);
    m_imageSize = size;
    // The image's own size, before it was padded to whole blocks.
    if (!m_isMask && !output.GetDBAccessor().Put("originalImageDimensions", m_imageSize))
        Print(PRINT_WARNING, "The image size could not be stored in the project's metadata.");

    const ConversionSizing::Geometry geometry = ConversionSizing::ChooseGeometry(m_imageSize);
    m_blockSize = geometry.blockSize;
    m_pyramidHeight = geometry.pyramidHeight;
    m_paddedSize = geometry.paddedSize;
    m_blockCountPerFrame = geometry.blockCountPerFrame;
    m_totalWork = std::max(1, ConversionSizing::TotalWork(frames, m_blockCountPerFrame));
    {
        std::lock_guard<std::mutex> lock(m_overhangMutex);
        m_overhang.clear();
    }

    output.Init(m_input.GetDataType(), m_input.GetChannelsCount(), m_blockSize, frames, m_pyramidHeight);
    // Init gives the project a fresh budget; the host's cap applies to it.
    if (const uint64_t limit = m_ramLimit.load())
        output.GetReserver().SetLimit(limit);
    if (output.GetStatus() != ProjectIO::PS_CONVERTING)
    {
        m_taskManager.Wait();
        return refuse("the project could not be prepared for writing");
    }
    if (!m_input.HasSupportOfArbitraryReads() || CheckBudget(0, 0))
    {
        for (int t = 0; t < m_input.GetFrameCount() && !Cancelled(); ++t)
        {
            if (m_input.HasSupportOfArbitraryReads())
                Process(0, 0, glm::ivec3(0), t);
            else
                ProcessImagePlaneWise(t);
            m_taskManager.Wait();
            output.Wait();
            output.Wait();
            if (Cancelled())
                break;
            BuildLevels(t);
        }
    }
    m_taskManager.Wait();
    if (!Cancelled())
    {
        output.FinilizeConversion();
        if (output.GetStatus() != ProjectIO::PS_CONVERSION_DONE)
            Fail("the project's blocks or index could not be written completely");
    }
    m_percentage = 100.0f;
}

// --- Leaves of readers that read any box -------------------------------------------

void ConversionDriverImpl::Process(int node, int depth, glm::ivec3 offset, int frame)
{
    const glm::ivec3 e = m_paddedSize / ipow(2, depth + 1);
    const int first = node * 8 + 1;
    if (first < m_blockCountPerFrame)
    {
        for (int i = 0; i < 8; ++i)
            Process(first + i, depth + 1, offset + e * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1), frame);
        return;
    }
    DataProvider input = m_input;
    ProjectIO::Project output = *m_output;
    m_taskManager.AddTask(new TaskManager::Task([this, input, output, offset, frame, node](std::function<void()>&) {
        ReadLeaf(input, output, offset, frame, node);
    }));
}

void ConversionDriverImpl::ReadLeaf(DataProvider input, ProjectIO::Project output, glm::ivec3 offset, int frame,
                                    int node)
{
    if (Cancelled())
        return;
    const uint64_t w = BlockBytes(input.GetBytesPerVoxel(), m_blockSize);
    MemoryReservation reservation = output.GetReserver().Reserve(LeafReservation(w, m_isMask));
    Raster block = input.ReadBlock(offset, m_blockSize, frame);
    if (!block.Valid() || block.GetSize() != m_blockSize || block.GetDataType() != RasterType())
    {
        Fail("the block at (" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + ", " +
             std::to_string(offset.z) + ") of time point " + std::to_string(frame) + " could not be read");
        return;
    }
    block.AssignMemoryReservation(reservation);
    RecordLeafOverhang(node, offset);
    const bool keep = output.GetStatus() != ProjectIO::PS_CONVERTING;
    if (!output.AddBlock(block, frame, node, reservation, keep))
    {
        Fail("the project did not take block " + std::to_string(node) + " of time point " + std::to_string(frame));
        return;
    }
    AddProgress(1);
}

// --- Leaves of plane readers ---------------------------------------------------------

void ConversionDriverImpl::ProcessImagePlaneWise(int frame)
{
    ProjectIO::Project output = *m_output;
    const uint64_t v = m_input.GetBytesPerVoxel();
    const Raster::DataType type = RasterType();
    const glm::ivec3 padded = m_paddedSize;
    const glm::ivec3 block = m_blockSize;
    const glm::ivec3 image = m_imageSize;
    const int H = m_pyramidHeight;

    ConversionSizing::Geometry geometry;
    geometry.blockSize = block;
    geometry.pyramidHeight = H;
    geometry.paddedSize = padded;
    geometry.blockCountPerFrame = m_blockCountPerFrame;
    const uint64_t minimal = ConversionSizing::MinimalNeededRAM(image, v);
    // The memory the slab may come from: what the machine has free, but no
    // more than the project's budget, which the slab is reserved from.
    const uint64_t memory = std::min(GetSystemMemoryStatus().availPhys, output.GetReserver().GetLimit());
    const ConversionSizing::Slab slab = ConversionSizing::ChooseSlab(geometry, v, memory, minimal);
    m_lastSlab = slab;
    if (!slab.fits)
        Print(PRINT_WARNING,
              "Memory is short (%llu MB for a minimum of %llu MB): converting one block row at a time (%llu MB).",
              MB(memory), MB(minimal), MB(slab.bytes));

    LeafTable table;
    FillTable(8, table, 0, 0, glm::ivec3(0), m_blockCountPerFrame, ipow(2, H));
    output.SetMinCacheSize(slab.bytes + minimal);

    const uint64_t planeBytes = v * static_cast<uint64_t>(padded.x) * static_cast<uint64_t>(padded.y);
    if (!CheckBudget(slab.bytes, planeBytes))
        return;
    MemoryReservation reservation = output.GetReserver().Reserve(slab.bytes);
    Raster slabRaster = Raster::ConstructEmpty(type, glm::ivec3(padded.x, slab.rows, block.z));
    slabRaster.AssignMemoryReservation(reservation);

    const int R = slab.rows;
    const int B = slab.halvings;
    const int count = ipow(2, H - B);
    const int n = ipow(2, B);
    const int layers = ipow(2, H);
    for (int i = 0; i < layers && !Cancelled(); ++i)
        for (int r = 0; r < n && !Cancelled(); ++r)
        {
            // Rows of this row-slab that hold image rows; none for a
            // row-slab wholly below a flat image.
            const int rowsInImage = std::clamp(image.y - R * r, 0, R);
            for (int j = 0; j < block.z; ++j)
            {
                if (i * block.z + j < image.z && rowsInImage > 0)
                    m_taskManager.AddTask(new TaskManager::Task([=](std::function<void()>&) {
                        ReadPlane(slabRaster, planeBytes, frame, j, i, B, R, r);
                    }));
                else
                    slabRaster.Clear(glm::ivec3(0, 0, j), glm::ivec3(padded.x, R, 1));
            }
            if (rowsInImage < R)
                slabRaster.Clear(glm::ivec3(0, rowsInImage, 0), glm::ivec3(padded.x, R - rowsInImage, block.z));
            if (image.x < padded.x)
                slabRaster.Clear(glm::ivec3(image.x, 0, 0), glm::ivec3(padded.x - image.x, R, block.z));
            m_taskManager.Wait();
            if (Cancelled())
                break;

            for (int c = 0; c < layers; ++c)
                for (int k = 0; k < count; ++k)
                    m_taskManager.AddTask(new TaskManager::Task([=, t = &table](std::function<void()>&) {
                        CropLeaf(slabRaster, v, c, k, t, count, r, i, frame);
                    }));
            // The crops read the slab that the next row-slab refills.
            m_taskManager.Wait();
        }
}

void ConversionDriverImpl::ReadPlane(Raster slab, uint64_t planeBytes, int frame, int j, int layer, int halvings,
                                     int rows, int rowSlab)
{
    if (Cancelled())
        return;
    ProjectIO::Project output = *m_output;
    const glm::ivec3 image = m_imageSize;
    const int z = layer * m_blockSize.z + j;
    MemoryReservation reservation = output.GetReserver().Reserve(2 * planeBytes);
    // A time point appended to a finished project is the source's first.
    const int sourceFrame = output.GetStatus() == ProjectIO::PS_CONVERTING ? frame : 0;
    Raster plane = m_input.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(image.x, image.y, 1), sourceFrame);
    const int kept = std::clamp(image.y - rows * rowSlab, 0, rows);
    if (!plane.Valid() || plane.GetSize() != glm::ivec3(image.x, image.y, 1) || plane.GetDataType() != RasterType())
    {
        // What the slab held for an earlier layer must not pass for this plane.
        slab.Clear(glm::ivec3(0, 0, j), glm::ivec3(image.x, kept, 1));
        Fail("plane " + std::to_string(z) + " of time point " + std::to_string(sourceFrame) +
             " could not be read");
        return;
    }
    if (halvings > 0)
        plane = plane.Crop(glm::ivec3(0, rows * rowSlab, 0), glm::ivec3(image.x, kept, 1));
    plane.AssignMemoryReservation(reservation);
    slab.Place(plane, glm::ivec3(0, 0, j));
}

void ConversionDriverImpl::CropLeaf(Raster slab, uint64_t bytesPerVoxel, int column, int row, const LeafTable* table,
                                    int count, int rowSlab, int layer, int frame)
{
    if (Cancelled())
        return;
    ProjectIO::Project output = *m_output;
    const glm::ivec3 b = m_blockSize;
    const uint64_t w = bytesPerVoxel * static_cast<uint64_t>(b.x) * static_cast<uint64_t>(b.y) *
                       static_cast<uint64_t>(b.z);
    MemoryReservation reservation = output.GetReserver().Reserve(LeafReservation(w, m_isMask));
    Raster leaf = slab.Crop(glm::ivec3(b.x * column, b.y * row, 0), b);
    leaf.AssignMemoryReservation(reservation);
    const glm::ivec3 grid(column, rowSlab * count + row, layer);
    const auto found = table->find(grid);
    if (found == table->end() || !leaf.Valid())
    {
        Fail("leaf (" + std::to_string(grid.x) + ", " + std::to_string(grid.y) + ", " + std::to_string(grid.z) +
             ") could not be cut from the slab");
        return;
    }
    const int node = found->second;
    RecordLeafOverhang(node, b * grid);
    const bool keep = output.GetStatus() != ProjectIO::PS_CONVERTING;
    if (!output.AddBlock(leaf, frame, node, reservation, keep))
    {
        Fail("the project did not take block " + std::to_string(node) + " of time point " + std::to_string(frame));
        return;
    }
    AddProgress(1);
}

// --- Coarser levels --------------------------------------------------------------------

void ConversionDriverImpl::BuildLevels(int frame)
{
    ProjectIO::Project output = *m_output;
    const int last = (m_blockCountPerFrame - 1) / 8 - 1;
    if (last < 0)
        return;
    int barrier = last / 8 - 1;
    for (int p = last; p >= 0; --p)
    {
        if (p == barrier || p == 0)
        {
            // A parent reads its children back: the depth below must be
            // built and written first.
            m_taskManager.Wait();
            output.Wait();
            Print(PRINT_INFO, "Passing level barrier with path of %d.", p);
            barrier = barrier / 8 - 1;
        }
        if (Cancelled())
            return;
        m_taskManager.AddTask(
            new TaskManager::Task([this, p, frame](std::function<void()>&) { BuildParent(p, frame); }));
    }
}

void ConversionDriverImpl::BuildParent(int parent, int frame)
{
    if (Cancelled())
        return;
    ProjectIO::Project output = *m_output;
    const bool mask = m_isMask;
    const glm::ivec3 b = m_blockSize;
    const uint64_t wb = BlockBytes(m_input.GetBytesPerVoxel(), b);
    // The task's grant covers its peak: eight children, the double-size
    // block and one child being read; then the parent and its compressed
    // copy. Parts are carved out so that they come back to the grant.
    MemoryReservation reservation = output.GetReserver().Reserve(ParentReservation(wb, mask));
    Raster result;
    {
        MemoryReservation childReservation = reservation.MakeAReservation(8 * wb);
        Raster children[8];
        bool complete = true;
        for (int i = 0; i < 8; ++i)
        {
            const int leaf = parent * 8 + 1 + i;
            if (leaf >= m_blockCountPerFrame)
            {
                OVASSERT(leaf < m_blockCountPerFrame, "Leaf %d out of bounds", leaf);
                complete = false;
                continue;
            }
            MemoryReservation read = reservation.MakeAReservation(2 * wb + 8);
            children[i] = output.GetBlockSynchronous(frame, leaf, read, false);
            children[i].AssignMemoryReservation(childReservation);
            if (!children[i].Valid())
            {
                OVASSERT(children[i].Valid(), "Block %d is not ready. Out of order processing", leaf);
                complete = false;
            }
        }
        if (!complete)
        {
            Fail("block " + std::to_string(parent) + " of time point " + std::to_string(frame) +
                 " could not read all of its children back");
            return;
        }
        if (parent * 8 + 8 < m_blockCountPerFrame)
        {
            Raster big = Raster::ConstructEmpty(RasterType(), 2 * b);
            big.AssignMemoryReservation(reservation.MakeAReservation(8 * wb));
            glm::ivec3 acc(0);
            for (int i = 0; i < 8; ++i)
            {
                big.Place(children[i], b * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
                acc = glm::max(acc, GetOverhang(parent * 8 + 1 + i));
                children[i] = Raster();
            }
            SetOverhang(parent, acc / 2);
            // The overhang keeps the padding beyond the image out of the average.
            result = big.DownSample2X(acc, mask);
        }
        else
        {
            OVASSERT(false, "Out of bounds while downsampling. path: %d", parent);
        }
    }
    result.AssignMemoryReservation(reservation);
    if (!result.Valid())
    {
        OVASSERT(false, "Attempting to create block at path %d, but result was invalid!", parent);
        Fail("block " + std::to_string(parent) + " of time point " + std::to_string(frame) + " could not be built");
        return;
    }
    if (!output.AddBlock(result, frame, parent, reservation, false))
    {
        Fail("the project did not take block " + std::to_string(parent) + " of time point " + std::to_string(frame));
        return;
    }
    AddProgress(8);
}

// --- ConversionDriver ---------------------------------------------------------------

ConversionDriver::ConversionDriver(bool mask) : m_impl(std::make_shared<ConversionDriverImpl>(mask)) {}

ConversionDriver::ConversionDriver(const ConversionDriver& other, bool mask) : m_impl(other.m_impl)
{
    m_impl->m_isMask = mask;
}

ConversionDriver& ConversionDriver::operator=(const ConversionDriver& other)
{
    m_impl = other.m_impl;
    return *this;
}

ConversionDriver::~ConversionDriver() = default;

void ConversionDriver::SetInput(DataProvider input)
{
    m_impl->m_input = std::move(input);
}

void ConversionDriver::SetOutput(ProjectIO::Project output)
{
    m_impl->m_output = std::move(output);
}

void ConversionDriver::Start()
{
    m_impl->Start();
}

void ConversionDriver::StartAsynchronous()
{
    m_impl->m_startTime = QX::GetTimeMilliseconds();
    if (m_impl->m_thread && m_impl->m_thread->joinable())
        m_impl->m_thread->join();
    // The thread refers to the shared state, never owns it: the last handle
    // joins the thread before the state goes.
    ConversionDriverImpl* impl = m_impl.get();
    m_impl->m_thread = std::make_shared<std::thread>([impl] { impl->Start(); });
}

float ConversionDriver::GetPercentage() const
{
    return m_impl->m_percentage.load();
}

float ConversionDriver::GetElapsedTime() const
{
    const uint64_t elapsed = QX::GetTimeMilliseconds() - m_impl->m_startTime.load();
    return static_cast<float>(elapsed) * 0.001f;
}

float ConversionDriver::GetRemainingTime() const
{
    const float e = GetElapsedTime();
    const float p = GetPercentage();
    return std::max(0.0f, e / (p * 0.01f + 0.000001f) - e);
}

std::string ConversionDriver::GetError() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_errorMutex);
    return m_impl->m_error;
}

uint64_t ConversionDriver::GetMinimalNeededRAM() const
{
    if (!m_impl->m_input.Valid())
        return 0;
    return ConversionSizing::MinimalNeededRAM(m_impl->m_input.GetSize(), m_impl->m_input.GetBytesPerVoxel());
}

uint64_t ConversionDriver::GetFreeRAM() const
{
    return GetSystemMemoryStatus().availPhys;
}

uint64_t ConversionDriver::GetRAMLimit() const
{
    if (!m_impl->m_input.Valid() || !m_impl->m_output)
        return 0;
    return m_impl->m_output->GetCacheSize();
}

void ConversionDriver::SetRAMLimit(uint64_t limit)
{
    if (!m_impl->m_input.Valid())
        return;
    m_impl->m_ramLimit = limit;
    if (m_impl->m_output)
        m_impl->m_output->GetReserver().SetLimit(limit);
}

uint64_t ConversionDriver::GetMaxBlockSize() const
{
    return ConversionSizing::k_maxBlockVoxels;
}

void ConversionDriver::Process(int node, int depth, glm::ivec3 offset, int frame)
{
    m_impl->Process(node, depth, offset, frame);
}

void ConversionDriver::ProcessImagePlaneWise(int frame)
{
    m_impl->ProcessImagePlaneWise(frame);
}
