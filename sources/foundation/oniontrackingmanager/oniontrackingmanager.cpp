/*
 * Keeps onion point series, each a colour and positions by frame, and carries them between memory,
 * the project store, the scene, the multiplayer session and CSV files. Positions in m_series are
 * in the scene's units, while stored positions are in voxels, so loading multiplies by the voxel
 * size and saving divides by it. Edits find their series by its grab handle, change m_series first
 * and then save and publish it with a new hash. That hash lets ReceiveSharedSeries ignore a state
 * it already has. The CSV import and AddOnionSeries write to the store alone, so their series
 * appear here only after the next LoadFromDB.
 */
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/annotationwritegate.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxcrypto/sha256.h"

namespace
{
const char* const k_group = "Default";
// A series is stored under this prefix followed by its id, so series 3 is "multiTracking::3"
// before the key is scoped.
const char* const k_item = "multiTracking::";
const char* const k_legacyItem = "onion_series::";

// The index is the colour id. Ids 0 to 6 also have a value in k_colorValues; 7 and 8 have a name
// only.
const char* const k_colorNames[] = {"Red", "Orange", "Yellow", "Green", "Cyan",
                                    "Blue", "Violet", "Eraser", "Unknown"};
// Must stay in the order of k_colorNames, since both tables are read with the same id.
const glm::ivec3 k_colorValues[] = {{240, 0, 15}, {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                                    {0, 255, 255}, {0, 0, 255},  {139, 0, 139}};

std::string SeriesItem(int id)
{
    return k_item + std::to_string(id);
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Converts between scene units and voxels on a copy, so the caller's series keeps its own unit.
// With a voxel size of 0.5, a scene coordinate of 10 divides to 20 voxels and multiplies back to
// 10 on loading.
OnionTrackingManager::OnionPointSeries Scaled(OnionTrackingManager::OnionPointSeries series, const glm::vec3& factor,
                                              bool divide)
{
    for (auto& point : series.m_framePositions)
        point.second = divide ? point.second / factor : point.second * factor;
    return series;
}

// The lines of a CSV text: broken at '\r' and '\n', runs counting as one.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        // Skips the whole run of breaks, so "a\r\n\r\nb" gives "a" and "b", and a break at the end
        // of the text adds no empty line.
        start = text.find_first_not_of("\r\n", end);
        if (start == std::string::npos)
            break;
    }
    return lines;
}

// Fields between runs of commas; a comma at either end gives an empty field
// there.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true)
    {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        // Jumping over the run means an empty field in the middle vanishes: "1,,5" gives two
        // fields, not three. In ParseCSV such a row then fails the count of six.
        start = line.find_first_not_of(',', comma);
        if (start == std::string::npos)
        {
            // Only commas were left, so the line ended in one: "a," gives "a" and an empty field.
            fields.emplace_back();
            break;
        }
    }
    return fields;
}

// True for an empty line too. Line breaks need no place in the set because Lines has already
// removed them.
bool Blank(const std::string& line)
{
    return line.find_first_not_of(" \t\v\f") == std::string::npos;
}
} // namespace

// Gives 0 to 7 for a listed name, "Eraser" included. "Unknown" and any other text give 8.
int GetOnionColorByName(const std::string& name)
{
    for (int id = 0; id < 8; ++id)
        if (name == k_colorNames[id])
            return id;
    return 8;
}

// Matches exactly and only against the seven values, so black gives 8 and not the 7 of "Eraser".
int GetOnionColorByValue(const glm::ivec3& value)
{
    for (int id = 0; id < 7; ++id)
        if (value == k_colorValues[id])
            return id;
    return 8;
}

std::string GetOnionColorName(int id)
{
    return id >= 0 && id <= 8 ? k_colorNames[id] : "";
}

// Ids without a value of their own, 7 and 8 among them, come back as black.
glm::ivec3 GetOnionColorValue(int id)
{
    return id >= 0 && id <= 6 ? k_colorValues[id] : glm::ivec3(0);
}

