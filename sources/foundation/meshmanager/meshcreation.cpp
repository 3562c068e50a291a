// Mesh creation from masks: the start plans the blocks of one tree level, a
// block step per block reads and grows it on a worker, the mask pass on the
// main thread classifies its voxels, a surface step polygonises it, and the
// last one merges every block's surface into meshes that are pushed to the
// set. Each block holds one running task from the start until its surface
// step, and a guard holds one more until the merge, so the count reaches 0
// only when every new mesh is in the set, whatever fails on the way.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "logging/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxshader/qxshader.h"
#include "taskmanager/taskmanager.h"

// What every step of one creation shares; fixed at the start.
struct MeshManager::Creation
{
    // Weak, so a running creation does not keep the set alive. The steps that need the set lock it
    // again, and the build step throws if it is gone.
    std::weak_ptr<MeshSet> set;
    ProjectIO::Project project;
    Shader* shader = nullptr;
    // Holds the single label 1 when binary is set, whatever labels the caller passed.
    std::vector<uint16_t> labels;
    int32_t timepoint = 0;
    std::string prefix;
    bool masksShown = false;
    bool positive = false;
    bool byIntensity = false;
    bool components = false;
    bool simplify = false;
    bool labelsAsBits = false;
    // Every marked voxel is one mesh (slot 1), not one mesh per label.
    bool binary = false;
    int treeK = 8;
    int depth = 0;
    // Edge length of one block as a fraction of the volume, halved once per level: 1 at depth 0,
    // 0.25 at depth 2.
    float nodeScale = 1.0f;
    int smoothness = 0;
    int channel = 0;
    NormalizedBox roi{};
    // Scales voxel positions of the chosen level to physical units. The merge applies it to the
    // finished vertices.
    glm::mat4 toPhysical{1.0f};
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    std::map<uint16_t, glm::vec3> colors;
    // The mask file as it stood at the start, read by the block steps.
    MaskOctree::MaskOctreeFile maskFile;
    int32_t maskFrame = 0;
    glm::ivec3 maskBlockSize{0};
    // Layers of 4 planes in the next slab of a mask pass; main thread.
    int32_t slabLayers = 1;
};

// One block from its read to its surface.
struct MeshManager::BlockJob
{
    std::shared_ptr<Creation> creation;
    int64_t node = 0;
    // Lower corner in elements 0 to 2 and upper corner in 3 to 5, as fractions of the volume. The
    // block step later moves the upper corner out by one voxel to match the grown raster.
    NormalizedBox box{};
    // The region of interest inside this block, as fractions of the block rather than of the
    // volume.
    NormalizedBox clip{};
    FaceFlags faces{};
    // The voxels plus one extra plane on the upper side of each axis. After a split mask pass it
    // holds the labels instead, and it is emptied once the surface is made.
    Raster raster;
    int channel = 0;
    glm::ivec3 blockSize{0};
    glm::ivec3 clipMin{0};
    glm::ivec3 clipMax{0};
    CubeRange cubes;
    // Position of the block's first voxel on the grid of the whole level, so that surfaces of
    // different blocks share one coordinate system.
    glm::ivec3 origin{0};
    glm::ivec3 levelSize{0};
    // Set when the mask pass writes 16-bit labels into a raster of their own, which then replaces
    // the block's voxels.
    bool split = false;
    int bytesPerChannel = 1;
    // The mask records of the block (0) and its neighbours 0 .. 6 (1 .. 7)
    // at the start, and their voxels as the block step read them.
    uint64_t maskRecords[8] = {};
    Raster fileMasks[8];
    // The mask pass, a slab of planes a frame: the grown mask, the labels
    // it writes and the next plane.
    VoxelRange range{};
    VolumeTexture mask;
    Raster labels;
    int32_t nextPlane = 0;
};

