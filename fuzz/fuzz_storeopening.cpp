// The opening of a project whose metadata store was damaged or written by
// someone else: the input is store records, each a key length (one byte),
// the key (an item of the experiment "default"), a value length (two bytes,
// little-endian) and the value; a record cut short ends the input. They are
// written over the store of a small real project, which the annotation
// managers then load as an opening does. Nothing may escape or hang, and
// stored counts decide nothing: each manager holds at most what the records
// planted can give it, and says so in its own counts.
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "fuzzsupport.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectio.h"

namespace
{
const char* const k_experiment = "default::";

ProjectIO::Project* g_project = nullptr;
// The project's own records of the experiment, put back before each input.
std::vector<std::pair<std::string, std::string>>* g_baseline = nullptr;

// A finished project of one block, opened: its store comes from its archive.
ProjectIO::Project MakeProject()
{
    const std::string parent = OrvFuzz::FreshFolder("projects");
    {
        ProjectIO::Project made = ProjectIO::CreateProject(parent, "opening");
        made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4), 1, 0);
        Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4));
        if (!made.AddBlock(block, 0, 0, made.GetReserver().Reserve(1024), false))
            std::abort();
        made.FinilizeConversion();
        made.Close();
    }
    return ProjectIO::OpenProject(parent + "/opening/opening.orv");
}

class SceneLinks : public MeasuringToolManager::Links
{
public:
    explicit SceneLinks(ObjectScene* scene) : m_scene(scene) {}
    MultiplayerClient* Client() override { return nullptr; }
    ObjectScene* Scene() override { return m_scene; }
    bool CurrentModelMatrix(glm::mat4& matrix) override
    {
        matrix = glm::mat4(1.0f);
        return true;
    }

private:
    ObjectScene* m_scene;
};

// The planted records under a prefix of the experiment.
size_t Planted(const std::map<std::string, std::string>& planted, const std::string& item)
{
    size_t n = 0;
    const std::string prefix = k_experiment + item;
    for (auto it = planted.lower_bound(prefix); it != planted.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        ++n;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    g_project = new ProjectIO::Project(MakeProject());
    if (g_project->GetStatus() != ProjectIO::PS_VALID)
        std::abort();
    g_baseline = new std::vector<std::pair<std::string, std::string>>();
    ProjectIO::DBAccessor db = g_project->GetDBAccessor();
    for (ProjectIO::DBAccessor::PrefixIterator it(db, k_experiment); it.Valid(); it.Next())
    {
        std::string value;
        if (!db.GetRaw(it.GetKey(), &value))
            std::abort();
        g_baseline->emplace_back(it.GetKey(), value);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::map<std::string, std::string> planted;
    for (size_t at = 0; at < size;)
    {
        const size_t keyLength = data[at++];
        if (size - at < keyLength + 2)
            break;
        std::string item(reinterpret_cast<const char*>(data) + at, keyLength);
        at += keyLength;
        const size_t valueLength = data[at] | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (size - at < valueLength)
            break;
        // A key holding a zero byte is refused by the store.
        if (item.find('\0') == std::string::npos)
            planted[k_experiment + item] = std::string(reinterpret_cast<const char*>(data) + at, valueLength);
        at += valueLength;
    }
    std::vector<std::pair<std::string, std::string>> records = *g_baseline;
    records.insert(records.end(), planted.begin(), planted.end());
    ProjectIO::DBAccessor db = g_project->GetDBAccessor();
    OrvFuzz::Require(db.ReplaceRawRecords({k_experiment}, records));

    ObjectScene scene;
    MeasuringToolManager measurements;
    measurements.SetLinks(std::make_unique<SceneLinks>(&scene));
    measurements.InjectDB(db);
    const size_t distanceRecords = Planted(planted, "distanceMeasurements::") + Planted(planted, "measurements::");
    const size_t angleRecords = Planted(planted, "angleMeasurements::") + Planted(planted, "angles::");
    OrvFuzz::Require(measurements.GetLengthMeasurements().size() <= distanceRecords / 2);
    OrvFuzz::Require(measurements.GetDistanceLabels().size() <= distanceRecords);
    OrvFuzz::Require(measurements.GetAngleMeasurements().size() <= angleRecords);
    OrvFuzz::Require(measurements.GetAngleLabels().size() == measurements.GetAngleMeasurements().size());

    DecoratorToolManager decorations;
    decorations.InjectDB(db);
    OrvFuzz::Require(static_cast<size_t>(decorations.GetArrowCount()) == decorations.GetArrowContainer().size());
    OrvFuzz::Require(static_cast<size_t>(decorations.GetBoxCount()) == decorations.GetBoxContainer().size());
    OrvFuzz::Require(decorations.GetArrowContainer().size() <=
                     Planted(planted, "arrowDecorations::") + Planted(planted, "arrows::"));
    OrvFuzz::Require(decorations.GetBoxContainer().size() <=
                     Planted(planted, "boxDecorations::") + Planted(planted, "boxes::"));

    CountingPointManager counts;
    counts.InjectDB(db);
    OrvFuzz::Require(counts.GetTotalCount() == static_cast<int>(counts.GetCountPointList().size()));
    OrvFuzz::Require(counts.GetCountPointList().size() <=
                     Planted(planted, "countingPoints::") + Planted(planted, "points::"));

    PointTraceManager traces;
    traces.InjectDB(db);
    OnionTrackingManager onions;
    onions.InjectDB(db);
    OrvFuzz::Require(onions.GetSeries().size() <=
                     Planted(planted, "multiTracking::") + Planted(planted, "onion_series::"));
    SWCManager skeletons(false);
    skeletons.InjectDB(db);
    return 0;
}
