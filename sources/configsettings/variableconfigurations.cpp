#include "configsettings/variableconfigurations.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <pugixml.hpp>
#include <xxhash.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "qxframework/qxparameterreader.h"

namespace
{
constexpr uint32_t kKeySeed = 0x1234567;
constexpr const char* kVariableConfigurationsSourceName = "configsettings/variableconfigurations.cpp";
const char* const kKindTags[VariableConfigurations::KindCount] = {"bool", "int",  "float", "vec2", "vec3",
                                                                  "vec4", "quat", "mat3",  "mat4", "string"};

const char* NameOrEmpty(const char* name)
{
    return name ? name : "";
}

template <typename T>
T ZeroValue()
{
    return T();
}
template <>
glm::vec2 ZeroValue<glm::vec2>()
{
    return glm::vec2(0.0f);
}
template <>
glm::vec3 ZeroValue<glm::vec3>()
{
    return glm::vec3(0.0f);
}

template <typename T>
T FromText(const char* text)
{
    T value = ZeroValue<T>();
    QX::ParameterReader(text).FromString(value);
    return value;
}
template <>
int32_t FromText<int32_t>(const char* text)
{
    int value = 0;
    QX::ParameterReader(text).FromString(value);
    return value;
}
template <>
std::string FromText<std::string>(const char* text)
{
    return text;
}

template <typename T>
std::string ToText(const T& value)
{
    return QX::ParameterReader::ToString(value);
}
template <>
std::string ToText<std::string>(const std::string& value)
{
    return value;
}

// Where the parser stopped, as a person finds it in an editor.
std::string Position(const std::vector<char>& buffer, ptrdiff_t offset)
{
    const size_t end = std::min(buffer.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < end; ++i)
    {
        if (buffer[i] == '\n')
        {
            ++line;
            column = 1;
        }
        else
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The whole file in one read of its full size, parsed with default options
// and automatic encoding, with a root "config". False, with why when asked,
// when it is not that.
bool ParseFile(const QX::FileHandle& file, pugi::xml_document& document, std::string* problem = nullptr)
{
    std::string why;
    const bool parsed = [&] {
        if (!file.Valid())
            return why = "it cannot be opened", false;
        const size_t size = file.GetSize();
        std::vector<char> buffer(size);
        size_t read = 0;
        file.Seek(0);
        if (size != 0 && (!file.Read(buffer.data(), size, &read) || read != size))
            return why = "it cannot be read", false;
        const pugi::xml_parse_result result =
            document.load_buffer(buffer.data(), size, pugi::parse_default, pugi::encoding_auto);
        if (!result)
            return why = std::string(result.description()) + " at " + Position(buffer, result.offset), false;
        if (!document.child("config"))
        {
            const char* root = document.document_element().name();
            return why = std::string("its root element is <") + root + ">, not <config>", false;
        }
        return true;
    }();
    if (problem)
        *problem = why;
    return parsed;
}

// Streams pugixml's output through a file handle and remembers a failed write.
class HandleWriter : public pugi::xml_writer
{
public:
    explicit HandleWriter(QX::FileHandle& file) : m_file(file) {}
    void write(const void* data, size_t size) override
    {
        if (m_ok && size != 0)
            m_ok = m_file.Write(static_cast<const char*>(data), size);
    }
    bool Ok() const { return m_ok; }

private:
    QX::FileHandle& m_file;
    bool m_ok = true;
};

template <typename Tables, size_t... K>
void AppendAll(pugi::xml_node root, const Tables& tables, const std::map<uint32_t, std::string>& names,
               std::index_sequence<K...>)
{
    auto appendKind = [&](const char* tag, const auto& table) {
        for (const auto& entry : table)
        {
            pugi::xml_node element = root.append_child(tag);
            const auto name = names.find(entry.first);
            element.append_attribute("name").set_value(name == names.end() ? "" : name->second.c_str());
            element.append_attribute("value").set_value(ToText(entry.second).c_str());
        }
    };
    (appendKind(kKindTags[K], std::get<K>(tables)), ...);
}
} // namespace

const char* VariableConfigurations::KindTag(Kind kind)
{
    return kind >= 0 && kind < KindCount ? kKindTags[kind] : "";
}

uint32_t VariableConfigurations::KeyOf(const char* name)
{
    const char* text = NameOrEmpty(name);
    return XXH32(text, std::strlen(text), kKeySeed);
}

void VariableConfigurations::RecordName(uint32_t key, const char* name)
{
    std::string& recorded = m_names[key];
    if (recorded.empty())
        recorded = name;
}

template <size_t K>
typename std::tuple_element<K, VariableConfigurations::Tables>::type::mapped_type VariableConfigurations::Get(
    const char* name)
{
    using T = typename std::tuple_element<K, Tables>::type::mapped_type;
    name = NameOrEmpty(name);
    const uint32_t key = KeyOf(name);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto& table = std::get<K>(m_tables);
        const auto found = table.find(key);
        if (found != table.end())
            return found->second;
    }
    Print(PRINT_WARNING, "Trying to get a variable \"%s\" that does not exist!!! Trying to reset it", name);
    PrintFunc("File:%s\nline:%d\n", kVariableConfigurationsSourceName, __LINE__);
    // The reset reads the defaults and saves; it must not run under the lock.
    ConfigManager::ResetVariable(name);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto& table = std::get<K>(m_tables);
        const auto found = table.find(key);
        if (found != table.end())
            return found->second;
    }
    Print(PRINT_WARNING, "Reset of settings didn't help. Stopping");
    PrintFunc("File:%s\nline:%d\n", kVariableConfigurationsSourceName, __LINE__);
    return ZeroValue<T>();
}

