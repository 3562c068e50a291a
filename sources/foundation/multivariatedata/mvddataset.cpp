/*
 * Holds typed columns of row values and turns a whole table into a byte record and back. AddRow
 * spreads a row over the variables, which parse the texts, file them under the row key and keep
 * their range or categories up to date. EncodeDataSet and DecodeDataSet must go through the same
 * fields in the same order, because the record carries no field names. The store functions at the
 * end wrap these two around a DBAccessor.
 */
#include "foundation/multivariatedata/mvddataset.h"

#include <limits>
#include <regex>
#include <stdexcept>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace MVD
{
namespace
{
// Also the value a float column files for a text it can't read as a number; kNoInt plays that part
// for integers.
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kHighest = std::numeric_limits<float>::max();
constexpr int32_t kNoInt = std::numeric_limits<int32_t>::min();

const std::regex& FloatPattern()
{
    // Static, so that the expression is compiled once and not for each value parsed.
    static const std::regex pattern("^[-+]?[0-9]*\\.?[0-9]+$", std::regex::ECMAScript);
    return pattern;
}

const std::regex& IntPattern()
{
    static const std::regex pattern("^[-+]?[0-9]+$", std::regex::ECMAScript);
    return pattern;
}

template <typename Map>
const typename Map::mapped_type& Find(const Map& values, const std::string& key)
{
    const auto found = values.find(key);
    if (found == values.end())
        throw std::out_of_range("Value not found");
    return found->second;
}

// The fewest bytes a stored variable block takes: name length, value count,
// max, min and category count.
constexpr size_t kMinVariableBlock = 20;

// Drops the keys and writes the values in the map's byte-wise key order, so rows "0", "1", "2" and
// "10" go out as 0, 1, 10, 2.
template <typename T>
void WriteValues(QXSerialisation::Serialiser& s, const std::map<std::string, T>& values)
{
    std::vector<T> list;
    list.reserve(values.size());
    for (const auto& entry : values)
        list.push_back(entry.second);
    s.Write(list);
}

// Renumbers by place in the list: a value stored from row "10" in the order 0, 1, 10, 2 comes back
// under "2". Rows stay matched across variables as long as the variables held the same keys when
// written; a key absent from one would move its later values up a place.
template <typename T>
void ReadValues(QXSerialisation::Serialiser& s, std::map<std::string, T>& values)
{
    std::vector<T> list;
    s.Read(list);
    values.clear();
    for (size_t j = 0; j < list.size(); ++j)
        values[std::to_string(j)] = std::move(list[j]);
}
} // namespace

Variable::Variable() : m_max(kLowest), m_min(kHighest)
{
}

float Variable::GetMax() const
{
    return GetValueCount() == 0 ? 0.0f : m_max;
}

float Variable::GetMin() const
{
    return GetValueCount() == 0 ? 0.0f : m_min;
}

void Variable::Clear()
{
    m_max = kLowest;
    m_min = kHighest;
    m_categories.clear();
}

// The inverted start makes the first value set both ends: after 5 alone, max and min are both 5.
// The range doesn't shrink when a key is overwritten with a smaller value.
void Variable::Widen(float value)
{
    m_max = std::max(m_max, value);
    m_min = std::min(m_min, value);
}

int FloatVariable::GetValue(const std::string& key) const
{
    // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(Find(values, key));
}

void FloatVariable::AddValue(const std::string& key, const std::string& text)
{
    float value = kLowest;
    if (!text.empty() && std::regex_match(text, FloatPattern()))
    {
        // stof throws before anything is changed, so a number out of range leaves the range and
        // the values as they were.
        value = std::stof(text);
        Widen(value);
    }
    values[key] = value;
}

void FloatVariable::Clear()
{
    Variable::Clear();
    values.clear();
}

int IntVariable::GetValue(const std::string& key) const
{
    return Find(values, key);
}

void IntVariable::AddValue(const std::string& key, const std::string& text)
{
    int32_t value = kNoInt;
    if (!text.empty() && std::regex_match(text, IntPattern()))
    {
        value = std::stoi(text);
        // The range is kept in floats, which hold integers exactly up to 16777216; 16777217 widens
        // it to 16777216.
        Widen(static_cast<float>(value));
    }
    values[key] = value;
}

void IntVariable::Clear()
{
    Variable::Clear();
    values.clear();
}

int TextVariable::GetValue(const std::string& key) const
{
    // std::out_of_range has two sources here: no value under key, or a leading number beyond int.
    return std::stoi(Find(values, key));
}

void TextVariable::AddValue(const std::string& key, const std::string& text)
{
    values[key] = text;
    auto found = m_categories.find(text);
    if (found == m_categories.end())
        m_categories[text] = 0;
    else
        ++found->second;
    // The range of a text column is the places of its categories. Rows "b", "a", "b" leave a:0 and
    // b:1, two categories, so max is 1, the place of the last one.
    m_max = static_cast<float>(m_categories.size()) - 1.0f;
    m_min = 0.0f;
}

void TextVariable::Clear()
{
    Variable::Clear();
    values.clear();
}

DataSet::DataSet(const std::string& name_, const std::vector<VariablePtr>& variables_)
    : variables(variables_), name(name_)
{
    // kinds[i] has to match the type of variables[i]: the encoder picks the value type from the
    // variable, the decoder from kinds. The variables must not be null.
    kinds.reserve(variables.size());
    for (const VariablePtr& variable : variables)
        kinds.push_back(static_cast<int32_t>(variable->GetType()));
}

void DataSet::AddRow(const std::string& key, const std::vector<std::string>& values)
{
    for (size_t i = 0; i < values.size() && i < variables.size(); ++i)
        variables[i]->AddValue(key, values[i]);
    // The flag belongs to this object while the variables are shared with its copies, so a row
    // added here shows up in a copy's columns without marking that copy.
    modified = true;
}

std::string EncodeDataSet(const DataSet& dataSet)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), boost::filesystem::path());
    QXSerialisation::Serialiser s(file, true);
    s.WriteCount(dataSet.variables.size());
    s.Write(dataSet.name);
    s.Write(dataSet.kinds);
    for (const VariablePtr& variable : dataSet.variables)
    {
        s.Write(variable->GetName());
        switch (variable->GetType())
        {
        case FLOAT:
            WriteValues(s, static_cast<const FloatVariable&>(*variable).values);
            break;
        case INT:
            WriteValues(s, static_cast<const IntVariable&>(*variable).values);
            break;
        default:
            WriteValues(s, static_cast<const TextVariable&>(*variable).values);
            break;
        }
        s.Write(variable->GetStoredMax());
        s.Write(variable->GetStoredMin());
        s.Write(variable->GetCategories());
    }
    return std::string(file.GetPointerConst(), file.GetSize());
}

