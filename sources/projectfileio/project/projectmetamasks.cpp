// Mask names, colours and tags, the mask settings table and the regions of
// interest in the metadata store.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "logging/logging.h"
#include "misc/colortable.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/projectmetakeys.h"
#include "projectfileio/project/projectstore.h"

namespace
{
const int k_mapSide = 256;
const size_t k_mapBytes = 256 * 256 * 4;

std::string NameKey(uint16_t id)
{
    return "mask::" + std::to_string(id);
}

std::string TagsKey(uint16_t id)
{
    return "maskSpecificTags::" + std::to_string(id);
}

std::string ColorMapKey(uint8_t map)
{
    return "maskColorMap::" + std::to_string(map);
}

// A colour map as it is always written: one RGBA texel per id, 256 ids a row.
bool IsColorMap(const Raster& r)
{
    return r.Valid() && r.GetDataType() == Raster::RGBA8 && r.GetSize() == glm::ivec3(k_mapSide, k_mapSide, 1) &&
           r.GetDataSize() == k_mapBytes;
}

int32_t PaletteColor(uint16_t id)
{
    const glm::ivec3& c = DefaultMaskPalette[id % DefaultMaskPalette.size()];
    return c.r + 256 * c.g + 65536 * c.b;
}

// A name as one field of the table: quoted when it holds a separator.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The records of a table: fields split at runs of commas, records at runs of
// line breaks, both outside double quotes only. A field that begins with a
// quote runs to its closing quote, "" standing for one quote.
std::vector<std::vector<std::string>> ParseTable(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool started = false;
    bool quoted = false;
    auto endField = [&] {
        if (started)
            record.push_back(field);
        field.clear();
        started = false;
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quoted)
        {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
        }
        else if (c == ',')
            endField();
        else if (c == '\r' || c == '\n')
        {
            endField();
            if (!record.empty())
                records.push_back(std::move(record));
            record.clear();
        }
        else if (c == '"' && !started)
            started = quoted = true;
        else
        {
            field += c;
            started = true;
        }
    }
    endField();
    if (!record.empty())
        records.push_back(std::move(record));
    return records;
}

// An unsigned decimal number up to limit, blanks around it allowed.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const size_t last = text.find_last_not_of(" \t");
    const std::string digits = text.substr(first, last - first + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoul(digits.c_str(), nullptr, 10);
    return errno != ERANGE && value <= limit;
}
} // namespace

std::vector<std::string> ProjectMeta::GetMaskTags(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return {};
    return ProjectIO::GetList(m_dbAccessor, "maskTags");
}

bool ProjectMeta::CreateMaskTag(const std::string& experiment, const std::string& tag)
{
    return SelectExperiment(experiment) && ProjectIO::AppendUnique(m_dbAccessor, "maskTags", tag);
}

bool ProjectMeta::DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags)
{
    if (!SelectExperiment(experiment))
        return false;
    // Masks keep their own copies of a tag that leaves the vocabulary.
    std::vector<std::string> vocabulary = ProjectIO::GetList(m_dbAccessor, "maskTags");
    bool removed = false;
    for (const std::string& tag : tags)
        removed = ProjectIO::RemoveFirst(vocabulary, tag) || removed;
    return removed && m_dbAccessor.PutInExperiment("maskTags", vocabulary);
}

bool ProjectMeta::AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id)
{
    if (!SelectExperiment(experiment))
        return false;
    const std::vector<std::string> vocabulary = ProjectIO::GetList(m_dbAccessor, "maskTags");
    std::vector<std::string> own = ProjectIO::GetList(m_dbAccessor, TagsKey(id));
    bool added = false;
    for (const std::string& tag : tags)
    {
        if (!ProjectIO::Contains(vocabulary, tag))
            return false;
        if (!ProjectIO::Contains(own, tag))
        {
            own.push_back(tag);
            added = true;
        }
    }
    return added && m_dbAccessor.PutInExperiment(TagsKey(id), own);
}

bool ProjectMeta::RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags,
                                     uint16_t id)
{
    if (!SelectExperiment(experiment))
        return false;
    std::vector<std::string> own = ProjectIO::GetList(m_dbAccessor, TagsKey(id));
    bool removed = false;
    for (const std::string& tag : tags)
        removed = ProjectIO::RemoveFirst(own, tag) || removed;
    return removed && m_dbAccessor.PutInExperiment(TagsKey(id), own);
}

