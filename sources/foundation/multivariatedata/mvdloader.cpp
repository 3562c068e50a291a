/*
 * Imports a comma-separated file as a data set in the project store. IngestFromCSV reads the whole
 * text, takes names from the header if there is one, fixes the kind of each column from the first
 * row with content, and then feeds the rows to the variables. They stay local until the last
 * statement, so an early return leaves the store as it was.
 */
#include "foundation/multivariatedata/mvdloader.h"

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/multivariatedata/mvddataset.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace MVD
{
namespace
{
// Gives at least one part, even for empty text, and keeps empty fields: "a,,b" makes three parts
// and "a," makes two.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos)
        {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Removes the carriage return that splitting at '\n' leaves on lines ending in "\r\n".
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Wider than the float column's own rule: it decides only the column's kind.
const std::regex& TypingPattern()
{
    // The parts are optional, so an empty field counts as a number. "1e5" matches too, but "1e-5"
    // doesn't, because no minus is allowed after the exponent letter, and it makes a text column.
    static const std::regex pattern("^[-+]?[0-9]*\\.?[0-9]*[eE]?\\+?[0-9]*", std::regex::ECMAScript);
    return pattern;
}

// Lowest byte first, whatever the byte order of the machine: 258 becomes 02 01 00 00.
std::string Int32Bytes(int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
    return bytes;
}
} // namespace

bool Loader::IngestFromCSV(const std::shared_ptr<ProjectIO::DBAccessor>& accessor, const std::string& path,
                           bool hasHeader)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    std::string text;
    // A read cut short would import part of the table as if it were whole.
    if (!accessor || !file.Valid() || !file.ReadAll(text))
    {
        Print(1, "Path provided to MVD::Loader::IngestFromCSV could not be used to open file.");
        PrintFunc("File:%s\nline:%d\n", "sources\\foundation\\multivariatedata\\mvdloader", 14);
        return false;
    }
    std::vector<std::string> lines = Split(text, '\n');

    std::vector<std::string> names;
    if (hasHeader && !lines.empty())
    {
        for (const std::string& token : Split(lines.front(), ','))
            names.push_back(Trim(token));
        lines.erase(lines.begin());
    }

    // Blank lines (the one after the last line end among them) are no rows.
    const auto blank = [](const std::string& line) { return Trim(line).empty(); };
    const size_t lineOffset = hasHeader ? 2 : 1;
    std::vector<VariablePtr> variables;
    const auto firstRow = std::find_if_not(lines.begin(), lines.end(), blank);
    if (firstRow != lines.end())
    {
        const std::vector<std::string> first = Split(*firstRow, ',');
        // Every row, the first too, is as wide as the header says.
        if (hasHeader && first.size() != names.size())
        {
            Print(PRINT_ERROR, "%s: the header names %zu columns, the first row holds %zu; nothing imported",
                  path.c_str(), names.size(), first.size());
            return false;
        }
        if (first.size() < 3)
        {
            NotificationMessage("CSV must contain at least 3 columns, delimited by commas.");
            return false;
        }
        for (size_t i = 0; i < first.size(); ++i)
        {
            VariablePtr variable;
            // The first row's field settles the kind for the whole column, as float or text. A
            // later "n/a" in a float column is no error: AddValue files its marker for unreadable
            // text.
            if (std::regex_match(Trim(first[i]), TypingPattern()))
                variable = std::make_shared<FloatVariable>();
            else
                variable = std::make_shared<TextVariable>();
            // Without a header the variables keep empty names.
            if (i < names.size())
                variable->SetName(names[i]);
            variables.push_back(variable);
        }
    }

    int32_t rowCount = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (blank(lines[i]))
            continue;
        const std::vector<std::string> tokens = Split(Trim(lines[i]), ',');
        // A row of other width would put its values under other columns
        // once the table is stored.
        if (tokens.size() != variables.size())
        {
            Print(PRINT_ERROR, "%s: line %zu has %zu fields where the table has %zu columns; nothing imported",
                  path.c_str(), i + lineOffset, tokens.size(), variables.size());
            return false;
        }
        // The key counts blank lines too, so a blank line between two rows leaves a gap: "0", "2".
        // The record drops the keys, and reading it back closes the gap.
        const std::string key = std::to_string(i);
        for (size_t j = 0; j < tokens.size(); ++j)
        {
            try
            {
                variables[j]->AddValue(key, Trim(tokens[j]));
            }
            catch (const std::exception&)
            {
                // A number too large for its column: refused whole rather than
                // thrown at the host.
                Print(PRINT_ERROR, "%s: line %zu, column %zu: \"%s\" is out of range for its column; nothing imported",
                      path.c_str(), i + lineOffset, j + 1, Trim(tokens[j]).c_str());
                return false;
            }
        }
        // Counts rows with content and not lines, so it can be smaller than the highest key plus
        // one.
        ++rowCount;
    }

    if (rowCount == 0)
    {
        Print(PRINT_ERROR, "%s holds no rows; nothing imported", path.c_str());
        return false;
    }
    // "data/cells.csv" is stored as "cells". Files with the same stem in different folders share
    // one record key.
    const std::string stem = boost::filesystem::path(path).stem().string();
    const DataSet dataSet(stem, variables);
    // The count's key has no set name in it: there is one count per experiment, not one per set.
    const std::string prefix = accessor->GetExperiment() + "::";
    // The set and its count land together or not at all.
    return accessor->ReplaceRawRecords({}, {{prefix + "multivariateData::" + stem, EncodeDataSet(dataSet)},
                                            {prefix + "mvdCount", Int32Bytes(rowCount)}});
}
} // namespace MVD
