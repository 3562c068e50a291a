/*
 * Reads and writes 16-bit mask labels held in a pyramid of blocks, and offers the current
 * project's region of interest as a volume reader. Boxes are given in full-resolution voxels,
 * while rasters are in voxels of the requested level. Reads and writes share one walk over the
 * level's cells, which hands each stored block, or the coarser one standing in for it, to a
 * callback that copies labels out or merges them in. The block reader is shared state, opened once
 * and then reused by later calls.
 */
#include "foundation/voxels/masks/maskoctreerasterextractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "logging/logging.h"
#include "projectfileio/project/maskfile.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxassert.h"

namespace
{
// Up-samples the part of a coarser block's crop that lies in the clip box
// (full-resolution voxels) into result, voxel by voxel by nearest
// neighbour: output voxel i stands for the full-resolution point
// origin + i * scale.
void PlaceNearest(Raster& result, const glm::vec3& origin, const glm::vec3& scale, const Raster& crop,
                  const glm::vec3& cropOrigin, const glm::vec3& cropScale, const glm::vec3& clipMin,
                  const glm::vec3& clipMax)
{
    const glm::ivec3 out = result.GetSize();
    const glm::ivec3 in = crop.GetSize();
    // Per axis, the output voxels the crop covers and their source voxels.
    std::vector<std::pair<int, int>> pick[3];
    // The axes are independent, so each gets its own list and the copy below is their cross
    // product. With origin 0 and scale 4 against a crop at 0 with scale 8, output voxels 0 and 1
    // take source voxel 0, and 2 and 3 take source voxel 1. An axis without picks leaves the
    // result untouched.
    for (int a = 0; a < 3; ++a)
    {
        const float lo = std::max(clipMin[a], cropOrigin[a]);
        const float hi = std::min(clipMax[a], cropOrigin[a] + cropScale[a] * static_cast<float>(in[a]));
        const int first = std::max(0, static_cast<int>(std::ceil((lo - origin[a]) / scale[a])));
        for (int i = first; i < out[a]; ++i)
        {
            const float p = origin[a] + static_cast<float>(i) * scale[a];
            // The range is half open: a point exactly on the upper edge belongs to the next cell,
            // so two neighbouring cells don't both write it.
            if (p >= hi)
                break;
            if (p < lo)
                continue;
            const int s = static_cast<int>(std::floor((p - cropOrigin[a]) / cropScale[a]));
            if (s >= 0 && s < in[a])
                pick[a].emplace_back(i, s);
        }
    }
    for (const auto& z : pick[2])
        for (const auto& y : pick[1])
        {
            // Both rasters are addressed as 16-bit voxels, so a crop or result of another type
            // must not be passed in.
            const uint16_t* from = reinterpret_cast<const uint16_t*>(crop.GetScanLinePtr(y.second, z.second));
            uint16_t* to = reinterpret_cast<uint16_t*>(result.GetScanLinePtr(y.first, z.first));
            for (const auto& x : pick[0])
                to[x.first] = from[x.second];
        }
}
} // namespace

// The core is not owned and must outlive this object. It may be null: ReadBlock then returns an
// invalid raster and GetSize gives zero, while the custom block methods still work, as they are
// handed their project.
MaskOctreeRasterExtractor::MaskOctreeRasterExtractor(const Core* core) : m_core(core) {}

MaskOctreeRasterExtractor::~MaskOctreeRasterExtractor()
{
    // The flags are set under the gate's mutex before waiting. The wait releases that mutex while
    // it blocks, so running work can take it to lower the count, and the members are destroyed
    // only once the count is 0.
    std::unique_lock<std::mutex> lock(m_gate->mutex);
    m_gate->alive = false;
    m_shouldCancel = true;
    m_gate->done.wait(lock, [this] { return m_gate->running == 0; });
}

VoxelProject* MaskOctreeRasterExtractor::CurrentProject() const
{
    return m_core ? m_core->GetCurrentProject() : nullptr;
}

