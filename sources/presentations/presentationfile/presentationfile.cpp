#include "presentations/presentationfile/presentationfile.h"

#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
using QXSerialisation::Fail;
using QXSerialisation::Serialiser;
using QXSerialisation::Detail::Basic;

QX::FileHandle NewMemoryFile()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "");
}

void ReadHeaderFields(Serialiser& s, PresentationFile::PresentationFileHeader& header)
{
    s.Read(header.formatVersion);
    s.Read(header.minBuildNumber);
    s.Read(header.title);
    s.Read(header.author);
    s.Read(header.creationDateString);
    s.Read(header.description);
}

void WriteHeaderFields(Serialiser& s, const PresentationFile::PresentationFileHeader& header)
{
    s.Write(header.formatVersion);
    s.Write(header.minBuildNumber);
    s.Write(header.title);
    s.Write(header.author);
    s.Write(header.creationDateString);
    s.Write(header.description);
}

void ReadNarrationRecord(Serialiser& s, uint16_t version, PresentationFile::Narration& narration)
{
    s.Read(narration.narrationName);
    s.Read(narration.narrationDurationSeconds);
    QXSerialisation::ReadBlob(s, narration.narrationRecording);
    if (version >= 2)
        QXSerialisation::ReadBlob(s, narration.narrationThumbnail);
    if (version < 4)
        return;
    QXSerialisation::ReadBlob(s, narration.narrationAudioTrack);
    QXSerialisation::ReadNarrationIndex(s, narration.narrationIndex, version == 4);
    s.Read(narration.narrationFormatVersion);
    QXSerialisation::ReadSeekThumbnails(s, narration.seekThumbnails);
}

void WriteNarrationRecord(Serialiser& s, uint16_t version, const PresentationFile::Narration& narration)
{
    s.Write(narration.narrationName);
    s.Write(narration.narrationDurationSeconds);
    QXSerialisation::WriteBlob(s, narration.narrationRecording);
    if (version >= 2)
        QXSerialisation::WriteBlob(s, narration.narrationThumbnail);
    if (version < 4)
        return;
    QXSerialisation::WriteBlob(s, narration.narrationAudioTrack);
    QXSerialisation::WriteNarrationIndex(s, narration.narrationIndex, version == 4);
    s.Write(narration.narrationFormatVersion);
    QXSerialisation::WriteSeekThumbnails(s, narration.seekThumbnails);
}

// Fields 1 to 8.
void ReadFront(Serialiser& s, PresentationFile::PresentationFileHeader& header, std::vector<std::string>& tags,
               QX::FileHandle& preview)
{
    ReadHeaderFields(s, header);
    s.Read(tags);
    QXSerialisation::ReadBlob(s, preview);
}
} // namespace

uint16_t PresentationFile::PresentationFileHeader::SetEncrypted(bool encrypted)
{
    if (encrypted)
        formatVersion = static_cast<uint16_t>(formatVersion | k_encryptedFlag);
    else
        formatVersion = static_cast<uint16_t>(formatVersion & ~k_encryptedFlag);
    return GetVersion();
}

PresentationFile::Narration::Narration()
    : narrationRecording(NewMemoryFile()), narrationThumbnail(NewMemoryFile()),
      narrationAudioTrack(NewMemoryFile())
{
}

Raster PresentationFile::Narration::GetRaster() const
{
    if (!narrationThumbnail.Valid() || narrationThumbnail.GetSize() == 0)
        return Raster();
    Raster raster;
    narrationThumbnail.Seek(0);
    try
    {
        Serialiser s(narrationThumbnail, false);
        QXSerialisation::ReadRasterBody(s, raster);
    }
    catch (const std::exception&)
    {
        // A damaged thumbnail shows as none.
        raster = Raster();
    }
    narrationThumbnail.Seek(0);
    return raster;
}

PresentationFile::ThumbnailGrabber::ThumbnailGrabber() : thumbnail(NewMemoryFile()) {}

