// Binary delta patches from arbitrary bytes. The first two bytes give the
// old data's length (little-endian, at most 4,095), the old data follows,
// the rest is the patch. A patch either fails with null outputs or gives
// bytes with a zero after them; those bytes, diffed against the old data
// again, give a patch that restores them exactly and is never longer than
// the raw form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzsupport.h"
#include "multiplayer/bdelta.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t oldSize = (data[0] | (data[1] << 8)) & 0x0FFF;
    data += 2;
    size -= 2;
    if (oldSize > size)
        oldSize = size;
    const uint8_t* old = data;
    const uint8_t* patch = data + oldSize;
    const size_t patchSize = size - oldSize;

    void* result = reinterpret_cast<void*>(1);
    size_t resultSize = 7;
    const int status = bdelta_patch(old, oldSize, patch, patchSize, &result, &resultSize);
    OrvFuzz::Require(status >= 0 && status <= 3);
    if (status != 0)
    {
        OrvFuzz::Require(result == nullptr && resultSize == 0);
        return 0;
    }
    OrvFuzz::Require(result != nullptr);
    OrvFuzz::Require(static_cast<const uint8_t*>(result)[resultSize] == 0);

    if (resultSize <= (1u << 16))
    {
        void* again = nullptr;
        size_t againSize = 0;
        OrvFuzz::Require(bdelta_diff(old, oldSize, result, resultSize, &again, &againSize) == 0);
        OrvFuzz::Require(againSize <= resultSize + 1);
        void* back = nullptr;
        size_t backSize = 0;
        OrvFuzz::Require(bdelta_patch(old, oldSize, again, againSize, &back, &backSize) == 0);
        OrvFuzz::Require(backSize == resultSize && std::memcmp(back, result, resultSize) == 0);
        std::free(back);
        std::free(again);
    }
    std::free(result);
    return 0;
}
