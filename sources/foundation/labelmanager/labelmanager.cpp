// The label manager without a scene: the store, the lists and the
// selection, the edits, the received lists and the CSV exchange.

#include "foundation/labelmanager/labelmanager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/timestamp.h"
#include "projectfileio/metadata/metavalue.h"
#include "qxframework/qxfilesystem/atomicfile.h"

namespace
{
// The closing colons matter to the prefix scans: without them a scan for labelInstances would also
// return the labelInstancesScaled and labelInstancesScaledLeadEnabled records.
const char* const k_availableItem = "labels::";
const char* const k_firstItem = "labelInstances::";
const char* const k_secondItem = "labelInstancesScaled::";
const char* const k_currentItem = "labelInstancesScaledLeadEnabled::";
constexpr int32_t k_version = 3;
// The scale of migrated first-generation labels.
constexpr float k_firstScale = 0.0005f;

// Six decimals, as used in the store keys: 0.0005 gives 0.000500. Values that differ only beyond
// the sixth decimal give the same text. The largest float needs 39 digits before the point, so the
// buffer is ample.
std::string Fixed(float value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The cast is needed because isspace is undefined for negative values, which bytes of non-ASCII
// text have where char is signed.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The order of these reads is the record's layout and must match EncodeLeaderLabel.
void Read(ProjectIO::ValueReader& r, LabelManager::PlacedLeaderLabelInfo& label)
{
    ProjectIO::ReadValue(r, label.version);
    ProjectIO::ReadValue(r, label.position);
    ProjectIO::ReadValue(r, label.text);
    ProjectIO::ReadValue(r, label.scale);
    ProjectIO::ReadValue(r, label.secondPosition);
}

void Read(ProjectIO::ValueReader& r, LabelManager::PlacedLabelInfo& label)
{
    ProjectIO::ReadValue(r, label.position);
    ProjectIO::ReadValue(r, label.text);
    ProjectIO::ReadValue(r, label.scale);
}

// Every non-empty value under the full prefix in key order, as (full key,
// bytes).
std::vector<std::pair<std::string, std::string>> ReadRecords(const ProjectIO::DBAccessor& db, const std::string& item)
{
    // The records are copied out before any is handled, so callers can put and delete keys while
    // they walk the result without disturbing the iterator.
    std::vector<std::pair<std::string, std::string>> records;
    const std::string prefix = db.ScopedKey(item);
    if (prefix.empty() || !db.IsOpen())
        return records;
    ProjectIO::DBAccessor::PrefixIterator it(db, prefix);
    for (; it.Valid(); it.Next())
    {
        if (it.HasEmptyValue())
            continue;
        ProjectIO::ValueReader value = it.GetValue();
        std::string bytes(value.Remaining(), '\0');
        value.ReadBytes(&bytes[0], bytes.size(), "Read", __LINE__);
        records.emplace_back(it.GetKey(), std::move(bytes));
    }
    // A scan that breaks off is only logged; the records read up to then are still returned.
    if (!it.Ok())
        Print(PRINT_ERROR, "The labels under %s could not all be read from the metadata.", prefix.c_str());
    return records;
}

std::vector<std::string> ReadAvailable(const ProjectIO::DBAccessor& db)
{
    std::vector<std::string> texts;
    for (const auto& record : ReadRecords(db, k_availableItem))
    {
        ProjectIO::ValueReader reader(record.second);
        std::string text;
        ProjectIO::ReadValue(reader, text);
        texts.push_back(std::move(text));
    }
    return texts;
}

// The general template has no body, so a new record type needs its own specialisation here and of
// MinimumRecordSize before DecodeList can be used with it.
template <typename Record>
bool IsFinite(const Record& label);
template <>
bool IsFinite(const LabelManager::PlacedLabelInfo& label)
{
    return Finite(label.position) && std::isfinite(label.scale);
}
template <>
bool IsFinite(const LabelManager::PlacedLeaderLabelInfo& label)
{
    return Finite(label.position) && std::isfinite(label.scale) && Finite(label.secondPosition);
}

// The smallest record: the fixed fields and an empty text.
template <typename Record>
size_t MinimumRecordSize();
template <>
size_t MinimumRecordSize<LabelManager::PlacedLabelInfo>()
{
    // Twelve bytes of position, four for the empty text and four of scale.
    return 20;
}
template <>
size_t MinimumRecordSize<LabelManager::PlacedLeaderLabelInfo>()
{
    // The 20 bytes of a plain label plus four of version and twelve of second position.
    return 36;
}

// Decodes a received list, which may hold anything. A count that cannot fit or a read that throws
// rejects the whole list and leaves out empty; a record with a value that is not finite is dropped
// alone, so out may be shorter than the count.
template <typename Record>
bool DecodeList(const std::string& bytes, std::vector<Record>& out, const char* what)
{
    out.clear();
    try
    {
        ProjectIO::ValueReader reader(bytes);
        int32_t count = 0;
        ProjectIO::ReadValue(reader, count);
        // Tested before reserve, so a false count cannot ask for a huge block. With 40 bytes left
        // at most two plain labels fit, and a count of 3 is refused.
        if (count < 0 || static_cast<uint64_t>(count) > reader.Remaining() / MinimumRecordSize<Record>())
        {
            Print(PRINT_WARNING, "Received %s promise %d records in %zu bytes; none are taken.", what, count,
                  reader.Remaining());
            return false;
        }
        out.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            Record record;
            Read(reader, record);
            if (IsFinite(record))
                out.push_back(std::move(record));
            else
                Print(PRINT_WARNING, "A received label (%s) with a position or scale that is not finite is dropped.",
                      what);
        }
        return true;
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "Received %s do not decode (%s); none are taken.", what, error.what());
        // Drops the records decoded before the failure, so no caller sees half a list.
        out.clear();
        return false;
    }
}
} // namespace

