#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "foundation/memorymanagement/largeblocks.h"
#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "logging/logging.h"
#include "misc/systeminfo.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcommon.h"
#include "qxframework/qxtimer.h"

using ConversionSizing::LeafReservation;
using ConversionSizing::ChildReservation;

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

// An amount as a user gave it: whole megabytes, or bytes below one, which
// would round to a megabyte the user never gave.
std::string AmountText(uint64_t bytes)
{
    if (bytes < (1u << 20))
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    return std::to_string(MB(bytes)) + " MB";
}
} // namespace

// --- BlockBuffers -----------------------------------------------------------------

std::shared_ptr<unsigned char> BlockBuffers::Get(bool zero)
{
    std::shared_ptr<unsigned char> buffer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free.empty())
        {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (buffer && zero)
        std::memset(buffer.get(), 0, static_cast<size_t>(m_bytes));
    if (!buffer)
        buffer = LargeBlocks::AllocateZeroed(m_bytes);
    if (!buffer)
        return nullptr;
    // The last user hands the buffer back rather than freeing it.
    std::weak_ptr<BlockBuffers> pool = shared_from_this();
    unsigned char* data = buffer.get();
    return std::shared_ptr<unsigned char>(data, [pool, buffer](unsigned char*) mutable {
        if (const std::shared_ptr<BlockBuffers> owner = pool.lock())
            owner->Keep(std::move(buffer));
    });
}

void BlockBuffers::Keep(std::shared_ptr<unsigned char> buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.size() < m_keep)
        m_free.push_back(std::move(buffer));
}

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
    // Parents being filled will not be finished: their memory goes back,
    // and a wait for a place among them ends.
    std::map<int, std::shared_ptr<OpenParent>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_openMutex);
        dropped.swap(m_openInMemory);
    }
    m_openClosed.notify_all();
    if (first)
        Print(PRINT_ERROR, "The conversion stops: %s", reason.c_str());
}

void ConversionDriverImpl::AddProgress(int units)
{
    const int done = m_doneWork.fetch_add(units) + units;
    const float value = static_cast<float>(done) * 98.0f / static_cast<float>(m_totalWork);
    // Tasks finish in any order: a later count must not be overwritten by
    // an earlier one, or the progress would go back.
    float current = m_percentage.load();
    while (current < value && !m_percentage.compare_exchange_weak(current, value))
    {
    }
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

void ConversionDriverImpl::RecordLeafRange(const Raster& leaf, const glm::ivec3& offset)
{
    glm::vec2 range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    if (!leaf.WidenFiniteRange(glm::ivec3(0), m_imageSize - offset, range))
        return;
    std::lock_guard<std::mutex> lock(m_rangeMutex);
    m_sampleRange = glm::vec2(std::min(m_sampleRange.x, range.x), std::max(m_sampleRange.y, range.y));
}

void ConversionDriverImpl::StoreSampleRange(ProjectIO::Project& output, bool widen)
{
    glm::vec2 range;
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        range = m_sampleRange;
    }
    if (!(range.x <= range.y))
        return;
    if (widen)
    {
        const glm::vec2 stored = output.GetSampleRange();
        range = glm::vec2(std::min(range.x, stored.x), std::max(range.y, stored.y));
    }
    output.SetSampleRange(range);
}

bool ConversionDriverImpl::CheckBudget(uint64_t slabBytes, uint64_t planeBytes)
{
    const bool mask = m_isMask;
    const uint64_t wb = BlockBytes(m_input.GetBytesPerVoxel(), m_blockSize);
    uint64_t need = LeafReservation(wb, mask);
    // One parent open while one of its children is halved.
    if (m_pyramidHeight > 0)
        need = std::max(need, LeafReservation(wb, mask) + ChildReservation(wb, HalfBytes()));
    // While the slab is held, plane and crop tasks take their share beside it.
    if (slabBytes != 0)
        need = std::max(need, slabBytes + std::max(2 * planeBytes, LeafReservation(wb, mask)));
    const uint64_t limit = m_output->GetReserver().GetLimit();
    if (need < limit)
        return true;
    Fail("the memory budget of " + AmountText(limit) +
         " is too small for this volume: its work needs more than " + AmountText(need));
    return false;
}

void ConversionDriverImpl::BeginRun()
{
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        m_sampleRange = glm::vec2(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    }
    m_cancel = false;
}

void ConversionDriverImpl::UseGeometry(const ConversionSizing::Geometry& geometry)
{
    m_blockSize = geometry.blockSize;
    m_pyramidHeight = geometry.pyramidHeight;
    m_paddedSize = geometry.paddedSize;
    m_blockCountPerFrame = geometry.blockCountPerFrame;
}

void ConversionDriverImpl::Refuse(const std::string& reason)
{
    Fail(reason);
    m_percentage = 100.0f;
}