// Starts a series with a single point. The handle is expected to stand at that position already,
// which is why it is not marked dirty; it may also be null.
OnionTrackingManager::OnionPointSeries::OnionPointSeries(int frame, const glm::vec3& position, glm::ivec3 color,
                                                         const std::shared_ptr<InteractivePoint>& handle)
    : m_grabHandle(handle), m_color(color), m_isGrabHandleDirty(false)
{
    m_framePositions[frame] = position;
    if (handle)
        handle->SetRadius(0.0f);
}

OnionTrackingManager::OnionTrackingManager()
    : m_db(std::make_unique<ProjectIO::DBAccessor>()), m_scene(std::make_shared<ObjectScene>())
{
}

OnionTrackingManager::~OnionTrackingManager() = default;

void OnionTrackingManager::SetLinks(std::unique_ptr<Links> links)
{
    m_links = std::move(links);
}

// Null without links or when the links have no client, so callers must test it before use.
MultiplayerClient* OnionTrackingManager::Client() const
{
    return m_links ? m_links->Client() : nullptr;
}

// Guards the saving and deleting of series. When it is false, edits still change m_series and are
// still published; they just leave the store alone.
bool OnionTrackingManager::MayWriteStore() const
{
    return m_db->IsOpen() && AnnotationStoreWritable(Client());
}

std::shared_ptr<InteractivePoint> OnionTrackingManager::NewHandle(const glm::vec3& position)
{
    auto handle = std::make_shared<InteractivePoint>();
    handle->SetTransform(position, glm::mat4(1.0f));
    m_scene->AddObject(handle, k_group);
    return handle;
}

void OnionTrackingManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    *m_db = db;
    // The series shown belong to the former store, so they are replaced at once.
    LoadFromDB();
}

// Rebuilds series and handles from the store, after first moving legacy records to the current
// prefix. Memory and scene are emptied before anything can fail, so an early return leaves no
// series of a former project behind.
void OnionTrackingManager::LoadFromDB()
{
    m_series.clear();
    m_scene->ClearGroup(k_group);
    const glm::vec3 voxelSize = AnnotationFiles::VoxelSize(*m_db);
    const std::string legacyPrefix = m_db->ScopedKey(k_legacyItem);
    const std::string prefix = m_db->ScopedKey(k_item);
    // An empty scoped key means there is no prefix to search by; the current id then stays as it
    // was.
    if (legacyPrefix.empty() || prefix.empty())
        return;

    std::vector<std::pair<std::string, OnionPointSeries>> records;
    ProjectIO::DBGetAllWithPrefix(*m_db, legacyPrefix, records);
    if (!records.empty())
    {
        // The migrated records come and the legacy ones go in one write.
        std::vector<std::pair<std::string, std::string>> migrated;
        for (const auto& record : records)
        {
            const std::string key = m_db->ScopedKey(k_item + AnnotationFiles::KeyTail(record.first));
            // Legacy positions are in scene units, so they are divided into voxels here. The read
            // further down multiplies them back like any other record.
            if (!key.empty())
                migrated.emplace_back(key, ProjectIO::EncodeValue(Scaled(record.second, voxelSize, true)));
        }
        // A failed migration is only logged; loading carries on with what the current prefix
        // holds.
        if (!m_db->ReplaceRawRecords({legacyPrefix}, migrated))
            Print(PRINT_ERROR, "The legacy onion series could not be migrated");
    }

    ProjectIO::DBGetAllWithPrefix(*m_db, prefix, records);
    int skipped = 0;
    for (const auto& record : records)
    {
        int id = 0;
        try
        {
            // Throws for a tail that does not start with a number or does not fit an int. The
            // record is then counted as skipped and stays in the store.
            id = std::stoi(AnnotationFiles::KeyTail(record.first));
        }
        catch (const std::exception&)
        {
            ++skipped;
            continue;
        }
        if (record.second.m_framePositions.empty())
        {
            ++skipped;
            continue;
        }
        OnionPointSeries series = Scaled(record.second, voxelSize, false);
        auto handle = std::make_shared<InteractivePoint>();
        handle->SetRadius(0.0f);
        m_scene->AddObject(handle, k_group);
        series.m_grabHandle = handle;
        // The handle was given no position here, unlike one from NewHandle, so it is marked as
        // still to be placed.
        series.m_isGrabHandleDirty = true;
        m_series[id] = std::move(series);
    }
    if (skipped > 0)
        Print(PRINT_WARNING, "%d stored onion series without a numeric id or without points were skipped", skipped);
    // A free id, so no series is current after loading: PlacePoint does nothing until a series is
    // created or chosen.
    m_currentSeriesID = GetNextID();
}