// Gives the full-resolution voxels per voxel of a level, per axis. The top level, equal to the
// pyramid height, has scale 1. With height 3, level 1 and K 8 there are 2 steps, so x and y give 4
// and z gives (8 / 4)^2 = 4; with K 4, z stays 1 at each level.
glm::vec3 MaskOctreeRasterExtractor::LevelScale(ProjectIO::Project project, int level)
{
    const float steps = static_cast<float>(project.GetPyramidHeight() - level);
    const float xy = std::pow(2.0f, steps);
    return glm::vec3(xy, xy, std::pow(static_cast<float>(project.GetTreeK()) / 4.0f, steps));
}

bool MaskOctreeRasterExtractor::OpenReader(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project)
{
    // Mask records hold the project's block raised to multiples of 4.
    reader.Init(project, project.GetDataType(), project.GetChannelCount(),
                ProjectIO::MaskBlockSizeFor(project.GetBlockSize()), project.GetFrameCount(),
                project.GetPyramidHeight());
    return reader.GetHasBlocks();
}

bool MaskOctreeRasterExtractor::InitAsReader()
{
    VoxelProject* current = CurrentProject();
    if (!current)
        return false;
    m_maskReader = std::make_unique<ProjectIO::MaskOctreeReader>();
    return OpenReader(*m_maskReader, current->GetProjectFile());
}

// Walks the level's cells that the box may touch and calls the visitor with the stored block, its
// part inside the box, how many levels coarser it is, where that part starts in the block, and the
// origin of the requested cell. A coarser block can be visited several times, once for each cell
// it stands in for. Returns false only if the visitor stops the walk, so finding no block still
// gives true.
bool MaskOctreeRasterExtractor::VisitMaskBlocks(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project,
                                                int frame, int level, const glm::vec3& o, const glm::vec3& s,
                                                const BlockVisitor& visitor)
{
    const glm::ivec3 blockSize = project.GetBlockSize();
    const glm::vec3 scale = LevelScale(project, level);
    const glm::vec3 extent = glm::vec3(blockSize) * scale;
    // Written as a negated test so that a NaN extent is turned away too, before it is used as a
    // divisor.
    if (!(extent.x > 0.0f && extent.y > 0.0f && extent.z > 0.0f))
        return true;
    // The box need not start on a cell edge, hence the + 2. With cells of 64, a box from 60 to 160
    // touches the cells at 0, 64 and 128: floor(100 / 64) + 2 = 3. A box from 0 to 100 gets 3
    // steps as well, but the third cell starts at 128, past the end, and is skipped.
    const int nx = static_cast<int>(std::floor(s.x / extent.x)) + 2;
    const int ny = static_cast<int>(std::floor(s.y / extent.y)) + 2;
    const int nz = s.z > 1.0f ? static_cast<int>(std::floor(s.z / extent.z)) + 2 : 1;
    const glm::vec3 dims(project.GetProjectDimensionsInUnitVoxels());
    const glm::vec3 end = o + s;
    for (int iz = 0; iz < nz; ++iz)
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix)
            {
                const glm::vec3 p = o + glm::vec3(ix, iy, iz) * extent;
                const int index = reader.GetLevelIndexByPoint(frame, level, p);
                const glm::vec3 cellOrigin = reader.GetBlockOffset(frame, level, index);
                if (glm::any(glm::greaterThanEqual(p, dims)) || glm::any(glm::greaterThanEqual(cellOrigin, end)))
                    continue;
                // Goes in as the wanted level and comes back as the level the block was found at,
                // which is lower if only a coarser block is stored.
                int found = level;
                const ProjectIO::MaskBlock block = reader.GetBlockByPoint(frame, found, p);
                if (!block.raster.Valid())
                    continue;
                // Only the project's block counts: the rest of a mask
                // record is padding to multiples of 4.
                const glm::vec3 bs(glm::min(block.raster.GetSize(), blockSize));
                const glm::vec3 c = LevelScale(project, found);
                // Block offsets are in full-resolution voxels, start and count in voxels of the
                // found level. With a block at 0, scale 4 and a box from 10 to 30, the first voxel
                // is 2 and past is 7.5: the end becomes 7 at the requested level, 8 in a coarser
                // block.
                const glm::vec3 first = glm::max(glm::vec3(0.0f), glm::floor((o - block.offset) / c));
                // A coarser block's last voxel inside the box may be only
                // partly inside: it is still needed.
                const glm::vec3 past = (end - block.offset) / c;
                const glm::vec3 last =
                    glm::max(glm::min(bs, found < level ? glm::ceil(past) : glm::floor(past)), glm::vec3(0.0f));
                glm::vec3 count = last - first;
                if (found < level)
                    count = glm::max(count, glm::vec3(1.0f));
                const glm::ivec3 start(first);
                const Raster crop = block.raster.Crop(start, glm::ivec3(count));
                if (!crop.Valid())
                    continue;
                if (!visitor(block, crop, level - found, start, cellOrigin))
                    return false;
            }
    return true;
}

