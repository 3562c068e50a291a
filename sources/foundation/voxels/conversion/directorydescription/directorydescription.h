#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

class DICOMFileInfo;

// The description of an import: from the one file a user picked (the
// reference file) it works out the kind of data, the folder, and which files
// of that folder belong to the import in which order. Series of single-image
// files are ordered by the counters in their names; a DICOM series by the
// instance numbers in the file headers. A multi-channel series can be split
// into one description per channel, and a DICOM folder into its series.
//
// The outcome of every operation is read from the file type alone: Invalid
// on every failure. Nothing is logged.
//
// Typical use:
//   DirectoryDescription description;
//   description.InspectByReferenceFile(path);
//   switch (description.GetFileType()) ... open the reader of that type with
//   description.GetFileList() (series types) or the reference path.
class ORV_API DirectoryDescription
{
public:
    // Stored and passed as a 32-bit int; the values are part of the host
    // interfaces.
    enum FileType : int32_t
    {
        Invalid = 0,
        Imaris = 1,
        DICOM = 2,
        TIFF = 3,
        PNG = 4,
        JPEG = 5,
        BMP = 6,
        VSI = 7,
        OIR = 8,
        ND2 = 9,
        CZI = 10,
        LIF = 11,
        SLD = 12,
        ZARR = 13,
        NIFTI = 14,
        MRC = 15,
        TCF = 16,
        NRRD = 17,
        // A description that has not been inspected.
        Null = 18,
    };

    // One listed file that has the reference's name with other digits in
    // the counter places.
    class ORV_API FileKeyCombo
    {
    public:
        FileKeyCombo(std::string filename, std::vector<std::string> keyValues);

        // The bare name, as listed.
        std::string filename;
        // The digit runs of the name, one per key position, as written
        // (leading zeros kept).
        std::vector<std::string> keyValues;
        // The key positions in order of significance of the last ordering.
        // GetFileList rewrites it before every sort and sorts with its own
        // copy; writing it has no lasting effect.
        static std::vector<int> keyPosOrder;
    };

    DirectoryDescription();
    DirectoryDescription(const DirectoryDescription& other);
    DirectoryDescription& operator=(const DirectoryDescription& other);
    // The source keeps its numbers but loses its texts and lists.
    DirectoryDescription(DirectoryDescription&& other) noexcept;
    DirectoryDescription& operator=(DirectoryDescription&& other) noexcept;
    ~DirectoryDescription();

    // Fills the description from the reference file. A file whose extension
    // names no other type is tested as DICOM by its content, and a DICOM
    // reference's series is taken from every file of the folder whose
    // content is DICOM ("IM0001", "MR.1.2.840...", "x.dcm" alike). With
    // anyExtension, every extension that is not one of the image types TIFF,
    // PNG, JPEG, Imaris or DICOM (".dcm") is tested as DICOM and the whole
    // folder is listed. Throws
    // boost::filesystem::filesystem_error only when the reference's
    // attributes cannot be read for a reason other than its absence.
    void InspectByReferenceFile(std::string referenceFile, bool anyExtension = false);

    FileType GetFileType() const { return m_fileType; }
    // The reference's file name without its folder.
    std::string GetOnlyReferenceFile() const;
    // True for the types that keep a whole volume in one file: Imaris, VSI,
    // OIR, ND2, CZI, LIF, SLD, ZARR, MRC, TCF and NRRD.
    static bool DoesFileTypeExpectOneFile(FileType type);

    // The import's files as paths in import order: nothing for Invalid; the
    // reference alone for one-file types; the kept files in stored order for
    // DICOM; else the files matching the reference's name pattern, ordered by
    // their counters from the leading key position on. Names that are not a
    // safe single file name are left out.
    std::vector<std::string> GetFileList();
    // The reference's name with each remaining counter written as "<" key
    // position ">", e.g. "stack_c<0>_z<1>.tif".
    std::string GetTemplateString() const { return m_templateString; }
    int GetKeyPosCount() const { return m_keyPosCount; }
    // 0, 1 or 2: how many counters were found that vary from file to file
    // (the search stops at the second).
    int GetNumberOfKeyPositionsWithUniqueValues() const { return m_numberOfKeyPositionsWithUniqueValues; }
    // The leading key position of the ordering (taken modulo the key count);
    // a negative value is ignored.
    void SetKeyPos(int keyPos);

