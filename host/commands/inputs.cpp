// What an import reads: image files, folders and series, OME-Zarr stores, BossDB addresses.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/dicom/dicomdir.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/zarr/projectimplzarr.h"

namespace OrvaneHost
{
// --- Inputs ---------------------------------------------------------------------------

const char* TypeName(DD::FileType type)
{
    switch (type)
    {
        case DD::Imaris: return "Imaris";
        case DD::DICOM: return "DICOM";
        case DD::TIFF: return "TIFF";
        case DD::PNG: return "PNG";
        case DD::JPEG: return "JPEG";
        case DD::BMP: return "BMP";
        case DD::VSI: return "VSI";
        case DD::OIR: return "OIR";
        case DD::ND2: return "ND2";
        case DD::CZI: return "CZI";
        case DD::LIF: return "LIF";
        case DD::SLD: return "SLD";
        case DD::ZARR: return "OME-Zarr";
        case DD::NIFTI: return "NIfTI";
        case DD::MRC: return "MRC";
        case DD::TCF: return "TCF";
        case DD::NRRD: return "NRRD";
        default: return "unknown";
    }
}

// Types whose files each hold planes of one volume.
bool IsPlaneSeries(DD::FileType type)
{
    return type == DD::TIFF || type == DD::PNG || type == DD::JPEG || type == DD::BMP || type == DD::DICOM;
}

std::string LowerExtension(const stdfs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A picked DICOM file stands for its image, damaged or not; a folder picks
// none. So of a first file that does not decode whole, the first copy of its
// image (same SOP Instance UID, same extension) that does stands in for it.
std::string StandingCopy(const std::string& file, const std::vector<std::string>& files)
{
    if (DICOMReader::DecodesWhole(file))
        return file;
    const auto uid = [](const std::string& value) {
        return value.substr(0, value.find_last_not_of(std::string(" \0", 2)) + 1);
    };
    DICOMReader headers;
    DICOMFileInfo info(file);
    if (!headers.GetDICOMFileInfo(file, info) || uid(info.m_strSOPInstanceUID).empty())
        return file;
    for (const std::string& other : files)
    {
        if (other == file || stdfs::path(other).extension() != stdfs::path(file).extension())
            continue;
        DICOMFileInfo copy(other);
        if (headers.GetDICOMFileInfo(other, copy) && uid(copy.m_strSOPInstanceUID) == uid(info.m_strSOPInstanceUID) &&
            DICOMReader::DecodesWhole(other))
            return other;
    }
    return file;
}

std::string DescribeRefusedDicom(const std::string& path)
{
    if (DICOMDirectory::IsDICOMDIR(path))
        return path + " is a DICOMDIR: convert one of the series folders it lists (orvane info lists them)";
    const std::string why = DICOMReader::WhyNoImage(path);
    return why.empty() ? std::string() : path + " is " + why;
}

// Why a folder without an image file that can be converted has none, when
// a DICOM file of it tells: its DICOMDIR, or the first DICOM file that is
// refused. Empty otherwise.
std::string FolderRefusal(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        if (DICOMDirectory::IsDICOMDIR(file))
            return DescribeRefusedDicom(file);
    for (const std::string& file : files)
    {
        const std::string refused = DescribeRefusedDicom(file);
        if (!refused.empty())
            return refused;
    }
    return std::string();
}

// The makers' reading libraries are named by the user's settings: they are
// loaded before such a file is looked at. Whether path is such a file.
bool LoadSettingsForMakersFile(const std::string& path)
{
    static bool loaded = false;
    const std::string extension = LowerExtension(path);
    for (const char* maker : {".nd2", ".oir", ".vsi", ".sld", ".sldy"})
        if (extension == maker)
        {
            if (!loaded)
                LoadSettings();
            loaded = true;
            return true;
        }
    return false;
}

// The first file of the folder, in name order, that an import recognises;
// empty after saying why when there is none. byContent tells that it is a
// DICOM file whose name has no DICOM extension: a retrieve names its files
// after their SOP Instance UIDs ("CT.1.2.840..."), and such a folder is
// taken whole.
std::string FindReference(const std::string& folder, bool& byContent)
{
    byContent = false;
    std::error_code ec;
    std::vector<std::string> files;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path().string());
    if (ec)
    {
        Fail("cannot list the folder %s: %s", folder.c_str(), ec.message().c_str());
        return std::string();
    }
    std::sort(files.begin(), files.end());
    // An extension that was not recognised once is not tried again.
    std::vector<std::string> refused;
    for (const std::string& file : files)
    {
        const std::string extension = LowerExtension(file);
        if (!extension.empty() && std::find(refused.begin(), refused.end(), extension) != refused.end())
            continue;
        LoadSettingsForMakersFile(file);
        DD description;
        description.InspectByReferenceFile(file);
        if (description.GetFileType() == DD::DICOM)
            return StandingCopy(file, files);
        if (description.GetFileType() != DD::Invalid)
            return file;
        if (!extension.empty())
            refused.push_back(extension);
    }
    for (const std::string& file : files)
    {
        DD description;
        description.InspectByReferenceFile(file, true);
        if (description.GetFileType() == DD::DICOM)
        {
            byContent = true;
            return StandingCopy(file, files);
        }
    }
    const std::string why = FolderRefusal(files);
    Fail("the folder %s holds no image files that can be converted%s%s", folder.c_str(), why.empty() ? "" : ": ",
         why.c_str());
    return std::string();
}

// Answers a TCF file's question which of its images to read with the
// command line's choice (Cancel without one), and remembers that it was
// asked. Other boxes are answered as nobody were there.
class ImageChoice : public Platform::IDialogProvider
{
public:
    explicit ImageChoice(const std::string& image) : m_image(image) {}
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        if (request.labels != std::vector<std::string>{"Cancel", "RI", "FL"})
            return Platform::DismissalAnswer(request.buttons);
        asked = true;
        // The options are Cancel, RI, FL, on the Yes, No and Cancel buttons.
        if (m_image == "ri")
            return Platform::DIALOG_NO;
        if (m_image == "fl")
            return Platform::DIALOG_CANCEL;
        return Platform::DIALOG_YES;
    }
    std::atomic<bool> asked{false};

private:
    std::string m_image;
};