// The series must already be in m_series, because UpdateWorldState publishes the map and not this
// argument. It runs even when the store may not be written.
void OnionTrackingManager::SaveSeries(int id, OnionPointSeries series)
{
    if (MayWriteStore())
    {
        const std::string key = m_db->ScopedKey(SeriesItem(id));
        if (!key.empty())
            ProjectIO::DBPutOnionPointSeries(*m_db, key, Scaled(series, AnnotationFiles::VoxelSize(*m_db), true));
    }
    UpdateWorldState();
}

// Call after each local change to m_series. The hash is kept even without a client, as
// ReceiveSharedSeries compares against it.
void OnionTrackingManager::UpdateWorldState()
{
    m_seriesHash = sha256(EncodeSeriesMap(m_series));
    if (MultiplayerClient* client = Client())
    {
        client->UpdateMultiTrackingHash(m_seriesHash);
        client->UpdateMultiTrackingSeries(m_series);
    }
}

// Finds the smallest free id from 1 up, relying on the map's ascending order. Ids 1, 2 and 4 give
// 3; an empty map gives 1; ids below 1 are passed over.
int OnionTrackingManager::GetNextID() const
{
    int id = 1;
    for (const auto& entry : m_series)
    {
        if (entry.first < id)
            continue;
        if (entry.first != id)
            break;
        ++id;
    }
    return id;
}

// Compares pointers, not positions. A null handle matches nothing, so a series without a handle is
// never found by accident. On a miss, id is left untouched; the returned pointer holds only until
// the entry is erased.
OnionTrackingManager::OnionPointSeries* OnionTrackingManager::FindByHandle(
    const std::shared_ptr<InteractiveObject>& handle, int* id)
{
    if (!handle)
        return nullptr;
    for (auto& entry : m_series)
    {
        if (entry.second.m_grabHandle == handle)
        {
            if (id)
                *id = entry.first;
            return &entry.second;
        }
    }
    return nullptr;
}

void OnionTrackingManager::CreatePointSeries(int frame, const glm::vec3& position, glm::ivec3 color)
{
    OnionPointSeries series(frame, position, color, NewHandle(position));
    // The current id is kept while it is free, for example after its series was deleted. If it is
    // taken, as 2 is with series 1 and 2, the new series gets 3. Either way the new series becomes
    // the current one, which PlacePoint then extends.
    if (DoesMapContainID(m_currentSeriesID))
        m_currentSeriesID = GetNextID();
    m_series[m_currentSeriesID] = series;
    SaveSeries(m_currentSeriesID, series);
}

// Sets the current series' point for the last drawn frame, replacing one already there, and moves
// the handle along. Without a current series nothing happens.
void OnionTrackingManager::PlacePoint(const glm::vec3& position)
{
    auto found = m_series.find(m_currentSeriesID);
    if (found == m_series.end())
        return;
    OnionPointSeries& series = found->second;
    series.m_framePositions[m_lastDrawnFrame] = position;
    if (series.m_grabHandle)
        series.m_grabHandle->SetTransform(position, glm::mat4(1.0f));
    SaveSeries(found->first, series);
}

void OnionTrackingManager::ChangeSeriesColor(glm::ivec3 color, const std::shared_ptr<InteractiveObject>& handle)
{
    int id = 0;
    OnionPointSeries* series = FindByHandle(handle, &id);
    if (!series)
        return;
    series->m_color = color;
    SaveSeries(id, *series);
}

// False when the handle belongs to no series or the series has no point at that frame; nothing is
// saved or published then.
bool OnionTrackingManager::RemovePointFromSeries(int frame, const std::shared_ptr<InteractiveObject>& handle)
{
    int id = 0;
    OnionPointSeries* series = FindByHandle(handle, &id);
    if (!series || series->m_framePositions.erase(frame) == 0)
        return false;
    // A series must not stay without points: LoadFromDB skips such a record and DecodeSeriesMap
    // rejects a whole map that holds one.
    if (series->m_framePositions.empty())
        DeleteSeries(handle);
    else
        SaveSeries(id, *series);
    return true;
}

