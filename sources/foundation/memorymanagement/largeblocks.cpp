#include "foundation/memorymanagement/largeblocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace LargeBlocks
{
namespace
{
constexpr uint64_t k_hugePage = uint64_t(2) << 20;
} // namespace

std::shared_ptr<unsigned char> AllocateZeroed(uint64_t length)
{
    if (length < k_threshold)
    {
        void* memory = std::calloc(static_cast<size_t>(length), 1);
        if (memory == nullptr)
            return nullptr;
        return std::shared_ptr<unsigned char>(static_cast<unsigned char*>(memory),
                                              [](unsigned char* p) { std::free(p); });
    }
    // A fresh mapping is zero already. It starts on a huge page boundary
    // (one spare huge page of address space is mapped to find one). Only
    // the whole huge pages of the block are advised: a part page at the end
    // stays in small pages, so a block holds no more memory than it uses.
    const size_t mapped = static_cast<size_t>(length + k_hugePage);
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + k_hugePage - 1) / k_hugePage * k_hugePage;
    // Only advice: where huge pages are off, the mapping works all the same.
    ::madvise(reinterpret_cast<void*>(start), static_cast<size_t>(length / k_hugePage * k_hugePage), MADV_HUGEPAGE);
    return std::shared_ptr<unsigned char>(reinterpret_cast<unsigned char*>(start),
                                          [base, mapped](unsigned char*) { ::munmap(base, mapped); });
}
} // namespace LargeBlocks