// A TCF file's image as --image chose it ("ri", "fl", or empty when the
// file holds one); an invalid provider after saying why.
DataProvider OpenTCFImage(const std::string& file, const std::string& image)
{
    auto choice = std::make_shared<ImageChoice>(image);
    const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
    Platform::SetDialogProvider(choice);
    auto reader = std::make_shared<TCFReader>();
    const bool opened = reader->OpenFile(file);
    Platform::SetDialogProvider(previous);
    if (!opened && choice->asked && image.empty())
    {
        Fail("%s holds a refractive-index and a fluorescence image: choose one with --image ri or --image fl",
             file.c_str());
        return DataProvider();
    }
    if (!opened)
    {
        Fail("cannot read %s: %s", file.c_str(), reader->GetOpenError().c_str());
        return DataProvider();
    }
    if (!image.empty() && reader->IsRI() != (image == "ri"))
    {
        Fail("%s holds no %s image (--image %s)", file.c_str(),
             image == "ri" ? "refractive-index" : "fluorescence", image.c_str());
        return DataProvider();
    }
    return DataProvider(reader);
}

// A file read through a maker's library, with the capture chosen of a
// SlideBook file; an invalid provider after saying why (the library's
// absence names the setting that points at it).
DataProvider OpenVendorFile(DD::FileType type, const std::string& reference, int volume)
{
    if (type == DD::ND2)
    {
        auto reader = std::make_shared<Nd2Reader>();
        reader->OpenFile(reference);
        if (!reader->LastOpenFileSucceeded())
            return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
        return DataProvider(reader);
    }
    if (type == DD::OIR || type == DD::VSI)
    {
        auto reader = std::make_shared<OlympusReader>();
        reader->OpenFile(reference);
        if (!reader->IsOpen())
            return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
        return DataProvider(reader);
    }
    auto reader = std::make_shared<IIIReader>();
    reader->OpenFile(reference);
    if (!reader->IsOpen())
        return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
    const int captures = reader->GetVolumeCount();
    const int chosen = volume < 0 ? 0 : volume;
    if (chosen >= captures)
    {
        if (captures == 0)
            Fail("%s holds no captures", reference.c_str());
        else
            Fail("%s has no capture %d (captures 0 to %d)", reference.c_str(), chosen, captures - 1);
        return DataProvider();
    }
    reader->SetSelectedVolume(chosen);
    return DataProvider(reader);
}