void OnionTrackingManager::DeleteSeries(const std::shared_ptr<InteractiveObject>& handle)
{
    int id = 0;
    OnionPointSeries* series = FindByHandle(handle, &id);
    if (!series)
        return;
    if (MayWriteStore())
        m_db->Delete(SeriesItem(id));
    // The handle is switched off here rather than removed from the scene group.
    handle->m_enabled = false;
    m_series.erase(id);
    UpdateWorldState();
}

void OnionTrackingManager::DeleteAllTracks()
{
    if (MayWriteStore())
        m_db->DeleteWithPrefix(k_item);
    m_series.clear();
    // Runs after the map is cleared so that the session receives the empty map and its hash.
    UpdateWorldState();
    m_scene->ClearGroup(k_group);
}

bool OnionTrackingManager::AddOnionSeries(const std::map<int, glm::vec3>& points,
                                          const ProjectIO::CoordinateFrame& frame)
{
    OnionPointSeries series;
    series.m_color = GetOnionColorValue(5);
    // Converted straight to voxels, the store's unit, so this series is written without the
    // scaling SaveSeries applies.
    for (const auto& point : points)
        series.m_framePositions[point.first] = frame.FromCustomFrame(point.second, ProjectIO::CoordinateFrame::Center,
                                                                     ProjectIO::CoordinateFrame::Voxels);
    // The next id of what is stored, not of what this manager shows.
    std::vector<std::pair<std::string, OnionPointSeries>> records;
    const std::string prefix = m_db->ScopedKey(k_item);
    if (prefix.empty())
        return false;
    ProjectIO::DBGetAllWithPrefix(*m_db, prefix, records);
    std::map<int, bool> used;
    for (const auto& record : records)
    {
        try
        {
            used[std::stoi(AnnotationFiles::KeyTail(record.first))] = true;
        }
        catch (const std::exception&)
        {
        }
    }
    // Shown ids count as well, since a series can be in memory without being stored when
    // MayWriteStore refused it. With 1 and 3 stored and 2 shown, the new id is 4.
    for (const auto& entry : m_series)
        used[entry.first] = true;
    int id = 1;
    while (used.count(id))
        ++id;
    const std::string key = m_db->ScopedKey(SeriesItem(id));
    return !key.empty() && ProjectIO::DBPutOnionPointSeries(*m_db, key, series);
}

// An unknown or null handle leaves the current series as it is.
void OnionTrackingManager::SetCurrentSeriesID(const std::shared_ptr<InteractiveObject>& handle)
{
    int id = 0;
    if (FindByHandle(handle, &id))
        m_currentSeriesID = id;
}

// Gives -1 for an unknown or null handle. The const_cast only reaches the shared lookup, which
// changes nothing.
int OnionTrackingManager::GetSeriesID(const std::shared_ptr<InteractiveObject>& handle) const
{
    int id = -1;
    return const_cast<OnionTrackingManager*>(this)->FindByHandle(handle, &id) ? id : -1;
}

// Null when the current id has no series, as is the case right after loading.
std::shared_ptr<InteractiveObject> OnionTrackingManager::GetCurrentGrabHandle() const
{
    auto found = m_series.find(m_currentSeriesID);
    return found == m_series.end() ? nullptr : found->second.m_grabHandle;
}

// Keeps one flag per slot, so releasing one does not end a drag by the other. While either is set,
// ReceiveSharedSeries turns updates away.
void OnionTrackingManager::SetIsDragging(bool dragging, bool first)
{
    m_dragging[first ? 0 : 1] = dragging;
}

std::string OnionTrackingManager::EncodeSeriesMap(const SeriesMap& series)
{
    return ProjectIO::EncodeValue(series);
}