bool ConversionDriverImpl::CheckInput()
{
    if (!m_input.Valid())
    {
        Refuse("no input has been set");
        return false;
    }
    if (!m_output)
    {
        Refuse("no output project has been set");
        return false;
    }
    const int frames = m_input.GetFrameCount();
    const glm::ivec3 size = m_input.GetSize();
    const Raster::DataType type = RasterType();
    if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || frames < 1 || static_cast<int>(type) < 0 ||
        Raster::GetBytesPerVoxel(type) == 0)
    {
        Refuse("the input holds no readable volume (" + std::to_string(size.x) + " x " + std::to_string(size.y) +
               " x " + std::to_string(size.z) + " voxels, " + std::to_string(frames) + " time points)");
        return false;
    }
    m_rasterType = type;
    m_bytesPerVoxel = Raster::GetBytesPerVoxel(type);
    return true;
}

void ConversionDriverImpl::Start()
{
    BeginRun();
    if (!CheckInput())
        return;
    const int frames = m_input.GetFrameCount();
    const glm::ivec3 size = m_input.GetSize();
    ProjectIO::Project output = *m_output;

    m_taskManager.SetThreadCount(WorkerCount());
    Profiler::GetInstance()->RegisterThreadGroup("ConversionDriver", m_taskManager.GetThreadIds());
    m_percentage = 0.0f;
    m_doneWork = 0;

    const uint64_t minimal = ConversionSizing::MinimalNeededRAM(size, m_input.GetBytesPerVoxel());
    output.SetMinCacheSize(minimal);
    m_imageSize = size;
    // The image's own size, before it is padded to whole blocks.
    if (!m_isMask)
        output.SetUnpaddedImageDimensions(m_imageSize);

    UseGeometry(ConversionSizing::ChooseGeometry(m_imageSize));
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
        return Refuse("the project could not be prepared for writing");
    }
    if (!m_input.HasSupportOfArbitraryReads() || CheckBudget(0, 0))
        for (int t = 0; t < m_input.GetFrameCount() && !Cancelled(); ++t)
            ConvertTimepoint(t, m_isMask, false);
    m_taskManager.Wait();
    if (!Cancelled())
    {
        // What every opening works out from the first block otherwise, and
        // a look never stores: for a project of one block that block is the
        // whole volume, a pass over every voxel at each open.
        if (!m_isMask)
        {
            StoreSampleRange(output, false);
            output.CreateBlockHash();
            output.EstimateHistogram();
            output.EstimateTotalGrayLevel();
        }
        output.FinilizeConversion();
        if (output.GetStatus() != ProjectIO::PS_CONVERSION_DONE)
            Fail("the project's blocks or index could not be written completely");
        else if (!m_isMask)
            // Where the voxels lie, for every host that converts: without it
            // a project made from Python or over IPC measures in voxels.
            ApplySourceGeometry(output, GeometryOf(m_input));
    }
    m_percentage = 100.0f;
}

void ConversionDriverImpl::ConvertTimepoint(int frame, bool mask, bool keep)
{
    m_levelFrame = frame;
    m_levelMask = mask;
    m_levelKeep = keep;
    // Leaves and parents come from these; plane by plane, the leaves of one
    // row-slab wait for reuse at most, box by box a few parents.
    const int threads = static_cast<int>(m_taskManager.GetThreadIds().size());
    m_blockBuffers = std::make_shared<BlockBuffers>(
        WholeBlockBytes(), m_input.HasSupportOfArbitraryReads() ? static_cast<size_t>(m_pyramidHeight + threads)
                                                                : static_cast<size_t>(ipow(4, m_pyramidHeight)));
    if (m_input.HasSupportOfArbitraryReads())
    {
        m_parentsInMemory = ParentsFitInMemory(0, false);
        Process(0, 0, glm::ivec3(0), frame);
    }
    else
    {
        // Decides on parents in memory once it knows its slab.
        ProcessImagePlaneWise(frame);
    }
    m_taskManager.Wait();
    const bool inMemory = m_parentsInMemory;
    m_parentsInMemory = false;
    if (inMemory)
    {
        std::map<int, std::shared_ptr<OpenParent>> unfinished;
        {
            std::lock_guard<std::mutex> lock(m_openMutex);
            unfinished.swap(m_openInMemory);
        }
        if (!unfinished.empty() && !Cancelled())
            Fail("block " + std::to_string(unfinished.rbegin()->first) + " of time point " + std::to_string(frame) +
                 " did not get all of its children");
    }
    m_output->Wait();
    m_output->Wait();
    m_blockBuffers.reset();
    if (!inMemory && !Cancelled())
        BuildLevels(frame, mask, keep);
}

Raster ConversionDriverImpl::NewBlock(bool zero)
{
    std::shared_ptr<unsigned char> buffer = m_blockBuffers->Get(zero);
    if (!buffer)
        return Raster();
    return Raster::ConstructFromData(m_rasterType, m_blockSize, std::move(buffer));
}

// --- Parents built in memory ------------------------------------------------------------

// A parent being filled: each child, as it is made, halves itself into its
// octant; the eighth finishes it.
struct ConversionDriverImpl::OpenParent
{
    Raster result;
    // The parent's share of the budget: its voxels, then what compressing
    // them takes.
    MemoryReservation reservation;
    std::atomic<int> remaining{8};
};