namespace
{
int BytesPerChannel(ProjectIO::DataType type)
{
    switch (type)
    {
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT:
        return 2;
    case ProjectIO::UINT32:
    case ProjectIO::FLOAT:
        return 4;
    default:
        return 1;
    }
}

// Components run from 0 to 255, not 0 to 1. Red sits in the lowest byte, so 0x00FF8040 gives (64,
// 128, 255), and the top byte is ignored. A packed value of 0, or no owner, falls back to the
// generated colour of the label.
glm::vec3 LabelColor(const VoxelProject* owner, uint16_t label)
{
    const uint32_t packed = owner ? owner->GetMaskColorByID(label) : 0;
    if (packed == 0)
        return GetVec3Color(label);
    return glm::vec3(static_cast<float>(packed & 0xff), static_cast<float>((packed >> 8) & 0xff),
                     static_cast<float>((packed >> 16) & 0xff));
}

// The block's mask ids and those of the neighbours whose planes grow it, on
// the grown block's grid; the octree's resident texture of a block, else
// its record in the mask file as the block step read it.
VolumeTexture GrownMaskTexture(OctreeDriver& octree, int64_t node, const glm::ivec3& blockSize,
                               const glm::ivec3& grownSize, const bool take[7], int treeK,
                               const Raster (&fileMasks)[8])
{
    // Slot k of fileMasks must belong to node n: 0 for the block itself, direction + 1 for a
    // neighbour. If neither source has a mask, the unloaded texture is returned and copy skips it,
    // so that part stays empty.
    const auto blockMask = [&octree, &fileMasks](int64_t n, int k) {
        VolumeTexture texture = octree.GetMaskOctreeVoxelGrid(static_cast<int32_t>(n));
        if (!texture.IsLoaded() && fileMasks[k].Valid())
        {
            texture = VolumeTexture();
            texture.Init();
            texture.Upload(fileMasks[k]);
        }
        return texture;
    };
    VolumeTexture grown;
    grown.Init();
    // Uploaded empty first, because the copies below need not cover the whole grid: neighbours
    // that are not taken, do not exist or have no mask leave their planes as background.
    grown.Upload(Raster::ConstructEmpty(Raster::R16, grownSize));
    const auto copy = [&grown](VolumeTexture source, const glm::ivec3& offset, const glm::ivec3& size) {
        if (!source.IsLoaded() || source.GetTextureId() == 0)
            return;
        // glCopyImageSubData rejects a region that reaches outside either image, so the extent is
        // cut to what the source really has. It also needs texel formats of compatible size, which
        // means sources with 16-bit texels to match the R16 target.
        const glm::ivec3 extent = glm::min(size, source.GetSize());
        if (extent.x <= 0 || extent.y <= 0 || extent.z <= 0)
            return;
        glCopyImageSubData(source.GetTextureId(), GL_TEXTURE_3D, 0, 0, 0, 0, grown.GetTextureId(), GL_TEXTURE_3D, 0,
                           offset.x, offset.y, offset.z, extent.x, extent.y, extent.z);
    };
    copy(blockMask(node, 0), glm::ivec3(0), blockSize);
    for (int n = 0; n < 7; ++n)
    {
        if (!take[n])
            continue;
        // A negative node means there is no neighbour on that side, as at the border of the
        // volume.
        const int64_t neighbour = MarchingCubes::GetNeighbourNode(node, n, treeK);
        if (neighbour < 0)
            continue;
        const NeighbourSlab slab = MarchingCubes::GetNeighbourSlab(blockSize, n);
        copy(blockMask(neighbour, n + 1), slab.offset, slab.size);
    }
    return grown;
}
} // namespace

// Arms one failure for the step of that name: "block", "mask", "surface", "merge" or "build". A
// second call replaces the first, and the step that throws clears it, so it fires once. The lock
// is needed because the steps check it from workers and from the main thread.
void MeshManager::InjectFailure(const std::string& step)
{
    std::lock_guard<std::mutex> lock(m_injectMutex);
    m_injectedFailure = step;
}

void MeshManager::ThrowIfInjected(const char* step)
{
    std::lock_guard<std::mutex> lock(m_injectMutex);
    if (m_injectedFailure != step)
        return;
    m_injectedFailure.clear();
    throw std::runtime_error(std::string("injected failure in the ") + step + " step");
}

// Returns null without a core, so callers test the result before using the project.
VoxelProject* MeshManager::OwnerOf(const MeshSet& set) const
{
    if (!m_core)
        return nullptr;
    return set.IsAttached() ? m_core->GetAttachedProject() : m_core->GetCurrentProject();
}

// Returns null for a mesh without vertices or without one whole triangle, which the build step
// reports as a failure.
std::shared_ptr<SurfaceMesh> MeshManager::CreateSurfaceMesh(const MarchingCubesMesh& mesh, const std::string& name)
{
    if (mesh.vertices.empty() || mesh.indices.size() < 3)
        return nullptr;
    auto surface = std::make_shared<SurfaceMesh>(name);
    // Position and packed normal: the record layout of four floats a vertex.
    std::vector<float> vertices(mesh.vertices.size() * 4);
    // Copies 16 bytes per vertex straight from the array, so MarchingCubesVertex has to stay
    // exactly four floats wide. A field added there would shift each later vertex.
    std::memcpy(vertices.data(), mesh.vertices.data(), vertices.size() * sizeof(float));
    std::vector<uint32_t> indices(mesh.indices.begin(), mesh.indices.end());
    surface->SetVertices(vertices, 4);
    surface->SetIndices32(indices);
    glm::vec3 boxMin = mesh.boundingBoxMin;
    glm::vec3 boxMax = mesh.boundingBoxMax;
    // A lower corner above the upper one means the box was never filled in. It is then rebuilt
    // from the vertices, starting at the first vertex so that the result does not depend on any
    // initial value.
    if (boxMin.x > boxMax.x)
    {
        boxMin = boxMax = mesh.vertices[0].position;
        for (const MarchingCubesVertex& v : mesh.vertices)
        {
            boxMin = glm::min(boxMin, v.position);
            boxMax = glm::max(boxMax, v.position);
        }
    }
    surface->SetBoundingBox(boxMin, boxMax);
    surface->SetUnsaved(true);
    surface->BuildCollisionMesh();
    return surface;
}