template <size_t K>
void VariableConfigurations::Set(const char* name,
                                 const typename std::tuple_element<K, Tables>::type::mapped_type& value)
{
    name = NameOrEmpty(name);
    const uint32_t key = KeyOf(name);
    std::lock_guard<std::mutex> lock(m_lock);
    std::get<K>(m_tables)[key] = value;
    RecordName(key, name);
}

bool VariableConfigurations::GetBoolVariable(const char* name)
{
    return Get<KindBool>(name);
}
int VariableConfigurations::GetIntVariable(const char* name)
{
    return Get<KindInt>(name);
}
float VariableConfigurations::GetFloatVariable(const char* name)
{
    return Get<KindFloat>(name);
}
glm::vec2 VariableConfigurations::GetVec2Variable(const char* name)
{
    return Get<KindVec2>(name);
}
glm::vec3 VariableConfigurations::GetVec3Variable(const char* name)
{
    return Get<KindVec3>(name);
}
std::string VariableConfigurations::GetStringVariable(const char* name)
{
    return Get<KindString>(name);
}

void VariableConfigurations::SetBoolVariable(const char* name, const bool& value)
{
    Set<KindBool>(name, value);
}
void VariableConfigurations::SetIntVariable(const char* name, const int& value)
{
    Set<KindInt>(name, value);
}
void VariableConfigurations::SetFloatVariable(const char* name, const float& value)
{
    Set<KindFloat>(name, value);
}
void VariableConfigurations::SetVec2Variable(const char* name, const glm::vec2& value)
{
    Set<KindVec2>(name, value);
}
void VariableConfigurations::SetVec3Variable(const char* name, const glm::vec3& value)
{
    Set<KindVec3>(name, value);
}
void VariableConfigurations::SetStringVariable(const char* name, const std::string& value)
{
    Set<KindString>(name, value);
}

template <size_t K>
bool VariableConfigurations::ApplyAs(uint32_t key, const char* name, const char* value)
{
    using T = typename std::tuple_element<K, Tables>::type::mapped_type;
    // The conversion may raise an assertion (a bool that is neither text): do
    // it before taking the lock.
    const T converted = FromText<T>(value);
    std::lock_guard<std::mutex> lock(m_lock);
    auto& table = std::get<K>(m_tables);
    const auto found = table.find(key);
    bool changed = found == table.end() || !(found->second == converted);
    table[key] = converted;
    std::string& recorded = m_names[key];
    changed = changed || recorded != name;
    recorded = name;
    return changed;
}

