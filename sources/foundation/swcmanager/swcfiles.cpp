// The skeleton's file exchange: SWC, CSV and adjacency exports, SWC, Vaa3D,
// graph, HOC, MouseLight JSON and voltage imports.

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/hocfiles.h"
#include "foundation/swcmanager/swcfileformat.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "misc/timestamp.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;
using namespace SWCFormat;
using namespace SWCRecords;

namespace
{
using Records = std::vector<std::pair<std::string, std::string>>;

// Lines ended by "\n" (a "\r" before it stays); text after the last "\n"
// is a line when it is not empty.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size())
    {
        const size_t end = text.find('\n', from);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitAtBlanks(const std::string& line)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;)
    {
        const size_t at = line.find(' ', from);
        pieces.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return pieces;
        from = at + 1;
    }
}

// Leading white space removed, then split at runs of spaces and tabs; a
// trailing run gives an empty last piece.
std::vector<std::string> SplitRow(const std::string& line)
{
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
        ++start;
    std::vector<std::string> pieces;
    std::string piece;
    bool inRun = false;
    for (size_t i = start; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == ' ' || c == '\t')
        {
            if (!inRun)
            {
                pieces.push_back(piece);
                piece.clear();
            }
            inRun = true;
        }
        else
        {
            piece += c;
            inRun = false;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

bool ImportError(const fs::path& path, size_t line, const char* what)
{
    Print(PRINT_ERROR, "Skeleton import: %s, line %zu: %s; nothing was imported", path.string().c_str(), line, what);
    return false;
}

bool Unreadable(const fs::path& path)
{
    Print(PRINT_ERROR, "Skeleton import: %s cannot be read; nothing was imported", path.string().c_str());
    return false;
}

// Writes the text as the file, whole or not at all.
bool WriteFile(const fs::path& path, const std::string& text, std::string& why)
{
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid())
    {
        why = writer.GetError().empty() ? "cannot be created" : writer.GetError();
        return false;
    }
    if (!writer.GetHandle().Write(text.data(), text.size()))
    {
        why = "write failed";
        writer.Discard();
        return false;
    }
    if (!writer.Commit())
    {
        why = writer.GetError();
        return false;
    }
    return true;
}

bool CannotOpen(const std::string& name, const std::string& why, int line)
{
    Print(PRINT_ERROR, "Error cannot open file: %s\n", name.c_str());
    PrintFunc("File:%s\nline:%d\n", "sources/foundation/swcmanager/swcfiles.cpp", line);
    if (!why.empty())
        Print(PRINT_ERROR, "%s: %s", name.c_str(), why.c_str());
    return false;
}

// Each file whole, in order; the first that cannot be written ends with
// false (the files before it stay).
bool WriteFiles(const std::vector<std::pair<std::string, std::string>>& files, int line)
{
    for (const auto& file : files)
    {
        std::string why;
        if (!WriteFile(file.first, file.second, why))
            return CannotOpen(file.first, why, line);
    }
    return true;
}

std::string StoredVertex(const SWCP::Vertex& vertex)
{
    return EncodeVertex(vertex);
}

// A number of a MouseLight sample: int32 or float, 0 when missing or not a
// number.
int32_t JsonInt(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return 0;
    const Json::Value& value = object[name];
    if (!value.isNumeric())
        return 0;
    const double number = value.asDouble();
    if (!(number >= INT32_MIN && number <= INT32_MAX))
        return 0;
    return static_cast<int32_t>(number);
}

float JsonFloat(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return 0.0f;
    const Json::Value& value = object[name];
    return value.isNumeric() ? static_cast<float>(value.asDouble()) : 0.0f;
}
// A graph's vertices (brought into store units) and edges as store records.
void AppendGraphRecords(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame, Records& records)
{
    for (const SWCP::Vertex& v : graph.vertices)
    {
        const glm::vec3 p = ImportPosition(
            frame, glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
        SWCP::Vertex stored(v.id, v.type, p.x, p.y, p.z, ImportRadius(frame, v.radius));
        records.emplace_back(VertexKey(v.id), StoredVertex(stored));
    }
    for (const SWCP::Edge& e : graph.edges)
        records.emplace_back(EdgeKey(e), EncodeEdge(e));
}
} // namespace

// ---- walks ----

void SWCManager::WalkComponent(int64_t start, std::vector<std::pair<int64_t, int64_t>>& rows) const
{
    rows.clear();
    struct Frame
    {
        int64_t id;
        size_t next;
        int64_t row;
    };
    std::set<int64_t> walked;
    walked.insert(start);
    rows.emplace_back(start, -1);
    std::vector<Frame> stack{{start, 0, 1}};
    while (!stack.empty())
    {
        Frame& top = stack.back();
        const auto adjacency = m_adjacency.find(top.id);
        if (adjacency == m_adjacency.end() || top.next >= adjacency->second.size())
        {
            stack.pop_back();
            continue;
        }
        const int64_t n = adjacency->second[top.next++];
        if (!walked.insert(n).second || m_idToIndex.count(n) == 0)
            continue;
        const int64_t parentRow = top.row;
        rows.emplace_back(n, parentRow);
        stack.push_back({n, 0, static_cast<int64_t>(rows.size())});
    }
}

std::vector<const std::vector<int64_t>*> SWCManager::ExportedComponents() const
{
    std::vector<const std::vector<int64_t>*> lists;
    for (const auto& entry : m_componentVertices)
        if (!entry.second.empty() && m_idToIndex.count(entry.second.front()))
            lists.push_back(&entry.second);
    return lists;
}

// ---- exports ----

std::vector<std::string> SWCManager::ComponentTables(const ProjectIO::CoordinateFrame& frame, const std::string& head,
                                                     const char* rowFormat) const
{
    std::vector<std::string> tables;
    std::vector<std::pair<int64_t, int64_t>> rows;
    for (const std::vector<int64_t>* component : ExportedComponents())
    {
        WalkComponent(component->front(), rows);
        std::string table = head;
        for (size_t k = 0; k < rows.size(); ++k)
        {
            const SWCP::Vertex& v = m_graph.vertices[static_cast<size_t>(m_idToIndex.at(rows[k].first))];
            const glm::vec3 p = ExportPosition(frame, v.x, v.y, v.z);
            table += Format(rowFormat, static_cast<int>(k + 1), v.type, static_cast<double>(p.x),
                            static_cast<double>(p.y), static_cast<double>(p.z),
                            static_cast<double>(ExportRadius(frame, v.radius)), static_cast<long long>(rows[k].second));
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

bool SWCManager::DumpSWC(const fs::path& path, const ProjectIO::CoordinateFrame& frame,
                         const std::string& projectName)
{
    const std::string text = path.string();
    const std::string stem = text.size() >= 4 ? text.substr(0, text.size() - 4) : text;
    std::vector<std::string> tables;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string header;
        for (const std::string& line : m_graph.meta)
            header += "#" + OneLine(line) + "\n";
        header += "#|\n#|  Exported from Orvane:\n#|\n";
        header += "#|    Project = " + OneLine(projectName) + "\n";
        header += "#|    Export Timestamp = " + GetCurrentTimestamp() + "\n";
        header += "#|\n#|  Type mapping:\n#| \n";
        for (const TypeItem& item : TypeItems())
            header += "#|    " + OneLine(item.id) + " = " + OneLine(item.name) + "\n";
        header += "#|\n\n";
        tables = ComponentTables(frame, header, "%d %d %.15g %.15g %.15g %.7g %lld\n");
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < tables.size(); ++i)
        files.emplace_back(stem + Format("%05zu", i) + ".swc", std::move(tables[i]));
    return WriteFiles(files, __LINE__);
}

bool SWCManager::DumpCSV(const fs::path& path, const ProjectIO::CoordinateFrame& frame)
{
    const std::string text = path.string();
    const std::string stem = text.size() >= 4 ? text.substr(0, text.size() - 4) : text;
    std::vector<std::string> tables;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tables = ComponentTables(frame, "id,type,x,y,z,radius,parent_id\n", "%d,%d,%.15g,%.15g,%.15g,%.7g,%lld\n");
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < tables.size(); ++i)
        files.emplace_back(i == 0 ? text : stem + Format(" (%zu).csv", i), std::move(tables[i]));
    return WriteFiles(files, __LINE__);
}

bool SWCManager::DumpPositionsCSV(const fs::path& path, const ProjectIO::CoordinateFrame& frame)
{
    std::string body = "ID, X, Y, Z, Radius, Type\n";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const SWCP::Vertex& v : m_graph.vertices)
        {
            const glm::vec3 p = ExportPosition(frame, v.x, v.y, v.z);
            body += Format("%lld, %.4f, %.4f, %.4f, %.4f, %d\n", static_cast<long long>(v.id + 1),
                           static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                           static_cast<double>(ExportRadius(frame, v.radius)), v.type);
        }
    }
    return WriteFiles({{path.string(), body}}, __LINE__);
}

