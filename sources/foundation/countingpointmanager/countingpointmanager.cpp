/*
 * Keeps the held point list, the per-colour counts and the total in step through each edit, and
 * carries the edit on to the store, the multiplayer session and the proofreader. An edit changes
 * memory first or regardless; the store follows only when MayWriteStore agrees, and outside calls
 * depend on installed links. InjectDB fills the memory from the store, and ApplySharedState
 * overlays what a session sends. Temporary points live in separate lists under m_tempMutex until
 * ClearTempPoints turns them into counted points or sets them aside as the last result.
 */
#include "foundation/countingpointmanager/countingpointmanager.h"

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/annotationwritegate.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
// Colour ids 0 to 6 are counted; id 7 has a name in GetColorNameByID but gets no entry here.
constexpr int k_colorCount = 7;
// Accepting temporary points publishes only below this many points.
constexpr size_t k_publishLimit = 3000;

std::string PointItem(int32_t id)
{
    return "countingPoints::" + std::to_string(id);
}

// A NaN or infinite coordinate would never pass the "d < bestDistance" test of the nearest-point
// searches, so such a point could be held but not picked.
bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Decodes the whole byte string as T with the store's bounded reader; false
// when it does not decode exactly.
template <typename T>
bool DecodeWhole(const std::string& bytes, T& out, const char* what)
{
    // The reader reports bad input by throwing, and the catch turns that into false. With surplus
    // bytes, out is already filled when false is returned, so callers decode into a local and use
    // it only on true.
    try
    {
        ProjectIO::ValueReader reader(bytes);
        ProjectIO::ReadValue(reader, out);
        if (reader.Remaining() != 0)
        {
            Print(PRINT_WARNING, "Received %s: %zu bytes beyond the list; dropped", what, reader.Remaining());
            return false;
        }
        return true;
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "Received %s do not decode (%s); dropped", what, error.what());
        return false;
    }
}
} // namespace

CountingPointManager::CountingPointManager() : m_db(std::make_unique<ProjectIO::DBAccessor>())
{
    // Seeds a zero for each palette colour, so GetCountMap has all seven entries before a store is
    // bound.
    ResetCountMap();
    for (int color = 0; color < k_colorCount; ++color)
        m_visibleColors[color] = true;
    // A script or a command without a loaded configuration must not write a
    // near-empty table over the user's file.
    if (ConfigManager::IsConfigLoaded())
        ConfigManager::SetIntVariable("autoCountChn", 0);
    else
        ConfigManager::SetIntVariableInMemory("autoCountChn", 0);
}

CountingPointManager::~CountingPointManager() = default;

void CountingPointManager::SetLinks(std::unique_ptr<Links> links)
{
    m_links = std::move(links);
}

// Null without links or without a session; callers must test the result.
MultiplayerClient* CountingPointManager::Client() const
{
    return m_links ? m_links->Client() : nullptr;
}

CountProofreader* CountingPointManager::Proofreader(bool current) const
{
    return m_links ? m_links->Proofreader(current) : nullptr;
}

// Checked before point edits are stored. When it is false the edit still happens in memory and is
// still published.
bool CountingPointManager::MayWriteStore() const
{
    return m_db->IsOpen() && AnnotationStoreWritable(Client());
}

glm::vec3 CountingPointManager::VoxelSize() const
{
    return ProjectIO::DBGetVec3(*m_db, "voxelSize", glm::vec3(1.0f));
}

// Takes a physical position and stores it in voxel units: with a voxel size of (0.5, 0.5, 2),
// position (1, 1, 4) is stored as (2, 2, 2). InjectDB multiplies by the same size on loading, so
// the two must change together. An empty scoped key means nothing is written.
void CountingPointManager::StorePoint(const ColorPoint& point, const glm::vec3& voxelSize)
{
    ColorPoint stored = point;
    stored.position = point.position / voxelSize;
    const std::string key = m_db->ScopedKey(PointItem(point.uniqueID));
    if (!key.empty())
        ProjectIO::DBPutColorPoint(*m_db, key, stored);
}

