// Narration files as teachers hand them over (".ovn"). A narration that
// reads must write back to bytes that read and write the same.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "narration/narrationfile/narrationfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
std::string NarrationBytes(const NarrationFile& narration)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ovn");
    QXSerialisation::WriteNarrationFile(file, narration);
    return std::string(file.GetPointerConst(), file.GetSize());
}

NarrationFile Narration(const std::string& bytes)
{
    NarrationFile narration;
    QXSerialisation::ReadNarrationFile(QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "ovn"),
                                       narration);
    return narration;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrvFuzz::RequireStableRoundTrip(std::string(reinterpret_cast<const char*>(data), size), Narration, NarrationBytes);
    return 0;
}