bool SWCManager::DumpAdjListCSV(const fs::path& path)
{
    std::string body = "Node ID, Adjacent Node IDs\n";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_adjacency)
        {
            body += Format("%lld", static_cast<long long>(entry.first + 1));
            for (int64_t n : entry.second)
                body += Format(", %lld", static_cast<long long>(n + 1));
            body += "\n";
        }
    }
    return WriteFiles({{path.string(), body}}, __LINE__);
}

bool SWCManager::DumpHOC(const fs::path& path, const ProjectIO::CoordinateFrame& frame,
                         const std::string& projectName)
{
    std::map<int64_t, int64_t> rowOf;
    SWCP::Graph copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<int64_t, int64_t>> rows;
        for (const std::vector<int64_t>* component : ExportedComponents())
        {
            WalkComponent(component->front(), rows);
            for (size_t k = 0; k < rows.size(); ++k)
                rowOf[rows[k].first] = static_cast<int64_t>(k + 1);
        }
        copy = m_graph;
    }
    for (SWCP::Vertex& v : copy.vertices)
    {
        const glm::vec3 p = ExportPosition(frame, v.x, v.y, v.z);
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.radius = ExportRadius(frame, v.radius);
    }
    const HOCWriter writer(copy);
    return writer.Write(path, projectName, rowOf);
}