namespace Labels
{
std::string EncodeLeaderLabel(const LabelManager::PlacedLeaderLabelInfo& label)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, label.version);
    ProjectIO::WriteValue(w, label.position);
    ProjectIO::WriteValue(w, label.text);
    ProjectIO::WriteValue(w, label.scale);
    ProjectIO::WriteValue(w, label.secondPosition);
    return w.TakeBytes();
}

LabelManager::PlacedLeaderLabelInfo DecodeLeaderLabel(const std::string& bytes)
{
    ProjectIO::ValueReader reader(bytes);
    LabelManager::PlacedLeaderLabelInfo label;
    Read(reader, label);
    return label;
}

LabelManager::PlacedLabelInfo DecodeLabel(const std::string& bytes)
{
    ProjectIO::ValueReader reader(bytes);
    LabelManager::PlacedLabelInfo label;
    Read(reader, label);
    return label;
}

// This oldest layout has no scale, so the caller has to supply one.
LabelManager::PlacedLabelInfo DecodeFirstGenerationLabel(const std::string& bytes)
{
    ProjectIO::ValueReader reader(bytes);
    LabelManager::PlacedLabelInfo label;
    ProjectIO::ReadValue(reader, label.position);
    ProjectIO::ReadValue(reader, label.text);
    return label;
}

bool DecodeLabelList(const std::string& bytes, std::vector<LabelManager::PlacedLabelInfo>& out)
{
    return DecodeList(bytes, out, "labels");
}

bool DecodeLeaderLabelList(const std::string& bytes, std::vector<LabelManager::PlacedLeaderLabelInfo>& out)
{
    return DecodeList(bytes, out, "leader labels");
}

std::string EncodeLabelList(const std::vector<LabelManager::PlacedLabelInfo>& labels)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, static_cast<int32_t>(labels.size()));
    for (const auto& label : labels)
    {
        ProjectIO::WriteValue(w, label.position);
        ProjectIO::WriteValue(w, label.text);
        ProjectIO::WriteValue(w, label.scale);
    }
    return w.TakeBytes();
}

// The count is followed by the same bytes EncodeLeaderLabel makes for the store, so a change to
// that record changes both the stored and the shared form.
std::string EncodeLeaderLabelList(const std::vector<LabelManager::PlacedLeaderLabelInfo>& labels)
{
    std::string bytes;
    {
        ProjectIO::ValueWriter w;
        ProjectIO::WriteValue(w, static_cast<int32_t>(labels.size()));
        bytes = w.TakeBytes();
    }
    for (const auto& label : labels)
        bytes += EncodeLeaderLabel(label);
    return bytes;
}

