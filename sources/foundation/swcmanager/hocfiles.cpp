#include "foundation/swcmanager/hocfiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "foundation/swcmanager/swcfileformat.h"
#include "logging/logging.h"
#include "misc/timestamp.h"
#include "qxframework/qxfilesystem/atomicfile.h"

using namespace SWCFormat;

namespace
{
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

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- reading HOC ----
//
// The reader follows the statements that place 3-D points, not HOC as a
// language: create, connect, access, section blocks and one-statement
// prefixes, pt3dadd, pt3dclear and "list.append()". Everything else (objref,
// proc headers, assignments, insert ...) is stepped over token by token, and
// the braces of other blocks leave the section in effect as it was, so the
// bodies of procedures count as if they ran once where they stand.

struct Token
{
    enum Kind
    {
        Name,
        Number, // unsigned: digits, a point, an exponent
        Punct,
        Text, // a string literal, never looked into
        Newline,
        End
    };
    Kind kind;
    std::string_view text; // into the file's text
    size_t line;           // from 0
};

// Cuts the text into tokens as they are asked for, so that a file of
// millions of points never stands as tokens all at once.
class Lexer
{
public:
    explicit Lexer(const std::string& text) : m_text(text) {}
    Token Next();

private:
    bool Digit(size_t k) const { return k < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[k])); }
    Token Make(Token::Kind kind, size_t start, size_t line) const
    {
        return Token{kind, std::string_view(m_text).substr(start, m_i - start), line};
    }

    const std::string& m_text;
    size_t m_i = 0;
    size_t m_line = 0;
};

Token Lexer::Next()
{
    const std::string& text = m_text;
    const size_t n = text.size();
    size_t& i = m_i;
    while (i < n)
    {
        const char c = text[i];
        const size_t start = i;
        if (c == '\n')
        {
            ++i;
            return Make(Token::Newline, start, m_line++);
        }
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
        }
        else if (c == '/' && i + 1 < n && text[i + 1] == '/')
        {
            while (i < n && text[i] != '\n')
                ++i;
        }
        else if (c == '/' && i + 1 < n && text[i + 1] == '*')
        {
            // A comment over several lines still ends the statement before it.
            const size_t first = m_line;
            for (i += 2; i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/'); ++i)
                if (text[i] == '\n')
                    ++m_line;
            i = std::min(n, i + 2);
            if (m_line != first)
                return Make(Token::Newline, i, first);
        }
        else if (c == '"')
        {
            for (++i; i < n && text[i] != '"' && text[i] != '\n';)
                ++i;
            if (i < n && text[i] == '"')
                ++i;
            return Make(Token::Text, start, m_line);
        }
        else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        {
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            return Make(Token::Name, start, m_line);
        }
        else if (Digit(i) || (c == '.' && Digit(i + 1)))
        {
            while (Digit(i))
                ++i;
            if (i < n && text[i] == '.')
                for (++i; Digit(i);)
                    ++i;
            if (i < n && (text[i] == 'e' || text[i] == 'E'))
            {
                size_t k = i + 1;
                if (k < n && (text[k] == '+' || text[k] == '-'))
                    ++k;
                if (Digit(k))
                    for (i = k; Digit(i);)
                        ++i;
            }
            return Make(Token::Number, start, m_line);
        }
        else
        {
            ++i;
            return Make(Token::Punct, start, m_line);
        }
    }
    return Make(Token::End, i, m_line);
}

constexpr int k_noSection = -1; // none accessed, or one whose index is computed
constexpr int k_inherit = -2;   // a frame of braces that keeps the section in effect

// One file's sections as its statements leave them.
class HOCProgram
{
public:
    struct Section
    {
        std::string base;  // the name without index
        bool indexed = false;
        int32_t number = 0; // the index written
        bool typed = false; // by "list.append()"
        int32_t type = 0;
        std::vector<std::array<float, 4>> points; // x, y, z, diameter
        int parent = k_noSection;
        float parentX = 1.0f; // where on the parent, 0 to 1
        bool atEnd = false;   // hangs by its 1 end
    };

    HOCProgram(const std::string& text, std::function<int32_t(const std::string&)> typeId)
        : m_lexer(text), m_typeId(std::move(typeId))
    {
    }

    // False, with errorLine and error set, when a section number or a
    // pt3dadd cannot be read.
    bool Run();