// ---- imports ----

bool SWCManager::ReplaceRecords(const std::vector<std::string>& prefixes, const Records& records)
{
    if (!m_db.IsOpen())
    {
        Print(PRINT_ERROR, "Skeleton import: the project's store is not open; nothing was imported");
        return false;
    }
    std::vector<std::string> rawPrefixes;
    for (const std::string& prefix : prefixes)
    {
        rawPrefixes.push_back(m_db.ScopedKey(prefix));
        if (rawPrefixes.back().empty())
            return false;
    }
    Records raw;
    raw.reserve(records.size());
    for (const auto& record : records)
    {
        raw.emplace_back(m_db.ScopedKey(record.first), record.second);
        if (raw.back().first.empty())
            return false;
    }
    if (!m_db.ReplaceRawRecords(rawPrefixes, raw))
    {
        Print(PRINT_ERROR, "Skeleton import: the records could not be written; the store is unchanged");
        return false;
    }
    return true;
}

void SWCManager::DeleteProofreadFile(const std::string& projectName)
{
    fs::path path;
    if (!ProofreadPath(projectName, path))
        return;
    boost::system::error_code ec;
    // Only a file: removing a folder of that name would take its content.
    if (fs::symlink_status(path, ec).type() == fs::regular_file && !fs::remove(path, ec))
        Print(PRINT_WARNING, "The proofreading file %s cannot be deleted: %s", path.string().c_str(),
              ec.message().c_str());
}

bool SWCManager::IngestSWCs(const std::vector<fs::path>& paths, const std::string& projectName,
                            const ProjectIO::CoordinateFrame& frame)
{
    Records records;
    int64_t shift = 0;
    for (const fs::path& path : paths)
    {
        std::string text;
        if (!ReadText(path, text))
            return Unreadable(path);
        const std::vector<std::string> lines = Lines(text);
        glm::vec3 offset(0.0f);
        size_t k = 0;
        for (; k < lines.size() && !lines[k].empty() && lines[k][0] == '#'; ++k)
        {
            if (lines[k].compare(0, 8, "# OFFSET") != 0)
                continue;
            const std::vector<std::string> pieces = SplitAtBlanks(lines[k]);
            for (int axis = 0; axis < 3; ++axis)
                if (pieces.size() < 5 || !ToFloat(pieces[static_cast<size_t>(2 + axis)], offset[axis]))
                    return ImportError(path, k + 1, "the offset needs three numbers");
        }
        int64_t count = 0;
        for (; k < lines.size(); ++k)
        {
            const std::vector<std::string> p = SplitRow(lines[k]);
            if (p.size() != 7)
                continue;
            SWCP::Vertex vertex;
            vertex.id = ToInt64(p[0]) + shift;
            glm::vec3 position;
            float radius = 0.0f;
            int32_t parent = 0;
            if (!ToInt(p[1], vertex.type))
                return ImportError(path, k + 1, "the type is not a number");
            for (int axis = 0; axis < 3; ++axis)
                if (!ToFloat(p[static_cast<size_t>(2 + axis)], position[axis]))
                    return ImportError(path, k + 1, "a coordinate is not a number");
            if (!ToFloat(p[5], radius))
                return ImportError(path, k + 1, "the radius is not a number");
            if (!ToInt(p[6], parent))
                return ImportError(path, k + 1, "the parent is not a number");
            const glm::vec3 stored = ImportPosition(frame, position + offset);
            vertex.x = stored.x;
            vertex.y = stored.y;
            vertex.z = stored.z;
            vertex.radius = ImportRadius(frame, radius);
            if (vertex.radius == 0.0f || std::isnan(vertex.radius))
                vertex.radius = 1.0f;
            if (parent != -1)
            {
                const SWCP::Edge edge(parent + shift, vertex.id);
                records.emplace_back(EdgeKey(edge), EncodeEdge(edge));
            }
            records.emplace_back(VertexKey(vertex.id), StoredVertex(vertex));
            ++count;
        }
        shift += count;
    }
    // Files that give no row (another layout) would wipe the skeleton for
    // nothing.
    if (records.empty())
    {
        Print(PRINT_ERROR, "Skeleton import: the files hold no skeleton rows; the stored skeleton is kept");
        return false;
    }
    if (!ReplaceRecords({k_edgePrefix, k_vertexPrefix}, records))
        return false;
    DeleteProofreadFile(projectName);
    return true;
}

