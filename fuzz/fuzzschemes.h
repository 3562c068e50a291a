#pragma once

// The renders of the shipped scheme file (ORV_FUZZ_SCHEMES), read once and
// without OpenGL, for the targets that set render values.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/voxels/renderschemes/schemefile.h"

namespace OrvFuzz
{
// Ends the process when the file gives no renders.
inline SchemeDocument& Schemes()
{
    static SchemeDocument document;
    static const bool read = [] {
        std::ifstream in(ORV_FUZZ_SCHEMES, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return ReadSchemeDocument(text.str(), document) && !document.renders.empty();
    }();
    if (!read)
        std::abort();
    return document;
}
} // namespace OrvFuzz