// Reads what EncodeSeriesMap wrote and checks it before use. On false, out may be partly filled,
// so callers should decode into a temporary.
bool OnionTrackingManager::DecodeSeriesMap(const std::string& bytes, SeriesMap& out)
{
    try
    {
        ProjectIO::ValueReader reader(bytes);
        ProjectIO::ReadValue(reader, out);
        // Left-over bytes mean the data is not exactly one series map, so it is refused even
        // though the map itself was read.
        if (reader.Remaining() != 0)
        {
            Print(PRINT_WARNING, "Onion series: %zu bytes beyond the series map", reader.Remaining());
            return false;
        }
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "Onion series do not decode: %s", error.what());
        return false;
    }
    for (const auto& entry : out)
    {
        // ReceiveSharedSeries depends on this check: it takes a position from each series without
        // testing for an empty one.
        if (entry.second.m_framePositions.empty())
        {
            Print(PRINT_WARNING, "Onion series %d holds no point", entry.first);
            return false;
        }
        for (const auto& point : entry.second.m_framePositions)
            if (!Finite(point.second))
            {
                Print(PRINT_WARNING, "Onion series %d holds a position that is not finite", entry.first);
                return false;
            }
    }
    return true;
}

// Replaces all series with the session's, keeping nothing local. Nothing is stored or published
// back from here.
bool OnionTrackingManager::ReceiveSharedSeries(const std::string& seriesBytes, const std::string& hash,
                                               int currentFrame)
{
    // Replacing the series during a drag would swap the handle being held. The hash is not
    // recorded on this path, so the same state is accepted if it arrives again after the drag.
    if (hash == m_seriesHash || m_dragging[0] || m_dragging[1])
        return false;
    SeriesMap received;
    if (!DecodeSeriesMap(seriesBytes, received))
    {
        Print(PRINT_WARNING, "The shared onion series were dropped");
        return false;
    }
    // Must come before the move below, which discards the old entries and with them the handles to
    // remove.
    for (auto& entry : m_series)
        if (entry.second.m_grabHandle)
            m_scene->RemoveObject(entry.second.m_grabHandle, k_group);
    m_series = std::move(received);
    // The sender's hash is adopted as given, so a repeat of the same state is ignored.
    m_seriesHash = hash;
    for (auto& entry : m_series)
    {
        OnionPointSeries& series = entry.second;
        // The point of the greatest frame not after the current one, else
        // the first.
        auto at = series.m_framePositions.upper_bound(currentFrame);
        // With points at frames 2, 5 and 9, frame 6 takes the point of 5, frame 20 that of 9, and
        // frame 1 falls back to that of 2.
        const glm::vec3 position =
            at == series.m_framePositions.begin() ? at->second : std::prev(at)->second;
        auto handle = std::make_shared<InteractivePoint>();
        handle->SetTransform(position, glm::mat4(1.0f));
        series.m_grabHandle = handle;
        series.m_isGrabHandleDirty = false;
        m_scene->AddObject(handle, k_group);
    }
    return true;
}

namespace
{
// A colour of the table by name, or any as "#rrggbb"; false for other text.
bool ParseOnionColor(const std::string& text, glm::ivec3& color)
{
    // The seven, and "Eraser" of the counting colours, which is black here.
    const int id = GetOnionColorByName(text);
    // Id 8 is left out because it also stands for "no such name"; that text goes on to the
    // "#rrggbb" test.
    if (id >= 0 && id <= 7)
    {
        color = GetOnionColorValue(id);
        return true;
    }
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    // The text is known to be six hex digits here, so stoul cannot throw. "#ff7f00" splits into
    // 255, 127 and 0, the value of "Orange".
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    color = glm::ivec3(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                       static_cast<int>(rgb & 0xff));
    return true;
}

// The colour's name when it is one of the seven, else "#rrggbb".
std::string OnionColorText(const glm::ivec3& color)
{
    const int id = GetOnionColorByValue(color);
    if (id >= 0 && id <= 6)
        return GetOnionColorName(id);
    // Seven characters and the terminator. The clamp keeps each part to two digits, so a component
    // of 300 is written as "ff" and the text always fits.
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", std::clamp(color.r, 0, 255), std::clamp(color.g, 0, 255),
                  std::clamp(color.b, 0, 255));
    return text;
}
} // namespace

