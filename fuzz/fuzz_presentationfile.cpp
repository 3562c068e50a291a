// Presentation files as teachers hand them over (".ovp"), whole and as the
// library reads their previews. A presentation that reads must write back
// to bytes that read and write the same.
#include <cstdint>
#include <exception>
#include <string>

#include "fuzzsupport.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
QX::FileHandle Over(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "ovp");
}

std::string PresentationBytes(const PresentationFile& presentation)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ovp");
    QXSerialisation::WritePresentationFile(file, presentation);
    return std::string(file.GetPointerConst(), file.GetSize());
}

PresentationFile Presentation(const std::string& bytes)
{
    PresentationFile presentation;
    QXSerialisation::ReadPresentationFile(Over(bytes), presentation);
    // Entries of unknown exercise types are not written back.
    for (LearningModule& module : presentation.learningModules)
        module.RemoveEmptyExercises();
    return presentation;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    try
    {
        PresentationFile::ThumbnailGrabber grabber;
        QXSerialisation::ReadPresentationThumbnail(Over(input), grabber);
    }
    catch (const std::exception&)
    {
        // A damaged front is refused.
    }
    OrvFuzz::RequireStableRoundTrip(input, Presentation, PresentationBytes);
    return 0;
}
