#pragma once

#include <cstdint>

#include "qxframework/qxexport.h"

// The next number of the process-wide component type counter, which starts at
// 0. A plain increment: every first request of a class's index happens on
// the main thread.
ORV_API uint32_t NextComponentTypeIndex();

// The small number of component class T: drawn from the counter on the first
// request and the same for every tool of the process from then on. Indices
// are dense and follow the order of first use, so they are never stored.
template <typename T>
uint32_t ComponentTypeIndex()
{
    static const uint32_t s_index = NextComponentTypeIndex();
    return s_index;
}