    std::vector<Section> sections; // in the order first named
    size_t errorLine = 0;
    const char* error = "";
    bool strayPoints = false; // pt3dadd with no section to take it
    size_t strayLine = 0;

private:
    // A section name as written: "name" or "name[number]"; computed when the
    // index is not a number.
    struct Ref
    {
        enum Kind
        {
            None,
            Named,
            Computed
        } kind = None;
        std::string base;
        bool indexed = false;
        int32_t number = 0;
        size_t end = 0; // the token after it
    };
    enum class Value
    {
        Read,
        NotNumber,
        Unreadable
    };

    // Token k of the file; tokens before the statement being read are gone.
    const Token& At(size_t k)
    {
        while (k >= m_first + m_window.size() && (m_window.empty() || m_window.back().kind != Token::End))
            m_window.push_back(m_lexer.Next());
        return m_window[std::min(std::max(k, m_first) - m_first, m_window.size() - 1)];
    }
    bool Is(size_t k, char punct) { return At(k).kind == Token::Punct && At(k).text[0] == punct; }
    bool IsName(size_t k, const char* name) { return At(k).kind == Token::Name && At(k).text == name; }
    bool Fail(size_t k, const char* what)
    {
        errorLine = At(k).line;
        error = what;
        return false;
    }
    bool ReadRef(size_t k, Ref& ref);
    bool Known(const Ref& ref) const;
    int Resolve(const Ref& ref);
    Value ReadValue(size_t& k, float& value);
    int Current() const;
    void Open(int section);
    bool Create(size_t& p);
    bool Connect(size_t& p);
    bool Access(size_t& p);
    bool Point(size_t& p);
    void Clear(size_t& p);
    void Append(size_t& p);
    bool Prefix(size_t& p);

    Lexer m_lexer;
    std::deque<Token> m_window;
    size_t m_first = 0; // the number of m_window's first token
    std::function<int32_t(const std::string&)> m_typeId;
    std::map<std::string, int> m_byName; // "dend[2]" or "soma"
    std::set<std::string> m_arrays;      // created with an index: "dend" alone is dend[0]
    std::vector<int> m_frames;
    int m_accessed = k_noSection;
    bool m_accessStated = false;
    bool m_oneShot = false; // "name statement": the section for one statement
    int m_oneShotSection = k_noSection;
    bool m_pendingType = false;
    int32_t m_type = 0;
};

bool HOCProgram::ReadRef(size_t k, Ref& ref)
{
    ref = Ref();
    if (At(k).kind != Token::Name)
        return true;
    ref.base = std::string(At(k).text);
    ref.end = k + 1;
    ref.kind = Ref::Named;
    if (!Is(k + 1, '['))
        return true;
    ref.indexed = true;
    const Token& index = At(k + 2);
    if (index.kind == Token::Number && Is(k + 3, ']') &&
        index.text.find_first_not_of("0123456789") == std::string::npos)
    {
        if (!ToInt(std::string(index.text), ref.number))
            return Fail(k + 2, "a section number is out of range");
        ref.end = k + 4;
        return true;
    }
    ref.kind = Ref::Computed;
    for (ref.end = k + 2; !Is(ref.end, ']'); ++ref.end)
        if (At(ref.end).kind == Token::Newline || At(ref.end).kind == Token::End)
            break;
    ++ref.end;
    return true;
}

bool HOCProgram::Known(const Ref& ref) const
{
    return ref.kind == Ref::Named &&
           (ref.indexed || m_byName.count(ref.base) != 0 || m_arrays.count(ref.base) != 0);
}

// A section named in connect, access or before a block is made when no
// create named it; old exports have no create line.
int HOCProgram::Resolve(const Ref& ref)
{
    if (ref.kind != Ref::Named)
        return k_noSection;
    const bool indexed = ref.indexed || (m_byName.count(ref.base) == 0 && m_arrays.count(ref.base) != 0);
    const std::string name = indexed ? ref.base + "[" + std::to_string(ref.number) + "]" : ref.base;
    const auto found = m_byName.find(name);
    if (found != m_byName.end())
        return found->second;
    Section section;
    section.base = ref.base;
    section.indexed = indexed;
    section.number = ref.number;
    sections.push_back(section);
    return m_byName[name] = static_cast<int>(sections.size() - 1);
}

HOCProgram::Value HOCProgram::ReadValue(size_t& k, float& value)
{
    std::string text;
    while (At(k).kind == Token::Newline)
        ++k;
    if (Is(k, '-') || Is(k, '+'))
        text = std::string(At(k++).text);
    if (At(k).kind != Token::Number)
        return Value::NotNumber;
    text += At(k++).text;
    return ToFloat(text, value) ? Value::Read : Value::Unreadable;
}