// Passes the bare item name to Delete, whereas StorePoint hands its put call an already scoped
// key.
void CountingPointManager::DeletePoint(int32_t id)
{
    m_db->Delete(PointItem(id));
}

// Sends the complete list and count map each time rather than the single change, so the cost grows
// with the number of points. The next unique id is not part of it.
void CountingPointManager::Publish()
{
    MultiplayerClient* client = Client();
    if (!client)
        return;
    client->UpdateCountingPoints(m_points);
    client->UpdateCountingPointColorMap(m_countMap);
}

void CountingPointManager::ClearSession()
{
    if (CountProofreader* proofreader = Proofreader(true))
        proofreader->ClearSession();
}

void CountingPointManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    *m_db = db;
    // The counts, the list and the total must start from zero here, because the loading loop below
    // adds to them record by record.
    ResetCountMap();
    m_points.clear();
    m_totalCount = 0;

    const std::string legacyPrefix = m_db->ScopedKey("points::");
    const std::string prefix = m_db->ScopedKey("countingPoints::");
    if (legacyPrefix.empty() || prefix.empty())
        return;

    std::vector<std::pair<std::string, ColorPoint>> records;
    ProjectIO::DBGetAllWithPrefix(*m_db, legacyPrefix, records);
    if (!records.empty())
    {
        // Records under the older prefix hold physical positions, so they pass through StorePoint
        // to be divided by the voxel size. The old records are deleted only after all of them have
        // been rewritten.
        for (const auto& record : records)
            StorePoint(record.second, VoxelSize());
        m_db->DeleteWithPrefix("points::");
    }

    // Read after the conversion above, so converted records are loaded along with the rest.
    ProjectIO::DBGetAllWithPrefix(*m_db, prefix, records);
    // Ends one above the highest stored id, whatever the record order. For ids 0, 1, 10, 2 it goes
    // -1, 1, 2, 11 and stays 11; with a stored counter of 5 the next id becomes 11.
    int32_t next = -1;
    for (const auto& record : records)
    {
        ColorPoint point = record.second;
        point.position *= VoxelSize();
        m_points.push_back(point);
        ++m_countMap[point.color];
        if (point.uniqueID >= next)
            next = point.uniqueID + 1;
    }
    // The store keeps the ids in text order (0, 1, 10, 11, ..., 2); points
    // are held, shown and exported in the order they were made.
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const ColorPoint& a, const ColorPoint& b) { return a.uniqueID < b.uniqueID; });
    m_totalCount = static_cast<int>(m_points.size());

    // A counter behind the stored ids (an import, or points accepted without
    // writing it) would hand out an id that is already taken.
    m_nextUniqueID = std::max(ProjectIO::DBGetInt(*m_db, "countUniqueID", -1), next);

    // Temporary points are saved and loaded as they are, without the voxel-size conversion that
    // counted points get.
    const std::string lastKey = m_db->ScopedKey("lastTempPoints");
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        m_lastTempPoints = ProjectIO::DBGetVec3Vector(*m_db, lastKey, {});
    }
    m_showCount = true;
    MarkMenus();
}