Raster MaskOctreeRasterExtractor::ReadMaskBox(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project,
                                              int frame, int level, const glm::vec3& o, const glm::vec3& s)
{
    const glm::vec3 scale = LevelScale(project, level);
    // A partial voxel at the end is dropped: 100 full-resolution voxels at scale 8 give 12. Voxels
    // that no stored block covers keep their initial value.
    Raster result = Raster::ConstructEmpty(Raster::R16, glm::ivec3(glm::trunc(s / scale)));
    if (!result.Valid())
        return result;
    const glm::vec3 extent = glm::vec3(project.GetBlockSize()) * scale;
    // The level's voxel of the box's first point: output voxel 0.
    const glm::ivec3 firstVoxel(glm::floor(o / scale));
    VisitMaskBlocks(reader, project, frame, level, o, s,
                    [&](const ProjectIO::MaskBlock& block, const Raster& crop, int levelDiff, const glm::ivec3& start,
                        const glm::vec3& cellOrigin) {
                        if (levelDiff == 0)
                        {
                            // With scale 4 and a box from 72, the first voxel is 18. A block at 64
                            // has offset 16 and start 2, so its crop lands at 16 + 2 - 18 = 0.
                            // Rounding keeps a quotient just below a whole number from slipping
                            // one voxel down.
                            const glm::ivec3 dst =
                                glm::ivec3(glm::round(block.offset / scale)) + start - firstVoxel;
                            // A box that is not aligned to the level's voxels can yield a crop
                            // larger than the result. At scale 4, a box from 2 with length 7 gives
                            // a result of 1 voxel but a crop of 2. Such a crop goes through the
                            // nearest neighbour path below, clipped to the box.
                            if (glm::all(glm::lessThanEqual(dst + crop.GetSize(), result.GetSize())) &&
                                glm::all(glm::greaterThanEqual(dst, glm::ivec3(0))))
                            {
                                result.Place(crop, dst);
                                return true;
                            }
                        }
                        // A coarser block fills only the cell of the level that
                        // asked for it: stored finer cells keep their voxels.
                        const int found = level - levelDiff;
                        const glm::vec3 c = LevelScale(project, found);
                        PlaceNearest(result, o, scale, crop, block.offset + glm::vec3(start) * c, c,
                                     levelDiff == 0 ? o : cellOrigin, levelDiff == 0 ? o + s : cellOrigin + extent);
                        return true;
                    });
    return result;
}