std::string Trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Rows and columns are not told apart: a comma, a carriage return and a line feed each end a
// field, and empty fields are skipped. The text a, "b ""c""", gives the two fields a and b "c".
std::vector<std::string> ParseCSVFields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = text.size();
    auto separator = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
    while (i < n)
    {
        if (separator(text[i]))
        {
            ++i; // an empty field
            continue;
        }
        size_t start = i;
        // Looks past blanks for an opening quote. Line ends count as blanks too, so without the
        // separator test a blank field would run on into the next line.
        while (start < n && IsSpace(text[start]) && !separator(text[start]))
            ++start;
        if (start < n && text[start] == '"')
        {
            std::string field;
            size_t j = start + 1;
            // Separators inside the quotes belong to the field, and blanks there are kept. If no
            // closing quote comes, the field takes all the text that is left.
            while (j < n)
            {
                if (text[j] == '"')
                {
                    // A doubled quote stands for one quote character; a single one closes the
                    // field.
                    if (j + 1 < n && text[j + 1] == '"')
                    {
                        field += '"';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                field += text[j++];
            }
            // What follows the closing quote up to the separator stays, as an
            // unquoted field's text would.
            size_t end = j;
            while (end < n && !separator(text[end]))
                ++end;
            const std::string tail = Labels::Trim(text.substr(j, end - j));
            // A label of nothing could not come back from an export.
            if (!(field + tail).empty())
                fields.push_back(field + tail);
            // Stops on the separator itself, which the top of the loop then steps over.
            i = end;
            continue;
        }
        size_t end = i;
        while (end < n && !separator(text[end]))
            ++end;
        const std::string field = Labels::Trim(text.substr(i, end - i));
        if (!field.empty())
            fields.push_back(field);
        i = end;
    }
    return fields;
}

// The inverse of ParseCSVFields for one text. Plain text is returned unchanged; 5" pipe becomes
// "5"" pipe" with its quote doubled.
std::string CSVField(const std::string& text)
{
    // Blanks at either end would be trimmed by a reader.
    const bool blankEnds = !text.empty() && (IsSpace(text.front()) || IsSpace(text.back()));
    if (text.find_first_of(",\"\r\n") == std::string::npos && !blankEnds)
        return text;
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}
} // namespace Labels

// The links may be null, which stands for running without a scene; the methods that use them test
// for that.
LabelManager::LabelManager(std::unique_ptr<Links> links) : m_links(std::move(links)) {}

LabelManager::~LabelManager() = default;

// Builds the part of the key that identifies a placed label. Text Valve at (1, 2.5, 0) with scale
// 0.0005 gives Valve1.000000_2.500000_0.000000_scale:0.000500. The second position is not part of
// it, so moving only that end rewrites the same record, and two labels equal in text, position and
// scale share one.
std::string LabelManager::PlacedKeySuffix(const std::string& text, const glm::vec3& storePosition, float scale)
{
    return text + Fixed(storePosition.x) + "_" + Fixed(storePosition.y) + "_" + Fixed(storePosition.z) + "_scale:" +
           Fixed(scale);
}

// Tells whether edits must stay in memory. Demo mode is tested first because it applies without
// links as well; otherwise an active client or a learning module that runs or records keeps the
// project's own labels unchanged.
bool LabelManager::AreStoreWritesSuppressed()
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return true;
    if (!m_links)
        return false;
    return m_links->IsClientActive() || m_links->IsLearningModuleRunning() || m_links->IsLearningModuleRecording();
}

bool LabelManager::IsExerciseMode()
{
    return m_links && (m_links->IsLearningModuleRunning() || m_links->IsLearningModuleRecording());
}

void LabelManager::ShareAndRecord()
{
    if (m_links)
        m_links->ShareAndRecord(m_placedLabels);
}

// The factor between the two coordinate systems: the store holds positions divided by it,
// m_placedLabels holds them multiplied. With a voxel size of 0.5, a stored 10 is 5 in memory.
// Without a store or a stored size it is 1 and changes nothing.
glm::vec3 LabelManager::VoxelSize() const
{
    return m_db.IsOpen() ? m_db.Get("voxelSize", glm::vec3(1.0f)) : glm::vec3(1.0f);
}