int HOCProgram::Current() const
{
    if (m_oneShot)
        return m_oneShotSection;
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame)
        if (*frame != k_inherit)
            return *frame;
    return m_accessed;
}

void HOCProgram::Open(int section)
{
    // A list's append() with no section in effect names the next block's type.
    if (m_pendingType && section >= 0)
    {
        sections[section].typed = true;
        sections[section].type = m_type;
    }
    m_pendingType = false;
    m_frames.push_back(section);
}

bool HOCProgram::Create(size_t& p)
{
    ++p;
    while (At(p).kind == Token::Name)
    {
        Ref ref;
        if (!ReadRef(p, ref))
            return false;
        int made = k_noSection;
        if (ref.indexed)
        {
            m_arrays.insert(ref.base);
            if (ref.kind == Ref::Named && ref.number > 0)
            {
                // The array's first section may be the default one.
                Ref first = ref;
                first.number = 0;
                made = Resolve(first);
            }
        }
        else
        {
            made = Resolve(ref);
        }
        // NEURON's default section is the first one created.
        if (m_accessed == k_noSection && !m_accessStated)
            m_accessed = made;
        p = ref.end;
        if (!Is(p, ','))
            break;
        ++p;
    }
    return true;
}

// connect child(0 or 1), parent(x); or, with the section in effect as the
// parent, connect child(0 or 1), x. A form it cannot follow is stepped over.
bool HOCProgram::Connect(size_t& p)
{
    size_t k = p + 1;
    Ref child;
    Ref parent;
    float end = 0.0f;
    float x = 1.0f;
    if (!ReadRef(k, child))
        return false;
    k = child.end;
    // Child position, then a comma; then the parent's position alone or a
    // parent with its position.
    bool formed = child.kind != Ref::None && Is(k, '(');
    formed = formed && ReadValue(++k, end) == Value::Read && Is(k, ')') && Is(k + 1, ',');
    k += 2;
    int parentSection = k_noSection;
    size_t at = k;
    if (formed && ReadValue(at, x) == Value::Read)
    {
        parentSection = Current();
        k = at;
    }
    else if (formed)
    {
        if (!ReadRef(k, parent))
            return false;
        k = parent.end;
        formed = parent.kind != Ref::None && Is(k, '(');
        formed = formed && ReadValue(++k, x) == Value::Read && Is(k, ')');
        ++k;
    }
    if (!formed)
    {
        ++p;
        return true;
    }
    const int childSection = Resolve(child);
    if (parent.kind != Ref::None)
        parentSection = Resolve(parent);
    if (childSection >= 0 && parentSection >= 0 && childSection != parentSection)
    {
        Section& s = sections[childSection];
        s.parent = parentSection;
        s.parentX = std::min(1.0f, std::max(0.0f, x));
        s.atEnd = end >= 0.5f;
    }
    m_oneShot = false;
    p = k;
    return true;
}

bool HOCProgram::Access(size_t& p)
{
    Ref ref;
    if (!ReadRef(p + 1, ref))
        return false;
    if (ref.kind == Ref::None)
    {
        ++p;
        return true;
    }
    m_accessed = Resolve(ref);
    m_accessStated = true;
    m_oneShot = false;
    p = ref.end;
    return true;
}

bool HOCProgram::Point(size_t& p)
{
    size_t k = p + 1;
    if (!Is(k, '('))
    {
        ++p;
        return true;
    }
    ++k;
    std::array<float, 4> point{};
    for (size_t g = 0; g < 4; ++g)
    {
        switch (ReadValue(k, point[g]))
        {
        case Value::Read:
            break;
        case Value::NotNumber:
            return Fail(k, "a pt3dadd does not hold four numbers");
        case Value::Unreadable:
            return Fail(k - 1, "a point holds a number that cannot be read");
        }
        while (At(k).kind == Token::Newline)
            ++k;
        if (!Is(k, g < 3 ? ',' : ')'))
            return Fail(k, "a pt3dadd does not hold four numbers");
        ++k;
    }
    const int section = Current();
    if (section >= 0)
    {
        sections[section].points.push_back(point);
    }
    else if (!strayPoints)
    {
        strayPoints = true;
        strayLine = At(p).line;
    }
    m_oneShot = false;
    p = k;
    return true;
}