bool ConversionDriverImpl::ParentsFitInMemory(uint64_t slabBytes, bool planeWise)
{
    const int H = m_pyramidHeight;
    if (H == 0)
        return false;
    // Most parents filled at once. Plane by plane, the leaves come layer by
    // layer: each level has at most one layer of its parents open. Box by
    // box, leaves come in tree order, a few parents per level at a time.
    uint64_t open = 0;
    if (planeWise)
        open = (static_cast<uint64_t>(ipow(4, H)) - 1) / 3;
    else
        open = static_cast<uint64_t>(H) * (m_taskManager.GetThreadIds().size() / 8 + 2);
    const uint64_t parent = LeafReservation(WholeBlockBytes(), m_isMask);
    // Beside them, one leaf and its halving must always fit, so that the
    // parents being filled can be finished: the most parents for which
    // slabBytes + (most + 1) * parent + child < limit.
    const uint64_t beside = slabBytes + ChildReservation(WholeBlockBytes(), HalfBytes());
    const uint64_t limit = m_output->GetReserver().GetLimit();
    const uint64_t most = limit > beside ? (limit - beside - 1) / parent : 0;
    if (most < open + 1)
        return false;
    // Room for more than one layer or tree path lets the next ones open
    // while the last are finished.
    m_parentLimit = static_cast<size_t>(std::min(most - 1, 2 * open));
    return true;
}

void ConversionDriverImpl::LeafDone(const Raster& leaf, int node)
{
    if (m_parentsInMemory)
        HalveIntoParent(leaf, node);
}

std::shared_ptr<ConversionDriverImpl::OpenParent> ConversionDriverImpl::FindOpenParent(int p)
{
    std::lock_guard<std::mutex> lock(m_openMutex);
    const auto found = m_openInMemory.find(p);
    return found == m_openInMemory.end() ? nullptr : found->second;
}

bool ConversionDriverImpl::OpenAncestors(int node)
{
    // A parent is opened before its first child is queued and finished only
    // by its last: every ancestor of an open parent is open.
    std::vector<int> missing;
    for (int p = node; p != 0;)
    {
        p = (p - 1) / 8;
        if (FindOpenParent(p))
            break;
        missing.push_back(p);
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p)
    {
        {
            // Open parents that wait for blocks still to be queued are fewer
            // than the limit: the others finish without this thread.
            std::unique_lock<std::mutex> lock(m_openMutex);
            m_openClosed.wait(lock, [this] { return m_openInMemory.size() < m_parentLimit || Cancelled(); });
        }
        if (Cancelled())
            return false;
        // The budget holds the open parents and, beside them, the work that
        // finishes them, so the memory comes back without this thread.
        auto open = std::make_shared<OpenParent>();
        open->reservation = m_output->GetReserver().Reserve(LeafReservation(WholeBlockBytes(), m_isMask));
        // The eight octants cover it: nothing of an earlier block stays.
        if (open->reservation.GetSize() != 0)
            open->result = NewBlock(false);
        if (!open->result.Valid())
        {
            Fail("block " + std::to_string(*p) + " of time point " + std::to_string(m_levelFrame) +
                 " could not be made");
            return false;
        }
        open->result.AssignMemoryReservation(open->reservation);
        std::lock_guard<std::mutex> lock(m_openMutex);
        if (Cancelled())
            return false;
        m_openInMemory.emplace(*p, std::move(open));
    }
    return true;
}

void ConversionDriverImpl::HalveIntoParent(const Raster& child, int node)
{
    if (node == 0 || Cancelled())
        return;
    const int p = (node - 1) / 8;
    const int i = (node - 1) % 8;
    const glm::ivec3 b = m_blockSize;
    const std::shared_ptr<OpenParent> open = FindOpenParent(p);
    if (!open)
    {
        // Opened before the child was queued, unless the run was given up.
        if (!Cancelled())
            Fail("block " + std::to_string(p) + " of time point " + std::to_string(m_levelFrame) +
                 " was not open for its children");
        return;
    }
    {
        // Halved voxels whose odd sample lies beyond the image take the
        // even one twice: half the child's overhang, rounded up. Octants
        // are disjoint: the eight children write side by side.
        const glm::ivec3 border = glm::min((GetOverhang(node) + 1) / 2, b / 2);
        Raster target = open->result;
        child.DownSample2XInto(target, (b / 2) * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1), border,
                               m_levelMask);
    }
    if (open->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;

    // The eighth child finishes the parent.
    {
        std::lock_guard<std::mutex> lock(m_openMutex);
        m_openInMemory.erase(p);
    }
    m_openClosed.notify_all();
    if (Cancelled())
        return;
    glm::ivec3 acc(0);
    for (int c = 0; c < 8; ++c)
        acc = glm::max(acc, GetOverhang(p * 8 + 1 + c));
    SetOverhang(p, acc / 2);
    const Raster parent = open->result;
    if (!m_output->AddBlock(parent, m_levelFrame, p, open->reservation, m_levelKeep))
    {
        Fail("the project did not take block " + std::to_string(p) + " of time point " +
             std::to_string(m_levelFrame));
        return;
    }
    AddProgress(8);
    HalveIntoParent(parent, p);
}

// --- Leaves of readers that read any box -------------------------------------------

