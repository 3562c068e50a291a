#include "foundation/colorhelpers/colorhelpers.h"

#include <cstdint>
#include <cstdio>

#include "logging/logging.h"
#include "misc/colortable.h"

namespace
{
int s_hexCursor = 0;

size_t Row(int index, size_t length)
{
    return static_cast<size_t>(static_cast<uint64_t>(static_cast<int64_t>(index)) % length);
}
} // namespace

int GetHexColor()
{
    const int count = static_cast<int>(k_hexcolors.size());
    s_hexCursor = (s_hexCursor + 1) % count;
    return static_cast<int>(k_hexcolors[static_cast<size_t>(s_hexCursor)]);
}

glm::ivec3 GetiVec3Color(int index)
{
    return glm::ivec3(k_red[Row(index, k_red.size())], k_green[Row(index, k_green.size())],
                      k_blue[Row(index, k_blue.size())]);
}

glm::vec3 GetVec3Color(int index)
{
    return glm::vec3(GetiVec3Color(index));
}

glm::vec4 GetVec4Color(int index)
{
    return glm::vec4(GetVec3Color(index), 255.0f);
}

glm::ivec4 GetiVec4Color(int index)
{
    return glm::ivec4(GetiVec3Color(index), 255);
}

std::string GetHexString(int index)
{
    const glm::ivec3 c = GetiVec3Color(index);
    char text[9];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF, 255);
    return text;
}

void PrintFirstN(int count)
{
    const float scale = 1.0f / 255.0f;
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        const glm::ivec3 c = GetiVec3Color(i);
        char row[64];
        std::snprintf(row, sizeof(row), "vec4(%.3f, %.3f, %.3f, 0.0), ", static_cast<double>(c.r * scale),
                      static_cast<double>(c.g * scale), static_cast<double>(c.b * scale));
        text += row;
    }
    Print(PRINT_INFO, "%s", text.c_str());
}