namespace QXSerialisation
{
void ReadPresentationFileHeader(QX::FileHandle file, PresentationFile::PresentationFileHeader& header)
{
    Serialiser s(file, false);
    ReadHeaderFields(s, header);
}

void WritePresentationFileHeader(QX::FileHandle file, const PresentationFile::PresentationFileHeader& header)
{
    Serialiser s(file, true);
    WriteHeaderFields(s, header);
}

void ReadPresentationThumbnail(QX::FileHandle file, PresentationFile::ThumbnailGrabber& grabber)
{
    Serialiser s(file, false);
    PresentationFile::PresentationFileHeader header;
    std::vector<std::string> tags;
    ReadFront(s, header, tags, grabber.thumbnail);
}

void ReadPresentationFile(QX::FileHandle file, PresentationFile& presentation)
{
    Serialiser s(file, false);
    ReadFront(s, presentation.header, presentation.tags, presentation.preview);

    // name, hash and url: three lengths at least.
    const size_t projectCount = s.ReadCount(Basic<int32_t>::readNumber, 12);
    presentation.projects.clear();
    for (size_t i = 0; i < projectCount; ++i)
    {
        PresentationFile::NarrationProject project;
        s.Read(project.name);
        s.Read(project.hash);
        s.Read(project.url);
        presentation.projects.push_back(std::move(project));
    }

    const size_t fileCount = s.ReadCount(Basic<int32_t>::readNumber, 4 + 4 + 8);
    presentation.files.clear();
    for (size_t i = 0; i < fileCount; ++i)
    {
        PresentationFile::SupplementaryFile entry;
        entry.file = NewMemoryFile();
        s.Read(entry.name);
        int32_t format = 0;
        s.Read(format);
        entry.format = static_cast<PresentationFile::SupplementaryFileFormat>(format);
        ReadBlob(s, entry.file);
        presentation.files.push_back(std::move(entry));
    }

    const uint16_t version = presentation.GetVersion();
    const size_t narrationCount = s.ReadCount(Basic<int32_t>::readNumber, 4 + 4 + 8);
    presentation.narrations.clear();
    for (size_t i = 0; i < narrationCount; ++i)
    {
        presentation.narrations.emplace_back();
        ReadNarrationRecord(s, version, presentation.narrations.back());
    }

    if (version < 3)
        return;
    ReadLearningModules(s, presentation.learningModules);
    const size_t orderCount = s.ReadCount(Basic<int32_t>::readNumber, 4);
    presentation.presentationOrder.clear();
    presentation.presentationOrder.reserve(orderCount);
    for (size_t i = 0; i < orderCount; ++i)
    {
        int32_t type = 0;
        s.Read(type);
        presentation.presentationOrder.push_back(static_cast<PresentationFile::PresentationItemType>(type));
    }
}

void WritePresentationFile(QX::FileHandle file, const PresentationFile& presentation)
{
    Serialiser s(file, true);
    WriteHeaderFields(s, presentation.header);
    s.Write(presentation.tags);
    WriteBlob(s, presentation.preview);

    s.WriteCount(presentation.projects.size());
    for (const PresentationFile::NarrationProject& project : presentation.projects)
    {
        s.Write(project.name);
        s.Write(project.hash);
        s.Write(project.url);
    }

    s.WriteCount(presentation.files.size());
    for (const PresentationFile::SupplementaryFile& entry : presentation.files)
    {
        s.Write(entry.name);
        s.Write(static_cast<int32_t>(entry.format));
        WriteBlob(s, entry.file);
    }

    const uint16_t version = presentation.GetVersion();
    s.WriteCount(presentation.narrations.size());
    for (const PresentationFile::Narration& narration : presentation.narrations)
        WriteNarrationRecord(s, version, narration);

    if (version < 3)
        return;
    WriteLearningModules(s, presentation.learningModules);
    s.WriteCount(presentation.presentationOrder.size());
    for (PresentationFile::PresentationItemType type : presentation.presentationOrder)
        s.Write(static_cast<int32_t>(type));
}

void ReadLearningModules(Serialiser& s, std::vector<LearningModule>& modules)
{
    // Version, name length and exercise count.
    const size_t count = s.ReadCount(Basic<int32_t>::readNumber, 12);
    modules.clear();
    for (size_t i = 0; i < count; ++i)
    {
        modules.emplace_back();
        Serialise(s, modules.back());
    }
}

void WriteLearningModules(Serialiser& s, const std::vector<LearningModule>& modules)
{
    s.WriteCount(modules.size());
    for (const LearningModule& module : modules)
        s.Write(module);
}

void ReadExerciseInfo(Serialiser& s, LearningModule::ExerciseInfo& info)
{
    Serialise(s, info);
}

void WriteExerciseInfo(Serialiser& s, const LearningModule::ExerciseInfo& info)
{
    s.Write(info);
}
} // namespace QXSerialisation
