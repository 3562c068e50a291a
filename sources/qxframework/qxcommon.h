#pragma once

#include <cstdint>

#include "qxframework/qxassert.h"

// Integer power in 32-bit arithmetic, wrapping on overflow.
inline int ipow(int base, int exp)
{
    OVASSERT(exp >= 0, "Exponent of ipow must be > 0");
    if (exp < 0)
    {
        // The integer part of base^exp.
        if (base == 1)
            return 1;
        if (base == -1)
            return (exp & 1) ? -1 : 1;
        return 0;
    }
    uint32_t result = 1;
    uint32_t b = static_cast<uint32_t>(base);
    uint32_t e = static_cast<uint32_t>(exp);
    while (e != 0)
    {
        if (e & 1u)
            result *= b;
        b *= b;
        e >>= 1;
    }
    return static_cast<int>(result);
}
