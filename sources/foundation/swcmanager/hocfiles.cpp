#include "foundation/swcmanager/hocfiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include "foundation/swcmanager/swcfileformat.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"

using namespace SWCFormat;

namespace
{
// A number as the writer puts it, exponent included.
#define HOC_NUMBER "([\\-0-9.]+(?:[eE][\\-+]?[0-9]+)?)"
const boost::regex k_typeExpression("([a-zA-Z]+).append");
const boost::regex k_connectExpression(
    "connect\\ssections\\[[0-9]+\\]\\([0-9]+\\),\\ssections\\[([0-9]+)\\]\\([0-9]+\\)");
const boost::regex k_sectionExpression("sections\\[([0-9]+)\\]\\s");
const boost::regex k_pointExpression(HOC_NUMBER ",\\s" HOC_NUMBER ",\\s" HOC_NUMBER ",\\s" HOC_NUMBER);
#undef HOC_NUMBER

// The type items with a colon and a numeric id; others are reported once.
std::vector<std::pair<int32_t, std::string>> NamedTypes()
{
    std::vector<std::pair<int32_t, std::string>> named;
    bool reported = false;
    for (const TypeItem& item : TypeItems())
    {
        int32_t id = 0;
        if (!item.hasColon || !ToInt(item.id, id))
        {
            if (!reported)
                Print(PRINT_WARNING, "\"swcTypes\" holds an item without \"id:name\" (\"%s\"); it is left out",
                      OneLine(item.id).c_str());
            reported = true;
            continue;
        }
        named.emplace_back(id, item.name);
    }
    return named;
}

size_t FirstNonBlank(const std::string& line)
{
    size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    return at;
}
} // namespace

// ---- writer ----

HOCWriter::HOCWriter(const SWCP::Graph& graph) : m_graph(graph)
{
    for (const auto& item : NamedTypes())
    {
        const std::string letters = Letters(item.second);
        if (letters.empty())
            m_typeNames.erase(item.first);
        else
            m_typeNames[item.first] = letters;
    }
    for (size_t i = 0; i < m_graph.vertices.size(); ++i)
        m_vertexById[m_graph.vertices[i].id] = i;
    for (const SWCP::Edge& e : m_graph.edges)
    {
        if (!m_vertexById.count(e.idParent) || !m_vertexById.count(e.idChild))
            continue;
        m_adjacency[e.idParent].insert(e.idChild);
        m_adjacency[e.idChild].insert(e.idParent);
    }
    for (const auto& entry : m_adjacency)
        if (entry.second.size() == 1)
            m_endpoints.push_back(entry.first);
    Section();
}

void HOCWriter::Section()
{
    for (SWCP::Vertex& v : m_graph.vertices)
        v.visited = false;
    m_sections.clear();
    auto vertex = [this](int64_t id) -> SWCP::Vertex& { return m_graph.vertices[m_vertexById.at(id)]; };
    auto neighbours = [this](int64_t id) -> const std::set<int64_t>& { return m_adjacency.at(id); };

    // The endpoint list as a stack; an endpoint taken off by a walk is only
    // marked, and passed over when it comes up.
    std::vector<int64_t> endpoints = m_endpoints;
    std::unordered_set<int64_t> listed(endpoints.begin(), endpoints.end());
    struct Entry
    {
        int64_t id;
        std::shared_ptr<HOCSection> section;
    };
    std::vector<Entry> stack;
    while (!endpoints.empty())
    {
        const int64_t v = endpoints.back();
        endpoints.pop_back();
        if (listed.erase(v) == 0 || vertex(v).visited)
            continue;
        auto current = std::make_shared<HOCSection>();
        current->type = vertex(v).type;
        stack.assign(1, Entry{v, nullptr});
        auto close = [&]() {
            m_sections.push_back(current);
            current.reset();
            // An entry pushed twice (in a cycle) whose vertex is done.
            while (!stack.empty() && vertex(stack.back().id).visited)
                stack.pop_back();
            if (!stack.empty())
            {
                current = std::make_shared<HOCSection>();
                current->type = vertex(stack.back().id).type;
                current->parent = stack.back().section;
            }
        };
        while (!stack.empty())
        {
            const Entry entry = stack.back();
            stack.pop_back();
            SWCP::Vertex& u = vertex(entry.id);
            if (u.visited)
                continue;
            u.visited = true;
            const std::set<int64_t>& around = neighbours(entry.id);
            for (int64_t n : around)
                if (!vertex(n).visited)
                    stack.push_back(Entry{n, current});
            current->points.push_back(u);
            if (u.type == current->type && around.size() <= 2)
            {
                if (listed.erase(entry.id) != 0)
                    close();
            }
            else
            {
                close();
            }
        }
        // A walk that ends inside a cycle leaves its last section open.
        if (current && !current->points.empty())
            m_sections.push_back(current);
    }
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i]->index = static_cast<int32_t>(i);
}