// Blocks the calling thread until the block arrives, polling every 5 ms, so it belongs on a
// worker. It gives up with an invalid raster when the project leaves the valid or converting
// state, the load failed, the wait limit passed or the manager shuts down.
Raster MeshManager::ReadBlock(ProjectIO::Project& project, int32_t timepoint, int64_t node) const
{
    // The first read asks the loader thread; later ones find it in the cache.
    const auto wanted = [] { return true; };
    const auto deadline = std::chrono::steady_clock::now() + m_blockWaitLimit;
    const int path = static_cast<int>(node);
    Raster block = project.GetBlock(timepoint, path, true, wanted);
    while (!block.Valid())
    {
        const ProjectIO::ProjectStatus status = project.GetStatus();
        if ((status != ProjectIO::PS_VALID && status != ProjectIO::PS_CONVERTING) ||
            project.HasBlockLoadFailed(timepoint, path) || std::chrono::steady_clock::now() > deadline ||
            m_isShuttingDown)
            return Raster();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        block = project.GetBlock(timepoint, path, true, wanted);
    }
    return block;
}

// Returns a raster of the asked size for a missing or unreadable neighbour as well, so the caller
// can place the result without a check.
Raster MeshManager::ReadNeighbourBlock(ProjectIO::Project& project, int64_t node, int direction, int32_t timepoint,
                                       const glm::ivec3& size, Raster::DataType type, int treeK) const
{
    const int64_t neighbour = MarchingCubes::GetNeighbourNode(node, direction, treeK);
    if (neighbour >= 0)
    {
        const Raster block = ReadBlock(project, timepoint, neighbour);
        // The planes that touch our upper border are the neighbour's lowest ones, which is why the
        // crop starts at its corner 0.
        if (block.Valid())
            return block.Crop(glm::ivec3(0), size);
        Print(PRINT_WARNING, "Raster %d could not be read; its border counts as empty.", static_cast<int>(neighbour));
    }
    return Raster::ConstructEmpty(type, size);
}

