#include "foundation/voxels/conversion/directorydescription/directorydescription.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <mutex>
#include <regex>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/dicomfileinfo.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

std::vector<int> DirectoryDescription::FileKeyCombo::keyPosOrder;

namespace
{
// The characters that carry a meaning in a regular expression and are
// escaped where file names become patterns.
const std::string k_regexSpecials = "$()*+.?[\\]^{|}";
const char* const k_digitsPattern = "[0-9]+";
const char* const k_channelPlaceholder = "<channel>";

std::mutex& KeyPosOrderMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Every byte through the C library's lower-casing (the global locale's).
std::string ToLower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a file name: from its last '.' on, dot included; empty
// without a '.' and for "." and "..". ".zattrs" is all extension.
std::string ExtensionOf(const std::string& name)
{
    if (name == "." || name == "..")
        return std::string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string StemOf(const std::string& name)
{
    return name.substr(0, name.size() - ExtensionOf(name).size());
}

std::string Marker(int position)
{
    return "<" + std::to_string(position) + ">";
}

bool ReplaceFirst(std::string& text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

std::string EscapeRegex(const std::string& text)
{
    std::string escaped;
    for (char c : text)
    {
        if (c != '\0' && k_regexSpecials.find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// folder + '/' + mask, or the mask alone for an empty folder.
std::string JoinText(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A listed name becomes a path only when it is one safe file name.
bool JoinName(const std::string& folder, const std::string& name, std::string& path)
{
    if (!QX::SafePath::IsSafeFileName(name))
        return false;
    path = JoinText(folder, name);
    return true;
}

std::string FileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string ParentOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

// Whether the file system has anything at path (file, folder, link, even a
// dangling one). Absence is an answer; any other failure to look is thrown.
bool ReferenceExists(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    const int error = errno;
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL: return false;
        default:
            throw fs::filesystem_error("Cannot read the attributes of the reference file", fs::path(path),
                                       boost::system::error_code(error, boost::system::system_category()));
    }
}

// The reference's DICOM facts when its header can be read.
bool DicomTest(const std::string& path, DICOMFileInfo& info)
{
    DICOMReader reader;
    info = DICOMFileInfo(path);
    return reader.GetDICOMFileInfo(path, info);
}

// A UID as stored may end in a NUL (or a space) that pads it to an even length.
std::string Uid(const std::string& value)
{
    const size_t end = value.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : value.substr(0, end + 1);
}

// Studies are told apart by their UIDs; by their IDs only where a UID is missing.
bool SameStudy(const DICOMFileInfo& file, const DICOMFileInfo& reference)
{
    const std::string a = Uid(file.m_strStudyUID);
    const std::string b = Uid(reference.m_strStudyUID);
    return !a.empty() && !b.empty() ? a == b : file.m_strStudyID == reference.m_strStudyID;
}

// What tells a study from another: its UID, or its ID where it has none.
std::string StudyKey(const DICOMFileInfo& info)
{
    const std::string uid = Uid(info.m_strStudyUID);
    return uid.empty() ? "ID " + info.m_strStudyID : uid;
}

// Series the same way, within one study; series numbers repeat from study
// to study.
bool SameSeries(const DICOMFileInfo& file, const DICOMFileInfo& reference)
{
    if (!SameStudy(file, reference))
        return false;
    const std::string a = Uid(file.m_strSeriesUID);
    const std::string b = Uid(reference.m_strSeriesUID);
    return !a.empty() && !b.empty() ? a == b : file.m_iSeries == reference.m_iSeries;
}

// What the planes of one volume must share: the image size and the sample format.
std::string SampleFormat(const DICOMFileInfo& info)
{
    return std::to_string(info.m_ivSize.x) + " x " + std::to_string(info.m_ivSize.y) + ", " +
           std::to_string(info.m_iComponentCount) + (info.m_iComponentCount == 1 ? " sample" : " samples") +
           " of " + std::to_string(info.m_iAllocated) + " bits (" + std::to_string(info.m_iStored) + " stored, " +
           (info.m_bSigned ? "signed" : "unsigned") + ")";
}

std::string LeftOut(const std::string& name, const std::string& format, const std::string& wanted)
{
    return name + ": " + format + ", unlike the picked file's " + wanted;
}

// The directions of an image's rows and columns, to the thousandth written
// files give: the planes of one volume share them.
std::string OrientationOf(const DICOMFileInfo& info)
{
    std::string text;
    for (int i = 0; i < 2; ++i)
    {
        text += i == 0 ? "rows along (" : ", columns along (";
        for (int c = 0; c < 3; ++c)
        {
            char number[32];
            // + 0.0 turns -0 into 0.
            std::snprintf(number, sizeof(number), "%g",
                          std::round(static_cast<double>(info.m_fvPatientOrientation[i][c]) * 1000.0) / 1000.0 + 0.0);
            text += std::string(c == 0 ? "" : ", ") + number;
        }
        text += ")";
    }
    return text;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// The layout of a TIFF file as its reader sees it; false when it cannot be
// read.
bool TiffLayout(const std::string& path, TIFFReader::TIFFDescriptor& layout)
{
    try
    {
        TIFFReader reader;
        reader.OpenFile(path);
        layout = reader.GetDescriptor();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// What TIFF files must share to be planes or time points of one volume.
std::string TiffLayoutText(const TIFFReader::TIFFDescriptor& d, bool orientation)
{
    std::string text = std::to_string(d.width) + " x " + std::to_string(d.height) + ", " +
                       std::to_string(d.colorSamples) + (d.colorSamples == 1 ? " sample" : " samples") + " of " +
                       std::to_string(d.bitsPerSample) + " bits" +
                       (d.dataType == ProjectIO::FLOAT ? " (floating point)" : "") + ", " + std::to_string(d.depth) +
                       (d.depth == 1 ? " page" : " pages");
    if (d.isHyperstack)
        text += ", a hyperstack";
    if (d.isMinIsWhite)
        text += ", white as zero";
    if (orientation)
        text += ", orientation " + std::to_string(d.orientation);
    return text;
}

// Whether the ND2 reader can open the file; the reader is not kept.
bool Nd2Test(const std::string& path)
{
    Nd2Reader reader;
    reader.OpenFile(path);
    return reader.LastOpenFileSucceeded();
}

// Counter texts by numeric value, at any length: leading zeros stripped,
// then the shorter number first, then digit by digit.
int CompareCounters(const std::string& a, const std::string& b)
{
    size_t i = a.find_first_not_of('0');
    size_t j = b.find_first_not_of('0');
    if (i == std::string::npos)
        i = a.size();
    if (j == std::string::npos)
        j = b.size();
    const size_t lengthA = a.size() - i;
    const size_t lengthB = b.size() - j;
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    return a.compare(i, lengthA, b, j, lengthB);
}

// A strict weak ordering: the counters by value in order of significance;
// among equal values ("7" and "07") the texts, then the names.
bool ComesBefore(const DirectoryDescription::FileKeyCombo& a, const DirectoryDescription::FileKeyCombo& b,
                 const std::vector<int>& order)
{
    for (int p : order)
    {
        if (p >= static_cast<int>(a.keyValues.size()) || p >= static_cast<int>(b.keyValues.size()))
            continue;
        const int c = CompareCounters(a.keyValues[p], b.keyValues[p]);
        if (c != 0)
            return c < 0;
    }
    for (int p : order)
    {
        if (p >= static_cast<int>(a.keyValues.size()) || p >= static_cast<int>(b.keyValues.size()))
            continue;
        if (a.keyValues[p] != b.keyValues[p])
            return a.keyValues[p] < b.keyValues[p];
    }
    return a.filename < b.filename;
}
} // namespace

// --- FileKeyCombo ------------------------------------------------------------------

DirectoryDescription::FileKeyCombo::FileKeyCombo(std::string filename_, std::vector<std::string> keyValues_)
    : filename(std::move(filename_)), keyValues(std::move(keyValues_))
{
}

// --- Construction --------------------------------------------------------------------

DirectoryDescription::DirectoryDescription() = default;
DirectoryDescription::DirectoryDescription(const DirectoryDescription& other) = default;
DirectoryDescription& DirectoryDescription::operator=(const DirectoryDescription& other) = default;
DirectoryDescription::~DirectoryDescription() = default;

DirectoryDescription::DirectoryDescription(DirectoryDescription&& other) noexcept
{
    *this = std::move(other);
}

DirectoryDescription& DirectoryDescription::operator=(DirectoryDescription&& other) noexcept
{
    if (this == &other)
        return *this;
    m_referenceFile = std::move(other.m_referenceFile);
    m_fileType = other.m_fileType;
    m_fileNames = std::move(other.m_fileNames);
    m_directory = std::move(other.m_directory);
    m_extension = std::move(other.m_extension);
    m_templateString = std::move(other.m_templateString);
    m_referenceKeyValues = std::move(other.m_referenceKeyValues);
    m_keyPosCount = other.m_keyPosCount;
    m_keyPos = other.m_keyPos;
    m_numberOfKeyPositionsWithUniqueValues = other.m_numberOfKeyPositionsWithUniqueValues;
    m_fileKeyCombos = std::move(other.m_fileKeyCombos);
    m_dicomSeriesFiles = std::move(other.m_dicomSeriesFiles);
    m_dicomFormats = std::move(other.m_dicomFormats);
    m_dicomOrientations = std::move(other.m_dicomOrientations);
    m_dicomImages = std::move(other.m_dicomImages);
    m_leftOutDicomFiles = std::move(other.m_leftOutDicomFiles);
    m_leftOutTiffFiles = std::move(other.m_leftOutTiffFiles);
    m_leftOutDicomCopies = other.m_leftOutDicomCopies;
    m_damagedDicomImage = std::move(other.m_damagedDicomImage);
    m_otherStudyFiles = other.m_otherStudyFiles;
    m_otherStudies = std::move(other.m_otherStudies);
    m_dicomSeriesInspected = other.m_dicomSeriesInspected;
    // Moved-from containers are left empty, not merely unspecified.
    other.m_referenceFile.clear();
    other.m_fileNames.clear();
    other.m_directory.clear();
    other.m_extension.clear();
    other.m_templateString.clear();
    other.m_referenceKeyValues.clear();
    other.m_fileKeyCombos.clear();
    other.m_dicomSeriesFiles.clear();
    other.m_dicomFormats.clear();
    other.m_dicomOrientations.clear();
    other.m_dicomImages.clear();
    other.m_leftOutDicomFiles.clear();
    other.m_leftOutTiffFiles.clear();
    other.m_damagedDicomImage.clear();
    other.m_otherStudies.clear();
    return *this;
}

// --- Inspection ----------------------------------------------------------------------

bool DirectoryDescription::DoesFileTypeExpectOneFile(FileType type)
{
    switch (type)
    {
        case Imaris:
        case VSI:
        case OIR:
        case ND2:
        case CZI:
        case LIF:
        case SLD:
        case ZARR:
        case MRC:
        case TCF:
        case NRRD: return true;
        default: return false;
    }
}

std::string DirectoryDescription::GetOnlyReferenceFile() const
{
    return FileNameOf(m_referenceFile);
}

void DirectoryDescription::InspectByReferenceFile(std::string referenceFile, bool anyExtension)
{
    m_referenceFile = referenceFile;
    m_fileType = Invalid;
    m_leftOutDicomFiles.clear();
    m_leftOutTiffFiles.clear();
    m_leftOutDicomCopies = 0;
    m_damagedDicomImage.clear();
    m_otherStudyFiles = 0;
    m_otherStudies.clear();
    m_dicomSeriesInspected = false;
    if (!ReferenceExists(referenceFile))
        return;

    const std::string name = FileNameOf(m_referenceFile);
    m_extension = ExtensionOf(name);
    const std::string low = ToLower(m_extension);

    DICOMFileInfo dicomReference;
    if (low == ".tif" || low == ".tiff")
        m_fileType = TIFF;
    else if (low == ".ims")
        m_fileType = Imaris;
    else if (low == ".png")
        m_fileType = PNG;
    else if (low == ".jpg" || low == ".jpeg")
        m_fileType = JPEG;
    else if (low == ".dcm" || low.empty() || anyExtension)
    {
        if (!DicomTest(referenceFile, dicomReference))
            return;
        m_fileType = DICOM;
    }
    else if (low == ".vsi")
        m_fileType = VSI;
    else if (low == ".oir")
        m_fileType = OIR;
    else if (low == ".nd2")
    {
        if (!Nd2Test(referenceFile))
            return;
        m_fileType = ND2;
    }
    else if (low == ".czi")
        m_fileType = CZI;
    else if (low == ".lif")
        m_fileType = LIF;
    else if (low == ".sld" || low == ".sldy")
        m_fileType = SLD;
    else if (low == ".zattrs" || name == "zarr.json")
        m_fileType = ZARR;
    else if (low == ".bmp")
        m_fileType = BMP;
    else if (low == ".nii" || (low == ".gz" && ToLower(ExtensionOf(StemOf(name))) == ".nii"))
        m_fileType = NIFTI;
    else if (low == ".nrrd" || low == ".nhdr")
        m_fileType = NRRD;
    else if (low == ".mrc" || low == ".map")
        m_fileType = MRC;
    else if (low == ".tcf")
        m_fileType = TCF;
    else if (DicomTest(referenceFile, dicomReference))
        // DICOM files are known by their content: a retrieve names them
        // after UIDs ("MR.1.2.840..."), whose last number reads as an
        // extension.
        m_fileType = DICOM;

    m_directory = ParentOf(m_referenceFile);
    m_fileNames.clear();
    m_templateString.clear();
    m_keyPosCount = 0;
    // A repeated inspection starts its analysis afresh.
    m_referenceKeyValues.clear();
    m_fileKeyCombos.clear();
    m_keyPos = 0;
    m_numberOfKeyPositionsWithUniqueValues = 0;

    if (DoesFileTypeExpectOneFile(m_fileType))
        return;

    // A DICOM series is every file of the folder whose content is DICOM,
    // whatever its name.
    ListDirectory(m_fileType == DICOM || anyExtension || m_extension.empty() ? std::string("*")
                                                                             : "*" + m_extension);

    if (m_fileType == DICOM)
    {
        GroupDicomByInstanceNumber(dicomReference, dicomReference.m_hasImageIndex);
        if (dicomReference.m_hasImageIndex)
            return;
    }
    AnalyzeFileList();
}

void DirectoryDescription::ListDirectory(const std::string& mask)
{
    // A reference given without a folder lies in the working directory.
    const std::string folder = m_directory.empty() ? std::string(".") : m_directory;
    std::vector<std::string> names;
    QX::FileSystem::GetFileList(JoinText(folder, mask), names, false);
    // Name order instead of the file system's enumeration order, so that an
    // import does not depend on how a folder happens to be stored.
    std::sort(names.begin(), names.end());
    m_fileNames.insert(m_fileNames.end(), names.begin(), names.end());
}

void DirectoryDescription::GroupDicomByInstanceNumber(const DICOMFileInfo& reference, bool byInstance)
{
    // Files of other studies and series never join the volume, whatever
    // their numbers; files of the series that cannot be planes of the
    // picked file's volume are left out and named, and so are copies of
    // one image.
    DICOMReader reader;
    const std::string wanted = SampleFormat(reference);
    const std::string orientation = OrientationOf(reference);
    std::map<std::string, DicomImage> images;
    std::vector<std::string> kept;
    for (const std::string& name : m_fileNames)
    {
        std::string path;
        if (!JoinName(m_directory, name, path))
            continue;
        DICOMFileInfo info;
        if (!reader.GetDICOMFileInfo(path, info))
            continue;
        if (!SameStudy(info, reference))
        {
            NoteOtherStudy(info);
            continue;
        }
        if (!SameSeries(info, reference))
            continue;
        const std::string format = SampleFormat(info);
        if (format != wanted)
        {
            m_leftOutDicomFiles.push_back(LeftOut(name, format, wanted));
            continue;
        }
        const std::string turned = OrientationOf(info);
        if (turned != orientation)
        {
            m_leftOutDicomFiles.push_back(LeftOut(name, turned, orientation));
            continue;
        }
        images[name] = ImageOf(info);
        kept.push_back(name);
    }
    m_fileNames.clear();
    if (!KeepOneFilePerImage(kept, images))
    {
        m_fileType = Invalid;
        return;
    }
    if (!byInstance)
    {
        m_fileNames = kept;
        return;
    }
    // One file per instance number: of two, the later in name order.
    std::map<int32_t, std::string> instances;
    for (const std::string& name : kept)
        instances[images[name].number] = name;
    for (const auto& entry : instances)
        m_fileNames.push_back(entry.second);
    m_templateString = "<0>";
    m_keyPosCount = 1;
    if (m_fileNames.empty())
        m_fileType = Invalid;
}

bool DirectoryDescription::KeepOneFilePerImage(std::vector<std::string>& names,
                                               const std::map<std::string, DicomImage>& images)
{
    std::map<std::string, std::vector<std::string>> files;
    for (const std::string& name : names)
    {
        const auto image = images.find(name);
        if (image != images.end() && !image->second.uid.empty())
            files[image->second.uid].push_back(name);
    }
    const std::string picked = FileNameOf(m_referenceFile);
    // The file that stands for each image with copies, chosen when its first
    // file is met.
    std::map<std::string, std::string> standing;
    std::vector<std::string> kept;
    for (const std::string& name : names)
    {
        const auto image = images.find(name);
        if (image == images.end() || image->second.uid.empty() || files[image->second.uid].size() == 1)
        {
            kept.push_back(name);
            continue;
        }
        const std::string& uid = image->second.uid;
        auto chosen = standing.find(uid);
        if (chosen == standing.end())
        {
            const std::vector<std::string>& copies = files[uid];
            std::string stands;
            std::vector<std::string> damaged;
            if (std::find(copies.begin(), copies.end(), picked) != copies.end())
            {
                stands = picked;
            }
            else
            {
                for (const std::string& copy : copies)
                {
                    std::string path;
                    if (JoinName(m_directory, copy, path) && DICOMReader::DecodesWhole(path))
                    {
                        stands = copy;
                        break;
                    }
                    damaged.push_back(copy);
                }
            }
            if (stands.empty())
            {
                m_damagedDicomImage =
                    uid + " (" +
                    (image->second.numbered ? "instance number " + std::to_string(image->second.number) + "; "
                                            : std::string()) +
                    "copies " + JoinNames(copies) + ")";
                names.clear();
                return false;
            }
            for (const std::string& copy : copies)
            {
                if (copy == stands)
                    continue;
                const bool broken = std::find(damaged.begin(), damaged.end(), copy) != damaged.end();
                m_leftOutDicomFiles.push_back(copy + ": " + (broken ? "a damaged copy" : "a copy") + " of the image in " +
                                              stands + " (SOP instance " + uid + ")");
                ++m_leftOutDicomCopies;
            }
            chosen = standing.emplace(uid, stands).first;
        }
        if (name == chosen->second)
            kept.push_back(name);
    }
    names = kept;
    return true;
}

void DirectoryDescription::NoteOtherStudy(const DICOMFileInfo& info)
{
    ++m_otherStudyFiles;
    m_otherStudies.insert(StudyKey(info));
}

DirectoryDescription::DicomImage DirectoryDescription::ImageOf(const DICOMFileInfo& info)
{
    return {Uid(info.m_strSOPInstanceUID), info.m_iImageIndex, info.m_hasImageIndex};
}

// --- File-list analysis -----------------------------------------------------------------

void DirectoryDescription::AnalyzeFileList()
{
    const std::string reference = FileNameOf(m_referenceFile);
    m_referenceKeyValues.clear();
    std::string pattern;
    for (size_t i = 0; i < reference.size();)
    {
        if (IsDigit(reference[i]))
        {
            size_t end = i;
            while (end < reference.size() && IsDigit(reference[end]))
                ++end;
            m_referenceKeyValues.push_back(reference.substr(i, end - i));
            pattern += k_digitsPattern;
            m_templateString += Marker(m_keyPosCount);
            ++m_keyPosCount;
            i = end;
            continue;
        }
        const char c = reference[i];
        if (c != '\0' && k_regexSpecials.find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
        m_templateString += c;
        ++i;
    }

    const std::regex matcher(pattern, std::regex::ECMAScript);
    const size_t firstNew = m_fileKeyCombos.size();
    for (const std::string& name : m_fileNames)
    {
        if (!std::regex_match(name, matcher))
            continue;
        // The digit runs of the name, left to right.
        std::vector<std::string> values;
        for (size_t i = 0; i < name.size();)
        {
            if (!IsDigit(name[i]))
            {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < name.size() && IsDigit(name[end]))
                ++end;
            values.push_back(name.substr(i, end - i));
            i = end;
        }
        m_fileKeyCombos.emplace_back(name, std::move(values));
    }

    if (m_fileType == TIFF)
        LeaveOutOtherTiffLayouts(firstNew);

    // The varying positions; the search ends at the second one.
    const int valueCount =
        firstNew < m_fileKeyCombos.size() ? static_cast<int>(m_fileKeyCombos[firstNew].keyValues.size()) : 0;
    std::vector<int> constant;
    for (int i = 0; i < valueCount && m_numberOfKeyPositionsWithUniqueValues <= 1; ++i)
    {
        const std::string& first = m_fileKeyCombos[firstNew].keyValues[i];
        bool differs = false;
        for (size_t k = firstNew + 1; k < m_fileKeyCombos.size() && !differs; ++k)
            differs = m_fileKeyCombos[k].keyValues[i] != first;
        if (differs)
        {
            ++m_numberOfKeyPositionsWithUniqueValues;
            m_keyPos = i;
        }
        else
            constant.push_back(i);
    }

    // Constant positions are written into the template as the reference's
    // digits and stop being keys.
    for (auto it = constant.rbegin(); it != constant.rend(); ++it)
    {
        const int j = *it;
        if (j >= static_cast<int>(m_referenceKeyValues.size()))
            continue;
        ReplaceFirst(m_templateString, Marker(j), m_referenceKeyValues[j]);
        for (int k = j + 1; k < m_keyPosCount; ++k)
            ReplaceFirst(m_templateString, Marker(k), Marker(k - 1));
        for (FileKeyCombo& combo : m_fileKeyCombos)
            if (j < static_cast<int>(combo.keyValues.size()))
                combo.keyValues.erase(combo.keyValues.begin() + j);
        m_referenceKeyValues.erase(m_referenceKeyValues.begin() + j);
        --m_keyPosCount;
        if (m_keyPos >= j)
            --m_keyPos;
    }
    if (m_keyPos < 0)
        m_keyPos = 0;
}

void DirectoryDescription::LeaveOutOtherTiffLayouts(size_t firstNew)
{
    const std::string reference = FileNameOf(m_referenceFile);
    TIFFReader::TIFFDescriptor wanted;
    if (!TiffLayout(JoinText(m_directory, reference), wanted))
        return;
    std::vector<FileKeyCombo> kept(m_fileKeyCombos.begin(), m_fileKeyCombos.begin() + firstNew);
    for (size_t i = firstNew; i < m_fileKeyCombos.size(); ++i)
    {
        FileKeyCombo& combo = m_fileKeyCombos[i];
        std::string path;
        TIFFReader::TIFFDescriptor layout;
        if (combo.filename != reference && JoinName(m_directory, combo.filename, path) && TiffLayout(path, layout) &&
            layout != wanted)
        {
            const bool orientation = layout.orientation != wanted.orientation;
            m_leftOutTiffFiles.push_back(LeftOut(combo.filename, TiffLayoutText(layout, orientation),
                                                 TiffLayoutText(wanted, orientation)));
            continue;
        }
        kept.push_back(std::move(combo));
    }
    m_fileKeyCombos.swap(kept);
}

void DirectoryDescription::SetKeyPos(int keyPos)
{
    if (keyPos >= 0)
        m_keyPos = keyPos;
}

std::vector<std::string> DirectoryDescription::GetFileList()
{
    std::vector<std::string> list;
    if (m_fileType == Invalid)
        return list;
    if (DoesFileTypeExpectOneFile(m_fileType))
    {
        list.push_back(m_referenceFile);
        return list;
    }
    std::string path;
    if (m_fileType == DICOM)
    {
        for (const std::string& name : m_fileNames)
            if (JoinName(m_directory, name, path))
                list.push_back(path);
        return list;
    }

    std::vector<int> order;
    for (int i = 0; i < m_keyPosCount; ++i)
        order.push_back((m_keyPos % m_keyPosCount + i) % m_keyPosCount);
    {
        std::lock_guard<std::mutex> lock(KeyPosOrderMutex());
        FileKeyCombo::keyPosOrder = order;
    }
    std::stable_sort(m_fileKeyCombos.begin(), m_fileKeyCombos.end(),
                     [&order](const FileKeyCombo& a, const FileKeyCombo& b) { return ComesBefore(a, b, order); });
    for (const FileKeyCombo& combo : m_fileKeyCombos)
        if (JoinName(m_directory, combo.filename, path))
            list.push_back(path);
    return list;
}

// --- Channel split and DICOM series -------------------------------------------------------

std::vector<DirectoryDescription> DirectoryDescription::GenerateChannelDDs(int channelKeyPos)
{
    std::vector<DirectoryDescription> result;
    // The channel finder captures the channel digits of the names that agree
    // with the reference at every other key position; the channel template,
    // completed with one channel's digits, is found in that channel's names.
    std::string finder = EscapeRegex(m_templateString);
    std::string channelTemplate = finder;
    for (int i = 0; i < m_keyPosCount; ++i)
    {
        if (i == channelKeyPos)
        {
            ReplaceFirst(finder, Marker(i), "([0-9]+)");
            ReplaceFirst(channelTemplate, Marker(i), k_channelPlaceholder);
        }
        else
        {
            ReplaceFirst(finder, Marker(i),
                         i < static_cast<int>(m_referenceKeyValues.size()) ? m_referenceKeyValues[i] : std::string());
            ReplaceFirst(channelTemplate, Marker(i), "([0-9]+)");
        }
    }
    const std::regex finderExpression(finder, std::regex::ECMAScript);
    if (finderExpression.mark_count() != 1)
        return result;

    struct Pair
    {
        std::string channel;
        std::string matched;
    };
    std::vector<Pair> pairs;
    for (const std::string& name : m_fileNames)
    {
        std::smatch match;
        if (std::regex_search(name, match, finderExpression))
            pairs.push_back({match[1].str(), match[0].str()});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.channel < b.channel; });

    for (const Pair& pair : pairs)
    {
        result.emplace_back();
        DirectoryDescription& channel = result.back();
        channel.m_directory = m_directory;
        channel.m_extension = m_extension;
        channel.m_fileType = m_fileType;
        channel.m_referenceFile = pair.matched;
        std::string text = channelTemplate;
        ReplaceFirst(text, k_channelPlaceholder, pair.channel);
        const std::regex expression(text, std::regex::ECMAScript);
        for (auto it = m_fileNames.rbegin(); it != m_fileNames.rend(); ++it)
            if (std::regex_search(*it, expression))
                channel.m_fileNames.push_back(*it);
        channel.AnalyzeFileList();
    }
    return result;
}

std::map<uint32_t, std::string> DirectoryDescription::InspectForDicomSeriesByReferenceFile(std::string referenceFile)
{
    std::map<uint32_t, std::string> series;
    m_referenceFile = referenceFile;
    m_directory = ParentOf(m_referenceFile);
    m_extension = ExtensionOf(FileNameOf(m_referenceFile));
    m_fileType = Invalid;
    m_templateString = "<0>";
    m_keyPosCount = 1;

    m_dicomSeriesInspected = false;
    m_otherStudyFiles = 0;
    m_otherStudies.clear();

    DICOMReader reader;
    DICOMFileInfo reference(referenceFile);
    if (!reader.GetDICOMFileInfo(referenceFile, reference) || !reference.m_hasImageIndex)
        return series;

    m_fileType = DICOM;
    m_dicomSeriesInspected = true;
    m_fileNames.clear();
    // A repeated inspection starts from no series.
    m_dicomSeriesFiles.clear();
    m_dicomFormats.clear();
    m_dicomOrientations.clear();
    m_dicomImages.clear();
    // Every file whose content is DICOM, whatever its name.
    ListDirectory("*");
    for (const std::string& name : m_fileNames)
    {
        std::string path;
        if (!JoinName(m_directory, name, path))
            continue;
        DICOMFileInfo info;
        if (!reader.GetDICOMFileInfo(path, info))
            continue;
        if (!SameStudy(info, reference))
        {
            NoteOtherStudy(info);
            continue;
        }
        const uint32_t number = static_cast<uint32_t>(info.m_iSeries);
        series[number] = info.m_strSeriesDesc;
        m_dicomSeriesFiles[number].push_back(name);
        m_dicomFormats[name] = SampleFormat(info);
        m_dicomOrientations[name] = OrientationOf(info);
        m_dicomImages[name] = ImageOf(info);
    }
    m_dicomFormats[FileNameOf(m_referenceFile)] = SampleFormat(reference);
    m_dicomOrientations[FileNameOf(m_referenceFile)] = OrientationOf(reference);
    m_dicomImages[FileNameOf(m_referenceFile)] = ImageOf(reference);
    return series;
}

void DirectoryDescription::SelectDicomFilesBySeries(uint32_t series)
{
    m_fileNames.clear();
    m_leftOutDicomFiles.clear();
    m_leftOutDicomCopies = 0;
    m_damagedDicomImage.clear();
    const auto found = m_dicomSeriesFiles.find(series);
    if (found != m_dicomSeriesFiles.end() && !found->second.empty())
    {
        // The picked file sets the format when it is of this series, else
        // the series' first file.
        const std::vector<std::string>& names = found->second;
        const std::string reference = FileNameOf(m_referenceFile);
        const std::string& first =
            std::find(names.begin(), names.end(), reference) != names.end() ? reference : names.front();
        const std::string wanted = m_dicomFormats[first];
        const std::string orientation = m_dicomOrientations[first];
        for (const std::string& name : names)
        {
            const std::string& format = m_dicomFormats[name];
            const std::string& turned = m_dicomOrientations[name];
            if (format != wanted)
                m_leftOutDicomFiles.push_back(LeftOut(name, format, wanted));
            else if (turned != orientation)
                m_leftOutDicomFiles.push_back(LeftOut(name, turned, orientation));
            else
                m_fileNames.push_back(name);
        }
    }
    // Each selection decides afresh: one that failed does not spoil the next.
    const bool whole = KeepOneFilePerImage(m_fileNames, m_dicomImages);
    m_fileType = m_dicomSeriesInspected && whole && !m_fileNames.empty() ? DICOM : Invalid;
}
