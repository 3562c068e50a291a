/*
 * Turns the held text into numbers, vectors and matrices, and formats such values back into text.
 * Scalars are parsed straight from the whole text; the vector, quaternion and matrix overloads go
 * through Numbers, which cuts the text with Split. In the other direction, composite values are
 * laid out in a float array, in the order the readers expect, and joined by JoinFloats. Neither
 * direction follows the process locale: parsing passes CLocale, and floats are formatted by
 * std::to_chars.
 */
#include "qxframework/qxparameterreader.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "qxframework/qxassert.h"

namespace QX
{
namespace
{
// Numbers are read and written in the C notation even when the process runs
// under a locale with a decimal comma.
locale_t CLocale()
{
    // Created once on first use and kept for the life of the process; the language makes this
    // initialisation thread-safe.
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return s_locale;
}

// atof in the C locale.
float TextToFloat(const char* text)
{
    // Text that does not start with a number gives 0, and whatever follows the number is ignored:
    // "1.5abc" reads as 1.5.
    return static_cast<float>(strtod_l(text, nullptr, CLocale()));
}

// atoi without its undefined overflow: out-of-range values saturate.
int TextToInt(const char* text)
{
    // strtol_l itself stops at the limits of long, so the checks below matter where long is wider
    // than int: "3000000000" then comes out as 2147483647.
    long value = strtol_l(text, nullptr, 10, CLocale());
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// printf "%f" of the value widened to double.
void AppendFloat(std::string& out, float value)
{
    // The longest double in fixed notation has 309 digits before the point; with sign, point and 6
    // decimals that makes 317 characters, so the buffer cannot run out.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                std::chars_format::fixed, 6);
    // to_chars writes no terminating zero; its end pointer marks the length. 1.5 becomes
    // "1.500000", while 0.0000001 becomes "0.000000" and is lost when read back.
    out.append(buffer, result.ptr);
}

std::string JoinFloats(const float* values, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
    {
        if (i != 0)
            out += ' ';
        AppendFloat(out, values[i]);
    }
    return out;
}
} // namespace

ParameterReader::ParameterReader(const std::string& text) : m_string(text)
{
}

std::vector<std::string> ParameterReader::Split() const
{
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = m_string.size();
    while (i < n)
    {
        while (i < n && IsBlank(m_string[i]))
            ++i;
        size_t start = i;
        while (i < n && !IsBlank(m_string[i]))
            ++i;
        // After trailing blanks start is already at the end of the text; without this test they
        // would add an empty token.
        if (i > start)
            tokens.push_back(m_string.substr(start, i - start));
    }
    return tokens;
}

// Returns exactly count elements whatever the text holds, so the callers can index the result
// unchecked. With count 3, the text "1 2" gives 1, 2, 0.
std::vector<float> ParameterReader::Numbers(size_t count) const
{
    std::vector<std::string> tokens = Split();
    std::vector<float> numbers(count, 0.0f);
    for (size_t i = 0; i < count && i < tokens.size(); ++i)
        numbers[i] = TextToFloat(tokens[i].c_str());
    return numbers;
}

int ParameterReader::FromString(int& out) const
{
    out = TextToInt(m_string.c_str());
    return out;
}

float ParameterReader::FromString(float& out) const
{
    out = TextToFloat(m_string.c_str());
    return out;
}

void ParameterReader::FromString(bool& out) const
{
    OVASSERT(false || strcmp(m_string.c_str(), "True") == 0 || strcmp(m_string.c_str(), "False") == 0 ||
                 strcmp(m_string.c_str(), "0") == 0 || strcmp(m_string.c_str(), "1") == 0,
             "Wrong string value for Bool variable. Got %s, expected \"True\" or \"False\"", m_string.c_str());
    // The comparison is exact, so "true" in lower case fails the assertion and, if execution goes
    // on, reads as false.
    out = m_string == "True" || m_string == "1";
}

void ParameterReader::FromString(std::string& out) const
{
    if (&out != &m_string)
        out = m_string;
}

void ParameterReader::FromString(glm::vec2& out) const
{
    std::vector<float> v = Numbers(2);
    out = glm::vec2(v[0], v[1]);
}

void ParameterReader::FromString(glm::vec3& out) const
{
    std::vector<float> v = Numbers(3);
    out = glm::vec3(v[0], v[1], v[2]);
}

void ParameterReader::FromString(glm::vec4& out) const
{
    std::vector<float> v = Numbers(4);
    out = glm::vec4(v[0], v[1], v[2], v[3]);
}

void ParameterReader::FromString(glm::quat& out) const
{
    std::vector<float> v = Numbers(4);
    // Setting the components by name keeps w first in the text, whatever order glm stores them in.
    out.w = v[0];
    out.x = v[1];
    out.y = v[2];
    out.z = v[3];
}

// Number k goes to column k / 3, row k % 3: k = 5 lands in column 1, row 2.
void ParameterReader::FromString(glm::mat3& out) const
{
    std::vector<float> v = Numbers(9);
    for (int k = 0; k < 9; ++k)
        out[k / 3][k % 3] = v[static_cast<size_t>(k)];
}

void ParameterReader::FromString(glm::mat4& out) const
{
    std::vector<float> v = Numbers(16);
    for (int k = 0; k < 16; ++k)
        out[k / 4][k % 4] = v[static_cast<size_t>(k)];
}

int ParameterReader::CountTokens() const
{
    return static_cast<int>(Split().size());
}

std::string ParameterReader::ToString(int value)
{
    return std::to_string(value);
}

std::string ParameterReader::ToString(float value)
{
    std::string out;
    AppendFloat(out, value);
    return out;
}

std::string ParameterReader::ToString(bool value)
{
    return value ? "True" : "False";
}

std::string ParameterReader::ToString(const glm::vec2& value)
{
    const float v[2] = {value.x, value.y};
    return JoinFloats(v, 2);
}

std::string ParameterReader::ToString(const glm::vec3& value)
{
    const float v[3] = {value.x, value.y, value.z};
    return JoinFloats(v, 3);
}

std::string ParameterReader::ToString(const glm::vec4& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    return JoinFloats(v, 4);
}

std::string ParameterReader::ToString(const glm::quat& value)
{
    const float v[4] = {value.w, value.x, value.y, value.z};
    return JoinFloats(v, 4);
}

std::string ParameterReader::ToString(const glm::mat3& value)
{
    float v[9];
    for (int k = 0; k < 9; ++k)
        v[k] = value[k / 3][k % 3];
    return JoinFloats(v, 9);
}

// Walks the elements in the order FromString assigns them, so the text reads back into the same
// places, to six decimals.
std::string ParameterReader::ToString(const glm::mat4& value)
{
    float v[16];
    for (int k = 0; k < 16; ++k)
        v[k] = value[k / 4][k % 4];
    return JoinFloats(v, 16);
}
} // namespace QX
