// Host configuration files as the custom-colour functions read them. A text
// that parses must give back, after its colours are replaced, exactly the
// colours written, and the text written must parse again.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cutplanemanager/customcolors.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<int32_t> read;
    const bool parsed = CustomColors::ParseColors(text, "fuzz", read);
    // A few colours from the input's first bytes, negative ones included.
    std::vector<int32_t> colors;
    for (size_t i = 0; i + 4 <= size && colors.size() < 3; i += 4)
        colors.push_back(static_cast<int32_t>(static_cast<uint32_t>(data[i]) << 24 | data[i + 1] << 16 |
                                              data[i + 2] << 8 | data[i + 3]));
    std::string written;
    if (!CustomColors::ReplaceColors(text, colors, written))
        return 0;
    if (!parsed)
        std::abort();
    std::vector<int32_t> again;
    if (!CustomColors::ParseColors(written, "fuzz", again) || again != colors)
        std::abort();
    return 0;
}
