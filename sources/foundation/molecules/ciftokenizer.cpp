#include "foundation/molecules/ciftokenizer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

inline bool IsTokenChar(char c)
{
    return c != '\0' && !IsSpace(c);
}

// The first line end or NUL from p.
inline const char* ToLineEnd(const char* p)
{
    while (*p != '\0' && !IsLineEnd(*p))
        ++p;
    return p;
}

// Past the line end at p (CR LF counts as one).
inline const char* PastLineEnd(const char* p)
{
    return p + ((p[0] == '\r' && p[1] == '\n') ? 2 : 1);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCase(const char* text, size_t length, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != keyword[i])
            return false;
    return true;
}

[[noreturn]] void ThrowSystemError(const char* step, int error)
{
    throw std::runtime_error(std::string(step) + ": " + std::strerror(error));
}
} // namespace

const char* TokenKindName(TokenKind kind)
{
    static const char* const names[] = {
        "Start of intput", "data_ block", "global_ keyword", "loop_ keyword",
        "save_ frame", "stop_ keyword", "data name", "data value",
        "unquoted left square bracket", "unquoted right square brecket", "End of input",
    };
    const int index = static_cast<int>(kind);
    return index >= 0 && index <= TOKEN_END ? names[index] : "unknown token";
}

CifTokenizer::CifTokenizer()
{
    Reset();
}

CifTokenizer::~CifTokenizer() = default;

void CifTokenizer::OnDataBlock(const std::string&) {}

void CifTokenizer::OnSaveFrame(const std::string&)
{
    throw Error("unexpected save_ keyword");
}

void CifTokenizer::OnGlobal()
{
    throw Error("unexpected global_ keyword");
}

void CifTokenizer::OnReset() {}

void CifTokenizer::OnParseFinished() {}

std::runtime_error CifTokenizer::Error(const std::string& message, uint64_t atLine) const
{
    return std::runtime_error(message + " near line " + std::to_string(atLine != 0 ? atLine : line));
}

void CifTokenizer::RegisterCategory(const std::string& name, std::function<void()> callback,
                                    const std::vector<std::string>& dependencies)
{
    const std::string lowerName = Lower(name);
    std::vector<std::string> lowerDependencies;
    for (const std::string& dependency : dependencies)
    {
        lowerDependencies.push_back(Lower(dependency));
        if (categories.find(lowerDependencies.back()) == categories.end())
            throw std::logic_error("Reference to unregistered dependency '" + dependency + "' in category '" + name +
                                   "'");
    }
    if (!callback)
        throw std::runtime_error("missing category callback");
    registrationOrder.push_back(lowerName);
    categories.emplace(lowerName, CategoryEntry{std::move(callback), std::move(lowerDependencies)});
}

void CifTokenizer::Reset()
{
    blockName.clear();
    category.clear();
    categoryAsWritten.clear();
    parsing = false;
    pdbxStyling = false;
    fixedWidth.clear();
    columnNames.clear();
    itemValues.clear();
    inLoop = false;
    firstRow = false;
    columnOffsets.clear();
    seen.clear();
    deferred.clear();
    kind = TOKEN_START;
    tokenStart = tokenEnd = tokenInput = nullptr;
    textField = false;
    fixedRow = nullptr;
    position = bufferStart;
    line = 1;
    recording = false;
    OnReset();
}

void CifTokenizer::ReadTextField()
{
    const uint64_t startLine = line;
    if (blockName.empty())
        throw Error("string outside of data block");
    if (recording)
        valueBuffer.clear();
    const char* p = position + 1;
    for (;;)
    {
        const char* start = p;
        p = ToLineEnd(p);
        if (recording)
            valueBuffer.append(start, p);
        if (*p == '\0')
        {
            position = p;
            kind = TOKEN_END;
            throw Error("incomplete multiline data value", startLine);
        }
        p = PastLineEnd(p);
        ++line;
        if (*p == ';')
            break;
        if (recording)
            valueBuffer.push_back('\n');
    }
    position = p + 1;
    kind = TOKEN_VALUE;
    textField = true;
    if (recording)
    {
        tokenStart = valueBuffer.data();
        tokenEnd = tokenStart + valueBuffer.size();
    }
}

