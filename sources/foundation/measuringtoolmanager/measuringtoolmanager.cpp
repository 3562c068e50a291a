#include "foundation/measuringtoolmanager/measuringtoolmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <json/value.h>
#include <json/writer.h>

#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/annotationwritegate.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
const char* const k_count = "numberOfMeasurements";
const char* const k_angleCount = "numberOfAngles";
const char* const k_anchors = "distanceMeasurements::";
const char* const k_labels = "measurementsLabelPos::";
const char* const k_angles = "angleMeasurements::";
const char* const k_angleLabels = "angleMeasurementsLabelPos::";
const char* const k_legacyAnchors = "measurements::";
const char* const k_legacyAngles = "angles::";
// Where a new label sits from its point, in the world.
const glm::vec3 k_labelOffset(0.0f, 0.0f, -0.012f);

using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;
using Measurement = MeasuringToolManager::Measurement;

std::string AnchorItem(size_t measurement, size_t anchor)
{
    return k_anchors + std::to_string(measurement) + "::" + std::to_string(anchor);
}

std::string Numbered(const char* item, size_t number)
{
    return item + std::to_string(number);
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Anchors at the points, lengths recomputed from them.
Measurement Polyline(const std::vector<glm::vec3>& points)
{
    Measurement anchors;
    anchors.reserve(points.size());
    for (const glm::vec3& p : points)
    {
        Anchor a;
        a.position = p;
        if (!anchors.empty())
        {
            a.segmentLength = glm::distance(p, anchors.back().position);
            a.totalLength = anchors.back().totalLength + a.segmentLength;
        }
        anchors.push_back(a);
    }
    return anchors;
}

AngleAnchor Angle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2)
{
    return {vertex, ref1, ref2, MeasuringToolManager::ComputeAngle(ref1, vertex, ref2)};
}

AngleAnchor DividedAngle(const AngleAnchor& a, const glm::vec3& v)
{
    return Angle(a.ref1 / v, a.position / v, a.ref2 / v);
}

// The item of a key of this experiment ("<experiment>::<item>").
std::string ItemOf(const std::string& key, const std::string& scopedPrefix, const std::string& itemPrefix)
{
    return itemPrefix + key.substr(scopedPrefix.size());
}

Json::Value Point(const glm::vec3& p)
{
    Json::Value point(Json::objectValue);
    point["x"] = static_cast<double>(p.x);
    point["y"] = static_cast<double>(p.y);
    point["z"] = static_cast<double>(p.z);
    return point;
}

glm::vec3 ToFile(const ProjectIO::CoordinateFrame& frame, const glm::vec3& p)
{
    return frame.ToCustomFrame(p, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::PhysicalUnits);
}