// Offset and size are in full-resolution voxels whatever the level, and the raster comes back in
// the level's voxels: a size of 64 one level below the top gives 32 in x and y.
Raster MaskOctreeRasterExtractor::GetCustomBlock(ProjectIO::Project project, int frame, int level,
                                                 const glm::vec3& offset, const glm::vec3& size)
{
    // With a core, the reader opened before is used; one is opened only
    // where there is none.
    if (!m_maskReader)
    {
        m_maskReader = std::make_unique<ProjectIO::MaskOctreeReader>();
        OpenReader(*m_maskReader, project);
    }
    return ReadMaskBox(*m_maskReader, project, frame, level, offset, size);
}

// Merges the raster into the stored blocks it overlaps; no new block is created where none is
// stored. Paths are only added to touched, so one set can gather the blocks of several calls, each
// listed once.
void MaskOctreeRasterExtractor::PutCustomBlock(VoxelProject* project, int frame, int level, const glm::vec3& o,
                                               Raster raster, std::set<uint64_t>& touched)
{
    if (!project || !raster.Valid() || raster.GetDataType() != Raster::R16)
        return;
    // The region manager saves into the record of the time point shown: any
    // other time point's labels would land in that one's blocks.
    const int shown = project->GetOctree()->GetFrame();
    if (frame != shown)
    {
        Print(PRINT_ERROR, "Masks of time point %d cannot be written while time point %d is shown.", frame, shown);
        return;
    }
    ProjectIO::Project file = project->GetProjectFile();
    if (!m_maskReader)
    {
        m_maskReader = std::make_unique<ProjectIO::MaskOctreeReader>();
        OpenReader(*m_maskReader, file);
    }
    ROIManager* regions = project->GetROIManager();
    const glm::vec3 c = LevelScale(file, level);
    // The box follows from the raster's size: 16 voxels at scale 4 span 64 full-resolution voxels.
    const glm::vec3 s = glm::vec3(glm::ivec3(c)) * glm::vec3(raster.GetSize());
    const glm::ivec3 firstVoxel(glm::floor(o / c));
    VisitMaskBlocks(*m_maskReader, file, frame, level, o, s,
                    [&](const ProjectIO::MaskBlock& block, const Raster& crop, int levelDiff, const glm::ivec3& start,
                        const glm::vec3&) {
                        // One voxel of a coarser block covers several of the raster's, so single
                        // labels can't be stored in it. The warning can repeat for a block that
                        // stands in for several cells.
                        if (levelDiff != 0)
                        {
                            OVASSERT(levelDiff == 0, "Level diff is not zero");
                            Print(PRINT_WARNING,
                                  "Mask block %d of time point %d is stored only at a coarser level; it is left "
                                  "unchanged.",
                                  block.path, block.timepoint);
                            return true;
                        }
                        // The reverse of the placement in ReadMaskBox: the position in the raster
                        // of the crop's first voxel. The crop serves only for its size here.
                        const glm::ivec3 src = glm::ivec3(glm::round(block.offset / c)) + start - firstVoxel;
                        const Raster part = raster.Crop(src, crop.GetSize());
                        if (!part.Valid())
                            return true;
                        // The whole block is saved, so the new labels are placed into the block as
                        // read and the voxels outside the box keep their labels.
                        Raster target = block.raster;
                        target.Place(part, start);
                        if (regions)
                            regions->SaveMaskBlock(target, block.path, false);
                        touched.insert(static_cast<uint64_t>(static_cast<int64_t>(block.path)));
                        return true;
                    });
}

// --- IReader --------------------------------------------------------------------------------

Raster MaskOctreeRasterExtractor::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int)
{
    // The last argument is ignored, since there is just one resolution layer.
    return ReadBlock(offset, size, frame);
}