    // One description per channel value found at key position channelKeyPos,
    // in text order of the channel digits, each covering that channel's
    // files; empty when channelKeyPos is not a key position.
    std::vector<DirectoryDescription> GenerateChannelDDs(int channelKeyPos);
    // Groups the DICOM files of the reference's folder that belong to the
    // reference's study by series; returns series number -> series
    // description. Empty (type Invalid) when the reference is not a DICOM
    // file with an instance number.
    std::map<uint32_t, std::string> InspectForDicomSeriesByReferenceFile(std::string referenceFile);
    // Makes the files of one series (from InspectForDicomSeriesByReferenceFile)
    // the import's files; a series without files makes the type Invalid.
    // Files whose image size, sample format or orientation differs from the
    // series' first file (the reference, when it is of the series) are left
    // out: a series turned part-way is a volume for each orientation.
    void SelectDicomFilesBySeries(uint32_t series);
    // Both DICOM groupings keep one file of each image (files with the same
    // SOP Instance UID hold one image): the picked file for its own image,
    // else the first file in name order that decodes whole. When every file
    // of an image is damaged the type becomes Invalid and
    // GetDamagedDicomImage names the image.

    // The DICOM files of the chosen series that the last inspection or
    // selection left out, each as "name: why": those whose image size or
    // sample format differs from the picked file's, and copies of an image
    // another file stands for.
    std::vector<std::string> GetLeftOutDicomFiles() const { return m_leftOutDicomFiles; }
    // The TIFF files named like the reference that the series leaves out,
    // each as "name: why": those whose image size, sample type or page count
    // differ from the reference's, which cannot be planes or time points of
    // its volume. A file that cannot be read stays in, so that reading it
    // fails.
    std::vector<std::string> GetLeftOutTiffFiles() const { return m_leftOutTiffFiles; }
    // How many of those were copies.
    size_t GetLeftOutDicomCopyCount() const { return m_leftOutDicomCopies; }
    // Files of the folder that are DICOM images of other studies than the
    // picked file's, which the last DICOM inspection passed over, and how
    // many studies they belong to.
    size_t GetOtherStudyFileCount() const { return m_otherStudyFiles; }
    size_t GetOtherStudyCount() const { return m_otherStudies.size(); }
    // The image whose every copy is damaged, as "UID (instance number N;
    // copies a.dcm, b.dcm)"; empty unless that made the last inspection or
    // selection Invalid.
    std::string GetDamagedDicomImage() const { return m_damagedDicomImage; }

private:
    // Turns m_fileNames into key combinations, the template and the key
    // positions, from the reference's name.
    void AnalyzeFileList();
    // Drops the TIFF key combinations from firstNew on whose layout differs
    // from the reference's, noting them in m_leftOutTiffFiles.
    void LeaveOutOtherTiffLayouts(size_t firstNew);
    // Keeps the files of the reference's series in instance-number order
    // (or, without instance numbers, in listing order).
    void GroupDicomByInstanceNumber(const DICOMFileInfo& reference, bool byInstance);
    // Lists m_directory with "*" + mask into m_fileNames, in name order.
    void ListDirectory(const std::string& mask);

    // What tells the files of one image apart from another's.
    struct DicomImage
    {
        std::string uid;
        int32_t number = 0;
        bool numbered = false;
    };
    // Keeps one file of each image among names (in order), leaving the
    // copies out; false when every copy of an image is damaged.
    bool KeepOneFilePerImage(std::vector<std::string>& names, const std::map<std::string, DicomImage>& images);
    static DicomImage ImageOf(const DICOMFileInfo& info);
    // Counts a DICOM file of another study than the picked file's.
    void NoteOtherStudy(const DICOMFileInfo& info);

    // The reference as passed, and its folder (paths as UTF-8 text).
    std::string m_referenceFile;
    FileType m_fileType = Null;
    std::vector<std::string> m_fileNames;
    std::string m_directory;
    std::string m_extension;
    std::string m_templateString;
    std::vector<std::string> m_referenceKeyValues;
    int m_keyPosCount = 0;
    int m_keyPos = 0;
    int m_numberOfKeyPositionsWithUniqueValues = 0;
    std::vector<FileKeyCombo> m_fileKeyCombos;
    std::map<uint32_t, std::vector<std::string>> m_dicomSeriesFiles;
    // Image size and sample format of each file of m_dicomSeriesFiles.
    std::map<std::string, std::string> m_dicomFormats;
    // Row and column directions of each file of m_dicomSeriesFiles.
    std::map<std::string, std::string> m_dicomOrientations;
    // The image each file of m_dicomSeriesFiles holds.
    std::map<std::string, DicomImage> m_dicomImages;
    std::vector<std::string> m_leftOutDicomFiles;
    std::vector<std::string> m_leftOutTiffFiles;
    size_t m_leftOutDicomCopies = 0;
    std::string m_damagedDicomImage;
    size_t m_otherStudyFiles = 0;
    std::set<std::string> m_otherStudies;
    // m_dicomSeriesFiles is of the last series inspection, which succeeded.
    bool m_dicomSeriesInspected = false;
};