bool SWCManager::IngestSWCFromVaa3D(const fs::path& path, const glm::vec3& extent, const std::string& projectName)
{
    std::string text;
    if (!ReadText(path, text))
        return Unreadable(path);
    const glm::vec3 size = ReadVoxelSize();
    const float mean = (size.y + size.x + size.z) * 0.33333334f;
    const std::vector<std::string> lines = Lines(text);
    size_t k = 0;
    while (k < lines.size() && !lines[k].empty() && lines[k][0] == '#')
        ++k;
    if (k == lines.size())
        return ImportError(path, k + 1, "the file holds no skeleton rows");
    Records records;
    for (; k < lines.size(); ++k)
    {
        const std::vector<std::string> p = SplitAtBlanks(lines[k]);
        if (p.size() < 7)
            return ImportError(path, k + 1, "a row needs seven fields separated by single blanks");
        SWCP::Vertex vertex;
        vertex.id = ToInt64(p[0]);
        if (!ToInt(p[1], vertex.type))
            vertex.type = 0;
        glm::vec3 position;
        float radius = 0.0f;
        int32_t parent = 0;
        for (int axis = 0; axis < 3; ++axis)
            if (!ToFloat(p[static_cast<size_t>(2 + axis)], position[axis]))
                return ImportError(path, k + 1, "a coordinate is not a number");
        if (!ToFloat(p[5], radius))
            return ImportError(path, k + 1, "the radius is not a number");
        if (!ToInt(p[6], parent))
            return ImportError(path, k + 1, "the parent is not a number");
        // The volume's y counts the image's rows as the file's does, the
        // markers' rule: no flip about the middle of the padded extent.
        vertex.x = position.x / size.x - extent.x * 0.5f;
        vertex.y = position.y / size.y - extent.y * 0.5f;
        vertex.z = position.z / size.z - extent.z * 0.5f;
        vertex.radius = radius / mean;
        if (parent != -1)
        {
            const SWCP::Edge edge(parent, vertex.id);
            records.emplace_back(EdgeKey(edge), EncodeEdge(edge));
        }
        records.emplace_back(VertexKey(vertex.id), StoredVertex(vertex));
    }
    if (!ReplaceRecords({k_edgePrefix, k_vertexPrefix}, records))
        return false;
    DeleteProofreadFile(projectName);
    return true;
}

bool SWCManager::IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame)
{
    Records records;
    records.reserve(graph.vertices.size() + graph.edges.size());
    AppendGraphRecords(graph, frame, records);
    return ReplaceRecords({}, records);
}

bool SWCManager::IngestHOCs(const std::vector<std::string>& fileNames, const std::string&,
                            const ProjectIO::CoordinateFrame& frame)
{
    SWCP::Graph graph;
    HOCReader reader(graph);
    if (!reader.Read(std::vector<fs::path>(fileNames.begin(), fileNames.end())))
        return false;
    if (graph.vertices.empty())
    {
        Print(PRINT_ERROR, "Skeleton import: the HOC files hold no points; the stored skeleton is kept");
        return false;
    }
    Records records;
    AppendGraphRecords(graph, frame, records);
    for (const auto& mapping : reader.GetSectionMapping())
        records.emplace_back(SectionMappingKey(mapping.first, mapping.second),
                             EncodeSectionMapping(mapping.first, mapping.second));
    // The sections of an earlier import would map the new vertices wrongly.
    if (!ReplaceRecords({k_edgePrefix, k_vertexPrefix, k_sectionMappingPrefix}, records))
        return false;
    // The skeleton in memory and its indices follow together.
    InjectDB(m_db);
    return true;
}