// Each of the three parts is applied independently, so a dropped point list does not stop the
// counts or the id from being taken over. Nothing is written to the store here.
void CountingPointManager::ApplySharedState(const std::string& pointBytes, const std::string& colorMapBytes,
                                            int sharedUniqueID)
{
    if (!pointBytes.empty())
    {
        std::vector<ColorPoint> points;
        if (DecodeWhole(pointBytes, points, "counting points"))
        {
            const bool finite =
                std::all_of(points.begin(), points.end(), [](const ColorPoint& p) { return Finite(p.position); });
            // The received list replaces the held one completely; there is no merging by id.
            if (finite)
                m_points = std::move(points);
            else
                Print(PRINT_WARNING, "Received counting points hold a position that is not finite; dropped");
        }
    }
    if (!colorMapBytes.empty())
    {
        // Overwrites only the colours the message names; the other counts stay as they are.
        std::map<int32_t, int32_t> counts;
        if (DecodeWhole(colorMapBytes, counts, "counting-point colour counts"))
            for (const auto& entry : counts)
                m_countMap[entry.first] = entry.second;
    }
    // Taken from the held list, not summed from the received counts.
    m_totalCount = static_cast<int>(m_points.size());
    // The higher id wins on both sides. With 12 held, a shared 15 raises it to 15, while a shared
    // 9, or -1 for absent, sends 12 back. Equal ids send nothing, which ends the exchange.
    if (sharedUniqueID > m_nextUniqueID)
        m_nextUniqueID = sharedUniqueID;
    else if (sharedUniqueID < m_nextUniqueID)
    {
        if (MultiplayerClient* client = Client())
            client->UpdateCountingPointUniqueID(m_nextUniqueID);
    }
}

void CountingPointManager::InsertPoint(const glm::vec3& position, int color)
{
    // The counter moves on as the id is taken: at 12 the point gets 12, and 13 is what the store
    // receives below as the next free id.
    const ColorPoint point{position, color, m_nextUniqueID++};
    m_points.push_back(point);
    ++m_countMap[color];
    ++m_totalCount;
    if (MayWriteStore())
    {
        StorePoint(point, VoxelSize());
        ProjectIO::DBPutInt(*m_db, "countUniqueID", m_nextUniqueID);
    }
    Publish();
    ClearSession();
    m_showCount = true;
    MarkMenus();
}

void CountingPointManager::ErasePoint(const ColorPoint& point)
{
    // The cast turns a negative colour into a huge number, so one comparison rejects both ends: -1
    // becomes 4294967295. Colour 9, which GetNearestPoint returns when it finds nothing, is
    // rejected here too.
    if (static_cast<unsigned>(point.color) > 8u)
        return;
    // Matches by id alone; the position passed in plays no part.
    auto found = std::find_if(m_points.begin(), m_points.end(),
                              [&](const ColorPoint& p) { return p.uniqueID == point.uniqueID; });
    if (found != m_points.end())
    {
        m_points.erase(found);
        --m_totalCount;
        --m_countMap[point.color];
        if (MayWriteStore())
            DeletePoint(point.uniqueID);
    }
    Publish();
    ClearSession();
    MarkMenus();
}

// Leaves m_nextUniqueID and the stored counter alone, so ids of erased points are not handed out
// again.
void CountingPointManager::EraseAllPoints()
{
    if (MayWriteStore())
        m_db->DeleteWithPrefix("countingPoints::");
    ResetCountMap();
    m_points.clear();
    m_totalCount = 0;
    Publish();
    ClearSession();
    MarkMenus();
}

void CountingPointManager::ResetCountMap()
{
    for (int color = 0; color < k_colorCount; ++color)
        m_countMap[color] = 0;
}

void CountingPointManager::SyncCountingPoints()
{
    Publish();
}

// Linear search; on equal distances the earlier point wins. With no point closer than 1e12 the
// result has colour 9 and id -1, which ErasePoint ignores.
CountingPointManager::ColorPoint CountingPointManager::GetNearestPoint(const glm::vec3& position) const
{
    ColorPoint best{glm::vec3(0.0f), 9, -1};
    double bestDistance = 1e12;
    for (const ColorPoint& point : m_points)
    {
        const double d = glm::distance(point.position, position);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = point;
        }
    }
    return best;
}

// Searches temporary and counted points together. An id of -2 stands for a temporary point and
// also for an empty result; a counted point returns its own id. Temporary points are scanned
// first, so they win a tie.
std::pair<int, glm::vec3> CountingPointManager::GetNearestProofPoint(const glm::vec3& position) const
{
    std::pair<int, glm::vec3> best{-2, glm::vec3(0.0f)};
    double bestDistance = 1e12;
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        for (const glm::vec3& temp : m_tempPoints)
        {
            const double d = glm::distance(temp, position);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = {-2, temp};
            }
        }
    }
    for (const ColorPoint& point : m_points)
    {
        const double d = glm::distance(point.position, position);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = {point.uniqueID, point.position};
        }
    }
    return best;
}