// A file point ({"x", "y", "z"}, a missing member 0) in store units; false
// when a member has another type.
bool FilePoint(const Json::Value& value, const ProjectIO::CoordinateFrame& frame, glm::vec3& out)
{
    if (value.isNull())
    {
        out = frame.FromCustomFrame(glm::vec3(0.0f), ProjectIO::CoordinateFrame::Center,
                                    ProjectIO::CoordinateFrame::Voxels);
        return true;
    }
    if (!value.isObject())
        return false;
    glm::vec3 p(0.0f);
    const char* const names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
    {
        const Json::Value& c = value[names[i]];
        if (c.isNull())
            continue;
        if (!c.isNumeric())
            return false;
        p[i] = c.asFloat();
    }
    out = frame.FromCustomFrame(p, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
    return true;
}

// An array member, or none when missing or null; false for another type.
bool ArrayMember(const Json::Value& parent, const char* name, const Json::Value*& out)
{
    out = nullptr;
    const Json::Value& value = parent[name];
    if (value.isNull())
        return true;
    if (!value.isArray())
        return false;
    out = &value;
    return true;
}

void ReadRaw(const std::string& bytes, size_t& at, void* out, size_t size)
{
    std::memcpy(out, bytes.data() + at, size);
    at += size;
}

int32_t ReadCount(const std::string& bytes, size_t& at)
{
    int32_t count = 0;
    ReadRaw(bytes, at, &count, 4);
    return count;
}

template <typename T>
T ReadFloats(const std::string& bytes, size_t& at)
{
    T value;
    float values[10];
    const size_t n = sizeof(T) / sizeof(float);
    ReadRaw(bytes, at, values, n * sizeof(float));
    std::memcpy(&value, values, n * sizeof(float));
    return value;
}

bool Finite(const Anchor& a)
{
    return Finite(a.position) && std::isfinite(a.segmentLength) && std::isfinite(a.totalLength);
}

bool Finite(const AngleAnchor& a)
{
    return Finite(a.position) && Finite(a.ref1) && Finite(a.ref2) && std::isfinite(a.angle);
}

std::string EncodedCount(size_t n)
{
    return ProjectIO::EncodeValue(static_cast<int32_t>(n));
}

// The number a key piece is written as ("1", "12"; never "01", "+1" or
// "1x"), from 1 to INT32_MAX; 0 otherwise.
int32_t KeyNumber(const std::string& piece)
{
    if (piece.empty() || piece.size() > 10 || piece[0] == '0' ||
        piece.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long long number = std::stoll(piece);
    return number <= INT32_MAX ? static_cast<int32_t>(number) : 0;
}
} // namespace

static_assert(sizeof(Anchor) == 20, "an anchor is five floats");
static_assert(sizeof(AngleAnchor) == 40, "an angle is ten floats");

const char* const MeasuringToolManager::k_distanceLabelGroup = "DistanceMeasurementLabels";
const char* const MeasuringToolManager::k_angleLabelGroup = "AngleMeasurementLabels";

namespace ProjectIO
{
void WriteValue(ValueWriter& w, const MeasuringToolManager::Anchor& v)
{
    WriteValue(w, v.position);
    WriteValue(w, v.segmentLength);
    WriteValue(w, v.totalLength);
}

void ReadValue(ValueReader& r, MeasuringToolManager::Anchor& v)
{
    ReadValue(r, v.position);
    ReadValue(r, v.segmentLength);
    ReadValue(r, v.totalLength);
}

void WriteValue(ValueWriter& w, const MeasuringToolManager::AngleAnchor& v)
{
    WriteValue(w, v.position);
    WriteValue(w, v.ref1);
    WriteValue(w, v.ref2);
    WriteValue(w, v.angle);
}

void ReadValue(ValueReader& r, MeasuringToolManager::AngleAnchor& v)
{
    ReadValue(r, v.position);
    ReadValue(r, v.ref1);
    ReadValue(r, v.ref2);
    ReadValue(r, v.angle);
}
} // namespace ProjectIO

MeasuringToolManager::MeasuringToolManager()
    : m_scaleBar(std::make_shared<InteractiveCuboidDualTransformation>()),
      m_db(std::make_unique<ProjectIO::DBAccessor>()), m_alive(std::make_shared<bool>(true))
{
}

MeasuringToolManager::~MeasuringToolManager()
{
    RemoveDistanceLabels();
    RemoveAngleLabels();
}

void MeasuringToolManager::SetLinks(std::unique_ptr<Links> links)
{
    m_links = std::move(links);
}

MultiplayerClient* MeasuringToolManager::Client() const
{
    return m_links ? m_links->Client() : nullptr;
}

bool MeasuringToolManager::MayWriteStore() const
{
    return m_db->IsOpen() && AnnotationStoreWritable(Client());
}

glm::vec3 MeasuringToolManager::VoxelSize() const
{
    return AnnotationFiles::VoxelSize(*m_db);
}

bool MeasuringToolManager::PutItem(const std::string& item, const std::string& bytes)
{
    const std::string key = m_db->ScopedKey(item);
    return !key.empty() && m_db->PutRaw(key, bytes);
}

void MeasuringToolManager::ClearNearestRecords()
{
    m_nearest[0] = NearestPoint();
    m_nearest[1] = NearestPoint();
    m_anyNearest = false;
}

void MeasuringToolManager::ShareDistances()
{
    // Records may point into the list that just changed.
    ClearNearestRecords();
    if (MultiplayerClient* client = Client())
        client->UpdateLengthMeasurements(m_distances);
}

void MeasuringToolManager::ShareAngles()
{
    ClearNearestRecords();
    if (MultiplayerClient* client = Client())
        client->UpdateAngleMeasurements(m_angles);
}

glm::vec3 MeasuringToolManager::LabelOffset() const
{
    glm::mat4 m(1.0f);
    if (m_links)
        m_links->CurrentModelMatrix(m);
    return glm::vec3(glm::inverse(m) * glm::vec4(k_labelOffset, 0.0f));
}

// --- loading ------------------------------------------------------------------------------

void MeasuringToolManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    *m_db = db;
    ClearNearestRecords();
    const glm::vec3 v = VoxelSize();
    LoadDistances(v);
    LoadAngles(v);
}

void MeasuringToolManager::LoadDistances(const glm::vec3& v)
{
    m_distances.clear();
    RemoveDistanceLabels();
    const std::string legacyPrefix = m_db->ScopedKey(k_legacyAnchors);
    const std::string prefix = m_db->ScopedKey(k_anchors);
    if (!m_db->IsOpen() || legacyPrefix.empty() || prefix.empty())
        return;
    // The count only filters the older records: nothing loops to it.
    const int32_t n = ProjectIO::DBGetInt(*m_db, k_count, 0);

    // The older layout's records of measurements 1 to n move (divided by the
    // voxel size) and every older record goes, in one write.
    std::vector<std::pair<std::string, std::string>> moved;
    std::vector<std::pair<std::string, Anchor>> legacy;
    m_db->GetAll(legacyPrefix, legacy);
    for (const auto& record : legacy)
    {
        const std::string item = record.first.substr(legacyPrefix.size());
        const size_t colons = item.find("::");
        const int number = colons == std::string::npos ? 0 : std::atoi(item.substr(0, colons).c_str());
        if (number < 1 || number > n || std::to_string(number) != item.substr(0, colons))
            continue;
        Anchor anchor = record.second;
        anchor.position /= v;
        const std::string key = m_db->ScopedKey(k_anchors + item);
        if (!key.empty())
            moved.emplace_back(key, ProjectIO::EncodeValue(anchor));
    }
    if (!legacy.empty() && !m_db->ReplaceRawRecords({legacyPrefix}, moved))
        Print(PRINT_ERROR, "The older distance measurements could not be moved");

    // One scan; the records found are grouped by the measurement number of
    // their keys ("<measurement>::<anchor>"). The stored count is not
    // trusted to say how many there are: a damaged one would loop or
    // allocate without end.
    std::vector<std::pair<std::string, Anchor>> records;
    m_db->GetAll(prefix, records);
    std::map<int32_t, std::map<std::string, Anchor>> found;
    for (auto& record : records)
    {
        const std::string item = record.first.substr(prefix.size());
        const size_t colons = item.find("::");
        const int32_t number = colons == std::string::npos ? 0 : KeyNumber(item.substr(0, colons));
        if (number > 0)
            found[number].emplace(item.substr(colons + 2), std::move(record.second));
    }
    for (const auto& measurement : found)
    {
        // Anchors are looked up by number, since the store orders "10"
        // before "2"; a number missing among them stands at the origin.
        std::vector<glm::vec3> points;
        for (size_t j = 1; j <= measurement.second.size(); ++j)
        {
            const auto at = measurement.second.find(std::to_string(j));
            points.push_back(at == measurement.second.end() ? glm::vec3(0.0f) : at->second.position * v);
        }
        const Measurement anchors = Polyline(points);
        if (anchors.size() >= 2)
            m_distances.push_back(anchors);
        if (m_links)
        {
            const int32_t i = measurement.first;
            glm::vec3 q = ProjectIO::DBGetVec3(*m_db, m_db->ScopedKey(Numbered(k_labels, static_cast<size_t>(i))),
                                               glm::vec3(0.0f)) *
                          v;
            if (q == glm::vec3(0.0f))
                q = (anchors.empty() ? glm::vec3(0.0f) : anchors.back().position) + LabelOffset();
            MakeLabelAt(i, q, false);
        }
    }
}