void MeshManager::CreateMeshes(const std::shared_ptr<MeshSet>& meshSet, const ProjectIO::Project& project,
                               Shader* maskShader, std::vector<uint16_t> labels, int32_t timepoint, bool labelsAsBits)
{
    // In positive mode only the listed labels become meshes, so an empty list leaves nothing to
    // do. Without it an empty list is fine: the creation then runs as a binary one.
    const bool positive = ConfigManager::GetBoolVariable("positiveMask");
    if (!meshSet || (labels.empty() && positive))
        return;
    auto creation = std::make_shared<Creation>();
    creation->set = meshSet;
    creation->project = project;
    creation->shader = maskShader;
    creation->timepoint = timepoint;
    creation->positive = positive;
    creation->byIntensity = m_createByIntensity;
    // The settings are kept in the manager and copied into the creation. The steps read the copy,
    // so a later change of a setting cannot mix two modes within one run.
    m_connectedComponents = ConfigManager::GetBoolVariable("mcConnectedComponents");
    m_simplify = ConfigManager::GetBoolVariable("mcSimpl");
    m_labelsAsBits = labelsAsBits;
    creation->components = m_connectedComponents;
    creation->simplify = m_simplify;
    creation->labelsAsBits = labelsAsBits;
    creation->smoothness = std::max(m_smoothness, 0);
    creation->channel = m_channel;
    creation->roi = {m_roiMin.x, m_roiMin.y, m_roiMin.z, m_roiMax.x, m_roiMax.y, m_roiMax.z};
    creation->dataType = creation->project.GetDataType();

    int treeK = creation->project.GetTreeK();
    // A quadtree never halves z, whichever tree its blocks are planned in.
    const bool quadtree = treeK == 4;
    const int height = creation->project.GetPyramidHeight();
    VoxelProject* owner = OwnerOf(*meshSet);
    const std::shared_ptr<DenseVoxelRenderer> renderer = owner ? owner->GetDVR().lock() : nullptr;
    creation->masksShown = renderer && renderer->GetMasksEnabled();
    // With no masks shown, a quadtree project is meshed from its single root block. The tree is
    // treated as an octree from here on, while the quadtree flag above still remembers that z was
    // not halved.
    if (!creation->masksShown && treeK == 4)
    {
        m_depth = 0;
        treeK = 8;
    }
    else if (creation->masksShown && owner && owner->GetOctree()->GetIsLevelFixed())
        m_depth = owner->GetOctree()->GetFixedLevel();
    else
        m_depth = std::min(m_depth, height);
    m_depth = std::max(m_depth, 0);
    creation->treeK = treeK;
    creation->depth = m_depth;
    // Nodes are numbered level by level, child c of node n being n * treeK + 1 + c. For an octree
    // the first node of depth 0, 1, 2 is 0, 1, 9 and the level holds 1, 8, 64 nodes.
    int64_t first = 0;
    int64_t count = 1;
    m_nodeScale = 1.0f;
    for (int d = 0; d < m_depth; ++d)
    {
        first = first * treeK + 1;
        count *= treeK;
        m_nodeScale *= 0.5f;
    }
    creation->nodeScale = m_nodeScale;

    // Voxels of the level in physical units.
    const float f = static_cast<float>(int64_t(1) << std::max(height - m_depth, 0));
    const glm::vec3 voxel = creation->project.GetVoxelSize();
    creation->toPhysical = glm::mat4(1.0f);
    creation->toPhysical[0][0] = f * voxel.x;
    creation->toPhysical[1][1] = f * voxel.y;
    creation->toPhysical[2][2] = (quadtree ? 1.0f : f) * voxel.z;

    // Asking for components forces the binary path even in positive mode: the parts are told apart
    // by connection after the merge, not by label. The merge relies on label 1 being the only one
    // then.
    const bool binary = (!positive && !creation->byIntensity) || labels.empty() || creation->components;
    creation->binary = binary;
    if (binary)
        labels = {1};
    creation->labels = labels;
    // Colours are looked up for the whole run now, so the merge on a worker does not have to reach
    // the project.
    for (uint16_t label : labels)
        creation->colors[label] = LabelColor(owner, label);
    creation->prefix = creation->project.GetProjectName() + "_" + QX::FileSystem::GenDateTimeSecStr();
    // The blocks' mask records are read on the workers, not in the frames.
    OctreeDriver* octree = creation->masksShown && owner ? owner->GetOctree() : nullptr;
    if (octree)
    {
        creation->maskFile = octree->GetMaskFile();
        creation->maskFrame = octree->GetFrame();
        creation->maskBlockSize = octree->GetMaskBlockSize();
    }

    // Each block's count, and the guard that keeps it above 1 until the
    // last block has been polygonised.
    AddPendingTasks(static_cast<int>(count) + 1);
    // Expands level by level, parents in order and children 0 to treeK - 1 within each. This is
    // the node numbering used above, so boxes[i] belongs to node first + i. Changing either order
    // would pair blocks with the wrong boxes.
    std::vector<NormalizedBox> boxes{NormalizedBox{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}};
    for (int d = 0; d < m_depth; ++d)
    {
        std::vector<NormalizedBox> children;
        children.reserve(boxes.size() * static_cast<size_t>(treeK));
        for (const NormalizedBox& box : boxes)
            for (int c = 0; c < treeK; ++c)
                children.push_back(MarchingCubes::GetChildBox(box, c));
        boxes.swap(children);
    }
    // The vertices come out of the merge already in physical units, so the set itself must not
    // scale them again.
    meshSet->SetTransform(glm::mat4(1.0f));
    ResetMarchingCubesResults((positive || creation->byIntensity) && !creation->components);

    // A watertight mesh closes a region's lower face on a block border with
    // the last cubes of the block below, which holds none of its voxels.
    const bool watertight = ConfigManager::GetBoolVariable("watertight");
    int queued = 0;
    for (int64_t i = 0; i < count; ++i)
    {
        const int64_t node = first + i;
        const NormalizedBox& box = boxes[static_cast<size_t>(i)];
        // Blocks clear of the region are dropped before any read, and each gives back the count
        // reserved for it. In watertight mode a block just below the region is kept for the
        // closing cubes.
        if (!MarchingCubes::BoxesOverlap(box, creation->roi) &&
            !(watertight && MarchingCubes::BoxTouchesRegionFromBelow(box, creation->roi)))
        {
            AddPendingTasks(-1);
            continue;
        }
        auto job = std::make_shared<BlockJob>();
        job->creation = creation;
        job->node = node;
        job->box = boxes[static_cast<size_t>(i)];
        job->clip = MarchingCubes::GetRoiInBlock(creation->roi, job->box, m_nodeScale, job->faces);
        if (octree)
        {
            // The records are captured at the same moment as the file copy above, so the workers
            // read masks that belong together. A slot left at 0 means there is no record, and the
            // block step skips it.
            job->maskRecords[0] = octree->GetMaskRecord(static_cast<int32_t>(node));
            for (int n = 0; n < 7; ++n)
            {
                const int64_t neighbour = MarchingCubes::GetNeighbourNode(node, n, treeK);
                if (neighbour >= 0)
                    job->maskRecords[n + 1] = octree->GetMaskRecord(static_cast<int32_t>(neighbour));
            }
        }
        // The task captures the manager as a plain pointer, so the manager has to outlive its
        // queued tasks. The job and, through it, the creation are shared and stay alive with the
        // task.
        m_taskPool->AddTask(new TaskManager::Task(
            [this, job](std::function<void()>& completion) { RunBlockStep(job, completion); }));
        Print(PRINT_INFO, "Raster %d has been pushed to queue.", static_cast<int>(node));
        ++queued;
    }
    if (queued == 0)
    {
        // Only the guard is left: nothing will merge.
        AddPendingTasks(-1);
        Print(PRINT_INFO, "No mesh was found.");
    }
}