// Opens the files of one volume with the reader of their type; an invalid
// provider after saying why. image chooses a TCF file's image, volume a
// SlideBook file's capture.
DataProvider OpenVolume(DD::FileType type, const std::vector<std::string>& files, const std::string& reference,
                        const std::string& image, int volume)
{
    try
    {
        switch (type)
        {
            case DD::Imaris:
            {
                auto reader = std::make_shared<HDF5Reader>();
                if (!reader->OpenFile(reference))
                {
                    Fail("%s", reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::TCF: return OpenTCFImage(reference, image);
            case DD::CZI:
            {
                auto reader = std::make_shared<CZIReader>();
                if (!reader->OpenFile(reference))
                {
                    Fail("cannot read %s: %s", reference.c_str(), reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::LIF:
            {
                auto reader = std::make_shared<LIFReader>();
                reader->OpenFile(reference);
                if (!reader->IsOpen())
                {
                    Fail("cannot read %s: %s", reference.c_str(), reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::TIFF: return files.size() == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, false);
            case DD::PNG: return OpenPNGs(files);
            case DD::JPEG: return OpenJPEGs(files);
            case DD::BMP: return OpenBMPs(files);
            case DD::DICOM: return OpenDICOMs(files);
            case DD::NIFTI: return OpenNIFTI(reference);
            case DD::NRRD: return OpenNRRD(reference, false);
            case DD::MRC: return OpenMRC(reference);
            case DD::ND2:
            case DD::OIR:
            case DD::VSI:
            case DD::SLD: return OpenVendorFile(type, reference, volume);
            default: break;
        }
        Fail("%s files cannot be converted by this build: %s", TypeName(type), reference.c_str());
    }
    catch (const std::exception& error)
    {
        Fail("cannot read %s: %s", reference.c_str(), error.what());
    }
    return DataProvider();
}

bool Readable(DataProvider& input)
{
    return input.Valid() && glm::all(glm::greaterThan(input.GetSize(), glm::ivec3(0))) &&
           input.GetFrameCount() >= 1;
}

// The series found in a study, as a line to print; the chosen one is
// marked. Leaves study holding the files of its last series.
std::string DescribeDicomSeries(DD& study, const std::map<uint32_t, std::string>& found, long long chosen)
{
    std::string line;
    for (const auto& entry : found)
    {
        study.SelectDicomFilesBySeries(entry.first);
        // DICOM pads texts to an even length with spaces.
        const std::string name = entry.second.substr(0, entry.second.find_last_not_of(' ') + 1);
        const std::string files = study.GetDamagedDicomImage().empty()
                                      ? Counted(study.GetFileList().size(), "file", "files")
                                      : std::string("every copy of one image damaged");
        line += (line.empty() ? "" : ", ") + std::to_string(entry.first) + " \"" + name + "\" (" + files + ")" +
                (static_cast<long long>(entry.first) == chosen ? " [converted]" : "");
    }
    return line;
}

// The channels to merge: each one's files, after listing them all.
bool ChooseChannels(DD& description, const ImportOptions& options, Import& import,
                    std::vector<std::vector<std::string>>& channelFiles)
{
    std::vector<DD> channels = description.GenerateChannelDDs(options.channelKey);
    if (channels.empty())
    {
        Fail("counter %d of the names does not number channels: the names (%s) have %d counter%s", options.channelKey,
             description.GetTemplateString().c_str(), description.GetKeyPosCount(),
             description.GetKeyPosCount() == 1 ? "" : "s");
        return false;
    }
    import.found.push_back("Channels:    " + Counted(channels.size(), "channel", "channels") + " by counter " +
                           std::to_string(options.channelKey) + " of " + description.GetTemplateString());
    std::vector<int> chosen = options.channels;
    if (chosen.empty())
        for (size_t i = 0; i < channels.size(); ++i)
            chosen.push_back(static_cast<int>(i));
    for (size_t i = 0; i < channels.size(); ++i)
    {
        const bool used = std::find(chosen.begin(), chosen.end(), static_cast<int>(i)) != chosen.end();
        import.found.push_back("  " + std::to_string(i) + ": " + channels[i].GetOnlyReferenceFile() + " (" +
                               Counted(channels[i].GetFileList().size(), "file", "files") + ", template " +
                               channels[i].GetTemplateString() + ")" + (used ? "" : " [left out]"));
    }
    for (int c : chosen)
        if (c < 0 || c >= static_cast<int>(channels.size()))
        {
            Fail("there is no channel %d (channels 0 to %zu were found)", c, channels.size() - 1);
            return false;
        }
    if (chosen.size() > 4)
    {
        Fail("a project holds at most 4 channels; choose some of the %zu with --channels", chosen.size());
        return false;
    }
    for (int c : chosen)
        channelFiles.push_back(channels[static_cast<size_t>(c)].GetFileList());
    return true;
}

// One volume from several: the channels side by side.
DataProvider MergeChannels(std::vector<DataProvider> channels)
{
    switch (channels.size())
    {
        case 1: return channels[0];
        case 2: return Combine2(channels[0], channels[1]);
        case 3: return Combine3(channels[0], channels[1], channels[2]);
        default: return Combine4(channels[0], channels[1], channels[2], channels[3]);
    }
}

// --- OME-Zarr stores -------------------------------------------------------------------

bool IsStoreAddress(const std::string& text)
{
    for (const char* scheme : {"http://", "https://", "s3://"})
        if (text.compare(0, std::strlen(scheme), scheme) == 0)
            return true;
    return false;
}

// Whether input names an OME-Zarr store: an address, a store folder (its
// hidden metadata files count), a pointer folder (location is then the store
// it names, or empty with why) or the store's root metadata file, which
// rootFile tells.
bool IsZarrInput(const std::string& input, std::string& location, bool& rootFile, std::string& why)
{
    std::error_code ec;
    rootFile = false;
    location = input;
    if (IsStoreAddress(input))
        return true;
    const stdfs::path path(input);
    if (stdfs::is_regular_file(path / ".Orvane" / "storePath.txt", ec))
    {
        if (!ProjectIO::ProjectImplZarr::FindStoreLocation(input, location, why))
            location.clear();
        return true;
    }
    const std::string leaf = path.filename().string();
    if ((leaf == ".zattrs" || leaf == "zarr.json") && stdfs::is_regular_file(path, ec))
    {
        rootFile = true;
        location = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
        return true;
    }
    return stdfs::is_directory(path, ec) &&
           (stdfs::is_regular_file(path / ".zattrs", ec) || stdfs::is_regular_file(path / "zarr.json", ec));
}

// Opens an OME-Zarr store as the import's input; false after one line.
bool PrepareZarrImport(const std::string& input, const std::string& location, bool rootFile,
                       const ImportOptions& options, Import& import)
{
    if (options.series >= 0 || options.channelKey >= 0 || !options.channels.empty() || !options.image.empty())
    {
        Fail("--series, --channel-key, --channels and --image do not apply to OME-Zarr stores");
        return false;
    }
    // The S3 endpoint and the cache limit are the user's settings.
    if (IsStoreAddress(location))
        LoadSettings();
    auto reader = std::make_shared<ZarrReader>();
    const bool opened = rootFile ? reader->OpenFileDeprecated(input) : reader->OpenFile(location);
    if (!opened)
    {
        Fail("cannot read the OME-Zarr store %s: %s", location.c_str(), reader->GetOpenError().c_str());
        return false;
    }
    import.found.push_back("Reference:   " + location + " (OME-Zarr, Zarr version " +
                           std::to_string(reader->GetZarrVersion()) + ", " +
                           Counted(static_cast<size_t>(reader->GetResolutionLayersCount()), "level", "levels") + ")");
    // The project holds the included channels: at most the first four.
    const std::vector<int> included = reader->GetIncludedChannels();
    reader->SetIncludedChannels(included);
    if (reader->GetArrayChannelCount() > static_cast<int>(included.size()))
        import.found.push_back("Left out:    channels " + std::to_string(included.size()) + " to " +
                               std::to_string(reader->GetArrayChannelCount() - 1) +
                               " (a project holds at most 4 channels)");
    import.input = DataProvider(reader);
    return true;
}

// The OME-Zarr store a store or pointer folder names, as one line; false
// with why when it does not open. True with nothing for other paths.
bool DescribeZarrStore(const std::string& path, std::string& line)
{
    line.clear();
    boost::filesystem::path folder;
    std::string name;
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    if (!ProjectIO::ParseProjectPath(path, folder, name, type) || type != ProjectIO::OME_ZARR)
        return true;
    std::string location;
    if (!ProjectIO::ProjectImplZarr::FindStoreLocation(folder, location, line))
        return false;
    if (IsStoreAddress(location))
        LoadSettings();
    EngineLog quiet("/dev/null");
    ZarrReader reader;
    if (!reader.OpenFile(location, folder.string()))
    {
        line = "cannot read the OME-Zarr store " + location + ": " + reader.GetOpenError();
        return false;
    }
    line = location + " (OME-Zarr, Zarr version " + std::to_string(reader.GetZarrVersion()) + ", " +
           Counted(static_cast<size_t>(reader.GetResolutionLayersCount()), "level", "levels") + ")";
    return true;
}

// Whether --alone can take the inputs: one file, and no choice of the
// series' files; false after saying why.
bool CanTakeAlone(const std::vector<std::string>& inputs, bool folder, const ImportOptions& options)
{
    if (folder || inputs.size() != 1)
    {
        Fail("--alone converts one named file by itself; %s", folder ? (inputs[0] + " is a folder").c_str()
                                                                    : "several files were given");
        return false;
    }
    if (options.series >= 0 || options.channelKey >= 0)
    {
        Fail("--alone converts the named file by itself; --series and --channel-key choose files of its series");
        return false;
    }
    return true;
}

// The warning line for a DICOM stack whose slices are unevenly spaced: it is
// drawn as if they were even. Empty for other inputs.
std::string UnevenSpacingWarning(DataProvider& input)
{
    const auto* dicom = dynamic_cast<const DICOMReader*>(input.GetReader().get());
    if (!dicom)
        return std::string();
    std::string before, after;
    const float gap = dicom->GetLargestUnevenGap(before, after);
    if (!(gap > 0.0f))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), "%g mm", static_cast<double>(gap));
    char spacing[64];
    std::snprintf(spacing, sizeof(spacing), "%g mm", static_cast<double>(input.GetVoxelDimensions().z));
    return "Warning:     the slices are unevenly spaced (the largest gap, between " +
           stdfs::path(before).filename().string() + " and " + stdfs::path(after).filename().string() + ", is " +
           text + "); the volume is drawn with an even spacing of " + spacing + ", so distorted";
}

// Works out what the inputs are and opens them; false after saying why.
bool PrepareImport(const std::vector<std::string>& inputs, const ImportOptions& options, Import& import)
{
    {
        std::string location, why;
        bool rootFile = false;
        if (inputs.size() == 1 && IsZarrInput(inputs[0], location, rootFile, why))
        {
            if (location.empty())
                return Fail("%s", why.c_str()), false;
            return PrepareZarrImport(inputs[0], location, rootFile, options, import);
        }
    }
    std::error_code ec;
    for (const std::string& input : inputs)
        if (!stdfs::exists(input, ec))
        {
            Fail("%s does not exist", input.c_str());
            return false;
        }
    const bool folder = inputs.size() == 1 && stdfs::is_directory(inputs[0], ec);
    if (!folder)
        for (const std::string& input : inputs)
            if (!stdfs::is_regular_file(input, ec))
            {
                Fail("%s is not a file", input.c_str());
                return false;
            }
    bool byContent = false;
    const std::string reference = folder ? FindReference(inputs[0], byContent) : inputs[0];
    if (reference.empty())
        return false;

    LoadSettingsForMakersFile(reference);
    DD description;
    ForgetEngineError();
    description.InspectByReferenceFile(reference, byContent);
    const DD::FileType type = description.GetFileType();
    if (type == DD::Invalid && !description.GetDamagedDicomImage().empty())
    {
        Fail("every copy of DICOM image %s is damaged", description.GetDamagedDicomImage().c_str());
        return false;
    }
    if (type == DD::Invalid)
    {
        const std::string refused = DescribeRefusedDicom(reference);
        if (!refused.empty())
            Fail("%s", refused.c_str());
        else
            Fail("%s is not an image file of a kind that can be converted%s", reference.c_str(),
                 EngineReason().c_str());
        return false;
    }
    if (options.series >= 0 && type != DD::DICOM)
    {
        Fail("--series chooses a DICOM series; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.channelKey >= 0 && (type == DD::DICOM || type == DD::NIFTI || DD::DoesFileTypeExpectOneFile(type)))
    {
        Fail("--channel-key applies to series of files numbered by channel, not to %s", TypeName(type));
        return false;
    }
    if (!options.image.empty() && type != DD::TCF)
    {
        Fail("--image chooses the image of a TCF file; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.volume >= 0 && type != DD::SLD)
    {
        Fail("--volume chooses the capture of a SlideBook file; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.channelKey < 0 && !options.channels.empty())
    {
        Fail("--channels needs --channel-key, the counter of the names that numbers the channels");
        return false;
    }
    if (options.alone && !CanTakeAlone(inputs, folder, options))
        return false;
    import.found.push_back("Reference:   " + reference + " (" + TypeName(type) + ")");

    std::vector<std::vector<std::string>> channelFiles;
    if (options.alone && IsPlaneSeries(type))
    {
        import.found.push_back("Files:       " + reference + " alone");
        channelFiles.push_back({reference});
    }
    else if (inputs.size() > 1)
    {
        // Files given one by one: planes in the order given.
        if (!IsPlaneSeries(type))
        {
            Fail("only the planes of a TIFF, PNG, JPEG, BMP or DICOM series can be given file by file; %s is a %s "
                 "file",
                 reference.c_str(), TypeName(type));
            return false;
        }
        if (options.channelKey >= 0 || options.series >= 0)
        {
            Fail("--series and --channel-key take one file or a folder, not a list of files");
            return false;
        }
        import.found.push_back("Files:       " + Counted(inputs.size(), "file", "files") + ", in the order given");
        channelFiles.push_back(inputs);
    }
    else if (type == DD::DICOM)
    {
        DICOMReader headers;
        DICOMFileInfo info(reference);
        headers.GetDICOMFileInfo(reference, info);
        const long long own = info.m_iSeries;
        // One pass over the folder's headers both lists the study's series
        // and picks the chosen one.
        DD study;
        const std::map<uint32_t, std::string> found = study.InspectForDicomSeriesByReferenceFile(reference);
        const std::string series = DescribeDicomSeries(study, found, options.series >= 0 ? options.series : own);
        if (options.series >= 0)
        {
            study.SelectDicomFilesBySeries(static_cast<uint32_t>(options.series));
            if (!study.GetDamagedDicomImage().empty())
            {
                Fail("every copy of DICOM image %s is damaged", study.GetDamagedDicomImage().c_str());
                return false;
            }
            if (study.GetFileType() != DD::DICOM)
            {
                // A series that is not there is marked nowhere in the list.
                Fail("the study of %s has no DICOM series %lld%s%s", reference.c_str(), options.series,
                     series.empty() ? "" : "; its series: ", series.c_str());
                return false;
            }
            description = study;
        }
        if (!series.empty())
            import.found.push_back("Series:      " + series);
        for (const std::string& file : description.GetLeftOutDicomFiles())
            import.found.push_back("Left out:    " + file);
        if (description.GetOtherStudyFileCount() > 0)
            import.found.push_back("Left out:    " +
                                   Counted(description.GetOtherStudyFileCount(), "file", "files") + " of " +
                                   (description.GetOtherStudyCount() == 1
                                        ? std::string("another study")
                                        : Counted(description.GetOtherStudyCount(), "other study", "other studies")));
        const std::vector<std::string> files = description.GetFileList();
        std::string where = " in " + stdfs::path(reference).parent_path().string();
        if (description.GetLeftOutDicomCopyCount() > 0)
            where += ", " + Counted(description.GetLeftOutDicomCopyCount(), "copy", "copies") + " left out";
        if (options.series < 0 && !info.m_hasImageIndex)
            import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + where +
                                   " (the reference has no instance number: the folder is read as one series)");
        else
            import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + " of series " +
                                   std::to_string(options.series >= 0 ? options.series : own) + where);
        channelFiles.push_back(files);
    }
    else if (DD::DoesFileTypeExpectOneFile(type) || type == DD::NIFTI)
    {
        if (type == DD::NIFTI)
        {
            const size_t volumes = description.GetFileList().size();
            if (volumes > 1)
                import.found.push_back("Note:        " + Counted(volumes, "NIfTI volume", "NIfTI volumes") +
                                       " match the name " + description.GetTemplateString() +
                                       "; the reference alone is converted");
        }
        channelFiles.push_back({reference});
    }
    else
    {
        for (const std::string& file : description.GetLeftOutTiffFiles())
            import.found.push_back("Left out:    " + file);
        const std::vector<std::string> files = description.GetFileList();
        const int varying = description.GetNumberOfKeyPositionsWithUniqueValues();
        import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + " named " +
                               description.GetTemplateString() +
                               (varying == 0 ? std::string()
                                             : ", ordered by " + Counted(static_cast<size_t>(varying),
                                                                         "counter", "counters")));
        if (options.channelKey >= 0)
        {
            if (!ChooseChannels(description, options, import, channelFiles))
                return false;
        }
        else
        {
            channelFiles.push_back(files);
        }
    }

    std::vector<DataProvider> channels;
    for (const std::vector<std::string>& files : channelFiles)
    {
        ForgetEngineError();
        DataProvider channel = OpenVolume(type, files, files.size() == 1 ? files[0] : reference, options.image,
                                           static_cast<int>(options.volume));
        if (!channel.Valid())
            return false;
        if (const auto* czi = dynamic_cast<const CZIReader*>(channel.GetReader().get()))
            if (czi->GetCompressedSubBlockCount() + czi->GetPyramidSubBlockCount() > 0)
                import.found.push_back("Left out:    " +
                                       Counted(static_cast<size_t>(czi->GetCompressedSubBlockCount()),
                                               "compressed sub-block", "compressed sub-blocks") +
                                       ", " +
                                       Counted(static_cast<size_t>(czi->GetPyramidSubBlockCount()),
                                               "sub-block", "sub-blocks") +
                                       " of reduced pyramid levels");
        if (!Readable(channel))
        {
            Fail("cannot read %s as an image stack%s", files.size() == 1 ? files[0].c_str() : reference.c_str(),
                 EngineReason().c_str());
            return false;
        }
        const std::string uneven = UnevenSpacingWarning(channel);
        if (!uneven.empty())
            import.found.push_back(uneven);
        if (!channels.empty() && (channel.GetSize() != channels[0].GetSize() ||
                                  channel.GetDataType() != channels[0].GetDataType() ||
                                  channel.GetFrameCount() != channels[0].GetFrameCount()))
        {
            Fail("the channels differ in size, sample type or time points (channel %zu: %d x %d x %d)",
                 channels.size(), channel.GetSize().x, channel.GetSize().y, channel.GetSize().z);
            return false;
        }
        channels.push_back(channel);
    }
    int total = 0;
    for (DataProvider& channel : channels)
        total += static_cast<int>(channel.GetChannelsCount());
    if (total > 4)
    {
        Fail("the channels hold %d channels together; a project holds at most 4", total);
        return false;
    }
    import.input = MergeChannels(channels);
    const glm::ivec3 size = import.input.GetSize();
    import.found.push_back("Volume:      " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
                           std::to_string(size.z) + " voxels, " +
                           ProjectIO::GetDataTypeAsString(import.input.GetDataType()) + ", " +
                           Counted(static_cast<size_t>(import.input.GetChannelsCount()), "channel", "channels") +
                           ", " +
                           Counted(static_cast<size_t>(import.input.GetFrameCount()), "time point", "time points"));
    return true;
}

// --- BossDB ----------------------------------------------------------------------------

const char* kBossDBScheme = "bossdb://";

bool IsBossDB(const std::string& text)
{
    return text.compare(0, std::strlen(kBossDBScheme), kBossDBScheme) == 0;
}

// "bossdb://C/E/CH" -> {C, E, CH}; empty names are refused.
bool SplitBossDB(const std::string& text, std::vector<std::string>& names)
{
    std::string rest = text.substr(std::strlen(kBossDBScheme));
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    names.clear();
    if (rest.empty())
        return true;
    size_t start = 0;
    while (true)
    {
        const size_t slash = rest.find('/', start);
        names.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (names.back().empty())
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return names.size() <= 3;
}
} // namespace OrvaneHost