void MeasuringToolManager::LoadAngles(const glm::vec3& v)
{
    m_angles.clear();
    RemoveAngleLabels();
    const std::string legacyPrefix = m_db->ScopedKey(k_legacyAngles);
    const std::string prefix = m_db->ScopedKey(k_angles);
    if (!m_db->IsOpen() || legacyPrefix.empty() || prefix.empty())
        return;

    std::vector<std::pair<std::string, AngleAnchor>> legacy;
    m_db->GetAll(legacyPrefix, legacy);
    if (!legacy.empty())
    {
        std::vector<std::pair<std::string, std::string>> moved;
        for (const auto& record : legacy)
        {
            AngleAnchor angle = record.second;
            angle.position /= v;
            angle.ref1 /= v;
            angle.ref2 /= v;
            const std::string key = m_db->ScopedKey(ItemOf(record.first, legacyPrefix, k_angles));
            if (!key.empty())
                moved.emplace_back(key, ProjectIO::EncodeValue(angle));
        }
        if (!m_db->ReplaceRawRecords({legacyPrefix}, moved))
            Print(PRINT_ERROR, "The older angle measurements could not be moved");
    }

    // The angles found, in the order of their numbers; the stored count is
    // not trusted to say how many there are.
    std::vector<std::pair<std::string, AngleAnchor>> records;
    m_db->GetAll(prefix, records);
    std::map<int32_t, AngleAnchor> found;
    for (const auto& record : records)
    {
        const int32_t number = KeyNumber(record.first.substr(prefix.size()));
        if (number > 0)
            found.emplace(number, record.second);
    }
    for (const auto& numbered : found)
    {
        const int32_t k = numbered.first;
        const AngleAnchor& stored = numbered.second;
        const AngleAnchor angle = Angle(stored.ref1 * v, stored.position * v, stored.ref2 * v);
        m_angles.push_back(angle);
        if (m_links)
        {
            glm::vec3 q =
                ProjectIO::DBGetVec3(*m_db, m_db->ScopedKey(Numbered(k_angleLabels, k)), glm::vec3(0.0f)) * v;
            if (q == glm::vec3(0.0f))
                q = angle.position + LabelOffset();
            MakeLabelAt(k, q, true);
        }
    }
}

// --- labels -------------------------------------------------------------------------------

MeasuringToolManager::LabelPtr MeasuringToolManager::MakeLabel(int32_t id, const glm::vec3& world,
                                                               const glm::vec3& project, bool angle)
{
    auto label = std::make_shared<InteractivePointDualTransformation>(id);
    label->SetTransform(world, glm::mat4(1.0f));
    label->SetSecondTransform(project, glm::mat4(1.0f));
    label->SetRadius(0.01f);
    label->m_enabled = true;
    // The callbacks may outlive the manager in a tool's hands.
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<InteractivePointDualTransformation> weak = label;
    label->SetTransformChangedCallback([this, alive, weak] {
        const auto self = weak.lock();
        if (alive.expired() || !self)
            return;
        glm::mat4 m(1.0f);
        if (m_links)
            m_links->CurrentModelMatrix(m);
        self->SetSecondTransform(glm::vec3(glm::inverse(m) * glm::vec4(self->m_position, 1.0f)), glm::mat4(1.0f));
    });
    const glm::vec3 v = VoxelSize();
    const char* item = angle ? k_angleLabels : k_labels;
    label->SetOnRelease([this, alive, weak, v, item] {
        const auto self = weak.lock();
        if (alive.expired() || !self)
            return;
        // Written whatever the demo mode or session: it is where the user
        // put it.
        PutItem(Numbered(item, static_cast<size_t>(self->GetId())),
                ProjectIO::EncodeValue(self->GetSecondPosition() / v));
    });
    if (ObjectScene* scene = m_links ? m_links->Scene() : nullptr)
        scene->AddObject(label, angle ? k_angleLabelGroup : k_distanceLabelGroup);
    (angle ? m_angleLabels : m_distanceLabels).push_back(label);
    return label;
}