// Expects positions already divided by the voxel size. Key and record come from the same values,
// so that DeletePlaced can rebuild the key later.
void LabelManager::PutPlaced(const PlacedLeaderLabelInfo& storeRecord)
{
    if (!m_db.IsOpen())
        return;
    const std::string key =
        m_db.ScopedKey(k_currentItem + PlacedKeySuffix(storeRecord.text, storeRecord.position, storeRecord.scale));
    if (key.empty())
    {
        Print(PRINT_WARNING, "The label \"%.40s...\" makes a key too long for the metadata; it is kept in memory only.",
              storeRecord.text.c_str());
        return;
    }
    // PutRaw is given the full key, whereas Delete below takes the item name without its scope.
    m_db.PutRaw(key, Labels::EncodeLeaderLabel(storeRecord));
}

// The position must be the one the record was stored under, in store coordinates. Once a label has
// moved, its present position gives another key and the old record would stay.
void LabelManager::DeletePlaced(const std::string& text, const glm::vec3& storePosition, float scale)
{
    if (!m_db.IsOpen())
        return;
    const std::string item = k_currentItem + PlacedKeySuffix(text, storePosition, scale);
    if (!m_db.ScopedKey(item).empty())
        m_db.Delete(item);
}

// Takes a full key as ReadRecords returns it and cuts off the scope, since Delete takes the item
// name. A key outside this scope is left alone.
void LabelManager::DeleteKey(const std::string& key)
{
    const std::string prefix = m_db.ScopedKey(std::string());
    if (!prefix.empty() && key.compare(0, prefix.size(), prefix) == 0)
        m_db.Delete(key.substr(prefix.size()));
}

void LabelManager::SetLabelTexture(const std::string& text, bool leader, const LabelTextureInfo& info)
{
    (leader ? m_leaderLabelTextures : m_labelTextures)[text] = info;
}

// Without links an empty texture is entered all the same, so the text still has an entry in the
// map for the lookups by text.
void LabelManager::RenderText(const std::string& text, bool leader)
{
    if (m_links)
        m_links->CreateLabelTexture(*this, text, leader);
    else
        SetLabelTexture(text, leader, LabelTextureInfo());
}

void LabelManager::InjectDB(ProjectIO::DBAccessor db)
{
    m_db = db;
    LoadLabelsFromDB();
}

// Rebuilds everything from the store in a fixed order: available texts, then the two older record
// kinds rewritten as current ones, then the current records. The last pass therefore also picks up
// what was just migrated.
void LabelManager::LoadLabelsFromDB()
{
    // Read before anything is cleared, so a record that fails to decode and throws leaves the
    // present lists intact.
    const std::vector<std::string> texts = ReadAvailable(m_db);
    m_availableLabels.clear();
    m_labelTextures.clear();
    m_leaderLabelTextures.clear();
    m_placedLabels.clear();
    m_unsavedMoves.clear();
    // Without the scene no text is known: every placed record would look
    // orphaned, so the placed records stay as they are.
    if (!m_links)
    {
        MarkMenus();
        return;
    }
    for (const std::string& text : texts)
    {
        m_availableLabels.push_back(text);
        RenderText(text, false);
    }
    // A text counts as known once it has a plain texture entry, so the loop above must have run
    // before any placed record is judged.
    auto known = [this](const std::string& text) { return m_labelTextures.count(text) != 0; };

    // The new record is put before the old one is deleted, so a load that is cut short between the
    // two can migrate it again. Records whose text is no longer available are deleted without a
    // successor. Both ends get the old position, as these records had only one.
    for (const auto& record : ReadRecords(m_db, k_firstItem))
    {
        const PlacedLabelInfo old = Labels::DecodeFirstGenerationLabel(record.second);
        if (known(old.text))
            PutPlaced({k_version, old.position, old.text, k_firstScale, old.position});
        DeleteKey(record.first);
    }
    for (const auto& record : ReadRecords(m_db, k_secondItem))
    {
        const PlacedLabelInfo old = Labels::DecodeLabel(record.second);
        if (known(old.text))
            PutPlaced({k_version, old.position, old.text, old.scale, old.position});
        DeleteKey(record.first);
    }
    const glm::vec3 voxelSize = VoxelSize();
    for (const auto& record : ReadRecords(m_db, k_currentItem))
    {
        // Still in store coordinates at this point; the leader test uses these values, and the
        // scaling follows.
        PlacedLeaderLabelInfo label = Labels::DecodeLeaderLabel(record.second);
        if (!known(label.text))
        {
            // A placed label whose text has been removed from the available ones is deleted from
            // the store as well.
            DeleteKey(record.first);
            continue;
        }
        const bool leader = HasLeader(label);
        label.position *= voxelSize;
        label.secondPosition *= voxelSize;
        m_placedLabels.push_back(label);
        if (leader)
            RenderText(label.text, true);
    }
    MarkMenus();
}