// Once past the shutdown check, a block leaves this step in one of two ways: it hands the mask
// pass over as the completion, or it calls FinishBlock. Doing both would count the block down
// twice and start the merge too early.
void MeshManager::RunBlockStep(const std::shared_ptr<BlockJob>& job, std::function<void()>& completion)
{
    const std::shared_ptr<Creation>& creation = job->creation;
    if (m_isShuttingDown)
        return;
    try
    {
        ThrowIfInjected("block");
        Raster block = ReadBlock(creation->project, creation->timepoint, job->node);
        if (!block.Valid())
        {
            Print(PRINT_WARNING, "Raster %d could not be read; it counts as empty.", static_cast<int>(job->node));
            FinishBlock(creation);
            return;
        }
        Print(PRINT_INFO, "Raster %d has been loaded.", static_cast<int>(job->node));
        const glm::ivec3 size = block.GetSize();
        // The inverse of nodeScale is the number of blocks along an axis of the level. With 64
        // voxels per block at depth 1, a block whose box starts at 0.5 gets origin 64 * 0.5 * 2 =
        // 64 in a level 128 wide.
        const float s = 1.0f / creation->nodeScale;
        const glm::vec3 sizef(size);
        for (int a = 0; a < 3; ++a)
        {
            job->origin[a] = static_cast<int>(sizef[a] * job->box[a] * s);
            job->levelSize[a] = static_cast<int>(sizef[a] * s);
            const float low = sizef[a] * job->clip[a];
            // Rounded up here and down for the upper end, so the clip keeps whole voxels inside
            // the region. For 64 voxels and a clip of 0.3 to 0.7, 19.2 becomes 20 and 44.8 becomes
            // 44.
            job->clipMin[a] = static_cast<int>(std::ceil(low));
            job->clipMax[a] = static_cast<int>(sizef[a] * job->clip[3 + a]);
        }
        job->cubes = MarchingCubes::GetCubeRange(job->clipMin, job->clipMax, job->faces, size);
        job->blockSize = size;
        // A cube needs voxels on both its sides, so the cubes between two blocks need the first
        // planes of the next block. The raster is one voxel larger per axis for them, 65 instead
        // of 64.
        Raster grown = Raster::ConstructEmpty(block.GetDataType(), size + 1);
        grown.Place(block, glm::ivec3(0));
        // Neighbour planes matter only where the clip reaches the block's upper border. A clip
        // ending earlier saves the reads, and an edge or corner neighbour is needed only if its
        // two or three axes all reach it.
        const bool fx = job->clipMax.x == size.x;
        const bool fy = job->clipMax.y == size.y;
        const bool fz = job->clipMax.z == size.z;
        const bool take[7] = {fx, fy, fz, fx && fy, fx && fz, fy && fz, fx && fy && fz};
        for (int n = 0; n < 7; ++n)
        {
            if (!take[n])
                continue;
            const NeighbourSlab slab = MarchingCubes::GetNeighbourSlab(size, n);
            grown.Place(ReadNeighbourBlock(creation->project, job->node, n, creation->timepoint, slab.size,
                                           block.GetDataType(), creation->treeK),
                        slab.offset);
        }
        // The upper corner moves out by one voxel so that the box still matches the raster, which
        // is now size + 1. A box from 0 to 0.5 over 64 voxels ends at 0.5078125. The origin and
        // clip above had to be computed from the old box.
        for (int a = 0; a < 3; ++a)
            job->box[3 + a] += (job->box[3 + a] - job->box[a]) / sizef[a];
        job->channel = creation->channel;
        const Raster::DataType type = grown.GetDataType();
        // Labels are 16-bit words: other types are brought to one 16-bit channel.
        if (!creation->binary && (creation->positive || creation->byIntensity) && type != Raster::R16 &&
            type != Raster::RHF)
        {
            grown = grown.ConvertToR16Bit(job->channel);
            // The converted raster has one channel left, so the old channel index would point
            // outside a voxel.
            job->channel = 0;
        }
        job->raster = grown;
        if (creation->masksShown)
        {
            // Uses the same take flags as the voxels: slot 0 is the block itself and slot k the
            // neighbour in direction k - 1. A mask that cannot be read is only warned about, and
            // the block goes on without it.
            for (int k = 0; k < 8; ++k)
            {
                if (k > 0 && !take[k - 1])
                    continue;
                const int64_t n =
                    k == 0 ? job->node : MarchingCubes::GetNeighbourNode(job->node, k - 1, creation->treeK);
                std::string why;
                if (job->maskRecords[k] != 0 &&
                    !OctreeDriver::ReadMaskRecord(creation->maskFile, job->maskRecords[k], creation->maskFrame,
                                                  static_cast<int32_t>(n), creation->maskBlockSize,
                                                  job->fileMasks[k], why))
                    Print(PRINT_WARNING, "The mask of raster %d could not be read (%s); it counts as empty.",
                          static_cast<int>(n), why.c_str());
            }
        }
        // Set last, after everything above that can throw, so a failure in this step goes to
        // FinishBlock alone and no mask pass follows it.
        completion = [this, job]() { RunMaskPass(job); };
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Mesh creation: raster %d failed: %s", static_cast<int>(job->node), e.what());
        job->raster = Raster();
        FinishBlock(creation);
    }
}