void CifTokenizer::NextToken()
{
    if (kind == TOKEN_END)
        return;
    textField = false;
    const char* p = position;
    for (;;)
    {
        while (IsSpace(*p))
        {
            if (*p == '\n')
                ++line;
            else if (*p == '\r')
            {
                ++line;
                if (p[1] == '\n')
                    ++p;
            }
            ++p;
        }
        if (*p != '#')
            break;
        p = ToLineEnd(p);
    }
    position = p;
    tokenInput = p;
    const char c = *p;
    if (c == '\0')
    {
        kind = TOKEN_END;
        tokenStart = tokenEnd = p;
        return;
    }
    if (c == '"' || c == '\'')
    {
        const char* q = p + 1;
        for (;;)
        {
            if (*q == '\0' || IsLineEnd(*q))
                throw Error("unterminated string");
            if (*q == c && IsSpace(q[1]))
                break;
            ++q;
        }
        if (recording)
        {
            tokenStart = p + 1;
            tokenEnd = q;
        }
        position = q + 1;
        kind = TOKEN_VALUE;
        return;
    }
    if (c == ';' && (p == bufferStart || IsLineEnd(p[-1])))
    {
        ReadTextField();
        return;
    }
    if (c == '[' || c == ']')
    {
        kind = c == '[' ? TOKEN_LEFT_BRACKET : TOKEN_RIGHT_BRACKET;
        tokenStart = p;
        tokenEnd = p + 1;
        position = p + 1;
        return;
    }
    const char* end = p;
    while (IsTokenChar(*end))
        ++end;
    const size_t length = static_cast<size_t>(end - p);
    position = end;
    if (c == '_')
    {
        valueBuffer.assign(p + 1, end);
        tokenStart = valueBuffer.data();
        tokenEnd = tokenStart + valueBuffer.size();
        kind = TOKEN_TAG;
        return;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    kind = TOKEN_VALUE;
    if (lower == 'd' && StartsWithNoCase(p, length, "data_"))
    {
        kind = TOKEN_DATA_BLOCK;
        tokenStart = p + 5;
        tokenEnd = end;
        return;
    }
    if (lower == 'g' && length == 7 && StartsWithNoCase(p, length, "global_"))
        kind = TOKEN_GLOBAL;
    else if (lower == 'l' && length == 5 && StartsWithNoCase(p, length, "loop_"))
        kind = TOKEN_LOOP;
    else if (lower == 's' && StartsWithNoCase(p, length, "save_"))
    {
        kind = TOKEN_SAVE;
        tokenStart = p + 5;
        tokenEnd = end;
        return;
    }
    else if (lower == 's' && length == 5 && StartsWithNoCase(p, length, "stop_"))
        kind = TOKEN_STOP;
    if (kind != TOKEN_VALUE || recording)
    {
        tokenStart = p;
        tokenEnd = end;
    }
}

bool CifTokenizer::IsKeyword() const
{
    return kind == TOKEN_DATA_BLOCK || kind == TOKEN_GLOBAL || kind == TOKEN_LOOP || kind == TOKEN_SAVE ||
           kind == TOKEN_STOP;
}

void CifTokenizer::ParseBuffer(const char* buffer)
{
    if (parsing)
        throw Error("Already parsing");
    bufferStart = buffer;
    Reset();
    parsing = true;
    try
    {
        ParseBlocks(false);
    }
    catch (...)
    {
        parsing = false;
        throw;
    }
    parsing = false;
    OnParseFinished();
}

void CifTokenizer::ParseBlocks(bool oneShot)
{
    NextToken();
    while (kind != TOKEN_END)
    {
        switch (kind)
        {
        case TOKEN_DATA_BLOCK:
            if (!deferred.empty())
                ParseDeferredCategories();
            seen.clear();
            blockName.assign(tokenStart, tokenEnd);
            OnDataBlock(blockName);
            if (pdbxStyling)
                SkipToNextKeyword(true);
            else
                NextToken();
            break;
        case TOKEN_GLOBAL:
            if (!deferred.empty())
                ParseDeferredCategories();
            OnGlobal();
            NextToken();
            break;
        case TOKEN_SAVE:
            if (!deferred.empty())
                ParseDeferredCategories();
            OnSaveFrame(std::string(tokenStart, tokenEnd));
            NextToken();
            break;
        case TOKEN_LOOP:
            if (!ParseTable(oneShot))
                return;
            break;
        case TOKEN_TAG:
            if (!ParseItems(oneShot))
                return;
            break;
        case TOKEN_STOP:
            throw Error("unexpected stop_ keyword");
        case TOKEN_VALUE:
            throw Error("unexpected data value");
        case TOKEN_LEFT_BRACKET:
            throw Error("left square bracket is illegal outside of quotes in CIF 1.1");
        case TOKEN_RIGHT_BRACKET:
            throw Error("right square bracket is illegal outside of quotes in CIF 1.1");
        default:
            NextToken();
            break;
        }
    }
    if (!oneShot && !deferred.empty())
        ParseDeferredCategories();
}

void CifTokenizer::SplitTag(const std::string& tag, std::string& categoryName, std::string& item) const
{
    if (dotStyle)
    {
        const size_t dot = tag.find('.');
        if (dot != std::string::npos)
        {
            categoryName = tag.substr(0, dot);
            item = tag.substr(dot + 1);
            return;
        }
    }
    const std::string lower = Lower(tag);
    size_t cut = lower.rfind('_');
    while (cut != std::string::npos && cut > 0)
    {
        if (categories.count(lower.substr(0, cut)) != 0)
        {
            categoryName = tag.substr(0, cut);
            item = tag.substr(cut + 1);
            return;
        }
        cut = lower.rfind('_', cut - 1);
    }
    const size_t first = tag.find('_');
    categoryName = tag.substr(0, first);
    item = first == std::string::npos ? std::string() : tag.substr(first + 1);
}

bool CifTokenizer::Wanted(const std::string& name, bool oneShot, const char* at, uint64_t atLine)
{
    const auto entry = categories.find(name);
    if (entry == categories.end())
        return false;
    if (!oneShot)
        for (const std::string& dependency : entry->second.dependencies)
            if (seen.count(dependency) == 0)
            {
                deferred.emplace(name, DeferredCategory{at, atLine});
                return false;
            }
    return true;
}

void CifTokenizer::Deliver()
{
    seen.insert(category);
    firstRow = true;
    // A copy: the callback may register nothing, but the table must not move
    // under a running function.
    const std::function<void()> callback = categories.at(category).callback;
    callback();
    firstRow = false;
}

void CifTokenizer::SkipValues()
{
    while (kind == TOKEN_VALUE)
        NextToken();
}

bool CifTokenizer::ParseTable(bool oneShot)
{
    const char* loopAt = tokenInput;
    const uint64_t loopLine = line;
    NextToken();
    if (kind != TOKEN_TAG)
        throw Error(std::string("expected data name after loop_, not ") + TokenKindName(kind));
    const std::string firstTag = valueBuffer;
    dotStyle = firstTag.find('.') != std::string::npos;
    std::string item;
    SplitTag(firstTag, categoryAsWritten, item);
    category = Lower(categoryAsWritten);
    const char separator = dotStyle ? '.' : '_';
    inLoop = true;
    columnNames.clear();
    itemValues.clear();
    recording = Wanted(category, oneShot, loopAt, loopLine);
    if (recording)
        columnNames.push_back(Lower(item));
    NextToken();
    while (kind == TOKEN_TAG)
    {
        const size_t n = categoryAsWritten.size();
        if (valueBuffer.size() <= n || valueBuffer.compare(0, n, categoryAsWritten) != 0 ||
            valueBuffer[n] != separator)
            throw Error("loop_ may only be for one category");
        if (recording)
            columnNames.push_back(Lower(valueBuffer.substr(n + 1)));
        NextToken();
    }
    if (recording)
        Deliver();
    category.clear();
    columnNames.clear();
    itemValues.clear();
    recording = false;
    inLoop = false;
    if (oneShot)
        return false;
    if (pdbxStyling)
    {
        if (!IsKeyword())
        {
            if (seen.size() >= categories.size())
                SkipToNextKeyword(false);
            else if (kind != TOKEN_TAG)
                SkipToNextKeyword(true);
        }
    }
    else
    {
        SkipValues();
    }
    return true;
}

bool CifTokenizer::ParseItems(bool oneShot)
{
    category.clear();
    categoryAsWritten.clear();
    columnNames.clear();
    itemValues.clear();
    itemValues.reserve(60);
    inLoop = false;
    dotStyle = valueBuffer.find('.') != std::string::npos;
    while (kind == TOKEN_TAG)
    {
        const std::string tag = valueBuffer;
        const char* tagAt = tokenInput;
        std::string categoryName;
        std::string item;
        const std::string lowerTag = Lower(tag);
        if (!dotStyle && !category.empty() && lowerTag.size() > category.size() &&
            lowerTag.compare(0, category.size(), category) == 0 && lowerTag[category.size()] == '_')
        {
            categoryName = tag.substr(0, category.size());
            item = tag.substr(category.size() + 1);
        }
        else
        {
            SplitTag(tag, categoryName, item);
        }
        const std::string lowerCategory = Lower(categoryName);
        if (!category.empty() && lowerCategory == category)
        {
            if (recording)
                columnNames.push_back(Lower(item));
        }
        else
        {
            if (!category.empty())
            {
                if (recording)
                    Deliver();
                columnNames.clear();
                itemValues.clear();
                recording = false;
                if (oneShot)
                {
                    category.clear();
                    return false;
                }
            }
            category = lowerCategory;
            categoryAsWritten = categoryName;
            recording = Wanted(category, oneShot, tagAt, line);
            if (recording)
                columnNames.push_back(Lower(item));
        }
        NextToken();
        if (kind != TOKEN_VALUE)
            throw Error(std::string("expected data value after data name, not ") + TokenKindName(kind));
        if (recording)
            itemValues.emplace_back(tokenStart, tokenEnd);
        NextToken();
    }
    if (!category.empty() && recording)
        Deliver();
    category.clear();
    columnNames.clear();
    itemValues.clear();
    recording = false;
    if (oneShot)
        return false;
    if (seen.size() == categories.size() && !IsKeyword())
        SkipToNextKeyword(false);
    return true;
}

void CifTokenizer::ParseDeferredCategories()
{
    const LexerState saved = SaveLexer();
    const std::string savedValue = valueBuffer;
    const std::unordered_map<std::string, DeferredCategory> taken = std::move(deferred);
    deferred.clear();
    for (const std::string& name : registrationOrder)
    {
        if (seen.count(name) != 0)
            continue;
        const auto entry = taken.find(name);
        if (entry == taken.end())
            continue;
        position = entry->second.position;
        line = entry->second.line;
        kind = TOKEN_START;
        ParseBlocks(true);
    }
    RestoreLexer(saved);
    valueBuffer = savedValue;
    if (kind == TOKEN_TAG || (textField && kind == TOKEN_VALUE))
    {
        // These pointed into the value buffer, which was copied back.
        tokenStart = valueBuffer.data();
        tokenEnd = tokenStart + valueBuffer.size();
    }
}

CifTokenizer::LexerState CifTokenizer::SaveLexer() const
{
    return LexerState{position, line, kind, tokenStart, tokenEnd, tokenInput, textField};
}

void CifTokenizer::RestoreLexer(const LexerState& state)
{
    position = state.position;
    line = state.line;
    kind = state.kind;
    tokenStart = state.tokenStart;
    tokenEnd = state.tokenEnd;
    tokenInput = state.tokenInput;
    textField = state.textField;
}

int32_t CifTokenizer::GetColumn(const std::string& name, bool required)
{
    if (columnNames.empty())
        throw std::runtime_error("must be parsing a table before getting a column position");
    const std::string lower = Lower(name);
    for (size_t i = 0; i < columnNames.size(); ++i)
        if (columnNames[i] == lower)
            return static_cast<int32_t>(i);
    if (required)
        throw Error("Missing column '" + name + "'");
    return -1;
}

bool CifTokenizer::ParseRow(std::vector<ColumnSetter>& setters)
{
    if (category.empty())
        throw Error("no values available");
    if (columnNames.empty())
        return false;
    if (firstRow)
    {
        firstRow = false;
        columnOffsets.clear();
        std::stable_sort(setters.begin(), setters.end(),
                         [](const ColumnSetter& a, const ColumnSetter& b) { return a.column < b.column; });
        if (pdbxStyling && inLoop && kind == TOKEN_VALUE && fixedWidth.count(category) != 0)
            columnOffsets = ComputeColumnOffsets();
    }
    if (!inLoop)
    {
        for (const ColumnSetter& setter : setters)
        {
            if (setter.column < 0 || static_cast<size_t>(setter.column) >= itemValues.size())
                continue;
            const std::string& value = itemValues[static_cast<size_t>(setter.column)];
            if (setter.takesEnd)
                setter.rangeCallback(value.data(), value.data() + value.size());
            else
                setter.startCallback(value.c_str());
        }
        columnNames.clear();
        itemValues.clear();
        return true;
    }
    if (kind != TOKEN_VALUE)
    {
        columnNames.clear();
        return false;
    }
    if (!columnOffsets.empty())
        return ParseFixedRow(setters);
    return ParseTokenRow(setters);
}

bool CifTokenizer::ParseTokenRow(std::vector<ColumnSetter>& setters)
{
    size_t next = 0;
    while (next < setters.size() && setters[next].column < 0)
        ++next;
    for (size_t i = 0; i < columnNames.size(); ++i)
    {
        if (kind != TOKEN_VALUE)
            throw Error(std::string("not enough data values, found ") + TokenKindName(kind));
        while (next < setters.size() && static_cast<size_t>(setters[next].column) == i)
        {
            const ColumnSetter& setter = setters[next++];
            if (setter.takesEnd)
                setter.rangeCallback(tokenStart, tokenEnd);
            else
                setter.startCallback(tokenStart);
        }
        NextToken();
    }
    return true;
}

std::vector<int32_t> CifTokenizer::ComputeColumnOffsets()
{
    if (textField)
        return {};
    const char* row = tokenInput;
    if (row != bufferStart && !IsLineEnd(row[-1]) && row[-1] != '\0')
        return {};
    const LexerState saved = SaveLexer();
    std::vector<int32_t> offsets{0};
    for (size_t i = 1; i < columnNames.size(); ++i)
    {
        NextToken();
        if (kind != TOKEN_VALUE || textField || line != saved.line)
        {
            RestoreLexer(saved);
            return {};
        }
        offsets.push_back(static_cast<int32_t>(tokenInput - row));
    }
    // The row's line end; a row that ends the input without one is read by
    // tokens.
    const char* end = ToLineEnd(tokenEnd);
    if (*end == '\r' && end[1] == '\n')
        ++end;
    RestoreLexer(saved);
    if (*end == '\0')
        return {};
    offsets.push_back(static_cast<int32_t>(end - row));
    fixedRow = row;
    return offsets;
}

bool CifTokenizer::Aligned(const char* row, const std::vector<ColumnSetter>& setters) const
{
    // Each wanted value must begin at its column's start, as in the first
    // row: not inside a wider value (a right-aligned "-2.4" under "2.7"), and
    // not among blanks before a narrower one.
    const size_t columns = columnOffsets.size() - 1;
    for (const ColumnSetter& setter : setters)
    {
        if (setter.column < 0 || static_cast<size_t>(setter.column) >= columns)
            continue;
        const char* value = row + columnOffsets[static_cast<size_t>(setter.column)];
        const char* next = row + columnOffsets[static_cast<size_t>(setter.column) + 1];
        if (value != row && !IsSpace(value[-1]))
            return false;
        if (*value == ' ' || *value == '\t')
            for (const char* p = value; p < next; ++p)
                if (!IsSpace(*p))
                    return false;
    }
    return true;
}

bool CifTokenizer::ParseFixedRow(std::vector<ColumnSetter>& setters)
{
    const char* row = fixedRow;
    if (row != bufferStart && !IsLineEnd(row[-1]) && row[-1] != '\0')
        throw Error("PDBx/mmCIF styling lost");
    const int32_t rowLength = columnOffsets.back();
    // Bounded by the row's own end: a shorter row, or a last row without a
    // line end, is read by tokens from here on.
    const char* end = ToLineEnd(row);
    if (*end == '\r' && end[1] == '\n')
        ++end;
    const size_t columns = columnOffsets.size() - 1;
    if (end - row < rowLength || (end - row == rowLength && *end == '\0') || !Aligned(row, setters))
    {
        columnOffsets.clear();
        position = row;
        kind = TOKEN_START;
        NextToken();
        if (kind != TOKEN_VALUE)
        {
            columnNames.clear();
            return false;
        }
        return ParseTokenRow(setters);
    }
    for (const ColumnSetter& setter : setters)
    {
        if (setter.column < 0 || static_cast<size_t>(setter.column) >= columns)
            continue;
        const char* value = row + columnOffsets[static_cast<size_t>(setter.column)];
        const char* next = row + columnOffsets[static_cast<size_t>(setter.column) + 1];
        const char* valueEnd = next;
        while (valueEnd > value && IsSpace(valueEnd[-1]))
            --valueEnd;
        if (*value == '"' || *value == '\'')
        {
            const char quote = *value++;
            for (const char* q = next - 1; q >= value; --q)
                if (*q == quote)
                {
                    valueEnd = q;
                    break;
                }
            if (valueEnd < value)
                valueEnd = value;
        }
        if (setter.takesEnd)
            setter.rangeCallback(value, valueEnd);
        else
            setter.startCallback(value);
    }
    position = row + rowLength + 1;
    ++line;
    if (*position == '#')
    {
        NextToken();
        if (kind == TOKEN_VALUE && !textField)
            fixedRow = tokenInput;
    }
    else
    {
        tokenStart = tokenInput = fixedRow = position;
        kind = TOKEN_VALUE;
    }
    return true;
}

void CifTokenizer::SkipToNextKeyword(bool stopAtTags)
{
    const char* p = position;
    for (;;)
    {
        p = ToLineEnd(p);
        if (*p == '\0')
        {
            position = p;
            kind = TOKEN_END;
            return;
        }
        p = PastLineEnd(p);
        ++line;
        const char c = *p;
        if (c == '\0')
        {
            position = p;
            kind = TOKEN_END;
            return;
        }
        if (c == ';')
        {
            const uint64_t startLine = line;
            for (;;)
            {
                p = ToLineEnd(p);
                if (*p == '\0')
                {
                    position = p;
                    kind = TOKEN_END;
                    throw Error("incomplete multiline data value", startLine);
                }
                p = PastLineEnd(p);
                ++line;
                if (p[0] == ';' && (p[1] == '\0' || IsLineEnd(p[1])))
                {
                    ++p;
                    break;
                }
            }
            continue;
        }
        const char* end = p;
        while (IsTokenChar(*end))
            ++end;
        tokenInput = p;
        if (c == '_' && stopAtTags)
        {
            valueBuffer.assign(p + 1, end);
            tokenStart = valueBuffer.data();
            tokenEnd = tokenStart + valueBuffer.size();
            kind = TOKEN_TAG;
            position = end;
            return;
        }
        // A keyword: its kind, its name (data_ and save_) and where the lexer
        // goes on.
        const auto found = [this](TokenKind found, const char* name, const char* nameEnd, const char* next) {
            kind = found;
            tokenStart = name;
            tokenEnd = nameEnd;
            position = next;
        };
        if (c == 'd' && std::strncmp(p + 1, "ata_", 4) == 0)
            return found(TOKEN_DATA_BLOCK, p + 5, end, end);
        if (c == 'g' && std::strncmp(p + 1, "lobal_", 6) == 0)
            return found(TOKEN_GLOBAL, p, p + 7, p + 7);
        if (c == 'l' && std::strncmp(p + 1, "oop_", 4) == 0 && IsSpace(p[5]))
            return found(TOKEN_LOOP, p, p + 5, p + 5);
        if (c == 's' && std::strncmp(p + 1, "ave_", 4) == 0)
            return found(TOKEN_SAVE, p + 5, end, end);
        if (c == 's' && std::strncmp(p + 1, "top_", 4) == 0 && IsSpace(p[5]))
            return found(TOKEN_STOP, p, p + 5, p + 5);
    }
}

void CifTokenizer::RegisterPdbxCategories()
{
    RegisterCategory("audit_conform", [this] { OnAuditConform(); });
    RegisterCategory("audit_syntax", [this] { OnAuditSyntax(); });
}

void CifTokenizer::AddFixedWidthCategory(const std::string& name)
{
    fixedWidth.insert(Lower(name));
}

bool CifTokenizer::OptionalColumns(const char* first, const char* second, int32_t& firstColumn,
                                   int32_t& secondColumn)
{
    try
    {
        firstColumn = GetColumn(first, false);
        secondColumn = GetColumn(second, false);
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

void CifTokenizer::OnAuditConform()
{
    int32_t nameColumn;
    int32_t versionColumn;
    if (!OptionalColumns("dict_name", "dict_version", nameColumn, versionColumn))
        return;
    std::string name;
    float version = 0.0f;
    std::vector<ColumnSetter> setters;
    setters.emplace_back(nameColumn, [&name](const char* start, const char* end) { name.assign(start, end); });
    setters.emplace_back(versionColumn, [&version](const char* start) { version = std::strtof(start, nullptr); });
    ParseRow(setters);
    if (name == "mmcif_pdbx.dic" && version > 4.0f)
    {
        pdbxStyling = true;
        AddFixedWidthCategory("atom_site");
        AddFixedWidthCategory("atom_site_anisotrop");
    }
}

void CifTokenizer::OnAuditSyntax()
{
    int32_t flagColumn;
    int32_t widthColumn;
    if (!OptionalColumns("case_sensitive_flag", "fixed_width", flagColumn, widthColumn))
        return;
    bool flag = false;
    std::string names;
    std::vector<ColumnSetter> setters;
    setters.emplace_back(flagColumn, [&flag](const char* start) { flag = *start == 'Y' || *start == 'y'; });
    setters.emplace_back(widthColumn, [&names](const char* start, const char* end) { names.assign(start, end); });
    ParseRow(setters);
    pdbxStyling = flag;
    fixedWidth.clear();
    size_t at = 0;
    const char* const spaces = " \t\n\v\f\r";
    while ((at = names.find_first_not_of(spaces, at)) != std::string::npos)
    {
        const size_t end = names.find_first_of(spaces, at);
        AddFixedWidthCategory(names.substr(at, end - at));
        at = end;
    }
}

void CifTokenizer::ParseFile(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        ThrowSystemError("opening file for reading", errno);
    struct stat status;
    if (::fstat(file, &status) != 0)
    {
        const int error = errno;
        ::close(file);
        ThrowSystemError("getting file size", error);
    }
    const size_t size = static_cast<size_t>(status.st_size);
    // The input must end in a NUL. A mapping ends in zeros up to its last
    // page, but a file of whole pages has none: one more anonymous page is
    // reserved behind it.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t mapped = size == 0 ? 0 : (size / page + 1) * page;
    void* region = mapped == 0 ? MAP_FAILED
                               : ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
    {
        const int error = mapped == 0 ? EINVAL : errno;
        ::close(file);
        ThrowSystemError("creating file mapping", error);
    }
    if (::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, file, 0) == MAP_FAILED)
    {
        const int error = errno;
        ::munmap(region, mapped);
        ::close(file);
        ThrowSystemError("creating file view", error);
    }
    struct Release
    {
        void* region;
        size_t size;
        int file;
        ~Release()
        {
            ::munmap(region, size);
            ::close(file);
        }
    } release{region, mapped, file};
    ParseBuffer(static_cast<const char*>(region));
}
