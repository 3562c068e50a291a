// A volume project's stored view settings as a store written elsewhere may
// hold them: the first byte chooses the item, the rest is its stored value.
// 0 the preset's colour list, 1 a legacy colour list (migrated first), 2 the
// playback rate index, 3 the mask colour map, 4 the cut planes (applied as
// the opening does), 5 the cut-plane colours (read by the cut-plane
// manager). The project applies what it can; every channel must then hold a
// colour of the table, the rate index a rate of the table, an accepted map
// all of its texels, the driver at most its ten planes, and the manager a
// colour for each of them.
#include <cstdlib>
#include <string>

#include "foundation/cutplanemanager/cutplanemanager.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/projectsettings.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
class FuzzProject : public VoxelProject
{
public:
    explicit FuzzProject(const ProjectIO::Project& file) : VoxelProject(nullptr, false) { m_projectFile = file; }
    void LoadColors(bool migrate) { LoadSavedColorMatrix(migrate); }
};

ProjectIO::Project* g_file = nullptr;
FuzzProject* g_project = nullptr;

// A finished project of one block, opened.
ProjectIO::Project MakeProject()
{
    const std::string parent = OrvFuzz::FreshFolder("projects");
    {
        ProjectIO::Project made = ProjectIO::CreateProject(parent, "settings");
        made.Init(ProjectIO::UINT8, ProjectIO::TwoChannels, glm::ivec3(4), 1, 0);
        Raster block = Raster::ConstructEmpty(Raster::RG8, glm::ivec3(4));
        if (!made.AddBlock(block, 0, 0, made.GetReserver().Reserve(1024), false))
            std::abort();
        made.FinilizeConversion();
        made.Close();
    }
    return ProjectIO::OpenProject(parent + "/settings/settings.orv");
}

void CheckColors()
{
    for (unsigned c = 0; c < 4; ++c)
    {
        const int id = g_project->GetColorIdForChannel(c);
        OrvFuzz::Require(ProjectSettings::IsValidColorId(id));
        OrvFuzz::Require(g_project->GetColorForChannel(c) == VoxelProject::GetColorRGB(id));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    g_file = new ProjectIO::Project(MakeProject());
    if (g_file->GetStatus() != ProjectIO::PS_VALID)
        std::abort();
    g_project = new FuzzProject(*g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    ProjectIO::DBAccessor db = g_file->GetDBAccessor();
    switch (data[0] % 6)
    {
        case 0:
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("colorSwitch::"), value));
            g_project->LoadColors(false);
            CheckColors();
            break;
        case 1:
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("colorMatrix"), value));
            g_project->LoadColors(true);
            CheckColors();
            // Moved, never kept.
            OrvFuzz::Require(!db.GetRaw(db.ScopedKey("colorMatrix"), nullptr));
            break;
        case 2:
            OrvFuzz::Require(ProjectIO::DBPutInt(db, "activeRenderer", 0));
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("playbackHz"), value));
            g_project->SetShaderPreset(0);
            OrvFuzz::Require(ProjectSettings::IsValidRateIndex(g_project->GetFrameHzIndex(), 9));
            OrvFuzz::Require(g_project->GetFrameHzValue() > 0.0f);
            break;
        case 4:
        {
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("cutPlaneList"), value));
            OctreeDriver* octree = g_project->GetOctree();
            octree->ResetCutplane(true);
            for (const glm::vec4& plane : ProjectIO::DBGetVec4Vector(db, db.ScopedKey("cutPlaneList"), {}))
            {
                octree->SetCutPlaneObject(plane, false);
                octree->NextCutplane();
            }
            octree->PreviousCutplane();
            OrvFuzz::Require(octree->GetCutPlaneCount() <= OctreeDriver::k_cutPlaneSlots);
            OrvFuzz::Require(octree->GetCutPlaneList().size() == OctreeDriver::k_cutPlaneSlots);
            break;
        }
        case 5:
        {
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("cutPlanesColorList"), value));
            CutPlaneManager manager(nullptr);
            manager.LoadFromDB(db);
            OrvFuzz::Require(!manager.GetColors().empty());
            for (int i = 0; i < CutPlaneManager::k_colorCount; ++i)
                manager.GetColor(i);
            break;
        }
        default:
        {
            OrvFuzz::Require(db.PutRaw(db.ScopedKey("maskColorMap::1"), value));
            const Raster map = ProjectIO::DBGetRaster(db, db.ScopedKey("maskColorMap::1"), Raster());
            if (ProjectSettings::IsMaskColorMap(map))
            {
                // The last id's texel is there.
                volatile uint8_t alpha = map.GetScanLinePtr(255, 0)[255 * 4 + 3];
                (void)alpha;
            }
            break;
        }
    }
    return 0;
}