// Runs on the main thread, once per slab, and keeps its place in nextPlane. The setup is done at
// plane 0 only; later calls go straight to the next slab with the mask texture and labels kept in
// the job.
void MeshManager::RunMaskPass(const std::shared_ptr<BlockJob>& job)
{
    const std::shared_ptr<Creation>& creation = job->creation;
    try
    {
        const int32_t planes = job->raster.Valid() ? job->raster.GetSize().z : 0;
        if (job->nextPlane == 0)
        {
            ThrowIfInjected("mask");
            // Without the program the voxels stay unclassified: nothing to mesh.
            if (!creation->shader || !creation->shader->IsLinked())
                throw std::runtime_error("there is no working mask program");
            if (!job->raster.Valid())
                throw std::runtime_error("the block's raster is incomplete");
            for (int a = 0; a < 3; ++a)
            {
                // Where the region has no face on a side the range holds -1, which is no valid
                // plane index. Elements 0 to 2 are the lower ends and 3 to 5 the upper ones.
                job->range[a] = job->faces[a] ? job->clipMin[a] : -1;
                job->range[3 + a] = job->faces[3 + a] ? job->clipMax[a] : -1;
            }
            job->split = (creation->positive && !creation->components) || creation->byIntensity;
            // The split output is 16-bit labels whatever the project's type is, hence 2 bytes.
            job->bytesPerChannel = job->split ? 2 : BytesPerChannel(creation->dataType);

            // The set may be gone by now. There is no owner then, and the pass goes on with a
            // freshly initialised texture as its mask.
            const std::shared_ptr<MeshSet> set = creation->set.lock();
            VoxelProject* owner = set ? OwnerOf(*set) : nullptr;
            if (creation->masksShown && owner)
            {
                const glm::ivec3 size = job->blockSize;
                const bool fx = job->clipMax.x == size.x;
                const bool fy = job->clipMax.y == size.y;
                const bool fz = job->clipMax.z == size.z;
                // These flags have to match those of the block step, since it filled fileMasks for
                // just these directions. A direction taken only here would find no file mask to
                // fall back on.
                const bool take[7] = {fx, fy, fz, fx && fy, fx && fz, fy && fz, fx && fy && fz};
                job->mask = GrownMaskTexture(*owner->GetOctree(), job->node, size, job->raster.GetSize(), take,
                                             creation->treeK, job->fileMasks);
            }
            else if (const std::shared_ptr<DenseVoxelRenderer> renderer = owner ? owner->GetDVR().lock() : nullptr)
            {
                job->mask = renderer->GetPaintMaskTexture();
            }
            else
            {
                job->mask.Init();
            }
            // The file masks are in the texture by now, so their memory is given back before the
            // remaining slabs run.
            for (Raster& read : job->fileMasks)
                read = Raster();
        }
        // A whole block in one pass stalls a frame for tens of milliseconds
        // on a software renderer. A slab of planes a frame instead, whole
        // layers of the program's 4-plane groups, sized to the pool's frame
        // budget from the slabs before it (of every block of this creation):
        // doubled while well under it, one layer more while under it, halved
        // when over it. A fast card soon takes a block at once.
        const double budget = std::chrono::duration<double, std::milli>(m_taskPool->GetCompletionBudget()).count();
        // Rounded up, so the extra plane gets a layer of its own: 65 planes make 17 layers, the
        // last one holding a single plane.
        const int32_t layers = (planes + 3) / 4;
        const int32_t end = std::min(job->nextPlane + 4 * creation->slabLayers, planes);
        const auto start = std::chrono::steady_clock::now();
        if (!MarchingCubes::PrepareMaskPlanes(job->raster, job->labels, creation->shader, job->mask, job->range,
                                              creation->roi, job->box, job->channel, job->bytesPerChannel,
                                              job->split, creation->byIntensity, creation->masksShown,
                                              job->nextPlane, end))
            throw std::runtime_error("the block could not be classified");
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Only a full slab says something about the speed; a shorter last one would look too fast.
        // With a budget of 8 ms and 4 layers, a slab that took 3 ms leads to 8 layers, one of 6 ms
        // to 5 and one of 9 ms to 2. The result stays at 1 or more and does not grow past this
        // block's layers.
        if (end - job->nextPlane == 4 * creation->slabLayers)
        {
            if (took < budget / 2.0)
                creation->slabLayers = std::min(creation->slabLayers * 2, layers);
            else if (took < budget)
                creation->slabLayers = std::min(creation->slabLayers + 1, layers);
            else
                creation->slabLayers = std::max(creation->slabLayers / 2, 1);
        }
        job->nextPlane = end;
        // The worker part of the queued task does nothing but set a completion, which brings the
        // next slab back to the main thread. The block keeps its running count meanwhile, so the
        // merge cannot start between slabs.
        if (end < planes)
        {
            // The next slab on a later frame, before the blocks still to read.
            m_taskPool->AddTaskFront(new TaskManager::Task(
                [this, job](std::function<void()>& completion) { completion = [this, job] { RunMaskPass(job); }; }));
            return;
        }
        // Let go here because OpenGL calls need the current context, and the job's next owner is a
        // worker task.
        job->mask = VolumeTexture();
        if (job->split)
            job->raster = job->labels;
        job->labels = Raster();
        m_taskPool->AddTask(new TaskManager::Task([this, job](std::function<void()>&) { RunSurfaceStep(job); }));
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Mesh creation: the mask pass of raster %d failed: %s", static_cast<int>(job->node),
              e.what());
        job->mask = VolumeTexture();
        job->labels = Raster();
        // FinishBlock goes through the pool instead of being called here, because the last block
        // to finish runs the whole merge, and that would stall the frame.
        m_taskPool->AddTask(
            new TaskManager::Task([this, creation](std::function<void()>&) { FinishBlock(creation); }));
    }
}