// The offset counts from the region's corner, not the project's. Without a project or region
// manager the result is an invalid raster; a request wholly outside the region gives an empty one
// of the requested size.
Raster MaskOctreeRasterExtractor::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    VoxelProject* current = CurrentProject();
    if (!current || !current->GetROIManager())
        return Raster();
    ProjectIO::Project file = current->GetProjectFile();
    // Taken now: the project may have changed since this extractor was made.
    const glm::vec3 voxel = file.GetVoxelSize();
    // The region's minimum is measured from the project's centre, so half the dimensions are added
    // to count from its corner. With dimension 100, minimum -20 and voxel size 0.5, the first
    // voxel is (50 - 20) / 0.5 = 60.
    const glm::ivec3 first(glm::trunc((file.GetProjectDimensions() * 0.5f + current->GetROIManager()->GetMin()) /
                                      voxel));
    // Only the region is this reader's volume: what lies beyond it reads as
    // 0, as past the end of any volume.
    const glm::ivec3 from = glm::max(offset, glm::ivec3(0));
    const glm::ivec3 to = glm::min(offset + size, GetSize());
    if (glm::any(glm::lessThanEqual(to, from)))
        return Raster::ConstructEmpty(Raster::R16, size);
    // At the pyramid height the scale is 1, so the raster has exactly the size asked for.
    const Raster inside =
        GetCustomBlock(file, frame, file.GetPyramidHeight(), glm::vec3(first + from), glm::vec3(to - from));
    if (from == offset && to - from == size)
        return inside;
    Raster result = Raster::ConstructEmpty(Raster::R16, size);
    result.Place(inside, from - offset);
    return result;
}

// Worked out anew on each call, so it follows changes to the region. A partly covered voxel counts
// as whole: 10.2 at voxel size 0.5 gives 21.
glm::ivec3 MaskOctreeRasterExtractor::GetSize() const
{
    VoxelProject* current = CurrentProject();
    if (!current || !current->GetROIManager())
        return glm::ivec3(0);
    const glm::vec3 voxel = current->GetProjectFile().GetVoxelSize();
    return glm::ivec3(glm::ceil(current->GetROIManager()->GetROIDimensions() / voxel));
}

int MaskOctreeRasterExtractor::GetFrameCount() const
{
    VoxelProject* current = CurrentProject();
    return current ? current->GetProjectFile().GetFrameCount() : 0;
}

ProjectIO::DataType MaskOctreeRasterExtractor::GetDataType() const
{
    return ProjectIO::UINT16;
}

ProjectIO::Channels MaskOctreeRasterExtractor::GetChannelsCount() const
{
    return ProjectIO::SingleChannel;
}

bool MaskOctreeRasterExtractor::HasSupportOfArbitraryReads() const
{
    return true;
}

// Must agree with the UINT16 data type, the single channel and the R16 rasters that ReadBlock
// returns.
uint64_t MaskOctreeRasterExtractor::GetBytesPerVoxel() const
{
    return 2;
}

int MaskOctreeRasterExtractor::GetResolutionLayersCount() const
{
    return 1;
}

int MaskOctreeRasterExtractor::GetVolumeCount() const
{
    return 1;
}

// There is only one volume, so there is nothing to select.
void MaskOctreeRasterExtractor::SetSelectedVolume(int) {}

std::string MaskOctreeRasterExtractor::GetWindowString() const
{
    return std::string();
}

std::string MaskOctreeRasterExtractor::GetContrastString() const
{
    return std::string();
}

HDF5Reader* MaskOctreeRasterExtractor::GetNativeHDF5Reader()
{
    return nullptr;
}

std::string MaskOctreeRasterExtractor::GetVoxelUnit() const
{
    return std::string();
}

IReader::OpticalModel MaskOctreeRasterExtractor::GetDefaultOpticalModel() const
{
    return DEFAULT;
}

// Returns a default provider both when no project is open and when the project has no mask blocks;
// the extractor is then destroyed on return. Otherwise the core must outlive the extractor behind
// the provider.
DataProvider GetMaskOctreeDataProvider(Core* core)
{
    auto extractor = std::make_shared<MaskOctreeRasterExtractor>(core);
    if (!extractor->InitAsReader())
        return DataProvider();
    return DataProvider(extractor);
}