int CountingPointManager::GetTempPointCount() const
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return static_cast<int>(m_tempPoints.size());
}

// The copy is made under the lock, so the caller can walk it while a worker adds more points.
std::vector<glm::vec3> CountingPointManager::GetTempPoints() const
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return m_tempPoints;
}

std::vector<glm::vec3> CountingPointManager::GetLastTempPoints() const
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return m_lastTempPoints;
}

// Red, green and blue from 0 to 255; ids outside the palette, including the eraser's 7, give
// black.
glm::ivec3 CountingPointManager::GetColorByID(int id)
{
    switch (id)
    {
    case 0: return {240, 0, 15};
    case 1: return {255, 127, 0};
    case 2: return {255, 240, 15};
    case 3: return {0, 240, 15};
    case 4: return {0, 255, 255};
    case 5: return {0, 0, 255};
    case 6: return {139, 0, 139};
    default: return {0, 0, 0};
    }
}

const char* CountingPointManager::GetColorNameByID(int id)
{
    static const char* const names[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Eraser"};
    return id >= 0 && id < 8 ? names[id] : "Error";
}

void CountingPointManager::AddTempPoint(const glm::vec3& position)
{
    // Told before the lock is taken, so the mutex is not held during a call out of the class.
    // EraseProofPoint makes the matching call with false.
    if (CountProofreader* proofreader = Proofreader(false))
        proofreader->AddRemoveAddition(true);
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        m_tempPoints.push_back(position);
    }
    m_showCount = true;
    MarkMenus();
}

void CountingPointManager::InsertTempPoints(const std::vector<glm::vec3>& positions,
                                            const std::pair<glm::vec3, glm::vec3>& box)
{
    {
        // Each position is clamped to the box, given as minimum and maximum corner: in a box from
        // (0, 0, 0) to (1, 1, 1), the point (1.2, -0.1, 0.5) becomes (1, 0, 0.5).
        std::lock_guard<std::mutex> lock(m_tempMutex);
        for (const glm::vec3& p : positions)
            m_tempPoints.push_back(glm::min(glm::max(p, box.first), box.second));
    }
    m_showCount = true;
    MarkMenus();
}

// Accepting turns the temporary points into counted ones of the automatic-count colour; otherwise
// they become the last result, which ChooseTempPointsList can bring back. The current list ends up
// empty either way.
void CountingPointManager::ClearTempPoints(bool accept)
{
    std::vector<glm::vec3> temp;
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        // Swapping takes the whole list in one short lock; points a worker delivers afterwards
        // land in the emptied list and are not part of this batch.
        temp.swap(m_tempPoints);
    }
    if (accept)
    {
        // Permission and voxel size are read once, so the whole batch is stored under the same
        // conditions.
        const bool write = MayWriteStore();
        const glm::vec3 voxelSize = VoxelSize();
        for (const glm::vec3& position : temp)
        {
            const ColorPoint point{position, m_autoCountColor, m_nextUniqueID++};
            m_points.push_back(point);
            ++m_countMap[m_autoCountColor];
            ++m_totalCount;
            if (write)
                StorePoint(point, voxelSize);
        }
        // Without the counter a reopened project would hand out these ids
        // again.
        if (write && !temp.empty())
            ProjectIO::DBPutInt(*m_db, "countUniqueID", m_nextUniqueID);
        // The limit applies to all held points, not to the batch: 2990 held plus 9 accepted gives
        // 2999 and is published, plus 10 gives 3000 and is not. SyncCountingPoints publishes
        // without this limit.
        if (m_points.size() < k_publishLimit)
            Publish();
    }
    else
    {
        const std::string key = m_db->ScopedKey("lastTempPoints");
        if (m_db->IsOpen() && !key.empty())
            ProjectIO::DBPutVec3Vector(*m_db, key, temp);
        std::lock_guard<std::mutex> lock(m_tempMutex);
        m_lastTempPoints = temp;
    }
    // The lock in the branch above has ended with its block; std::mutex is not recursive, so
    // taking it again while still held would be an error.
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_drawTempPoints = false;
}

