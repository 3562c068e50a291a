/*
 * Keeps the one counter that all template instantiations share, returning its value before the
 * increment.
 */
#include "toolchain/componenttypeindex.h"

namespace
{
uint32_t s_componentTypeCounter = 0;
}

uint32_t NextComponentTypeIndex()
{
    return s_componentTypeCounter++;
}