void ConversionDriverImpl::Process(int node, int depth, glm::ivec3 offset, int frame)
{
    if (Cancelled())
        return;
    const glm::ivec3 e = m_paddedSize / ipow(2, depth + 1);
    const int first = node * 8 + 1;
    if (first < m_blockCountPerFrame)
    {
        for (int i = 0; i < 8; ++i)
            Process(first + i, depth + 1, offset + e * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1), frame);
        return;
    }
    if (m_parentsInMemory && !OpenAncestors(node))
        return;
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
    // A time point appended to a finished project is the source's current
    // volume, its first frame, as on the plane-wise path.
    const int sourceFrame = output.GetStatus() == ProjectIO::PS_CONVERTING ? frame : 0;
    Raster block = input.ReadBlock(offset, m_blockSize, sourceFrame);
    if (!block.Valid() || block.GetSize() != m_blockSize || block.GetDataType() != RasterType())
    {
        Fail("the block at (" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + ", " +
             std::to_string(offset.z) + ") of time point " + std::to_string(sourceFrame) + " could not be read");
        return;
    }
    block.AssignMemoryReservation(reservation);
    RecordLeafOverhang(node, offset);
    RecordLeafRange(block, offset);
    const bool keep = output.GetStatus() != ProjectIO::PS_CONVERTING;
    if (!output.AddBlock(block, frame, node, reservation, keep))
    {
        Fail("the project did not take block " + std::to_string(node) + " of time point " + std::to_string(frame));
        return;
    }
    AddProgress(1);
    LeafDone(block, node);
}

// --- Leaves of plane readers ---------------------------------------------------------

void ConversionDriverImpl::ProcessImagePlaneWise(int frame)
{
    ProjectIO::Project output = *m_output;
    const uint64_t v = m_input.GetBytesPerVoxel();
    const glm::ivec3 padded = m_paddedSize;
    const glm::ivec3 block = m_blockSize;
    const glm::ivec3 image = m_imageSize;
    const int H = m_pyramidHeight;

    const ConversionSizing::Geometry geometry = ConversionSizing::GeometryOf(block, H);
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
    m_parentsInMemory = ParentsFitInMemory(slab.bytes + 2 * planeBytes, true);

    // The slab is the leaves of one row-slab of a layer, side by side: planes
    // are read straight into them, so a finished leaf goes to the project as
    // it is, and the next row-slab is read into fresh leaves while the last
    // ones are compressed and halved. Fresh leaves are zero: whatever of
    // them lies beyond the image stays so.
    const int R = slab.rows;
    const int B = slab.halvings;
    const int count = ipow(2, H - B);
    const int n = ipow(2, B);
    const int layers = ipow(2, H);
    const uint64_t leafBytes = BlockBytes(v, block);
    for (int i = 0; i < layers && !Cancelled(); ++i)
        for (int r = 0; r < n && !Cancelled(); ++r)
        {
            // The parents this row-slab's leaves go into are opened first,
            // here, while the driver holds no leaf of it.
            if (m_parentsInMemory)
                for (int k = 0; k < count && !Cancelled(); ++k)
                    for (int c = 0; c < layers && !Cancelled(); ++c)
                    {
                        const auto found = table.find(glm::ivec3(c, r * count + k, i));
                        if (found != table.end())
                            OpenAncestors(found->second);
                    }
            // Column c, block row k of the row-slab: leaf c + k * layers.
            auto leaves = std::make_shared<std::vector<Raster>>();
            for (int k = 0; k < count && !Cancelled(); ++k)
                for (int c = 0; c < layers && !Cancelled(); ++c)
                {
                    // Only a leaf that reaches beyond the image has voxels
                    // the planes do not write.
                    const glm::ivec3 end = block * glm::ivec3(c + 1, r * count + k + 1, i + 1);
                    MemoryReservation reservation = output.GetReserver().Reserve(leafBytes);
                    leaves->push_back(NewBlock(glm::any(glm::greaterThan(end, image))));
                    leaves->back().AssignMemoryReservation(reservation);
                    if (!leaves->back().Valid())
                        Fail("no memory for the leaves of layer " + std::to_string(i));
                }
            // Rows of this row-slab that hold image rows; none for a
            // row-slab wholly below a flat image.
            const int rowsInImage = std::clamp(image.y - R * r, 0, R);
            auto planes = std::make_shared<Countdown>();
            for (int j = 0; j < block.z && !Cancelled(); ++j)
                if (i * block.z + j < image.z && rowsInImage > 0)
                {
                    planes->Add();
                    m_taskManager.AddTask(new TaskManager::Task([=](std::function<void()>&) {
                        ReadPlane(*leaves, planeBytes, frame, j, i, R, r, layers);
                        planes->Done();
                    }));
                }
            planes->Wait();
            if (Cancelled())
                break;
            // Compressing a leaf takes the rest of what a leaf needs. It is
            // reserved here, leaf by leaf, before the next row-slab's leaves:
            // a leaf waiting for it only waits for earlier leaves to be
            // written, never for leaves still to be read.
            const uint64_t w = v * static_cast<uint64_t>(block.x) * static_cast<uint64_t>(block.y) *
                               static_cast<uint64_t>(block.z);
            const uint64_t share = LeafReservation(w, m_isMask) > leafBytes ? LeafReservation(w, m_isMask) - leafBytes : 0;
            for (int c = 0; c < layers && !Cancelled(); ++c)
                for (int k = 0; k < count && !Cancelled(); ++k)
                {
                    Raster leaf = std::move((*leaves)[static_cast<size_t>(c + k * layers)]);
                    MemoryReservation reservation = output.GetReserver().Reserve(share);
                    m_taskManager.AddTask(new TaskManager::Task([=, t = &table](std::function<void()>&) {
                        HandOverLeaf(leaf, reservation, c, k, t, count, r, i, frame);
                    }));
                }
        }
    // The leaves are handed over before the table goes.
    m_taskManager.Wait();
}