void MeasuringToolManager::MakeLabelAt(int32_t id, const glm::vec3& projectPosition, bool angle)
{
    glm::mat4 m(1.0f);
    m_links->CurrentModelMatrix(m);
    MakeLabel(id, glm::vec3(m * glm::vec4(projectPosition, 1.0f)), projectPosition, angle);
}

void MeasuringToolManager::AddLabel(const glm::vec3& point, bool angle)
{
    MultiplayerClient* client = Client();
    if (!m_links || (client && client->IsActiveState()))
        return;
    const size_t count = angle ? m_angles.size() : m_distances.size();
    if ((angle ? m_angleLabels : m_distanceLabels).size() + 1 != count)
        return;
    glm::mat4 m(1.0f);
    m_links->CurrentModelMatrix(m);
    const glm::vec3 w = glm::vec3(m * glm::vec4(point, 1.0f)) + k_labelOffset;
    const glm::vec3 q(glm::inverse(m) * glm::vec4(w, 1.0f));
    MakeLabel(static_cast<int32_t>(count), w, q, angle);
    if (MayWriteStore())
        PutItem(Numbered(angle ? k_angleLabels : k_labels, count), ProjectIO::EncodeValue(q / VoxelSize()));
}

void MeasuringToolManager::AddDistanceMeasurementLabel(const glm::vec3& point)
{
    AddLabel(point, false);
}

void MeasuringToolManager::AddAngleMeasurementLabel(const glm::vec3& point)
{
    AddLabel(point, true);
}

void MeasuringToolManager::RemoveLabel(std::vector<LabelPtr>& labels, size_t index, bool angle)
{
    if (ObjectScene* scene = m_links ? m_links->Scene() : nullptr)
        scene->RemoveObject(labels[index], angle ? k_angleLabelGroup : k_distanceLabelGroup);
    labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(index));
}

void MeasuringToolManager::RemoveDistanceLabels()
{
    if (ObjectScene* scene = m_links ? m_links->Scene() : nullptr)
        scene->ClearGroup(k_distanceLabelGroup);
    m_distanceLabels.clear();
}

void MeasuringToolManager::RemoveAngleLabels()
{
    if (ObjectScene* scene = m_links ? m_links->Scene() : nullptr)
        scene->ClearGroup(k_angleLabelGroup);
    m_angleLabels.clear();
}

// --- editing ------------------------------------------------------------------------------

float MeasuringToolManager::ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2)
{
    const float cosine = glm::dot(glm::normalize(ref1 - vertex), glm::normalize(ref2 - vertex));
    // Rounding can take the cosine of parallel arms just past 1.
    return std::acos(std::isnan(cosine) ? cosine : glm::clamp(cosine, -1.0f, 1.0f)) * 57.295784f;
}

void MeasuringToolManager::AddDistanceMeasurement(const std::vector<glm::vec3>& points,
                                                  const std::vector<float>& segmentLengths)
{
    const size_t n = m_distances.size() + 1;
    Measurement anchors;
    float total = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const float length = i < segmentLengths.size() ? segmentLengths[i] : 0.0f;
        total += length;
        anchors.push_back({points[i], length, total});
    }
    m_distances.push_back(anchors);
    if (MayWriteStore())
    {
        const glm::vec3 v = VoxelSize();
        for (size_t a = 0; a < anchors.size(); ++a)
        {
            Anchor stored = anchors[a];
            stored.position /= v;
            PutItem(AnchorItem(n, a + 1), ProjectIO::EncodeValue(stored));
        }
        ProjectIO::DBPutInt(*m_db, k_count, static_cast<int32_t>(n));
    }
    ShareDistances();
}

void MeasuringToolManager::AddAngleMeasurement(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2)
{
    m_angles.push_back(Angle(ref1, vertex, ref2));
    if (MayWriteStore())
    {
        const size_t n = m_angles.size();
        PutItem(Numbered(k_angles, n), ProjectIO::EncodeValue(DividedAngle(m_angles.back(), VoxelSize())));
        ProjectIO::DBPutInt(*m_db, k_angleCount, static_cast<int32_t>(n));
    }
    ShareAngles();
}

void MeasuringToolManager::RemoveLastDistanceMeasurement()
{
    const size_t n = m_distances.size();
    if (MayWriteStore())
    {
        m_db->DeleteWithPrefix(k_anchors + std::to_string(n) + "::");
        ProjectIO::DBPutInt(*m_db, k_count, n > 0 ? static_cast<int32_t>(n - 1) : 0);
        m_db->Delete(Numbered(k_labels, n));
    }
    if (!m_distances.empty())
        m_distances.pop_back();
    if (!m_distanceLabels.empty())
        RemoveLabel(m_distanceLabels, m_distanceLabels.size() - 1, false);
    ShareDistances();
}

void MeasuringToolManager::RemoveLastAngleMeasurement()
{
    const size_t n = m_angles.size();
    if (MayWriteStore())
    {
        // The exact key: a prefix "angleMeasurements::1" would also take
        // "angleMeasurements::10".
        m_db->Delete(Numbered(k_angles, n));
        ProjectIO::DBPutInt(*m_db, k_angleCount, n > 0 ? static_cast<int32_t>(n - 1) : 0);
        m_db->Delete(Numbered(k_angleLabels, n));
    }
    if (!m_angles.empty())
        m_angles.pop_back();
    if (!m_angleLabels.empty())
        RemoveLabel(m_angleLabels, m_angleLabels.size() - 1, true);
    ShareAngles();
}

