#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"
#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile/narrationfile.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace QXSerialisation
{
class Serialiser;
}

// A prepared lesson as one ".ovp" file holds it: header, tags, preview,
// the projects and files it needs, its narrations and learning modules, and
// the order they play in. Bit 15 of the stored version marks a file whose
// body the presentation library scrambled. Blobs are shared handles.
class ORV_API PresentationFile
{
public:
    static constexpr uint16_t k_currentFormatVersion = 5;
    static constexpr uint16_t k_encryptedFlag = 0x8000;

    struct PresentationFileHeader
    {
        uint16_t formatVersion = 0;
        uint32_t minBuildNumber = 0;
        std::string title;
        std::string author;
        // UTC, "%Y-%m-%dT%TZ".
        std::string creationDateString;
        std::string description;

        uint16_t GetVersion() const { return static_cast<uint16_t>(formatVersion & 0x7FFF); }
        bool IsEncrypted() const { return (formatVersion & k_encryptedFlag) != 0; }
        // Sets or clears the flag; returns the version.
        uint16_t SetEncrypted(bool encrypted);
    };

    struct NarrationProject
    {
        std::string name;
        std::string hash;
        std::string url;
    };

    enum SupplementaryFileFormat : int32_t
    {
        PNG = 0,
        JPEG = 1,
        PDF = 2,
        OVC = 3,
        MP4 = 4,
        Unknown = 5
    };

    struct SupplementaryFile
    {
        std::string name;
        SupplementaryFileFormat format = Unknown;
        QX::FileHandle file;
    };

    struct ORV_API Narration
    {
        // Empty memory files for the three blobs.
        Narration();

        std::string narrationName;
        int32_t narrationDurationSeconds = 0;
        QX::FileHandle narrationRecording;
        QX::FileHandle narrationThumbnail;
        QX::FileHandle narrationAudioTrack;
        std::map<double, NarrationFile::NarrationIndexEntry> narrationIndex;
        std::map<double, Raster> seekThumbnails;
        // Files before version 4 hold none: their narrations are recordings
        // only, version 1.
        uint16_t narrationFormatVersion = 1;

        // The thumbnail decoded; empty when there is none or it is damaged.
        Raster GetRaster() const;
    };

    enum PresentationItemType : int32_t
    {
        NarrationItem = 0,
        LearningModuleItem = 1
    };

    // Only the preview, read without the rest of the file.
    struct ORV_API ThumbnailGrabber
    {
        ThumbnailGrabber();
        QX::FileHandle thumbnail;
    };

    // Inline: the engine and the menus hold presentations without linking
    // this library.
    PresentationFile() : preview(new QX::MemoryFileAppenable(), "") {}

    uint16_t GetVersion() const { return header.GetVersion(); }
    bool IsEncrypted() const { return header.IsEncrypted(); }
    uint16_t SetEncrypted(bool encrypted) { return header.SetEncrypted(encrypted); }

    PresentationFileHeader header;
    std::vector<std::string> tags;
    QX::FileHandle preview;
    std::vector<NarrationProject> projects;
    std::vector<SupplementaryFile> files;
    std::vector<Narration> narrations;
    std::vector<LearningModule> learningModules;
    std::vector<PresentationItemType> presentationOrder;
};

// The ".ovp" layout. Version 0 and 1 narrations hold their recordings only;
// 2 adds their thumbnails; 3 the learning modules and playing order; 4 each
// narration's audio, index without drawings, version and seek thumbnails; 5
// the drawings in the index. Later versions read as 5. The serialisers never
// scramble. Every failure throws the serialisation error; counts and lengths
// the rest of the source cannot hold fail before anything is allocated.
namespace QXSerialisation
{
ORV_API void ReadPresentationFile(QX::FileHandle file, PresentationFile& presentation);
ORV_API void WritePresentationFile(QX::FileHandle file, const PresentationFile& presentation);
ORV_API void ReadPresentationFileHeader(QX::FileHandle file, PresentationFile::PresentationFileHeader& header);
ORV_API void WritePresentationFileHeader(QX::FileHandle file, const PresentationFile::PresentationFileHeader& header);
// The header, tags and preview; the rest of the file is not read.
ORV_API void ReadPresentationThumbnail(QX::FileHandle file, PresentationFile::ThumbnailGrabber& grabber);
ORV_API void ReadLearningModules(Serialiser& s, std::vector<LearningModule>& modules);
ORV_API void WriteLearningModules(Serialiser& s, const std::vector<LearningModule>& modules);
ORV_API void ReadExerciseInfo(Serialiser& s, LearningModule::ExerciseInfo& info);
ORV_API void WriteExerciseInfo(Serialiser& s, const LearningModule::ExerciseInfo& info);
} // namespace QXSerialisation