std::vector<std::string> ProjectMeta::GetMaskTagsByID(const std::string& experiment, uint16_t id)
{
    if (!SelectExperiment(experiment))
        return {};
    return ProjectIO::GetList(m_dbAccessor, TagsKey(id));
}

void ProjectMeta::RenameMask(const std::string& experiment, const std::string& name, uint16_t id)
{
    if (SelectExperiment(experiment))
        m_dbAccessor.PutInExperiment(NameKey(id), name);
}

void ProjectMeta::ResetMaskNames(const std::string& experiment, const std::vector<uint16_t>& ids)
{
    if (!SelectExperiment(experiment))
        return;
    for (uint16_t id : ids)
        m_dbAccessor.Delete(NameKey(id));
}

void ProjectMeta::RemoveMaskNameAndTagsByID(uint16_t id)
{
    m_dbAccessor.Delete(NameKey(id));
    m_dbAccessor.Delete(TagsKey(id));
}

std::vector<std::string> ProjectMeta::GetMaskNamesByIDs(const std::string& experiment,
                                                        const std::vector<uint16_t>& ids)
{
    std::vector<std::string> names;
    if (!SelectExperiment(experiment))
        return names;
    for (uint16_t id : ids)
    {
        std::string name = m_dbAccessor.GetInExperiment(NameKey(id), "");
        names.push_back(name.empty() ? std::to_string(id) : name);
    }
    return names;
}

std::map<uint16_t, int> ProjectMeta::GetMaskIdColorMap(const std::string& experiment,
                                                       const std::vector<uint16_t>& ids, uint8_t map)
{
    std::map<uint16_t, int> colors;
    if (!SelectExperiment(experiment))
        return colors;
    // A map of any other shape was not written here and is not read.
    const Raster stored = m_dbAccessor.GetInExperiment(ColorMapKey(map), Raster());
    const bool valid = IsColorMap(stored);
    for (uint16_t id : ids)
    {
        if (!valid)
        {
            colors[id] = PaletteColor(id);
            continue;
        }
        const unsigned char* texel = stored.GetScanLinePtr(id / k_mapSide, 0) + 4 * (id % k_mapSide);
        colors[id] = static_cast<int32_t>(static_cast<uint32_t>(texel[0]) | static_cast<uint32_t>(texel[1]) << 8 |
                                          static_cast<uint32_t>(texel[2]) << 16 |
                                          static_cast<uint32_t>(texel[3]) << 24);
    }
    return colors;
}

void ProjectMeta::UpdateMaskColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                     const std::vector<uint8_t>& colors, uint8_t map)
{
    if (SelectExperiment(experiment))
        WriteMaskColorMap(ids, colors, map);
}

bool ProjectMeta::WriteMaskColorMap(const std::vector<uint16_t>& ids, const std::vector<uint8_t>& colors,
                                    uint8_t map, std::vector<std::pair<std::string, std::string>>* batch)
{
    if (colors.size() / 4 < ids.size())
    {
        Print(PRINT_ERROR, "Mask colours refused: %zu ids need %zu colour bytes (r, g, b, a each), %zu given.",
              ids.size(), 4 * ids.size(), colors.size());
        return false;
    }
    const Raster stored = m_dbAccessor.GetInExperiment(ColorMapKey(map), Raster());
    Raster updated = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(k_mapSide, k_mapSide, 1));
    if (!updated.Valid())
        return false;
    unsigned char* texels = updated.GetData();
    if (IsColorMap(stored))
        std::memcpy(texels, stored.GetData(), k_mapBytes);
    else
    {
        for (size_t i = 0; i < k_mapBytes / 4; ++i)
        {
            const glm::ivec3& c = DefaultMaskPalette[i % DefaultMaskPalette.size()];
            texels[4 * i] = static_cast<unsigned char>(c.r);
            texels[4 * i + 1] = static_cast<unsigned char>(c.g);
            texels[4 * i + 2] = static_cast<unsigned char>(c.b);
            texels[4 * i + 3] = 0;
        }
    }
    // Each texel keeps its alpha.
    for (size_t j = 0; j < ids.size(); ++j)
        std::memcpy(texels + 4 * static_cast<size_t>(ids[j]), &colors[4 * j], 3);
    // Without colours to set, the map is the stored one or the default built
    // again at any opening: no change of the project by itself.
    const std::string key = m_dbAccessor.ScopedKey(ColorMapKey(map));
    if (key.empty())
        return false;
    if (ids.empty())
        return m_dbAccessor.PutDerived(key, updated);
    if (batch)
    {
        batch->emplace_back(key, ProjectIO::EncodeValue(updated));
        return true;
    }
    return m_dbAccessor.Put(key, updated);
}