// Writes one row per point, in the custom frame's coordinates, with the series' colour repeated on
// each row. ParseCSV reads the same six columns.
bool OnionTrackingManager::DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const
{
    std::string text = "SERIES,COLOR,FRAME,X,Y,Z\n";
    for (const auto& entry : m_series)
    {
        const std::string color = OnionColorText(entry.second.m_color);
        for (const auto& point : entry.second.m_framePositions)
        {
            const glm::vec3 p = frame.ToCustomFrame(point.second, ProjectIO::CoordinateFrame::Center,
                                                    ProjectIO::CoordinateFrame::PhysicalUnits);
            text += std::to_string(entry.first) + "," + color + "," + std::to_string(point.first) + "," +
                    AnnotationFiles::Fixed(p.x) + "," + AnnotationFiles::Fixed(p.y) + "," +
                    AnnotationFiles::Fixed(p.z) + "\n";
        }
    }
    return AnnotationFiles::WriteWhole(path, text, "onion tracking CSV");
}


// Gathers rows by series id, which need not be adjacent. The positions in out are voxels for the
// store, not the scene units of m_series. On false, out may hold the rows read so far.
bool OnionTrackingManager::ParseCSV(const std::string& text, const ProjectIO::CoordinateFrame& frame, SeriesMap& out)
{
    out.clear();
    int skipped = 0;
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        // Header rows are recognised by their first six letters at any place in the text, so
        // joined exports can be read.
        if (line.compare(0, 6, "SERIES") == 0 || Blank(line))
            continue;
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() != 6)
        {
            Print(PRINT_ERROR, "Invalid number of fields in line %d of imported onion tracking CSV.",
                  static_cast<int>(i + 1));
            return false;
        }
        int id = 0;
        int frameId = 0;
        glm::vec3 position(0.0f);
        AnnotationFiles::AtLine(static_cast<int>(i + 1), [&] {
            id = AnnotationFiles::ToInt(fields[0]);
            frameId = AnnotationFiles::ToInt(fields[2]);
            position = glm::vec3(AnnotationFiles::ToFloat(fields[3]), AnnotationFiles::ToFloat(fields[4]),
                                 AnnotationFiles::ToFloat(fields[5]));
        });
        auto found = out.find(id);
        // Only the row that starts a series has its colour read; later rows of that id may hold
        // any text there. If the colour is not understood, the row is dropped and a later row of
        // the same id can still start the series.
        if (found == out.end())
        {
            glm::ivec3 color(0);
            if (!ParseOnionColor(fields[1], color))
            {
                ++skipped;
                continue;
            }
            found = out.emplace(id, OnionPointSeries()).first;
            found->second.m_color = color;
        }
        // When a series names a frame twice, the later row wins.
        found->second.m_framePositions[frameId] =
            frame.FromCustomFrame(position, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
    }
    if (skipped > 0)
        Print(PRINT_WARNING, "%d rows of an onion tracking CSV name no colour (one of the seven or #rrggbb); skipped",
              skipped);
    return true;
}

// Replaces all stored series with those of the file. Everything is read, parsed and encoded before
// the single write, so a bad row or an empty key leaves the stored series as they were.
bool OnionTrackingManager::IngestCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& path,
                                     const ProjectIO::CoordinateFrame& frame)
{
    std::string text;
    SeriesMap collected;
    if (!AnnotationFiles::ReadWhole(path, text) || !ParseCSV(text, frame, collected))
        return false;
    // A file that gives no series would wipe the stored ones for nothing.
    if (collected.empty())
    {
        Print(PRINT_ERROR, "The file holds no onion series; the stored ones are kept");
        return false;
    }
    const std::string prefix = db.ScopedKey(k_item);
    if (prefix.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& entry : collected)
    {
        const std::string key = db.ScopedKey(SeriesItem(entry.first));
        if (key.empty())
            return false;
        // Encoded without Scaled, since ParseCSV already delivers voxels.
        records.emplace_back(key, ProjectIO::EncodeValue(entry.second));
    }
    if (!db.ReplaceRawRecords({prefix}, records))
    {
        Print(PRINT_ERROR, "The imported onion series could not be stored");
        return false;
    }
    return true;
}