void MeasuringToolManager::ClearDistanceMeasurements()
{
    m_distances.clear();
    RemoveDistanceLabels();
    if (MayWriteStore())
    {
        m_db->DeleteWithPrefix(k_anchors);
        ProjectIO::DBPutInt(*m_db, k_count, 0);
        m_db->DeleteWithPrefix(k_labels);
    }
    ShareDistances();
}

void MeasuringToolManager::ClearAngleMeasurements()
{
    m_angles.clear();
    RemoveAngleLabels();
    if (MayWriteStore())
    {
        m_db->DeleteWithPrefix(k_angles);
        ProjectIO::DBPutInt(*m_db, k_angleCount, 0);
        m_db->DeleteWithPrefix(k_angleLabels);
    }
    ShareAngles();
}

const MeasuringToolManager::NearestPoint* MeasuringToolManager::FindNearestPoint(const glm::vec3& point,
                                                                                const glm::mat4& m, bool hand)
{
    const auto distance = [&](const glm::vec3& p) { return glm::distance(glm::vec3(m * glm::vec4(p, 1.0f)), point); };
    float best = 0.01f;
    NearestPoint result;
    for (size_t m = 0; m < m_distances.size(); ++m)
    {
        const Measurement& measurement = m_distances[m];
        for (size_t a = 0; a < measurement.size(); ++a)
        {
            const float d = distance(measurement[a].position);
            if (d < best)
            {
                best = d;
                result = {&measurement[a], nullptr, 1, &measurement, 0, static_cast<int32_t>(m),
                          static_cast<int32_t>(a)};
            }
        }
    }
    for (size_t k = 0; k < m_angles.size(); ++k)
    {
        const AngleAnchor& angle = m_angles[k];
        const glm::vec3* points[3] = {&angle.position, &angle.ref1, &angle.ref2};
        for (int i = 0; i < 3; ++i)
        {
            const float d = distance(*points[i]);
            if (d < best)
            {
                best = d;
                result = {nullptr, &angle, 2, nullptr, i + 1, static_cast<int32_t>(k), 0};
            }
        }
    }
    m_nearest[hand ? 1 : 0] = result;
    m_anyNearest = m_nearest[0].kind != 0 || m_nearest[0].pointIndex != 0 || m_nearest[1].kind != 0 ||
                   m_nearest[1].pointIndex != 0;
    return &m_nearest[hand ? 1 : 0];
}

void MeasuringToolManager::ClearNearestPoint(bool hand)
{
    m_nearest[hand ? 1 : 0] = NearestPoint();
}

void MeasuringToolManager::DeleteNearestMeasurement(bool hand)
{
    const NearestPoint r = m_nearest[hand ? 1 : 0];
    const bool angle = r.kind == 2 && r.angle;
    if (!(r.kind == 1 && r.anchor) && !angle)
        return;
    size_t pos = 0;
    if (angle)
    {
        for (size_t k = 0; k < m_angles.size() && pos == 0; ++k)
            if (&m_angles[k] == r.angle)
                pos = k + 1;
        if (pos)
            m_angles.erase(m_angles.begin() + static_cast<std::ptrdiff_t>(pos - 1));
    }
    else
    {
        for (size_t k = 0; k < m_distances.size() && pos == 0; ++k)
            if (&m_distances[k] == r.measurement)
                pos = k + 1;
        if (pos)
            m_distances.erase(m_distances.begin() + static_cast<std::ptrdiff_t>(pos - 1));
    }
    std::vector<LabelPtr>& labels = angle ? m_angleLabels : m_distanceLabels;
    if (pos >= 1 && pos <= labels.size())
    {
        RemoveLabel(labels, pos - 1, angle);
        for (size_t k = pos - 1; k < labels.size(); ++k)
            labels[k]->SetId(static_cast<int32_t>(k + 1));
        if (MayWriteStore())
        {
            const char* item = angle ? k_angleLabels : k_labels;
            for (size_t number = pos; number <= labels.size() + 1; ++number)
                m_db->Delete(Numbered(item, number));
            const glm::vec3 v = VoxelSize();
            for (size_t k = pos - 1; k < labels.size(); ++k)
                PutItem(Numbered(item, k + 1), ProjectIO::EncodeValue(labels[k]->GetSecondPosition() / v));
        }
    }
    RewriteAllMeasurements();
}

void MeasuringToolManager::RewriteAllMeasurements()
{
    if (MayWriteStore())
    {
        m_db->DeleteWithPrefix(k_anchors);
        ProjectIO::DBPutInt(*m_db, k_count, 0);
        std::vector<Measurement> distances;
        distances.swap(m_distances);
        for (const Measurement& measurement : distances)
        {
            std::vector<glm::vec3> points;
            std::vector<float> lengths;
            for (const Anchor& anchor : measurement)
            {
                points.push_back(anchor.position);
                lengths.push_back(anchor.segmentLength);
            }
            AddDistanceMeasurement(points, lengths);
        }
        m_db->DeleteWithPrefix(k_angles);
        ProjectIO::DBPutInt(*m_db, k_angleCount, 0);
        std::vector<AngleAnchor> angles;
        angles.swap(m_angles);
        for (const AngleAnchor& a : angles)
            AddAngleMeasurement(a.ref1, a.position, a.ref2);
    }
    ShareAngles();
    ShareDistances();
}