void ConversionDriverImpl::ReadPlane(std::vector<Raster>& leaves, uint64_t planeBytes, int frame, int j, int layer,
                                     int rows, int rowSlab, int columns)
{
    if (Cancelled())
        return;
    ProjectIO::Project output = *m_output;
    const glm::ivec3 image = m_imageSize;
    const glm::ivec3 b = m_blockSize;
    const int z = layer * b.z + j;
    MemoryReservation reservation = output.GetReserver().Reserve(2 * planeBytes);
    // A time point appended to a finished project is the source's first.
    const int sourceFrame = output.GetStatus() == ProjectIO::PS_CONVERTING ? frame : 0;
    Raster plane = m_input.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(image.x, image.y, 1), sourceFrame);
    if (!plane.Valid() || plane.GetSize() != glm::ivec3(image.x, image.y, 1) || plane.GetDataType() != RasterType())
    {
        Fail("plane " + std::to_string(z) + " of time point " + std::to_string(sourceFrame) +
             " could not be read");
        return;
    }
    plane.AssignMemoryReservation(reservation);
    // The rows of this row-slab, each cut at the block columns into the
    // leaves' row j.
    const uint64_t v = plane.GetBytesPerVoxel();
    const int first = rows * rowSlab;
    const int last = std::min(image.y, first + rows);
    for (int y = first; y < last; ++y)
    {
        const unsigned char* row = plane.GetScanLinePtr(y, 0);
        const int k = (y - first) / b.y;
        for (int c = 0; c < columns && c * b.x < image.x; ++c)
        {
            const uint64_t voxels = static_cast<uint64_t>(std::min(b.x, image.x - c * b.x));
            Raster& leaf = leaves[static_cast<size_t>(c + k * columns)];
            std::memcpy(leaf.GetScanLinePtr((y - first) % b.y, j), row + static_cast<uint64_t>(c * b.x) * v,
                        voxels * v);
        }
    }
}

void ConversionDriverImpl::HandOverLeaf(Raster leaf, MemoryReservation reservation, int column, int row,
                                        const LeafTable* table, int count, int rowSlab, int layer, int frame)
{
    if (Cancelled())
        return;
    ProjectIO::Project output = *m_output;
    const glm::ivec3 b = m_blockSize;
    const glm::ivec3 grid(column, rowSlab * count + row, layer);
    const auto found = table->find(grid);
    if (found == table->end() || !leaf.Valid())
    {
        Fail("leaf (" + std::to_string(grid.x) + ", " + std::to_string(grid.y) + ", " + std::to_string(grid.z) +
             ") could not be made");
        return;
    }
    const int node = found->second;
    RecordLeafOverhang(node, b * grid);
    RecordLeafRange(leaf, b * grid);
    const bool keep = output.GetStatus() != ProjectIO::PS_CONVERTING;
    if (!output.AddBlock(leaf, frame, node, reservation, keep))
    {
        Fail("the project did not take block " + std::to_string(node) + " of time point " + std::to_string(frame));
        return;
    }
    AddProgress(1);
    LeafDone(leaf, node);
}

// --- Coarser levels --------------------------------------------------------------------

// A parent is its eight children side by side, halved. Each child is halved
// by a task of its own straight into its octant of the parent, so that the
// few parents near the root, which hold up everything after them, are built
// on every core. Halving the eight children one by one gives the same voxels
// as halving them side by side, blocks being even in every axis: a result
// voxel only ever takes samples from one child.
struct ConversionDriverImpl::ParentJob
{
    int parent = 0;
    int frame = 0;
    // The largest overhang of the children: how many voxels at the far end
    // of the children side by side lie beyond the image.
    glm::ivec3 overhang{0};
    // The label vote instead of the average.
    bool mask = false;
    // The parent also enters the project's block cache.
    bool keep = false;
    // The parent counts towards the progress.
    bool counts = true;
    // The parent, holding its share of the budget until the project has
    // compressed it.
    Raster result;
    MemoryReservation reservation;
    std::atomic<int> remaining{8};
    std::atomic<bool> failed{false};
};

uint64_t ConversionDriverImpl::HalfBytes() const
{
    const glm::ivec3 half = m_blockSize / 2;
    const uint64_t row = (m_bytesPerVoxel * static_cast<uint64_t>(half.x) + 3) & ~uint64_t(3);
    return row * static_cast<uint64_t>(half.y) * static_cast<uint64_t>(half.z);
}

uint64_t ConversionDriverImpl::WholeBlockBytes() const
{
    return BlockBytes(m_bytesPerVoxel, m_blockSize);
}

void ConversionDriverImpl::OpenParentSlot(int slots)
{
    std::unique_lock<std::mutex> lock(m_parentMutex);
    m_parentDone.wait(lock, [&] { return m_openParents < slots; });
    ++m_openParents;
}

