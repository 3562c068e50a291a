/*
 * Reads SWC text into a Graph and writes a Graph back as SWC text. The read entry points all end
 * in the overload for NUL-terminated text, which calls ReadItem until it returns something other
 * than Read; m_position and m_line carry the place between those calls. A row gives a vertex and
 * either a root id or an edge. For writing, the edges are first reduced to one parent per vertex,
 * then one row is printed per vertex. Both directions share one C locale, so numbers keep their
 * form.
 */
#include "foundation/swcparser/swcparser.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <map>
#include <unordered_map>

namespace SWCP
{
namespace
{
// Numbers in SWC text always use a decimal point, whatever the process's
// locale says.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Counts \n, \r and \r\n as one line end each: a\r\nb is two lines. The result just sizes the
// reserves in ReadSWC.
size_t CountLines(const char* text)
{
    size_t lines = 0;
    const char* p = text;
    for (; *p; ++p)
    {
        if (*p == '\n')
            ++lines;
        else if (*p == '\r')
        {
            ++lines;
            if (p[1] == '\n')
                ++p;
        }
    }
    // A last line without its end.
    if (p != text && p[-1] != '\n' && p[-1] != '\r')
        ++lines;
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

bool Parser::ReadSWCFromFile(const char* fileName, Graph& graph)
{
    // Binary mode keeps tellg equal to the byte count and leaves the line ends for ReadItem to
    // handle.
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
    {
        m_error << "Error: Can not open file: " << fileName << "\n";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size < 0)
    {
        m_error << "Error: Can not open file: " << fileName << "\n";
        return false;
    }
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    file.read(&buffer[0], size);
    // A file that shrank while being read ends where the read stopped.
    buffer[static_cast<size_t>(file.gcount())] = '\0';
    return ReadSWC(buffer.c_str(), graph);
}

bool Parser::ReadSWC(std::istream& input, Graph& graph)
{
    std::string text;
    char piece[4096];
    while (input)
    {
        input.read(piece, sizeof(piece));
        text.append(piece, static_cast<size_t>(input.gcount()));
    }
    return ReadSWC(text.c_str(), graph);
}

bool Parser::ReadSWC(const char* text, Graph& graph)
{
    const size_t lines = CountLines(text);
    // The old contents go before parsing starts, so even a failed read has lost them.
    graph.vertices.clear();
    graph.edges.clear();
    graph.meta.clear();
    graph.rootIDs.clear();
    graph.vertices.reserve(lines + 1);
    graph.edges.reserve(lines + 1);
    m_line = 1;
    m_position = text;
    Item item;
    while ((item = ReadItem(graph)) == Item::Read)
    {
    }
    // Stopping at the final NUL without a field error is the sole success. When a bad field stops
    // on a character, a second message below names that character.
    if (item == Item::End && *m_position == '\0')
        return true;
    if (*m_position != '\0')
        m_error << "Error at line: " << m_line << ", unexpected symbol:" << *m_position << "\n";
    return false;
}

void Parser::SkipBlanks()
{
    while (IsBlank(*m_position))
        ++m_position;
}

void Parser::Advance(const char* end)
{
    // strtoll_l and strtod_l skip line ends in front of a number, so those are counted here. The
    // \r of a \r\n pair is left for its \n to count.
    for (const char* p = m_position; p < end; ++p)
    {
        if (*p == '\n' || (*p == '\r' && !(p + 1 < end && p[1] == '\n')))
            ++m_line;
    }
    m_position = end;
}

void Parser::FieldError(const char* message)
{
    m_error << "Error at line: " << m_line << message;
}

// An item is an empty line, a comment or a row. A row's own line end is not consumed with it; the
// next call reads it as an empty line.
Parser::Item Parser::ReadItem(Graph& graph)
{
    SkipBlanks();
    if (*m_position == '\n')
    {
        ++m_position;
        ++m_line;
        return Item::Read;
    }
    if (*m_position == '\r')
    {
        ++m_position;
        if (*m_position == '\n')
            ++m_position;
        ++m_line;
        return Item::Read;
    }
    if (*m_position == '#')
    {
        const char* start = ++m_position;
        while (*m_position && *m_position != '\n' && *m_position != '\r')
            ++m_position;
        graph.meta.emplace_back(start, m_position);
        if (*m_position == '\r')
        {
            ++m_position;
            if (*m_position == '\n')
                ++m_position;
            ++m_line;
        }
        else if (*m_position == '\n')
        {
            ++m_position;
            ++m_line;
        }
        return Item::Read;
    }

    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. Numbers out of range are
    // held at the limits of long long.
    const long long id = strtoll_l(m_position, &end, 0, CLocale());
    if (end == m_position)
        return Item::End;
    Advance(end);

    SkipBlanks();
    const long long type = strtoll_l(m_position, &end, 0, CLocale());
    if (end == m_position)
    {
        FieldError(", wrong type. You need to specify a type as an integer value.\n");
        return Item::Failed;
    }
    Advance(end);
    SkipBlanks();

    double position[3];
    for (double& coordinate : position)
    {
        coordinate = strtod_l(m_position, &end, CLocale());
        if (end == m_position)
        {
            FieldError(", wrong coordinates. You need to specify coordinates as three double values.\n");
            return Item::Failed;
        }
        Advance(end);
        SkipBlanks();
    }

    const double radius = strtod_l(m_position, &end, CLocale());
    if (end == m_position)
    {
        FieldError(", wrong radius. You need to specify a radius as a float value.\n");
        return Item::Failed;
    }
    Advance(end);
    SkipBlanks();

    const long long parent = strtoll_l(m_position, &end, 0, CLocale());
    if (end == m_position)
    {
        FieldError(", wrong parent. You need to specify an id of a perent, or -1 if there is no parent.\n");
        return Item::Failed;
    }
    Advance(end);
    SkipBlanks();

    // The low 32 bits of the type.
    const int32_t type32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(type)));
    // Nothing is stored until all seven fields are read, so a bad row leaves no partial vertex.
    // The parent is not looked up, so its row may come later or be absent.
    graph.vertices.emplace_back(id, type32, position[0], position[1], position[2], static_cast<float>(radius));
    if (parent == -1)
        graph.rootIDs.push_back(id);
    else
        graph.edges.emplace_back(parent, id);
    return Item::Read;
}

bool Generator::Write(std::ostream& output, const Graph& graph)
{
    for (const std::string& line : graph.meta)
        output << "#" << line << "\n";

    std::unordered_map<int64_t, int64_t> parents;
    parents.reserve(graph.edges.size());
    // A child's later edges are conflicts, one kept per parent id.
    std::map<int64_t, int64_t> conflicts;
    // The first edge to a child sets its parent. Edges 1-3 and 2-3 give vertex 3 the parent 1 and
    // leave the conflict of 2 with 3, which the next loop settles by making 3 the parent of 2.
    for (const Edge& edge : graph.edges)
    {
        if (!parents.emplace(edge.idChild, edge.idParent).second)
            conflicts[edge.idParent] = edge.idChild;
    }

    // Hang each conflict's parent under its child, reversing the chain
    // above it.
    for (const auto& conflict : conflicts)
    {
        const int64_t child = conflict.second;
        int64_t current = conflict.first;
        int64_t hanging = child;
        // Each step reverses one link: more steps than links means the
        // chain runs round a cycle that never meets the child.
        size_t steps = parents.size() + 2;
        while (true)
        {
            auto it = parents.find(current);
            if (it == parents.end())
            {
                parents.emplace(current, hanging);
                break;
            }
            if (current == child || steps-- == 0)
            {
                m_error << "Loop detected!" << "\n";
                break;
            }
            // The old parent is saved before the link is overwritten. In the example above, if 2
            // already had parent 5, then 2 gets 3, 5 gets 2, and so on up to a vertex without a
            // parent.
            const int64_t above = it->second;
            it->second = hanging;
            hanging = current;
            current = above;
        }
    }

    char row[4096];
    // Changes the calling thread's locale so that snprintf prints a decimal point; the previous
    // one must be put back before returning.
    const locale_t previous = uselocale(CLocale());
    for (const Vertex& vertex : graph.vertices)
    {
        // A vertex with no entry is written as a root; graph.rootIDs is not consulted.
        auto it = parents.find(vertex.id);
        const long long parent = it == parents.end() ? -1LL : static_cast<long long>(it->second);
        // Fifteen digits can round a double: 0.30000000000000004 is written as 0.3.
        const int length = snprintf(row, sizeof(row), " %lld %d %.15g %.15g %.15g %.7g %lld\n",
                                    static_cast<long long>(vertex.id), vertex.type, vertex.x, vertex.y, vertex.z,
                                    static_cast<double>(vertex.radius), parent);
        output.write(row, length);
    }
    uselocale(previous);
    return true;
}

bool Generator::Write(std::string& output, const Graph& graph)
{
    std::ostringstream text;
    Write(text, graph);
    output = text.str();
    return true;
}

bool Generator::WriteToFile(const char* fileName, const Graph& graph)
{
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
    {
        m_error << "Error: Can not open file: " << fileName << "\n";
        return false;
    }
    std::ostringstream text;
    Write(text, graph);
    file << text.str();
    // close flushes the buffered text, so a failed write, such as on a full disk, shows in the
    // check that follows.
    file.close();
    if (!file)
    {
        m_error << "Error: Can not write file: " << fileName << "\n";
        return false;
    }
    return true;
}
} // namespace SWCP
