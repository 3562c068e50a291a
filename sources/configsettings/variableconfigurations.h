#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "qxframework/qxfilesystem/filehandle.h"

// One store of typed configuration variables. Each kind has its own table,
// keyed by the XXH32 (seed 0x1234567) of the variable's name, so the same name
// may hold a value in several kinds and names are never compared: two names
// with equal keys are one variable. The name table remembers the name of each
// key for saving. Every table is guarded by the store's lock; any thread may
// get and set.
//
// File form: root "config", one child per variable whose element name is the
// kind ("bool", "int", "float", "vec2", "vec3", "vec4", "quat", "mat3",
// "mat4", "string") with attributes "name" and "value".
class VariableConfigurations
{
public:
    enum Kind
    {
        KindBool,
        KindInt,
        KindFloat,
        KindVec2,
        KindVec3,
        KindVec4,
        KindQuat,
        KindMat3,
        KindMat4,
        KindString,
        KindCount,
    };
    // The element name of a kind in the file.
    static const char* KindTag(Kind kind);
    // XXH32 of the name's bytes with seed 0x1234567.
    static uint32_t KeyOf(const char* name);

    // Missing variables are fetched from the defaults (ConfigManager::
    // ResetVariable) once per call; when that does not help, two warnings and
    // the zero value.
    bool GetBoolVariable(const char* name);
    int GetIntVariable(const char* name);
    float GetFloatVariable(const char* name);
    glm::vec2 GetVec2Variable(const char* name);
    glm::vec3 GetVec3Variable(const char* name);
    std::string GetStringVariable(const char* name);

    // Insert or replace; a key without a recorded name records this one, so
    // that the variable is saved under it.
    void SetBoolVariable(const char* name, const bool& value);
    void SetIntVariable(const char* name, const int& value);
    void SetFloatVariable(const char* name, const float& value);
    void SetVec2Variable(const char* name, const glm::vec2& value);
    void SetVec3Variable(const char* name, const glm::vec3& value);
    void SetStringVariable(const char* name, const std::string& value);

    // Overlays the variables of a file: children in document order, a later
    // one of the same kind and key wins. An invalid handle, malformed XML or a
    // root that is not "config" changes nothing: false, and why (with the
    // parser's line and column) in problem when given.
    bool LoadFromFile(const QX::FileHandle& file, std::string* problem = nullptr);
    // Writes a snapshot of every table, taken under the lock: kinds in the
    // order above, keys ascending, pugixml's default output with tab
    // indentation. False when the handle is invalid or a write failed.
    bool SaveToFile(QX::FileHandle& file) const;
    // Applies the first child whose name is exactly the given one, as loading
    // does. True when that changed the store (a new value, or a new name for
    // its key).
    bool ResetVariableFromFile(const QX::FileHandle& file, const char* name);

    // One child of a file as it stands: its kind's tag, name and value text,
    // and what a declaration in the defaults may add: the range ("min",
    // "max", "multipleOf") or the choices ("choices", separated by ";") of
    // the values it takes, and whether it is a secret ("secret").
    struct Entry
    {
        std::string kind;
        std::string name;
        std::string value;
        std::string minimum;
        std::string maximum;
        std::string multipleOf;
        std::string choices;
        bool secret = false;
    };
    // The children of a file with a "config" root, in document order; empty
    // for an invalid handle, malformed XML or another root. Stores nothing.
    static std::vector<Entry> ReadEntries(const QX::FileHandle& file);

    // Empties every table.
    void Clear();
    // Number of variables of a kind.
    size_t Count(Kind kind) const;

private:
    using Tables = std::tuple<std::map<uint32_t, bool>, std::map<uint32_t, int32_t>, std::map<uint32_t, float>,
                              std::map<uint32_t, glm::vec2>, std::map<uint32_t, glm::vec3>,
                              std::map<uint32_t, glm::vec4>, std::map<uint32_t, glm::quat>,
                              std::map<uint32_t, glm::mat3>, std::map<uint32_t, glm::mat4>,
                              std::map<uint32_t, std::string>>;

    template <size_t K>
    typename std::tuple_element<K, Tables>::type::mapped_type Get(const char* name);
    template <size_t K>
    void Set(const char* name, const typename std::tuple_element<K, Tables>::type::mapped_type& value);
    // Converts the value text to the tag's kind and stores it with its name.
    // -1 for an unknown tag, else whether the store changed.
    int Apply(const char* tag, const char* name, const char* value);
    template <size_t K>
    bool ApplyAs(uint32_t key, const char* name, const char* value);
    // Records the name of a key that has none; the lock is held.
    void RecordName(uint32_t key, const char* name);

    mutable std::mutex m_lock;
    Tables m_tables;
    std::map<uint32_t, std::string> m_names;
};