void ConversionDriverImpl::CloseParentSlot()
{
    {
        std::lock_guard<std::mutex> lock(m_parentMutex);
        --m_openParents;
    }
    m_parentDone.notify_all();
}

int ConversionDriverImpl::ParentSlots()
{
    const uint64_t wb = WholeBlockBytes();
    const uint64_t parentBytes = LeafReservation(wb, m_isMask);
    // Two open parents keep every worker busy; a tight budget allows one.
    const uint64_t limit = m_output->GetReserver().GetLimit();
    return 2 * parentBytes + ChildReservation(wb, HalfBytes()) < limit ? 2 : 1;
}

void ConversionDriverImpl::QueueParent(const std::shared_ptr<ParentJob>& job, int slots)
{
    // Waiting here, on the calling thread, never holds up a worker: the
    // children's tasks of open parents reserve what they need at once and
    // always finish.
    OpenParentSlot(slots);
    job->reservation = m_output->GetReserver().Reserve(LeafReservation(WholeBlockBytes(), m_isMask));
    job->result = Raster::ConstructEmpty(m_rasterType, m_blockSize);
    job->result.AssignMemoryReservation(job->reservation);
    for (int i = 0; i < 8; ++i)
        m_taskManager.AddTask(new TaskManager::Task([this, job, i](std::function<void()>&) { HalveChild(job, i); }));
}

void ConversionDriverImpl::BuildLevels(int frame, bool mask, bool keep)
{
    ProjectIO::Project output = *m_output;
    const int last = (m_blockCountPerFrame - 1) / 8 - 1;
    if (last < 0)
        return;
    const int slots = ParentSlots();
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
        if (p * 8 + 8 >= m_blockCountPerFrame)
        {
            OVASSERT(false, "Out of bounds while downsampling. path: %d", p);
            Fail("block " + std::to_string(p) + " has no children to build it from");
            return;
        }
        auto job = std::make_shared<ParentJob>();
        job->parent = p;
        job->frame = frame;
        job->mask = mask;
        job->keep = keep;
        // The children were finished before the barrier.
        for (int i = 0; i < 8; ++i)
            job->overhang = glm::max(job->overhang, GetOverhang(p * 8 + 1 + i));
        SetOverhang(p, job->overhang / 2);
        QueueParent(job, slots);
    }
}