bool SWCManager::ImportDragAndDroppedMouseLightJSON(const std::string& path)
{
    std::string text;
    if (!ReadText(path, text))
    {
        Print(PRINT_ERROR, "MouseLight import: %s cannot be read", path.c_str());
        return false;
    }
    Json::Value root;
    std::string errors;
    if (!ParseJson(text, root, &errors))
    {
        Print(PRINT_ERROR, "MouseLight import: %s is not JSON: %s", path.c_str(), OneLine(errors).c_str());
        return false;
    }

    std::vector<SWCP::Vertex> vertices;
    std::vector<SWCP::Edge> edges;
    int64_t count = 0;
    int64_t base = 0;
    auto position = [](const Json::Value& sample, SWCP::Vertex& v) {
        v.x = JsonFloat(sample, "x") - 5900.0f;
        v.y = JsonFloat(sample, "y") - 4000.0f;
        v.z = JsonFloat(sample, "z") - 6800.0f;
    };
    const Json::Value neurons = root.isObject() ? root["neurons"] : Json::Value();
    for (Json::ArrayIndex n = 0; neurons.isArray() && n < neurons.size(); ++n)
    {
        const Json::Value& neuron = neurons[n];
        if (!neuron.isObject())
            continue;
        std::vector<std::string> names = neuron.getMemberNames();
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
        {
            const Json::Value& member = neuron[name];
            if (name == "axon" || name == "dendrite")
            {
                const float radius = name == "axon" ? 10.0f : 14.0f;
                for (Json::ArrayIndex s = 0; member.isArray() && s < member.size(); ++s)
                {
                    const Json::Value& sample = member[s];
                    SWCP::Vertex v;
                    v.id = JsonInt(sample, "sampleNumber") + base;
                    v.type = JsonInt(sample, "structureIdentifier");
                    position(sample, v);
                    v.radius = radius;
                    vertices.push_back(v);
                    const int32_t parent = JsonInt(sample, "parentNumber");
                    if (parent != -1)
                        edges.emplace_back(parent + base, v.id);
                    ++count;
                }
                base += count;
            }
            else if (name == "soma")
            {
                SWCP::Vertex v;
                v.id = base;
                v.type = 1;
                position(member, v);
                v.radius = 22.0f;
                vertices.push_back(v);
                ++count;
                ++base;
            }
        }
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices.swap(vertices);
    m_graph.edges.swap(edges);
    RebuildIndices();
    LabelComponents();
    return true;
}

void SWCManager::ImportVoltageData()
{
    fs::path folder = ConfigManager::GetStringVariable("voltagesFolder");
    if (folder.is_relative())
        folder = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / folder;
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
    {
        Print(PRINT_WARNING, "No voltages imported: the folder %s does not exist", folder.string().c_str());
        return;
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());

    std::vector<std::pair<int32_t, std::vector<float>>> steps;
    for (const fs::path& entry : entries)
    {
        int32_t step = 0;
        const std::string stem = entry.stem().string();
        if (stem.empty() || !(std::isdigit(static_cast<unsigned char>(stem[0])) || stem[0] == '-' || stem[0] == '+') ||
            !ToInt(stem, step))
        {
            Print(PRINT_WARNING, "Voltages: %s is not named by a time step; skipped", entry.string().c_str());
            continue;
        }
        std::string text;
        if (!ReadText(entry, text))
        {
            Print(PRINT_WARNING, "Voltages: %s cannot be read; skipped", entry.string().c_str());
            continue;
        }
        std::vector<float> values;
        const std::vector<std::string> lines = Lines(text);
        for (size_t k = 0; k < lines.size(); ++k)
        {
            float value = 0.0f;
            if (!ToFloat(lines[k], value))
            {
                Print(PRINT_WARNING, "Voltages: %s, line %zu is not a number; the file is skipped",
                      entry.string().c_str(), k + 1);
                values.clear();
                break;
            }
            values.push_back(value);
        }
        if (!values.empty())
            steps.emplace_back(step, std::move(values));
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    m_minVoltage = FLT_MAX;
    m_maxVoltage = -FLT_MAX;
    for (const auto& step : steps)
    {
        if (m_voltages.size() < step.second.size())
            m_voltages.resize(step.second.size());
        for (size_t k = 0; k < step.second.size(); ++k)
        {
            const float value = step.second[k];
            m_voltages[k][step.first] = value;
            m_minVoltage = std::min(m_minVoltage, value);
            m_maxVoltage = std::max(m_maxVoltage, value);
        }
    }
    m_hasVoltageData = true;
}