// Takes lists from the caller instead of the store: positions are used as given, without the voxel
// size, and nothing is written. A placed label is kept even when its text is not among the
// available ones.
void LabelManager::LoadLabels(const std::vector<std::string>& available,
                              const std::vector<PlacedLeaderLabelInfo>& placed)
{
    m_availableLabels.clear();
    m_placedLabels.clear();
    m_unsavedMoves.clear();
    m_labelTextures.clear();
    m_leaderLabelTextures.clear();
    for (const std::string& text : available)
    {
        m_availableLabels.push_back(text);
        RenderText(text, false);
    }
    for (const PlacedLeaderLabelInfo& label : placed)
    {
        m_placedLabels.push_back(label);
        // Several labels may share a text, so its texture is made only for the first of them.
        if (!m_labelTextures.count(label.text))
            RenderText(label.text, false);
        if (HasLeader(label) && !m_leaderLabelTextures.count(label.text))
            RenderText(label.text, true);
    }
}

// Clamps rather than wraps: with five labels, 9 selects 4 and -2 selects 0. An empty list gives 0.
void LabelManager::SetCurrentLabelIndex(int32_t index)
{
    const int32_t n = static_cast<int32_t>(m_availableLabels.size());
    m_currentLabelIndex = n == 0 ? 0 : std::max(0, std::min(index, n - 1));
    MarkMenus();
}

void LabelManager::SwitchToNextLabel()
{
    const int32_t n = static_cast<int32_t>(m_availableLabels.size());
    if (n == 0)
        return;
    // Widened so that adding 1 cannot overflow. The index may lie past the end after the list was
    // replaced, as loading does not reset it: 7 with three labels gives 8 % 3 = 2.
    m_currentLabelIndex = static_cast<int32_t>((static_cast<int64_t>(m_currentLabelIndex) + 1) % n);
    // The remainder keeps the sign of a negative index, so it is brought back into range.
    if (m_currentLabelIndex < 0)
        m_currentLabelIndex += n;
    MarkMenus();
}

void LabelManager::SwitchToPreviousLabel()
{
    const int32_t n = static_cast<int32_t>(m_availableLabels.size());
    if (n == 0)
        return;
    // Adding n - 1 steps back without going below zero: from 0 with three labels, 2 % 3 selects
    // the last.
    m_currentLabelIndex = static_cast<int32_t>((static_cast<int64_t>(m_currentLabelIndex) + n - 1) % n);
    if (m_currentLabelIndex < 0)
        m_currentLabelIndex += n;
    MarkMenus();
}

// The index is checked again because the lists can shrink or be replaced without it changing; an
// index that no longer fits gives an empty text.
std::string LabelManager::GetCurrentLabelText() const
{
    if (m_labelTextures.empty() || m_currentLabelIndex < 0 ||
        static_cast<size_t>(m_currentLabelIndex) >= m_availableLabels.size())
        return std::string();
    return m_availableLabels[static_cast<size_t>(m_currentLabelIndex)];
}

LabelManager::LabelTextureInfo LabelManager::GetCurrentLabel()
{
    const std::string text = GetCurrentLabelText();
    // Without this test the lookup below would insert an entry for the empty text when nothing is
    // selected.
    if (m_labelTextures.empty() || m_currentLabelIndex < 0 ||
        static_cast<size_t>(m_currentLabelIndex) >= m_availableLabels.size())
        return LabelTextureInfo();
    return m_labelTextures[text];
}