int VariableConfigurations::Apply(const char* tag, const char* name, const char* value)
{
    int kind = 0;
    while (kind < KindCount && std::strcmp(tag, kKindTags[kind]) != 0)
        ++kind;
    const uint32_t key = KeyOf(name);
    switch (kind)
    {
    case KindBool: return ApplyAs<KindBool>(key, name, value);
    case KindInt: return ApplyAs<KindInt>(key, name, value);
    case KindFloat: return ApplyAs<KindFloat>(key, name, value);
    case KindVec2: return ApplyAs<KindVec2>(key, name, value);
    case KindVec3: return ApplyAs<KindVec3>(key, name, value);
    case KindVec4: return ApplyAs<KindVec4>(key, name, value);
    case KindQuat: return ApplyAs<KindQuat>(key, name, value);
    case KindMat3: return ApplyAs<KindMat3>(key, name, value);
    case KindMat4: return ApplyAs<KindMat4>(key, name, value);
    case KindString: return ApplyAs<KindString>(key, name, value);
    default: return -1;
    }
}

bool VariableConfigurations::LoadFromFile(const QX::FileHandle& file, std::string* problem)
{
    pugi::xml_document document;
    if (!ParseFile(file, document, problem))
        return false;
    const pugi::xml_node root = document.child("config");
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling())
    {
        if (element.type() != pugi::node_element)
            continue;
        Apply(element.name(), element.attribute("name").value(), element.attribute("value").value());
    }
    return true;
}

bool VariableConfigurations::ResetVariableFromFile(const QX::FileHandle& file, const char* name)
{
    name = NameOrEmpty(name);
    pugi::xml_document document;
    if (!ParseFile(file, document))
        return false;
    const pugi::xml_node root = document.child("config");
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling())
    {
        if (element.type() != pugi::node_element || std::strcmp(element.attribute("name").value(), name) != 0)
            continue;
        // The first child of that name decides, whatever its tag.
        return Apply(element.name(), name, element.attribute("value").value()) == 1;
    }
    return false;
}

bool VariableConfigurations::SaveToFile(QX::FileHandle& file) const
{
    if (!file.Valid())
        return false;
    Tables tables;
    std::map<uint32_t, std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        tables = m_tables;
        names = m_names;
    }
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("config");
    AppendAll(root, tables, names, std::make_index_sequence<KindCount>());
    HandleWriter writer(file);
    document.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    return writer.Ok();
}

void VariableConfigurations::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tables = Tables();
    m_names.clear();
}

std::vector<VariableConfigurations::Entry> VariableConfigurations::ReadEntries(const QX::FileHandle& file)
{
    std::vector<Entry> entries;
    pugi::xml_document document;
    if (!ParseFile(file, document))
        return entries;
    for (const pugi::xml_node& child : document.child("config").children())
    {
        if (child.type() != pugi::node_element)
            continue;
        Entry entry;
        entry.kind = child.name();
        entry.name = child.attribute("name").value();
        entry.value = child.attribute("value").value();
        entry.minimum = child.attribute("min").value();
        entry.maximum = child.attribute("max").value();
        entry.multipleOf = child.attribute("multipleOf").value();
        entry.choices = child.attribute("choices").value();
        entry.secret = child.attribute("secret").as_bool();
        entries.push_back(entry);
    }
    return entries;
}

size_t VariableConfigurations::Count(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    switch (kind)
    {
    case KindBool: return std::get<KindBool>(m_tables).size();
    case KindInt: return std::get<KindInt>(m_tables).size();
    case KindFloat: return std::get<KindFloat>(m_tables).size();
    case KindVec2: return std::get<KindVec2>(m_tables).size();
    case KindVec3: return std::get<KindVec3>(m_tables).size();
    case KindVec4: return std::get<KindVec4>(m_tables).size();
    case KindQuat: return std::get<KindQuat>(m_tables).size();
    case KindMat3: return std::get<KindMat3>(m_tables).size();
    case KindMat4: return std::get<KindMat4>(m_tables).size();
    case KindString: return std::get<KindString>(m_tables).size();
    default: return 0;
    }
}
