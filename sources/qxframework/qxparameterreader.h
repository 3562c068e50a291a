#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace QX
{
// Text <-> typed values for configuration, tool, material, scheme and
// key-frame files. Numbers use the C notation with a point whatever the
// process locale; several numbers are separated by white space; booleans are
// "True" and "False". Matrices are column-major, quaternions written w x y z.
class ParameterReader
{
public:
    explicit ParameterReader(const std::string& text);

    int FromString(int& out) const;
    float FromString(float& out) const;
    // Asserts unless the text is "True", "False", "1" or "0"; true only for
    // "True" and "1".
    void FromString(bool& out) const;
    void FromString(std::string& out) const;
    // Missing numbers read as 0; numbers beyond those needed are ignored.
    void FromString(glm::vec2& out) const;
    void FromString(glm::vec3& out) const;
    void FromString(glm::vec4& out) const;
    void FromString(glm::quat& out) const;
    void FromString(glm::mat3& out) const;
    void FromString(glm::mat4& out) const;

    // White-space-separated tokens in the text.
    int CountTokens() const;

    static std::string ToString(int value);
    // printf "%f".
    static std::string ToString(float value);
    static std::string ToString(bool value);
    static std::string ToString(const glm::vec2& value);
    static std::string ToString(const glm::vec3& value);
    static std::string ToString(const glm::vec4& value);
    static std::string ToString(const glm::quat& value);
    static std::string ToString(const glm::mat3& value);
    static std::string ToString(const glm::mat4& value);

    std::string m_string;

private:
    std::vector<std::string> Split() const;
    // The first count numbers of the text, 0 for those missing.
    std::vector<float> Numbers(size_t count) const;
};
} // namespace QX