const MeasuringToolManager::Anchor* MeasuringToolManager::MoveDistanceAnchor(size_t measurement, size_t anchor,
                                                                           const glm::vec3& from, const glm::vec3& to)
{
    if (measurement >= m_distances.size() || anchor >= m_distances[measurement].size())
        return nullptr;
    Measurement& anchors = m_distances[measurement];
    if (anchors[anchor].position != from)
        return nullptr;
    anchors[anchor].position = to;
    float total = 0.0f;
    for (size_t a = 0; a < anchors.size(); ++a)
    {
        anchors[a].segmentLength = a == 0 ? 0.0f : glm::distance(anchors[a].position, anchors[a - 1].position);
        total += anchors[a].segmentLength;
        anchors[a].totalLength = total;
    }
    return &anchors[anchor];
}

const MeasuringToolManager::AngleAnchor* MeasuringToolManager::MoveAnglePoint(size_t angle, int32_t pointIndex,
                                                                             const glm::vec3& from,
                                                                             const glm::vec3& to)
{
    if (angle >= m_angles.size() || pointIndex < 1 || pointIndex > 3)
        return nullptr;
    AngleAnchor& a = m_angles[angle];
    glm::vec3& point = pointIndex == 1 ? a.position : pointIndex == 2 ? a.ref1 : a.ref2;
    if (point != from)
        return nullptr;
    point = to;
    a.angle = ComputeAngle(a.ref1, a.position, a.ref2);
    return &a;
}

std::vector<std::pair<glm::vec3, glm::vec3>> MeasuringToolManager::DashPieces(const glm::vec3& a, const glm::vec3& b,
                                                                               float dashLength)
{
    const float length = glm::distance(a, b);
    if (!(dashLength > 0.0f) || !(length > dashLength) || !std::isfinite(length))
        return {{a, b}};
    const glm::vec3 direction = (b - a) / length;
    std::vector<std::pair<glm::vec3, glm::vec3>> pieces;
    for (size_t k = 0;; ++k)
    {
        const float start = static_cast<float>(k) * dashLength;
        if (start >= length)
            break;
        const float end = start + dashLength;
        pieces.emplace_back(a + direction * start, end >= length ? b : a + direction * end);
    }
    return pieces;
}

std::string MeasuringToolManager::LengthText(float length, const std::string& unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f ", static_cast<double>(length));
    return text + (unit.empty() ? std::string("voxels") : unit);
}

std::string MeasuringToolManager::AngleText(float degrees)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f\xC2\xB0", static_cast<double>(degrees));
    return text;
}

// --- files --------------------------------------------------------------------------------

bool MeasuringToolManager::ExportCSV(const boost::filesystem::path& path,
                                     const ProjectIO::CoordinateFrame& frame) const
{
    std::string text = "x1,y1,z1,...,xn,yn,zn\n";
    for (const Measurement& measurement : m_distances)
    {
        for (const Anchor& anchor : measurement)
        {
            const glm::vec3 p = ToFile(frame, anchor.position);
            text += AnnotationFiles::Fixed(p.x) + "," + AnnotationFiles::Fixed(p.y) + "," +
                    AnnotationFiles::Fixed(p.z) + ",";
        }
        text += "\n";
    }
    return AnnotationFiles::WriteWhole(path, text, "measurement CSV");
}

bool MeasuringToolManager::ExportJSON(const boost::filesystem::path& path,
                                      const ProjectIO::CoordinateFrame& frame) const
{
    Json::Value root(Json::objectValue);
    Json::Value measurements(Json::nullValue);
    for (const Measurement& measurement : m_distances)
    {
        std::vector<glm::vec3> points;
        for (const Anchor& anchor : measurement)
            points.push_back(ToFile(frame, anchor.position));
        const Measurement converted = Polyline(points);
        Json::Value anchors(Json::nullValue);
        for (const Anchor& anchor : converted)
            anchors.append(Point(anchor.position));
        Json::Value item(Json::objectValue);
        item["anchors"] = anchors;
        item["length"] = static_cast<double>(converted.empty() ? 0.0f : converted.back().totalLength);
        measurements.append(item);
    }
    root["measurements"] = measurements;
    Json::Value angles(Json::nullValue);
    for (const AngleAnchor& a : m_angles)
    {
        const AngleAnchor converted = Angle(ToFile(frame, a.ref1), ToFile(frame, a.position), ToFile(frame, a.ref2));
        Json::Value item(Json::objectValue);
        item["position"] = Point(converted.position);
        item["ref1"] = Point(converted.ref1);
        item["ref2"] = Point(converted.ref2);
        item["angle"] = static_cast<double>(converted.angle);
        angles.append(item);
    }
    root["angles"] = angles;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return AnnotationFiles::WriteWhole(path, Json::writeString(builder, root) + "\n", "measurement JSON");
}

std::vector<MeasuringToolManager::Measurement> MeasuringToolManager::ParseCSV(const std::string& text)
{
    std::vector<Measurement> measurements;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const size_t first = line.find_first_not_of(" \t\r\n\v\f");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
        std::vector<std::string> fields;
        std::istringstream in(line);
        std::string field;
        while (std::getline(in, field, ','))
            fields.push_back(field);
        // A trailing "," leaves an empty last field.
        if (!fields.empty() && fields.back().find_first_not_of(" \t") == std::string::npos)
            fields.pop_back();
        // The first line is a header only when it is not numbers: a file
        // written without one keeps its first measurement.
        if (number == 1 && std::any_of(fields.begin(), fields.end(), [](const std::string& f) {
                char* end = nullptr;
                std::strtof(f.c_str(), &end);
                return end == f.c_str();
            }))
            continue;
        const std::vector<float> values = AnnotationFiles::AtLine(number, [&fields] {
            std::vector<float> read;
            for (const std::string& f : fields)
                read.push_back(AnnotationFiles::ToFloat(f));
            return read;
        });
        std::vector<glm::vec3> points;
        for (size_t i = 0; i + 3 <= values.size(); i += 3)
            points.emplace_back(values[i], values[i + 1], values[i + 2]);
        if (points.size() >= 2)
            measurements.push_back(Polyline(points));
    }
    return measurements;
}