void ConversionDriverImpl::HalveChild(const std::shared_ptr<ParentJob>& job, int i)
{
    ProjectIO::Project output = *m_output;
    const int child = job->parent * 8 + 1 + i;
    const glm::ivec3 b = m_blockSize;
    if (!Cancelled() && !job->failed)
    {
        const uint64_t wb = WholeBlockBytes();
        MemoryReservation reservation = output.GetReserver().Reserve(ChildReservation(wb, HalfBytes()));
        Raster half;
        {
            Raster read = output.GetBlockSynchronous(job->frame, child, reservation.MakeAReservation(2 * wb + 8), false);
            if (!read.Valid() || read.GetSize() != b)
            {
                OVASSERT(read.Valid(), "Block %d is not ready. Out of order processing", child);
                job->failed = true;
            }
            else
            {
                // The overhang counts voxels of the children side by side;
                // this child's share of it, halved rounding up, is the number
                // of its halved voxels whose odd sample lies beyond the
                // image: only those take the even sample twice.
                const glm::ivec3 upper(i & 1, (i >> 1) & 1, (i >> 2) & 1);
                const glm::ivec3 beyond = glm::max(glm::ivec3(0), job->overhang - (1 - upper) * b);
                const glm::ivec3 border = glm::min((beyond + 1) / 2, b / 2);
                half = read.DownSample2X(border, job->mask);
                half.AssignMemoryReservation(reservation);
            }
        }
        // Octants are disjoint: the eight tasks write side by side.
        if (half.Valid())
            job->result.Place(half, (b / 2) * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    }
    if (job->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;

    // The last of the eight finishes the parent.
    const int parent = job->parent;
    const std::string which = "block " + std::to_string(parent) + " of time point " + std::to_string(job->frame);
    if (Cancelled())
    {
        // The run is given up; the parent is dropped.
    }
    else if (job->failed)
    {
        Fail(which + " could not read all of its children back");
    }
    else if (!job->result.Valid())
    {
        OVASSERT(false, "Attempting to create block at path %d, but result was invalid!", parent);
        Fail(which + " could not be built");
    }
    else if (!output.AddBlock(job->result, job->frame, parent, job->reservation, job->keep))
    {
        Fail("the project did not take " + which);
    }
    else if (job->counts)
    {
        AddProgress(8);
    }
    job->result = Raster();
    job->reservation = MemoryReservation();
    CloseParentSlot();
}

// --- Added time points ---------------------------------------------------------------

void ConversionDriverImpl::AddTimepoint()
{
    BeginRun();
    m_startTime = QX::GetTimeMilliseconds();
    if (!CheckInput())
        return;
    ProjectIO::Project output = *m_output;
    // Blocks go into a finished project, in the project's own geometry.
    if (output.GetStatus() != ProjectIO::PS_VALID || output.GetTreeK() != 8)
        return Refuse("the project is not open for adding time points");
    const Raster::DataType projectType =
        ProjectIO::DataTypeAndChannelToRasterType(output.GetDataType(), output.GetChannelCount());
    if (projectType != m_rasterType)
        return Refuse("the input's voxels (" + ProjectIO::GetDataTypeAsString(m_input.GetDataType()) + ", " +
                      std::to_string(static_cast<int>(m_input.GetChannelsCount())) +
                      " channels) differ from the project's (" +
                      ProjectIO::GetDataTypeAsString(output.GetDataType()) + ", " +
                      std::to_string(static_cast<int>(output.GetChannelCount())) + " channels)");
    const ConversionSizing::Geometry geometry =
        ConversionSizing::GeometryOf(output.GetBlockSize(), output.GetPyramidHeight());
    const glm::ivec3 size = m_input.GetSize();
    const glm::ivec3 padded = geometry.paddedSize;
    if (glm::any(glm::greaterThan(size, padded)))
        return Refuse("the input (" + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
                      std::to_string(size.z) + " voxels) does not fit the project's extent of " +
                      std::to_string(padded.x) + " x " + std::to_string(padded.y) + " x " +
                      std::to_string(padded.z) + " voxels");

    m_taskManager.SetThreadCount(WorkerCount());
    Profiler::GetInstance()->RegisterThreadGroup("ConversionDriver", m_taskManager.GetThreadIds());
    m_percentage = 0.0f;
    output.SetMinCacheSize(ConversionSizing::MinimalNeededRAM(size, m_input.GetBytesPerVoxel()));

    UseGeometry(geometry);
    m_imageSize = size;
    m_totalWork = std::max(1, ConversionSizing::TotalWork(1, m_blockCountPerFrame));
    m_doneWork = 0;
    {
        std::lock_guard<std::mutex> lock(m_overhangMutex);
        m_overhang.clear();
    }

    // Averaged whatever the mode: an added time point holds intensities.
    if (!m_input.HasSupportOfArbitraryReads() || CheckBudget(0, 0))
        ConvertTimepoint(output.GetFrameCount(), false, true);
    m_taskManager.Wait();
    output.Wait();
    if (!Cancelled())
        StoreSampleRange(output, true);
    m_percentage = 100.0f;
}

// --- Image fragments -------------------------------------------------------------------

namespace
{
bool IsPureTranslation(const glm::mat4& m)
{
    return m[0] == glm::vec4(1.0f, 0.0f, 0.0f, 0.0f) && m[1] == glm::vec4(0.0f, 1.0f, 0.0f, 0.0f) &&
           m[2] == glm::vec4(0.0f, 0.0f, 1.0f, 0.0f) && m[3][3] == 1.0f;
}

// The fragment's voxels at their place in the box of the project's voxels
// that starts at origin: every box voxel whose centre the inverse transform
// maps into the fragment takes the fragment voxel it lands in, the others
// keep what the box holds. Sampling at centres keeps quarter turns exact:
// sampled at corners, a turned fragment would lose an edge row.
void Compose(Raster& box, const glm::vec3& origin, const Raster& fragment, const glm::mat4& transform)
{
    const glm::mat4 inverse = glm::inverse(transform);
    const glm::ivec3 size = box.GetSize();
    const glm::vec3 limit(fragment.GetSize());
    const uint64_t v = fragment.GetBytesPerVoxel();
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y)
            for (int z = 0; z < size.z; ++z)
            {
                const glm::vec4 p = inverse * glm::vec4(origin + glm::vec3(x, y, z) + 0.5f, 1.0f);
                if (!(p.x >= 0.0f && p.y >= 0.0f && p.z >= 0.0f && p.x < limit.x && p.y < limit.y && p.z < limit.z))
                    continue;
                const glm::ivec3 f(glm::floor(glm::vec3(p)));
                std::memcpy(box.GetScanLinePtr(y, z) + x * v, fragment.GetScanLinePtr(f.y, f.z) + f.x * v, v);
            }
}
} // namespace

void ConversionDriverImpl::AddImageFragment(const Raster& fragment, const glm::mat4& transform, int timepoint)
{
    BeginRun();
    if (!m_output)
        return Refuse("no output project has been set");
    ProjectIO::Project output = *m_output;
    if (output.GetStatus() != ProjectIO::PS_VALID || output.GetTreeK() != 8)
        return Refuse("the project is not open for changing its blocks");
    m_rasterType = ProjectIO::DataTypeAndChannelToRasterType(output.GetDataType(), output.GetChannelCount());
    if (!fragment.Valid() || fragment.GetDataType() != m_rasterType)
        return Refuse("the fragment holds no voxels of the project's type");
    if (timepoint < 0 || timepoint >= output.GetFrameCount())
        return Refuse("time point " + std::to_string(timepoint) + " is not in the project (" +
                      std::to_string(output.GetFrameCount()) + " time points)");

    m_bytesPerVoxel = Raster::GetBytesPerVoxel(m_rasterType);
    UseGeometry(ConversionSizing::GeometryOf(output.GetBlockSize(), output.GetPyramidHeight()));
    const int H = m_pyramidHeight;
    const glm::vec3 block(m_blockSize);
    const uint64_t blockVoxels = static_cast<uint64_t>(m_blockSize.x) * static_cast<uint64_t>(m_blockSize.y) *
                                 static_cast<uint64_t>(m_blockSize.z);
    const glm::ivec3 fragmentSize = fragment.GetSize();

    // The box of project voxels the fragment lands in, and what goes there.
    glm::vec3 bmin(0.0f);
    glm::vec3 bmax(0.0f);
    Raster source;
    if (IsPureTranslation(transform))
    {
        bmin = glm::vec3(transform[3]);
        bmax = bmin + glm::vec3(fragmentSize);
        source = fragment;
    }
    else
    {
        const glm::ivec3 extent = output.GetProjectDimensionsInUnitVoxels();
        for (int c = 0; c < 8; ++c)
        {
            const glm::vec4 corner(c & 1 ? fragmentSize.x : 0, c & 2 ? fragmentSize.y : 0, c & 4 ? fragmentSize.z : 0,
                                   1);
            const glm::vec3 q =
                glm::clamp(glm::trunc(glm::vec3(transform * corner)), glm::vec3(0.0f), glm::vec3(extent));
            bmin = c == 0 ? q : glm::min(bmin, q);
            bmax = c == 0 ? q : glm::max(bmax, q);
        }
        if (glm::all(glm::greaterThan(bmax, bmin)))
        {
            MemoryReservation composing = output.GetReserver().Reserve(2 * blockVoxels * m_bytesPerVoxel);
            source = GetCustomBlock(output, timepoint, H, bmin, bmax - bmin, true);
            if (source.Valid())
                Compose(source, bmin, fragment, transform);
        }
    }

    // The fragment's samples widen the range they are shown by.
    {
        glm::vec2 range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
        if (fragment.WidenFiniteRange(glm::ivec3(0), fragmentSize, range))
        {
            std::lock_guard<std::mutex> lock(m_rangeMutex);
            m_sampleRange = range;
        }
    }
    StoreSampleRange(output, true);

    // Leaves, one by one on this thread; their ancestors are rebuilt after.
    const int first = (ipow(8, H) - 1) / 7;
    std::vector<std::set<int>> ancestors(static_cast<size_t>(H));
    for (int n = first; n < m_blockCountPerFrame && !Cancelled(); ++n)
    {
        const glm::vec3 o = GetBlockOffset(output, timepoint, H, n - first);
        Print(PRINT_INFO, "offset for path %d is %f, %f, %f", n, o.x, o.y, o.z);
        if (!source.Valid())
            continue;
        const glm::vec3 lo = glm::max(bmin, o);
        const glm::vec3 hi = glm::min(bmax, o + block);
        const glm::ivec3 from(glm::trunc(lo - bmin));
        const glm::ivec3 size(glm::trunc(hi - lo));
        const glm::ivec3 at(glm::trunc(lo - o));
        // A box that misses the leaf or only touches one of its faces
        // changes nothing in it.
        if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
            continue;
        if (glm::any(glm::lessThan(from, glm::ivec3(0))) || glm::any(glm::greaterThan(from + size, source.GetSize())) ||
            glm::any(glm::lessThan(at, glm::ivec3(0))) || glm::any(glm::greaterThan(at + size, m_blockSize)))
            continue;

        MemoryReservation reservation = output.GetReserver().Reserve(4 * blockVoxels * m_bytesPerVoxel);
        Raster leaf;
        {
            const Raster read = output.GetBlockSynchronous(timepoint, n, reservation, false);
            // A copy: the block read may be the one the project's cache holds.
            // A leaf that was never written starts as zeros.
            leaf = read.Valid() && read.GetSize() == m_blockSize && read.GetDataType() == m_rasterType
                       ? read.Crop(glm::ivec3(0), m_blockSize)
                       : Raster::ConstructEmpty(m_rasterType, m_blockSize);
        }
        leaf.AssignMemoryReservation(reservation);
        leaf.Place(source.Crop(from, size), at);
        if (!output.AddBlock(leaf, timepoint, n, reservation, true))
        {
            Fail("the project did not take block " + std::to_string(n) + " of time point " +
                 std::to_string(timepoint));
            break;
        }
        int a = n;
        for (size_t level = 0; a != 0; ++level)
        {
            a = (a - 1) / 8;
            ancestors[level].insert(a);
        }
    }
    output.Wait();

    // The ancestors, deepest first, each depth once the one below is written.
    const int slots = ParentSlots();
    for (int level = 0; level < H && !Cancelled(); ++level)
    {
        for (int p : ancestors[static_cast<size_t>(level)])
        {
            auto job = std::make_shared<ParentJob>();
            job->parent = p;
            job->frame = timepoint;
            job->keep = true;
            job->counts = false;
            QueueParent(job, slots);
        }
        m_taskManager.Wait();
        output.Wait();
    }
    m_percentage = 100.0f;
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

void ConversionDriver::AddTimepoint()
{
    m_impl->AddTimepoint();
}

void ConversionDriver::AddImageFragment(const Raster& fragment, const glm::mat4& transform, int timepoint)
{
    m_impl->AddImageFragment(fragment, transform, timepoint);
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

void ConversionDriver::Cancel()
{
    m_impl->Fail("cancelled");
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
