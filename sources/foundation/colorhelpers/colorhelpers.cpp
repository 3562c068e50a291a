#include "foundation/colorhelpers/colorhelpers.h"

#include <cstdint>

#include "misc/colortable.h"

glm::vec3 GetVec3Color(int index)
{
    const uint64_t i = static_cast<uint64_t>(static_cast<int64_t>(index));
    return glm::vec3(static_cast<float>(k_red[i % k_red.size()]), static_cast<float>(k_green[i % k_green.size()]),
                     static_cast<float>(k_blue[i % k_blue.size()]));
}

glm::ivec4 GetiVec4Color(int index)
{
    return glm::ivec4(glm::ivec3(GetVec3Color(index)), 255);
}
