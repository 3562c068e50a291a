#pragma once

#include <cstddef>
#include <cstdint>

#include "qxframework/qxexport.h"

// Binary delta patches between two byte strings. The first patch byte picks
// the form: 0x0A, the new bytes whole; 0x0B, a list of operations, each a
// head byte (length byte count * 4 + op), 0 to 4 big-endian length bytes
// (none: length 1) and, for an insert, the literal bytes. Ops: 1 copy old
// bytes, 2 skip old bytes, 3 insert literal bytes.
//
// Outputs come from malloc, followed by one zero byte that the length does
// not count; the caller frees them. Either output pointer may be null.

// The default cap on the search's memory (its rows of diagonal ends), past
// which the raw form is sent. The configuration variable
// "deltaSearchBudgetKB" replaces it once the settings are loaded.
constexpr size_t k_bdeltaDefaultSearchBudget = 16u << 20;
// The default cap on the search's steps (diagonals tried and bytes compared
// along them), past which the raw form is sent: a server builds every
// client's snapshot in one tick. "deltaSearchSteps" replaces it.
constexpr uint64_t k_bdeltaDefaultStepBudget = 32u << 20;

// Builds a patch that turns oldData into newData. 0 on success; 1 when
// memory ran out (null patch, length 0).
ORV_API int bdelta_diff(const void* oldData, size_t oldSize, const void* newData, size_t newSize, void** patch,
                        size_t* patchSize);
// As above with an explicit search budget in bytes and in steps.
ORV_API int bdelta_diff_budget(const void* oldData, size_t oldSize, const void* newData, size_t newSize,
                               void** patch, size_t* patchSize, size_t searchBudget,
                               uint64_t stepBudget = k_bdeltaDefaultStepBudget);

// Applies a patch to oldData. 0 on success; 1 memory ran out, 2 malformed
// patch, 3 a copy or skip reaching past the old data (null result, length 0).
ORV_API int bdelta_patch(const void* oldData, size_t oldSize, const void* patch, size_t patchSize, void** result,
                         size_t* resultSize);