DataSet DecodeDataSet(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), boost::filesystem::path());
    QXSerialisation::Serialiser s(file, false);
    DataSet dataSet;
    // The minimum block size lets a damaged count be refused before the reserve below takes its
    // size from it.
    const size_t count = s.ReadCount(QXSerialisation::Detail::Basic<int32_t>::readNumber, kMinVariableBlock);
    s.Read(dataSet.name);
    s.Read(dataSet.kinds);
    // The writer keeps one kind per variable; a record without them is damaged.
    if (dataSet.kinds.size() < count)
        throw std::runtime_error("IO Error. Data set record holds " + std::to_string(dataSet.kinds.size()) +
                                 " kinds for " + std::to_string(count) + " variables");
    dataSet.variables.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        std::string name;
        s.Read(name);
        VariablePtr variable;
        // Kinds other than 0 and 1 are read as text, in line with the encoder's default branch.
        switch (dataSet.kinds[i])
        {
        case FLOAT:
        {
            auto typed = std::make_shared<FloatVariable>();
            ReadValues(s, typed->values);
            variable = typed;
            break;
        }
        case INT:
        {
            auto typed = std::make_shared<IntVariable>();
            ReadValues(s, typed->values);
            variable = typed;
            break;
        }
        default:
        {
            auto typed = std::make_shared<TextVariable>();
            ReadValues(s, typed->values);
            variable = typed;
            break;
        }
        }
        variable->SetName(name);
        float max = 0.0f;
        float min = 0.0f;
        s.Read(max);
        s.Read(min);
        // ReadValues fills the map without going through AddValue, so the range and the categories
        // have to be restored from the record.
        variable->SetStoredRange(max, min);
        s.Read(variable->GetCategories());
        dataSet.variables.push_back(variable);
    }
    // A plot given this set needs its own Rebuild call, because its Update rebuilds on this flag
    // or on changed axes.
    dataSet.modified = false;
    return dataSet;
}

bool WriteDataSet(ProjectIO::DBAccessor& accessor, const std::string& key, const DataSet& dataSet)
{
    return accessor.PutRaw(key, EncodeDataSet(dataSet));
}

DataSet ReadDataSet(const ProjectIO::DBAccessor& accessor, const std::string& key, const DataSet& fallback)
{
    std::string bytes;
    if (!accessor.GetRaw(key, &bytes))
        return fallback;
    return DecodeDataSet(bytes);
}

DataSet LoadStoredDataSet(const ProjectIO::DBAccessor& accessor, const std::string& name)
{
    // The loader stores an imported table under the same key form, with the file's stem as the
    // name.
    return ReadDataSet(accessor, accessor.GetExperiment() + "::multivariateData::" + name, DataSet());
}
} // namespace MVD