// Adds the selected text at a position in project coordinates. The list and the session get the
// label even when store writes are suppressed; only the store copy is divided by the voxel size.
void LabelManager::PlaceLabel(glm::vec3 position, float scale)
{
    if (m_availableLabels.empty() || m_currentLabelIndex < 0 ||
        static_cast<size_t>(m_currentLabelIndex) >= m_availableLabels.size())
        return;
    const std::string text = m_availableLabels[static_cast<size_t>(m_currentLabelIndex)];
    // Both ends start at the same point; MoveLabel can later part them.
    m_placedLabels.push_back({k_version, position, text, scale, position});
    const glm::vec3 stored = position / VoxelSize();
    if (!AreStoreWritesSuppressed())
        PutPlaced({k_version, stored, text, scale, stored});
    ShareAndRecord();
    if (IsExerciseMode())
    {
        // In an exercise each text can be placed once: it leaves the available list here and
        // DeleteLabel puts it back. The text was copied above, so the erase does not affect the
        // label just placed.
        m_availableLabels.erase(m_availableLabels.begin() + m_currentLabelIndex);
        m_currentLabelIndex = 0;
        MarkMenus();
    }
}

void LabelManager::MoveLabel(PlacedLeaderLabelInfo* label, bool second, const glm::vec3& position)
{
    if (label)
    {
        if (!second)
            NoteMove(*label, position);
        (second ? label->secondPosition : label->position) = position;
    }
    ShareAndRecord();
}

// Remembers where a label being dragged is still stored. Moving from A to B adds an entry with
// position B and stored A; going on to C changes only the position, so the entry still leads back
// to A. Exact comparison works because the positions are copied, not recomputed.
void LabelManager::NoteMove(const PlacedLeaderLabelInfo& label, const glm::vec3& position)
{
    if (label.position == position)
        return;
    for (UnsavedMove& move : m_unsavedMoves)
        if (move.position == label.position && move.scale == label.scale && move.text == label.text)
        {
            move.position = position;
            return;
        }
    m_unsavedMoves.push_back({label.text, label.scale, position, label.position});
}

// Gives the position the label's record is stored under and forgets the move, so a second call
// returns the label's own position. The result is in project coordinates and must still be divided
// by the voxel size.
glm::vec3 LabelManager::TakeStoredPosition(const PlacedLeaderLabelInfo& label)
{
    auto found = std::find_if(m_unsavedMoves.begin(), m_unsavedMoves.end(), [&](const UnsavedMove& move) {
        return move.position == label.position && move.scale == label.scale && move.text == label.text;
    });
    if (found == m_unsavedMoves.end())
        return label.position;
    const glm::vec3 stored = found->stored;
    m_unsavedMoves.erase(found);
    return stored;
}

// Moves both ends together, and notes no move for the store.
void LabelManager::MoveLabelExercise(PlacedLeaderLabelInfo* label, const glm::vec3& position)
{
    if (label)
    {
        label->position = position;
        label->secondPosition = position;
    }
    ShareAndRecord();
}

// Ends a drag: replaces the record at previousPosition, given in project coordinates, with one at
// the label's present place.
void LabelManager::SaveMovedLabel(const PlacedLeaderLabelInfo& label, glm::vec3 previousPosition)
{
    // Called only to drop the pending move, and before the early return, so that no stale entry
    // remains when writes are suppressed.
    TakeStoredPosition(label);
    if (AreStoreWritesSuppressed())
        return;
    const glm::vec3 voxelSize = VoxelSize();
    // The delete has to come first. When only the second end moved, old and new key are the same,
    // and deleting afterwards would remove the record just written.
    DeletePlaced(label.text, previousPosition / voxelSize, label.scale);
    PutPlaced({label.version, label.position / voxelSize, label.text, label.scale, label.secondPosition / voxelSize});
    ShareAndRecord();
}

// All three values must match exactly. The pointer leads into m_placedLabels, so it must not be
// used after that label is erased or the list is cleared or reloaded.
LabelManager::PlacedLeaderLabelInfo* LabelManager::FindPlacedLabel(const std::string& text, const glm::vec3& position,
                                                                  float scale)
{
    for (PlacedLeaderLabelInfo& placed : m_placedLabels)
        if (placed.position == position && placed.scale == scale && placed.text == text)
            return &placed;
    return nullptr;
}