void HOCProgram::Clear(size_t& p)
{
    size_t k = p + 1;
    if (Is(k, '('))
        while (!Is(k - 1, ')') && At(k).kind != Token::Newline && At(k).kind != Token::End)
            ++k;
    const int section = Current();
    if (section >= 0)
        sections[section].points.clear();
    m_oneShot = false;
    p = k;
}

// "list.append()" puts the section in effect into a section list; the
// exports name their types that way, after "access" of the section.
void HOCProgram::Append(size_t& p)
{
    const int32_t type = m_typeId(std::string(At(p).text));
    int section = k_noSection;
    if (m_oneShot)
        section = m_oneShotSection;
    else if (std::any_of(m_frames.begin(), m_frames.end(), [](int f) { return f != k_inherit; }))
        section = Current();
    else if (m_accessStated)
        section = m_accessed;
    else
    {
        m_pendingType = true;
        m_type = type;
    }
    if (section >= 0)
    {
        sections[section].typed = true;
        sections[section].type = type;
    }
    m_oneShot = false;
    p += 5;
}

// "name {" opens a block of the section; "name statement" applies to one
// statement. Anything else that starts with a name is no section's.
bool HOCProgram::Prefix(size_t& p)
{
    Ref ref;
    if (!ReadRef(p, ref))
        return false;
    const bool block = Is(ref.end, '{');
    const bool statement = At(ref.end).kind == Token::Name;
    if (ref.kind == Ref::None || (ref.kind == Ref::Named && !Known(ref)) || (!block && !statement))
    {
        ++p;
        return true;
    }
    const int section = Resolve(ref);
    if (block)
    {
        Open(section);
        p = ref.end + 1;
    }
    else
    {
        m_oneShot = true;
        m_oneShotSection = section;
        p = ref.end;
    }
    return true;
}

