#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace ProjectIO
{
class DBAccessor;
}

namespace MVD
{
// Kind of a column, as stored (signed 32-bit).
enum VariableType
{
    FLOAT = 0,
    INT = 1,
    TEXT = 2,
};

// A named column whose values are filed under row keys (byte-wise order).
// max and min are the widest values filed so far; they start inverted at the
// largest and lowest finite floats.
class ORV_API Variable
{
public:
    virtual ~Variable() = default;

    virtual std::string GetName() const { return m_name; }
    virtual void SetName(const std::string& name) { m_name = name; }
    virtual VariableType GetType() const = 0;
    // The value under key as an integer; std::out_of_range "Value not found"
    // for a key without a value.
    virtual int GetValue(const std::string& key) const = 0;
    // Parses text by the kind's rule and files it under key. A number too
    // large for its type throws std::out_of_range.
    virtual void AddValue(const std::string& key, const std::string& text) = 0;
    // 0 while no value is filed, whatever the stored fields hold.
    virtual float GetMax() const;
    virtual float GetMin() const;
    std::map<std::string, int>& GetCategories() { return m_categories; }
    const std::map<std::string, int>& GetCategories() const { return m_categories; }
    // Empties values and categories and resets max and min; the name stays.
    virtual void Clear();

    // The stored max and min fields, as the record holds them.
    float GetStoredMax() const { return m_max; }
    float GetStoredMin() const { return m_min; }
    void SetStoredRange(float max, float min)
    {
        m_max = max;
        m_min = min;
    }
    virtual size_t GetValueCount() const = 0;

protected:
    void Widen(float value);

    std::string m_name;
    float m_max;
    float m_min;
    // Text variables only: each distinct text with its row count minus one.
    std::map<std::string, int> m_categories;

    Variable();
};

class ORV_API FloatVariable : public Variable
{
public:
    FloatVariable() = default;
    explicit FloatVariable(const std::string& name) { m_name = name; }
    VariableType GetType() const override { return FLOAT; }
    int GetValue(const std::string& key) const override;
    // Texts that are not plain decimals (1e5, "1.", "") file the lowest float
    // and leave max and min alone.
    void AddValue(const std::string& key, const std::string& text) override;
    void Clear() override;
    size_t GetValueCount() const override { return values.size(); }

    std::map<std::string, float> values;
};

class ORV_API IntVariable : public Variable
{
public:
    VariableType GetType() const override { return INT; }
    int GetValue(const std::string& key) const override;
    // Texts that are not plain integers file -2147483648.
    void AddValue(const std::string& key, const std::string& text) override;
    void Clear() override;
    size_t GetValueCount() const override { return values.size(); }

    std::map<std::string, int32_t> values;
};

class ORV_API TextVariable : public Variable
{
public:
    VariableType GetType() const override { return TEXT; }
    // The text's leading number; std::invalid_argument without one.
    int GetValue(const std::string& key) const override;
    void AddValue(const std::string& key, const std::string& text) override;
    void Clear() override;
    size_t GetValueCount() const override { return values.size(); }

    std::map<std::string, std::string> values;
};

using VariablePtr = std::shared_ptr<Variable>;

// A table of variables. Copies share their variable objects.
class ORV_API DataSet
{
public:
    DataSet() = default;
    DataSet(const std::string& name, const std::vector<VariablePtr>& variables);

    // Variable i gets values[i] under key; missing values leave it without
    // one, extra values are ignored. Marks the set modified.
    void AddRow(const std::string& key, const std::vector<std::string>& values);
    bool IsModified() const { return modified; }
    void SetModified(bool value) { modified = value; }

    std::vector<VariablePtr> variables;
    std::vector<int32_t> kinds;
    std::string name;
    // Rows were added since the plot last rebuilt; never stored.
    bool modified = false;
};

// The stored record of a data set (little-endian; row keys are not kept).
ORV_API std::string EncodeDataSet(const DataSet& dataSet);
// Reads a record; rows are numbered afresh 0, 1, 2, ... in stored order.
// Throws std::runtime_error naming the failed read for a record that ends
// early or whose counts the remaining bytes cannot hold.
ORV_API DataSet DecodeDataSet(const std::string& bytes);

// Stores the record under key, used unchanged. False when the store refused.
ORV_API bool WriteDataSet(ProjectIO::DBAccessor& accessor, const std::string& key, const DataSet& dataSet);
// The data set stored under key, or a copy of fallback when there is none.
// A damaged record throws as DecodeDataSet does.
ORV_API DataSet ReadDataSet(const ProjectIO::DBAccessor& accessor, const std::string& key, const DataSet& fallback);
// "<experiment>::multivariateData::<name>", or an empty data set.
ORV_API DataSet LoadStoredDataSet(const ProjectIO::DBAccessor& accessor, const std::string& name);
} // namespace MVD