bool ProjectMeta::ExportMaskSettingsCSV(const std::string& experiment, const std::vector<uint16_t>& ids,
                                        const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    const std::map<uint16_t, int> colors = GetMaskIdColorMap(experiment, ids, 1);
    const std::vector<std::string> names = GetMaskNamesByIDs(experiment, ids);
    std::map<uint16_t, std::string> nameOf;
    for (size_t i = 0; i < ids.size() && i < names.size(); ++i)
        nameOf[ids[i]] = names[i];
    std::string table = "id,name,r,g,b\n";
    for (const auto& entry : colors)
    {
        const uint32_t c = static_cast<uint32_t>(entry.second);
        table += std::to_string(entry.first) + "," + CsvField(nameOf[entry.first]) + "," +
                 std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," +
                 std::to_string((c >> 16) & 0xFF) + "\n";
    }
    return ProjectIO::WriteWholeFile(file, table, "mask settings table");
}

bool ProjectMeta::ImportMaskSettingsCSV(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    std::string text;
    if (!ProjectIO::ReadWholeFile(file, text))
    {
        Print(PRINT_ERROR, "The mask settings table %s cannot be read.", file.c_str());
        return false;
    }
    std::vector<std::vector<std::string>> records = ParseTable(text);
    std::vector<uint16_t> ids;
    std::vector<uint8_t> colors;
    // Names and colours go in as one write: a crash leaves the old table or
    // the new one, never part of it.
    std::vector<std::pair<std::string, std::string>> batch;
    // The first record is the header, whatever it holds.
    for (size_t line = 1; line < records.size(); ++line)
    {
        const std::vector<std::string>& fields = records[line];
        if (fields.size() != 5)
            continue;
        unsigned long id = 0;
        unsigned long rgb[3] = {0, 0, 0};
        if (!ParseNumber(fields[0], 0xFFFF, id) || !ParseNumber(fields[2], 0xFF, rgb[0]) ||
            !ParseNumber(fields[3], 0xFF, rgb[1]) || !ParseNumber(fields[4], 0xFF, rgb[2]))
        {
            Print(PRINT_WARNING, "Mask settings table %s: record %zu (\"%s\") is skipped: its id must be 0 to 65535 "
                  "and its colours 0 to 255.", file.c_str(), line + 1, fields[0].c_str());
            continue;
        }
        const uint16_t mask = static_cast<uint16_t>(id);
        const std::string key = m_dbAccessor.ScopedKey(NameKey(mask));
        if (key.empty())
            return false;
        batch.emplace_back(key, ProjectIO::EncodeValue(fields[1]));
        ids.push_back(mask);
        colors.insert(colors.end(), {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                     static_cast<uint8_t>(rgb[2]), 0});
    }
    return WriteMaskColorMap(ids, colors, 1, &batch) && m_dbAccessor.ReplaceRawRecords({}, batch);
}

bool ProjectMeta::SetMaskRaster(Raster raster, int region, const std::string& experiment, glm::ivec3 size)
{
    if (!SelectExperiment(experiment))
        return false;
    return m_dbAccessor.PutInExperiment("roiMask::" + std::to_string(region), raster.Resize(size, false));
}

namespace
{
// A region's record: id, then the box's minimum and maximum corners.
struct RoiBox
{
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

void ReadValue(ProjectIO::ValueReader& r, RoiBox& box)
{
    int32_t id = 0;
    ProjectIO::ReadValue(r, id);
    ProjectIO::ReadValue(r, box.min);
    ProjectIO::ReadValue(r, box.max);
}
} // namespace

glm::vec3 ProjectMeta::GetMinROIPoint(const std::string& experiment, int region)
{
    if (!SelectExperiment(experiment))
        return glm::vec3(0.0f);
    return m_dbAccessor.GetInExperiment("roiMeta::" + std::to_string(region), RoiBox()).min;
}

glm::vec3 ProjectMeta::GetMaxROIPoint(const std::string& experiment, int region)
{
    if (!SelectExperiment(experiment))
        return glm::vec3(0.0f);
    return m_dbAccessor.GetInExperiment("roiMeta::" + std::to_string(region), RoiBox()).max;
}