// Takes the label by value because the caller may pass an element of the list itself, and the text
// is needed after the erase. The match is by position alone; the store key is then built from the
// text and scale of the label found.
void LabelManager::DeleteLabel(PlacedLeaderLabelInfo label)
{
    auto found = std::find_if(m_placedLabels.begin(), m_placedLabels.end(),
                              [&](const PlacedLeaderLabelInfo& placed) { return placed.position == label.position; });
    if (found != m_placedLabels.end())
    {
        // A label the other hand is moving is stored where the move began.
        const glm::vec3 stored = TakeStoredPosition(*found);
        if (!AreStoreWritesSuppressed())
            DeletePlaced(found->text, stored / VoxelSize(), found->scale);
        m_placedLabels.erase(found);
        ShareAndRecord();
    }
    // Gives back the text that PlaceLabel took out of the available list.
    if (IsExerciseMode())
    {
        m_availableLabels.push_back(label.text);
        MarkMenus();
    }
}

// Removes the placed labels only; the available texts stay in memory and in the store. Pending
// moves go too, as the records they lead to are deleted.
void LabelManager::ClearLabels()
{
    m_placedLabels.clear();
    m_unsavedMoves.clear();
    if (!AreStoreWritesSuppressed() && m_db.IsOpen())
        m_db.DeleteWithPrefix(k_currentItem);
    ShareAndRecord();
}

// Replaces the placed labels with a received state. Nothing is stored or shared from here, so the
// state is not sent back. Plain labels come first and get both ends at their one position.
void LabelManager::ApplyReceivedLabels(const std::vector<PlacedLabelInfo>& labels,
                                       const std::vector<PlacedLeaderLabelInfo>& leaderLabels)
{
    m_placedLabels.clear();
    for (const PlacedLabelInfo& label : labels)
        m_placedLabels.push_back({k_version, label.position, label.text, label.scale, label.position});
    m_placedLabels.insert(m_placedLabels.end(), leaderLabels.begin(), leaderLabels.end());
}

bool LabelManager::DumpCSV(const boost::filesystem::path& path)
{
    // Read from the store rather than from m_availableLabels, which lacks the texts already placed
    // in an exercise.
    const std::vector<std::string> texts = ReadAvailable(m_db);
    std::string text;
    for (const std::string& label : texts)
        text += Labels::CSVField(label) + ",\n";
    QX::AtomicFileWriter writer(path);
    // With no labels the write is skipped and an empty file is committed. Commit is reached only
    // after a complete write.
    if (writer.Valid() && (text.empty() || writer.GetHandle().Write(text.data(), text.size())) && writer.Commit())
        return true;
    Print(PRINT_ERROR, "The labels could not be written to %s: %s", path.string().c_str(),
          writer.GetError().empty() ? "a write failed" : writer.GetError().c_str());
    return false;
}

// Adds the file's new texts to the store only. The lists in memory do not change until the labels
// are loaded again.
bool LabelManager::IngestCSV(const boost::filesystem::path& path)
{
    std::string text;
    {
        // Opened as binary so that line ends arrive unchanged; the parser accepts both characters.
        std::ifstream in(path.string(), std::ios::binary);
        if (!in)
        {
            Print(PRINT_ERROR, "Path provided to LabelManager::IngestCSV could not be used to open file.");
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
        {
            Print(PRINT_ERROR, "The label file %s could not be read.", path.string().c_str());
            return false;
        }
    }
    const std::vector<std::string> fields = Labels::ParseCSVFields(text);
    if (fields.empty())
    {
        Print(PRINT_ERROR, "The label file %s holds no texts; nothing was imported.", path.string().c_str());
        return false;
    }
    std::vector<std::string> known = ReadAvailable(m_db);
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& field : fields)
    {
        if (std::find(known.begin(), known.end(), field) != known.end())
            continue;
        // Extending the list here also catches a text that occurs twice in the same file.
        known.push_back(field);
        ProjectIO::ValueWriter w;
        ProjectIO::WriteValue(w, field);
        // A full key, built by hand for the raw write. The text after the timestamp keeps labels
        // apart that are imported at the same moment.
        records.emplace_back(m_db.GetExperiment() + "::" + k_availableItem + GetCurrentTimestamp() + field,
                             w.TakeBytes());
    }
    // A file whose texts are all known already counts as a success.
    if (records.empty())
        return true;
    // All new texts go to the store in a single call, not one by one.
    if (!m_db.ReplaceRawRecords({}, records))
    {
        Print(PRINT_ERROR, "The labels of %s could not be stored; nothing was imported.", path.string().c_str());
        return false;
    }
    return true;
}