// Counts the block as finished whether or not it could be polygonised, so one bad block leaves a
// gap in the result instead of holding up the merge.
void MeshManager::RunSurfaceStep(const std::shared_ptr<BlockJob>& job)
{
    const std::shared_ptr<Creation>& creation = job->creation;
    try
    {
        ThrowIfInjected("surface");
        CubeRange range = job->cubes;
        glm::ivec3 origin = job->origin;
        // A region face on the volume's lower face has no block below to
        // close it: a plane of background before the block's first one does
        // (the upper faces meet the empty plane past the last block).
        glm::ivec3 pad(0);
        for (int a = 0; a < 3; ++a)
            pad[a] = job->faces[a] && job->origin[a] == 0 && job->clipMin[a] == 0 && range.begin[a] == 0 ? 1 : 0;
        // Moving the raster up by pad and the origin down by pad cancel out: voxel 0 now sits at
        // index 1, with origin -1, and keeps its place in the level. The range still begins at 0
        // and ends one cube later, so it takes in the new plane.
        if (pad != glm::ivec3(0) && job->raster.Valid())
        {
            Raster padded = Raster::ConstructEmpty(job->raster.GetDataType(), job->raster.GetSize() + pad);
            padded.Place(job->raster, pad);
            job->raster = padded;
            range.end += pad;
            origin -= pad;
        }
        if (!creation->binary)
            MarchingCubes::ExtractLabels(job->raster, range, creation->labels, origin, job->levelSize, m_results,
                                         creation->labelsAsBits);
        else
            MarchingCubes::ExtractMask(job->raster, range, origin, job->levelSize, m_results,
                                       job->split ? 0 : job->channel * job->bytesPerChannel);
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Mesh creation: raster %d could not be polygonised: %s", static_cast<int>(job->node),
              e.what());
    }
    // Freed before FinishBlock, because that call may run the whole merge while this job is still
    // held.
    job->raster = Raster();
    FinishBlock(creation);
}

// Lowering and reading the count under one lock lets a single caller see the 1 that stands for the
// guard. Eight blocks start at 9, and the eighth to finish gets 1 and merges on its own thread.
// The lock is released first, since the merge changes the count itself.
void MeshManager::FinishBlock(const std::shared_ptr<Creation>& creation)
{
    int32_t left = 0;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        left = --m_runningTasks;
    }
    if (left == 1)
        Merge(creation);
}