std::string HOCWriter::TypeName(int32_t type) const
{
    const auto it = m_typeNames.find(type);
    return it == m_typeNames.end() ? std::string("Unknown") : it->second;
}

std::string HOCWriter::Text(const std::string& projectName, const std::map<int64_t, int64_t>& rows) const
{
    std::string text = "//  \r\n//  Exported from Orvane:\r\n//  \r\n";
    text += "//    Project = " + OneLine(projectName) + "\r\n";
    text += "//    Export Timestamp = " + Timestamp() + "\r\n";
    text += "//  \r\n\r\n";
    std::set<int32_t> types;
    for (const auto& section : m_sections)
        types.insert(section->type);
    std::set<std::string> declared;
    for (int32_t type : types)
    {
        const std::string name = TypeName(type);
        if (!declared.insert(name).second)
            continue;
        text += "objref " + name + "\r\n" + name + " = new SectionList()\r\n";
    }
    // NEURON refuses an array of no sections.
    if (m_sections.empty())
        text += "// no sections\r\n\r\n";
    else
        text += Format("create sections[%zu]\r\n\r\n", m_sections.size());
    for (size_t i = 0; i < m_sections.size(); ++i)
    {
        const HOCSection& section = *m_sections[i];
        text += Format("access sections[%zu]\r\n", i);
        text += TypeName(section.type) + ".append()\r\n";
        if (section.parent)
            text += Format("connect sections[%zu](0), sections[%d](1)\r\n", i, section.parent->index);
        text += Format("sections[%zu] {\r\n", i);
        for (const SWCP::Vertex& p : section.points)
        {
            const auto row = rows.find(p.id);
            text += "\tpt3dadd(" + FloatText(static_cast<float>(p.x)) + ", " + FloatText(static_cast<float>(p.y)) +
                    ", " + FloatText(static_cast<float>(p.z)) + ", " + FloatText(p.radius * 2.0f) + ") // SWC ID = " +
                    Format("%lld", static_cast<long long>(row == rows.end() ? -1 : row->second)) + "\r\n";
        }
        text += "}\r\n\r\n";
    }
    return text;
}

bool HOCWriter::Write(const boost::filesystem::path& path, const std::string& projectName,
                      const std::map<int64_t, int64_t>& rows) const
{
    const std::string text = Text(projectName, rows);
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid() || !writer.GetHandle().Write(text.data(), text.size()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The HOC file %s cannot be written: %s", path.string().c_str(),
              writer.GetError().empty() ? "write failed" : writer.GetError().c_str());
        writer.Discard();
        return false;
    }
    return true;
}

// ---- reader ----

HOCReader::HOCReader(SWCP::Graph& graph) : m_graph(graph)
{
    for (const auto& item : NamedTypes())
    {
        m_typeIds[item.second] = item.first;
        // The writer puts a name as its letters.
        const std::string letters = Letters(item.second);
        if (!letters.empty())
            m_typeIds[letters] = item.first;
    }
}