bool HOCProgram::Run()
{
    size_t p = 0;
    while (At(p).kind != Token::End)
    {
        const Token& token = At(p);
        bool ok = true;
        if (token.kind == Token::Newline)
        {
            m_oneShot = false;
            ++p;
        }
        else if (Is(p, '{'))
        {
            m_frames.push_back(k_inherit);
            ++p;
        }
        else if (Is(p, '}'))
        {
            if (!m_frames.empty())
                m_frames.pop_back();
            m_oneShot = false;
            ++p;
        }
        else if (token.kind != Token::Name)
            ++p;
        else if (token.text == "create")
            ok = Create(p);
        else if (token.text == "connect")
            ok = Connect(p);
        else if (token.text == "access")
            ok = Access(p);
        else if (token.text == "pt3dadd")
            ok = Point(p);
        else if (token.text == "pt3dclear")
            Clear(p);
        else if (Is(p + 1, '.') && IsName(p + 2, "append") && Is(p + 3, '(') && Is(p + 4, ')'))
            Append(p);
        else
            ok = Prefix(p);
        if (!ok)
            return false;
        // No statement looks back before its start.
        for (; m_first < p && !m_window.empty(); ++m_first)
            m_window.pop_front();
    }
    return true;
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
    text += "//    Export Timestamp = " + GetCurrentTimestamp() + "\r\n";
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
    std::map<std::string, int32_t> byLetters;
    for (const auto& item : NamedTypes())
    {
        m_typeIds[item.second] = item.first;
        // The writer puts a name as its letters.
        const std::string letters = Letters(item.second);
        if (!letters.empty())
        {
            m_typeIds[letters] = item.first;
            byLetters.emplace(Lower(letters), item.first);
        }
    }
    // Sections named as NEURON users name them; a name of a type itself
    // ("Soma", "BasalDendrite[2]") counts as well.
    m_nameTypes = byLetters;
    const std::pair<const char*, const char*> usual[] = {{"dend", "basaldendrite"}, {"dendrite", "basaldendrite"},
                                                         {"basal", "basaldendrite"}, {"apic", "apicaldendrite"},
                                                         {"apical", "apicaldendrite"}};
    for (const auto& name : usual)
    {
        const auto type = byLetters.find(name.second);
        if (type != byLetters.end())
            m_nameTypes.emplace(name.first, type->second);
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
    std::string text;
    if (!ReadText(path, text))
    {
        Print(PRINT_ERROR, "HOC import: %s cannot be read; nothing was imported", path.string().c_str());
        return false;
    }
    HOCProgram program(text, [this](const std::string& name) { return TypeId(name); });
    if (!program.Run())
    {
        Print(PRINT_ERROR, "HOC import: %s, line %zu: %s; nothing was imported", path.string().c_str(),
              program.errorLine + 1, program.error);
        return false;
    }
    const auto& sections = program.sections;
    if (std::all_of(sections.begin(), sections.end(), [](const HOCProgram::Section& s) { return s.points.empty(); }))
    {
        Print(PRINT_ERROR, "HOC import: the HOC file %s holds no pt3dadd points; nothing was imported",
              path.string().c_str());
        return false;
    }
    if (program.strayPoints)
        Print(PRINT_WARNING, "HOC import: %s, line %zu: pt3dadd with no known section; such points are left out",
              path.string().c_str(), program.strayLine + 1);

    std::vector<ReadSection> read(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const HOCProgram::Section& s = sections[i];
        auto section = std::make_shared<HOCSection>();
        // The writer's array keeps its numbers; other names count in the
        // order the file names them.
        section->index = s.indexed && s.base == "sections" ? s.number : static_cast<int32_t>(i);
        const auto named = m_nameTypes.find(Lower(s.base));
        section->type = named != m_nameTypes.end() ? named->second : (s.typed ? s.type : 0);
        for (const auto& p : s.points)
            section->points.emplace_back(m_vertexCounter++, section->type, p[0], p[1], p[2], p[3] * 0.5f);
        read[i].section = section;
    }
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const HOCProgram::Section& s = sections[i];
        HOCSection& section = *read[i].section;
        std::vector<SWCP::Edge>& edges = read[i].edges;
        if (s.parent >= 0)
            section.parent = read[s.parent].section;
        if (section.points.empty())
            continue;
        // A section hung by its 1 end runs from its last point away from the parent.
        const std::vector<SWCP::Vertex>& points = section.points;
        if (section.parent && !section.parent->points.empty())
        {
            const SWCP::Vertex& near = section.parent->points[AttachmentPoint(section.parent->points, s.parentX)];
            edges.emplace_back(near.id, s.atEnd ? points.back().id : points.front().id);
        }
        for (size_t k = 1; k < points.size(); ++k)
            if (s.atEnd)
                edges.emplace_back(points[points.size() - k].id, points[points.size() - k - 1].id);
            else
                edges.emplace_back(points[k - 1].id, points[k].id);
    }
    m_sections.insert(m_sections.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

// The point at arc position x of a section: its first at 0, its last at 1,
// in between the point whose length along the section from the first is
// nearest x times the whole length (the first of equals). NEURON keeps no
// point there; this is the vertex that stands for it.
size_t HOCReader::AttachmentPoint(const std::vector<SWCP::Vertex>& points, float x)
{
    if (x <= 0.0f)
        return 0;
    if (x >= 1.0f)
        return points.size() - 1;
    std::vector<double> along(points.size(), 0.0);
    for (size_t k = 1; k < points.size(); ++k)
        along[k] = along[k - 1] + std::sqrt(std::pow(points[k].x - points[k - 1].x, 2) +
                                            std::pow(points[k].y - points[k - 1].y, 2) +
                                            std::pow(points[k].z - points[k - 1].z, 2));
    const double target = along.back() * x;
    size_t best = 0;
    for (size_t k = 1; k < points.size(); ++k)
        if (std::abs(along[k] - target) < std::abs(along[best] - target))
            best = k;
    return best;
}

bool HOCReader::Read(const std::vector<boost::filesystem::path>& paths)
{
    for (const boost::filesystem::path& path : paths)
        if (!ReadFile(path))
            return false;
    std::reverse(m_sections.begin(), m_sections.end());
    std::vector<SWCP::Vertex> vertices;
    std::vector<SWCP::Edge> edges;
    size_t points = 0;
    size_t links = 0;
    for (const ReadSection& read : m_sections)
    {
        points += read.section->points.size();
        links += read.edges.size();
    }
    vertices.reserve(points);
    edges.reserve(links);
    for (const ReadSection& read : m_sections)
    {
        vertices.insert(vertices.end(), read.section->points.begin(), read.section->points.end());
        edges.insert(edges.end(), read.edges.begin(), read.edges.end());
    }
    m_graph.vertices.swap(vertices);
    m_graph.edges.swap(edges);
    return true;
}

std::map<int64_t, int32_t> HOCReader::GetSectionMapping() const
{
    std::map<int64_t, int32_t> mapping;
    for (const ReadSection& read : m_sections)
        for (const SWCP::Vertex& point : read.section->points)
            mapping[point.id] = read.section->index;
    return mapping;
}
