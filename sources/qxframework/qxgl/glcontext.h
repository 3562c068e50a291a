#pragma once

#include <cstdint>
#include <functional>

#include "qxframework/qxexport.h"

namespace QX
{
// GL names belong to the context that made them: in a later context the same
// number names nothing, or another object. Objects that own names remember
// the number of their context and release their names only while it is
// current; the process-wide caches let go of what they made in a context
// when it ends.

// The number of the OpenGL context current on this thread, 0 when none. A
// number is never given twice, even when a later context comes at the same
// address as an ended one.
ORV_API uint64_t CurrentGLContextId();

// The current context is about to be destroyed: the end hooks run with its
// number while it is still current (so that what they release is released
// in it), then the number is retired. Nothing happens without a context.
ORV_API void EndCurrentGLContext();

// Adds a hook that every EndCurrentGLContext runs; for process-wide caches,
// which add theirs once and live to the end of the process.
ORV_API void AddGLContextEndHook(std::function<void(uint64_t context)> hook);
} // namespace QX