int32_t HOCReader::TypeId(const std::string& name)
{
    const auto it = m_typeIds.find(name);
    if (it != m_typeIds.end())
        return it->second;
    int32_t id = 0;
    if (!m_typeIds.empty())
    {
        int32_t largest = INT32_MIN;
        for (const auto& entry : m_typeIds)
            largest = std::max(largest, entry.second);
        id = largest < 0 ? 0 : (largest == INT32_MAX ? largest : largest + 1);
    }
    m_typeIds[name] = id;
    return id;
}

bool HOCReader::ReadFile(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    std::ifstream in(path.string(), std::ios::binary);
    if (!boost::filesystem::is_regular_file(path, ec) || !in)
    {
        Print(PRINT_ERROR, "HOC import: %s cannot be read; nothing was imported", path.string().c_str());
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (in.bad())
    {
        Print(PRINT_ERROR, "HOC import: %s cannot be read; nothing was imported", path.string().c_str());
        return false;
    }
    auto fail = [&](size_t line, const char* what) {
        Print(PRINT_ERROR, "HOC import: %s, line %zu: %s; nothing was imported", path.string().c_str(), line + 1,
              what);
        return false;
    };

    int32_t currentType = 0;
    std::shared_ptr<HOCSection> pendingParent;
    std::map<int32_t, std::shared_ptr<HOCSection>> byIndex;
    boost::smatch match;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        const std::string& line = lines[k];
        if (boost::regex_search(line, match, k_typeExpression))
            currentType = TypeId(match[1].str());
        if (boost::regex_search(line, match, k_connectExpression))
        {
            int32_t index = 0;
            if (!ToInt(match[1].str(), index))
                return fail(k, "a section number is out of range");
            const auto parent = byIndex.find(index);
            if (parent != byIndex.end())
                pendingParent = parent->second;
        }
        if (line.compare(FirstNonBlank(line), 9, "sections[") != 0)
            continue;
        auto section = std::make_shared<HOCSection>();
        section->type = currentType;
        section->parent = pendingParent;
        if (boost::regex_search(line, match, k_sectionExpression))
        {
            if (!ToInt(match[1].str(), section->index))
                return fail(k, "a section number is out of range");
            byIndex[section->index] = section;
        }
        for (++k; k < lines.size(); ++k)
        {
            const std::string& inner = lines[k];
            const size_t first = FirstNonBlank(inner);
            if (first < inner.size() && inner[first] == '}')
                break;
            if (!boost::regex_search(inner, match, k_pointExpression))
                continue;
            float values[4];
            for (int g = 0; g < 4; ++g)
                if (!ToFloat(match[g + 1].str(), values[g]))
                    return fail(k, "a point holds a number that cannot be read");
            SWCP::Vertex point(m_vertexCounter++, section->type, values[0], values[1], values[2], values[3] * 0.5f);
            section->points.push_back(point);
        }
        m_sections.push_back(section);
        currentType = 0;
        pendingParent.reset();
    }
    return true;
}

bool HOCReader::Read(const std::vector<boost::filesystem::path>& paths)
{
    for (const boost::filesystem::path& path : paths)
        if (!ReadFile(path))
            return false;
    std::reverse(m_sections.begin(), m_sections.end());
    std::vector<SWCP::Vertex> vertices;
    std::vector<SWCP::Edge> edges;
    for (const auto& section : m_sections)
    {
        for (size_t i = 0; i < section->points.size(); ++i)
        {
            const SWCP::Vertex& point = section->points[i];
            vertices.push_back(point);
            if (i > 0)
                edges.emplace_back(section->points[i - 1].id, point.id);
            else if (section->parent && !section->parent->points.empty())
                edges.emplace_back(section->parent->points.back().id, point.id);
        }
    }
    m_graph.vertices.swap(vertices);
    m_graph.edges.swap(edges);
    return true;
}

std::map<int64_t, int32_t> HOCReader::GetSectionMapping() const
{
    std::map<int64_t, int32_t> mapping;
    for (const auto& section : m_sections)
        for (const SWCP::Vertex& point : section->points)
            mapping[point.id] = section->index;
    return mapping;
}