bool MeasuringToolManager::ParseJSON(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                                     std::vector<Measurement>& distances, std::vector<AngleAnchor>& angles)
{
    distances.clear();
    angles.clear();
    if (ParseJSONInto(text, frame, distances, angles))
        return true;
    distances.clear();
    angles.clear();
    return false;
}

bool MeasuringToolManager::ParseJSONInto(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                                         std::vector<Measurement>& distances, std::vector<AngleAnchor>& angles)
{
    Json::Value root;
    if (!ParseJson(text, root) || !root.isObject())
        return false;
    const Json::Value* list = nullptr;
    if (!ArrayMember(root, "measurements", list))
        return false;
    for (Json::ArrayIndex i = 0; list && i < list->size(); ++i)
    {
        const Json::Value& item = (*list)[i];
        const Json::Value* anchors = nullptr;
        if (!item.isObject() || !ArrayMember(item, "anchors", anchors))
            return false;
        std::vector<glm::vec3> points;
        for (Json::ArrayIndex a = 0; anchors && a < anchors->size(); ++a)
        {
            glm::vec3 p;
            if (!FilePoint((*anchors)[a], frame, p))
                return false;
            points.push_back(p);
        }
        if (points.size() >= 2)
            distances.push_back(Polyline(points));
    }
    if (!ArrayMember(root, "angles", list))
        return false;
    for (Json::ArrayIndex k = 0; list && k < list->size(); ++k)
    {
        const Json::Value& item = (*list)[k];
        glm::vec3 vertex, ref1, ref2;
        if (!item.isObject() || !FilePoint(item["position"], frame, vertex) || !FilePoint(item["ref1"], frame, ref1) ||
            !FilePoint(item["ref2"], frame, ref2))
            return false;
        angles.push_back(Angle(ref1, vertex, ref2));
    }
    return true;
}

bool MeasuringToolManager::IngestCSV(const boost::filesystem::path& path)
{
    std::string text;
    if (!AnnotationFiles::ReadWhole(path, text))
    {
        Print(PRINT_WARNING, "Path provided to MeasuringToolManager::IngestCSV could not be used to open file.");
        PrintFunc("File:%s\nline:%d\n", "sources/foundation/measuringtoolmanager/measuringtoolmanager.cpp", __LINE__);
        return false;
    }
    const std::vector<Measurement> measurements = ParseCSV(text);
    if (measurements.empty())
    {
        Print(PRINT_ERROR, "The file holds no measurements; the stored ones are kept");
        return false;
    }
    const std::string anchorPrefix = m_db->ScopedKey(k_anchors);
    const std::string labelPrefix = m_db->ScopedKey(k_labels);
    if (anchorPrefix.empty() || labelPrefix.empty())
        return false;
    const glm::vec3 v = VoxelSize();
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t n = 0; n < measurements.size(); ++n)
    {
        for (size_t a = 0; a < measurements[n].size(); ++a)
        {
            Anchor stored = measurements[n][a];
            stored.position /= v;
            records.emplace_back(m_db->ScopedKey(AnchorItem(n + 1, a + 1)), ProjectIO::EncodeValue(stored));
        }
    }
    records.emplace_back(m_db->ScopedKey(k_count), EncodedCount(measurements.size()));
    if (m_db->ReplaceRawRecords({anchorPrefix, labelPrefix}, records))
        return true;
    Print(PRINT_ERROR, "The imported distance measurements could not be stored");
    return false;
}

bool MeasuringToolManager::IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame)
{
    std::string text;
    std::vector<Measurement> distances;
    std::vector<AngleAnchor> angles;
    if (!AnnotationFiles::ReadWhole(path, text) || !ParseJSON(text, frame, distances, angles))
    {
        Print(PRINT_ERROR, "Error parsing json file\n");
        PrintFunc("File:%s\nline:%d\n", "sources/foundation/measuringtoolmanager/measuringtoolmanager.cpp", __LINE__);
        return false;
    }
    // A file that gives nothing would wipe the stored measurements for nothing.
    if (distances.empty() && angles.empty())
    {
        Print(PRINT_ERROR, "The file holds no measurements; the stored ones are kept");
        return false;
    }
    std::vector<std::string> prefixes;
    for (const char* item : {k_anchors, k_labels, k_angles, k_angleLabels})
    {
        prefixes.push_back(m_db->ScopedKey(item));
        if (prefixes.back().empty())
            return false;
    }
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t n = 0; n < distances.size(); ++n)
        for (size_t a = 0; a < distances[n].size(); ++a)
            records.emplace_back(m_db->ScopedKey(AnchorItem(n + 1, a + 1)), ProjectIO::EncodeValue(distances[n][a]));
    records.emplace_back(m_db->ScopedKey(k_count), EncodedCount(distances.size()));
    for (size_t k = 0; k < angles.size(); ++k)
        records.emplace_back(m_db->ScopedKey(Numbered(k_angles, k + 1)), ProjectIO::EncodeValue(angles[k]));
    records.emplace_back(m_db->ScopedKey(k_angleCount), EncodedCount(angles.size()));
    if (m_db->ReplaceRawRecords(prefixes, records))
        return true;
    Print(PRINT_ERROR, "The imported measurements could not be stored");
    return false;
}