// With keepCurrent false the last result replaces the current temporary points. Either way the
// last result is then discarded, in memory and in the store, so the choice can be made once.
void CountingPointManager::ChooseTempPointsList(bool keepCurrent)
{
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        if (!keepCurrent)
            m_tempPoints = m_lastTempPoints;
        m_lastTempPoints.clear();
        m_drawLastTempPoints = false;
    }
    if (m_db->IsOpen())
        m_db->Delete("lastTempPoints");
}

void CountingPointManager::MoveProofPoint(const glm::vec3& from, const glm::vec3& to)
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    // Compares floats exactly, so from must be a value obtained from the list, such as the one
    // GetNearestProofPoint returns. If it matches nothing, to is still added as a new temporary
    // point.
    auto found = std::find(m_tempPoints.begin(), m_tempPoints.end(), from);
    if (found != m_tempPoints.end())
        m_tempPoints.erase(found);
    m_tempPoints.push_back(to);
}

// Looks for a temporary point at exactly this position first and uses uniqueID only when there is
// none. Unlike ErasePoint, it neither publishes nor clears the proofreading session.
void CountingPointManager::EraseProofPoint(const glm::vec3& position, int uniqueID)
{
    bool wasTemporary = false;
    {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        auto found = std::find(m_tempPoints.begin(), m_tempPoints.end(), position);
        if (found != m_tempPoints.end())
        {
            m_tempPoints.erase(found);
            wasTemporary = true;
        }
    }
    CountProofreader* proofreader = Proofreader(false);
    if (wasTemporary)
    {
        if (proofreader)
            proofreader->AddRemoveAddition(false);
        return;
    }
    if (proofreader)
        proofreader->AddRemoveDeletion(true);
    auto found =
        std::find_if(m_points.begin(), m_points.end(), [&](const ColorPoint& p) { return p.uniqueID == uniqueID; });
    if (found == m_points.end())
        return;
    // Copied out first, because erasing invalidates the iterator.
    const int color = found->color;
    m_points.erase(found);
    --m_totalCount;
    --m_countMap[color];
    if (MayWriteStore())
        DeletePoint(uniqueID);
}

bool CountingPointManager::GetDrawTempPoints() const
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return m_drawTempPoints;
}

void CountingPointManager::SetDrawTempPoints(bool draw)
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_drawTempPoints = draw;
}

bool CountingPointManager::GetDrawLastTempPoints() const
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    return m_drawLastTempPoints;
}

void CountingPointManager::SetDrawLastTempPoints(bool draw)
{
    // Read before locking, and only when drawing is requested. The flag can become true only while
    // there are last points to show.
    const bool show = draw && ConfigManager::GetBoolVariable("showLastCountResult");
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_drawLastTempPoints = show && !m_lastTempPoints.empty();
}

// Replaces both menu flags with the caller's pair instead of adding to them, so {false, false}
// also clears a mark set earlier. The two setters below do the same.
void CountingPointManager::SetShowCount(bool show, std::pair<bool, bool> menusDirty)
{
    m_showCount = show;
    m_menusDirty = menusDirty;
}

void CountingPointManager::SetShowOutsideCutplanes(bool show, std::pair<bool, bool> menusDirty)
{
    m_showOutsideCutplanes = show;
    m_menusDirty = menusDirty;
}

void CountingPointManager::SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty)
{
    m_showOutsideROI = show;
    m_menusDirty = menusDirty;
}

bool CountingPointManager::IsColorVisible(int color)
{
    auto found = m_visibleColors.find(color);
    // The lookup inserts a missing colour, which is why the method is not const.
    if (found == m_visibleColors.end())
        found = m_visibleColors.emplace(color, false).first;
    return found->second;
}
