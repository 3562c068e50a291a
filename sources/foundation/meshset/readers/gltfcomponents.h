#pragma once

// The component types of glTF accessors, as the mesh reader and the avatars'
// models read them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tiny_gltf.h>

namespace GltfComponents
{
// Bytes of a component; 0 for a type that is not read. glTF has no signed
// 32-bit accessors: the mesh reader sizes them all the same (withInt), so
// that such an accessor passes its bounds check and reads as zeros, while
// the avatars' checker refuses the file.
inline size_t ComponentSize(int type, bool withInt)
{
    switch (type)
    {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
        return withInt ? 4 : 0;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

inline bool IsIndexType(int type)
{
    return type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

// An index stored at at; a type other than bytes and shorts reads 32 bits.
inline uint32_t ReadIndex(const unsigned char* at, int type)
{
    switch (type)
    {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return *at;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default:
    {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}
} // namespace GltfComponents