// --- shared lists -------------------------------------------------------------------------

std::vector<MeasuringToolManager::AngleAnchor> MeasuringToolManager::DecodeAngleList(const std::string& bytes)
{
    std::vector<AngleAnchor> angles;
    size_t at = 0;
    if (bytes.size() < 4)
    {
        Print(PRINT_WARNING, "Shared angle measurements: %zu bytes hold no count; dropped", bytes.size());
        return angles;
    }
    const int32_t count = ReadCount(bytes, at);
    if (count < 0)
    {
        Print(PRINT_WARNING, "Shared angle measurements: count %d; dropped", count);
        return angles;
    }
    angles.reserve(std::min<size_t>(static_cast<size_t>(count), (bytes.size() - at) / sizeof(AngleAnchor)));
    for (int32_t i = 0; i < count; ++i)
    {
        if (bytes.size() - at < sizeof(AngleAnchor))
        {
            Print(PRINT_WARNING, "Shared angle measurements: %d of %d are cut short; dropped", count - i, count);
            break;
        }
        const AngleAnchor angle = ReadFloats<AngleAnchor>(bytes, at);
        if (Finite(angle))
            angles.push_back(angle);
        else
            Print(PRINT_WARNING, "Shared angle measurement %d holds a number that is not finite; dropped", i + 1);
    }
    return angles;
}

std::vector<MeasuringToolManager::Measurement> MeasuringToolManager::DecodeDistanceList(const std::string& bytes)
{
    std::vector<Measurement> distances;
    size_t at = 0;
    if (bytes.size() < 4)
    {
        Print(PRINT_WARNING, "Shared distance measurements: %zu bytes hold no count; dropped", bytes.size());
        return distances;
    }
    const int32_t count = ReadCount(bytes, at);
    if (count < 0)
    {
        Print(PRINT_WARNING, "Shared distance measurements: count %d; dropped", count);
        return distances;
    }
    distances.reserve(std::min<size_t>(static_cast<size_t>(count), (bytes.size() - at) / 4));
    for (int32_t i = 0; i < count; ++i)
    {
        const size_t left = bytes.size() - at;
        const int32_t anchors = left >= 4 ? ReadCount(bytes, at) : -1;
        if (anchors < 0 || static_cast<size_t>(anchors) > (left - 4) / sizeof(Anchor))
        {
            Print(PRINT_WARNING, "Shared distance measurements: %d of %d are cut short; dropped", count - i, count);
            break;
        }
        Measurement measurement;
        measurement.reserve(static_cast<size_t>(anchors));
        bool finite = true;
        for (int32_t a = 0; a < anchors; ++a)
        {
            measurement.push_back(ReadFloats<Anchor>(bytes, at));
            finite = finite && Finite(measurement.back());
        }
        if (finite)
            distances.push_back(std::move(measurement));
        else
            Print(PRINT_WARNING, "Shared distance measurement %d holds a number that is not finite; dropped", i + 1);
    }
    return distances;
}

std::string MeasuringToolManager::EncodeAngleList(const std::vector<AngleAnchor>& angles)
{
    return ProjectIO::EncodeValue(angles);
}

std::string MeasuringToolManager::EncodeDistanceList(const std::vector<Measurement>& distances)
{
    return ProjectIO::EncodeValue(distances);
}

// --- scale bar ----------------------------------------------------------------------------

float MeasuringToolManager::RoundScaleBarLength(float x)
{
    const int whole = static_cast<int>(x);
    if (whole / 100 != 0)
        return static_cast<float>((static_cast<int>(x + 0.5f) + 5) / 10 * 10);
    if (whole / 10 != 0)
        return static_cast<float>(static_cast<int>(static_cast<int>(x + 0.5f) + 2.5f) / 5 * 5);
    return x;
}

MeasuringToolManager::ScaleBarSnap MeasuringToolManager::SnapScaleBar(float barScale, float worldPerUnit,
                                                                      const std::string& unit)
{
    ScaleBarSnap snap;
    const bool voxels = unit.empty();
    if (unit == "nm")
        snap.metresPerUnit = 1e-9f;
    else if (unit == "\xCE\xBCm")
        snap.metresPerUnit = 1e-6f;
    else if (unit == "mm")
        snap.metresPerUnit = 0.001f;
    else if (unit == "cm")
        snap.metresPerUnit = 0.01f;
    const float d = snap.metresPerUnit;
    const float e = barScale * d / worldPerUnit;
    if (voxels)
        snap.unit = "voxels", snap.factor = 1.0f;
    else if (e < 1e-6f)
        snap.unit = "nm", snap.factor = 1e9f;
    else if (e < 0.001f)
        snap.unit = "\xCE\xBCm", snap.factor = 1e6f;
    else if (e < 0.01f)
        snap.unit = "mm", snap.factor = 1000.0f;
    else if (e < 1.0f)
        snap.unit = "cm", snap.factor = 100.0f;
    const float x = RoundScaleBarLength(e * snap.factor);
    snap.number = static_cast<int>(x + 0.5f);
    snap.text = std::to_string(snap.number) + " " + snap.unit;
    snap.worldScale = worldPerUnit * static_cast<float>(snap.number) / (snap.factor * d);
    return snap;
}