// Takes over the guard's count and has to settle it on each way out: dropped at once if nothing
// was found, otherwise turned into the counts of the meshes made.
void MeshManager::Merge(const std::shared_ptr<Creation>& creation)
{
    struct Made
    {
        std::shared_ptr<MarchingCubesMesh> mesh;
        std::string name;
        glm::vec3 color;
        // The index of a connected part, or -1 for the mesh of a label. The build step picks the
        // way of pushing by its sign.
        int component;
    };
    std::vector<Made> made;
    try
    {
        ThrowIfInjected("merge");
        bool found = false;
        for (uint16_t label : creation->labels)
            found = found || m_results.GetBlockCount(label) > 0;
        // No surface is a normal outcome, not an error. The guard is the last count left, so
        // dropping it ends the creation.
        if (!found)
        {
            AddPendingTasks(-1);
            Print(PRINT_INFO, "No mesh was found.");
            return;
        }
        Print(PRINT_INFO, "merging per raster results");
        const auto assemble = [&](bool components, int id) {
            return creation->simplify ? MarchingCubes::AssembleSimplifiedMesh(m_results, components, id)
                                      : MarchingCubes::AssembleMesh(m_results, components, id);
        };
        if (!creation->components)
        {
            for (uint16_t label : creation->labels)
            {
                std::shared_ptr<MarchingCubesMesh> mesh = assemble(false, label);
                if (!mesh)
                    continue;
                // Smoothing comes before the normals because it moves the vertices. It also comes
                // before the move to physical units, so it works on the voxel grid.
                MarchingCubes::SmoothMesh(*mesh, static_cast<uint32_t>(creation->smoothness));
                if (mesh->vertexCount == 0 || mesh->triangleCount == 0)
                    continue;
                mesh->ComputeNormals();
                mesh->Transform(creation->toPhysical, true);
                made.push_back({mesh, creation->prefix + "_" + std::to_string(label) + ".obj",
                                creation->colors[label], -1});
            }
        }
        else
        {
            // Label 1 is the only one here, as the components mode makes the creation binary.
            // Smoothing and normals are done once on the whole mesh, before it is split into
            // parts.
            std::shared_ptr<MarchingCubesMesh> mesh = assemble(true, 1);
            if (mesh)
            {
                MarchingCubes::SmoothMesh(*mesh, static_cast<uint32_t>(creation->smoothness));
                mesh->ComputeNormals();
                mesh->Transform(creation->toPhysical, false);
                std::vector<std::shared_ptr<MarchingCubesMesh>> parts = MarchingCubes::SplitComponents(*mesh);
                for (size_t j = 0; j < parts.size(); ++j)
                    made.push_back({parts[j], creation->prefix + "_" + std::to_string(j) + ".obj",
                                    GetVec3Color(static_cast<int>(j)), static_cast<int>(j)});
            }
        }
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Mesh creation: merging the rasters' results failed: %s", e.what());
        // A failure drops the meshes finished so far too, so the set does not end up with part of
        // a result.
        made.clear();
    }
    // The per-block results are done with once the meshes are assembled. With three meshes the
    // count then goes from 1 to 3, one for each build; with none it goes to 0 and the creation is
    // over.
    ResetMarchingCubesResults(false);
    // The guard becomes the first mesh's count.
    AddPendingTasks(static_cast<int>(made.size()) - 1);
    for (Made& m : made)
        QueueBuild(creation, std::move(m.mesh), m.name, m.color, m.component);
}

// Queues one task per mesh, so several can build their collision data at once. The count is
// lowered here only on failure; otherwise it is left to the push, so that it reaches 0 with the
// mesh already in the set.
void MeshManager::QueueBuild(const std::shared_ptr<Creation>& creation, std::shared_ptr<MarchingCubesMesh> mesh,
                             const std::string& name, const glm::vec3& color, int componentIndex)
{
    m_taskPool->AddTask(new TaskManager::Task(
        [this, creation, mesh, name, color, componentIndex](std::function<void()>&) {
            try
            {
                ThrowIfInjected("build");
                std::shared_ptr<SurfaceMesh> surface = CreateSurfaceMesh(*mesh, name);
                // Locked after the surface is built and held until the push returns, so the set
                // cannot go away in between.
                const std::shared_ptr<MeshSet> set = creation->set.lock();
                if (!surface || !set)
                    throw std::runtime_error(surface ? "the mesh set is gone" : "the mesh has no triangles");
                if (componentIndex >= 0)
                    PushNewComponentMesh(set, name, surface, componentIndex);
                else
                    PushNewMesh(set, name, surface, color);
            }
            catch (const std::exception& e)
            {
                Print(PRINT_ERROR, "Mesh creation: the mesh %s was not made: %s", name.c_str(), e.what());
                AddPendingTasks(-1);
            }
        }));
}
