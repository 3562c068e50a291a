// The arguments of the session commands (confetti, find cells, television
// slide) and the slide service's reply. Numbers must stay in their ranges,
// names must stand in the text, and a saved name must be one safe file name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "ipc/ipcsessionargs.h"
#include "qxframework/qxfilesystem/safepath.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    int shots = 0;
    if (IPC::ConfettiShots(text, shots) && (shots < 1 || shots > 50))
        std::abort();

    int diameter = 0;
    int channel = 0;
    switch (IPC::ReadFindCellsArgs(text, diameter, channel))
    {
    case IPC::FindCellsCheck::Ok:
        if (channel < 1 || channel > 4)
            std::abort();
        // fall through
    case IPC::FindCellsCheck::ChannelOutOfRange:
        if (diameter < 1 || diameter > 200)
            std::abort();
        break;
    default:
        break;
    }

    std::string admin;
    std::string file;
    if (IPC::ReadSlideArgs(text, admin, file) &&
        (text.compare(0, admin.size() + 1 + file.size(), admin + "/" + file) != 0 ||
         admin.find('/') != std::string::npos || file.find('/') != std::string::npos))
        std::abort();

    const IPC::SlideReply reply = IPC::ReadSlideReply(text);
    if (reply.status != IPC::SlideReply::NoFile && !QX::SafePath::IsSafeFileName(reply.fileName))
        std::abort();
    if (reply.status != IPC::SlideReply::Ok && !reply.bytes.empty())
        std::abort();
    return 0;
}
