#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/dicomfileinfo.h"
#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxexport.h"

namespace QX
{
class FileHandle;
}

// Value representation of a DICOM element. TYPE_UN also stands for any VR
// outside this table; TYPE_Implicit marks an element read in implicit VR.
enum DICOM_eType : int32_t
{
    TYPE_AE = 0,
    TYPE_AS = 1,
    TYPE_AT = 2,
    TYPE_CS = 3,
    TYPE_DA = 4,
    TYPE_DS = 5,
    TYPE_DT = 6,
    TYPE_FL = 7,
    TYPE_FD = 8,
    TYPE_IS = 9,
    TYPE_LO = 10,
    TYPE_LT = 11,
    TYPE_OB = 12,
    TYPE_OW = 13,
    TYPE_OF = 14,
    TYPE_PN = 15,
    TYPE_SH = 16,
    TYPE_SL = 17,
    TYPE_SQ = 18,
    TYPE_SS = 19,
    TYPE_ST = 20,
    TYPE_TM = 21,
    TYPE_UI = 22,
    TYPE_UL = 23,
    TYPE_US = 24,
    TYPE_UT = 25,
    TYPE_UN = 26,
    TYPE_Implicit = 27,
};

// Reads one DICOM series: a list of files, each one slice or many frames.
// Orders the files into a z stack, decodes whole planes on demand
// (uncompressed data itself, JPEG 2000 through OpenJPEG, the other JPEG
// syntaxes through DCMTK, all in memory) and delivers unsigned 8- or 16-bit
// samples: signed data is shifted by half its range, the same shift for the
// whole series, and 9- to 15-bit data is stretched to 16 bits.
class ORV_API DICOMReader : public IReader
{
public:
    // One decoded plane, or the facts of one file. Empty: every field 0 and
    // no data.
    struct Description
    {
        ProjectIO::DataType m_dataType = ProjectIO::UINT8;
        int32_t m_channels = 0;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        // Frames in the file.
        uint32_t m_depth = 0;
        uint32_t m_bitDepth = 0;
        uint16_t m_colorchannels = 0;
        // The samples, rows packed without padding, 16-bit samples
        // little-endian.
        std::vector<unsigned char> m_pData;
        // Display window in delivered sample units.
        uint16_t m_windowWidth = 0;
        uint16_t m_windowCenter = 0;
    };

    DICOMReader();
    ~DICOMReader() override;
    DICOMReader(const DICOMReader&) = delete;
    DICOMReader& operator=(const DICOMReader&) = delete;

    // Orders the files into a stack and decodes the first one. Files that are
    // no readable DICOM image are left out and named in the log; when none is
    // left the reader stays empty (size 0).
    void OpenFiles(std::vector<std::string> files);

    // Whole planes only: offset (0, 0, z), size (width, height, 1).
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using IReader::ReadBlock;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override;
    // DICOM gives every distance in millimetres.
    std::string GetVoxelUnit() const override { return "mm"; }
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override;
    int GetResolutionLayersCount() const override;
    int GetVolumeCount() const override;
    OpticalModel GetDefaultOpticalModel() const override;
    // (RescaleIntercept, RescaleSlope, BitsStored, shift) of the first file;
    // the shift is the negative amount added to signed samples (0 for
    // unsigned data): stored value = delivered / stretch + shift.
    glm::vec4 GetDCMBiasAndScale() override;
    // "lower upper" of the default window, each mapped by
    // ln(v / max * (1 - e^-4) + e^-4); empty when the file has none.
    std::string GetWindowString() const override;
    // Voxel-to-world transform in NIfTI's axes; the matrix's column j holds
    // row j of the affine.
    glm::mat4 GetNIfTIAffine() override;

    // The stack is drawn with even spacing: when a gap between neighbouring
    // slices is more than half the spacing off it, the largest gap in mm and
    // the files on either side of it; 0 for an evenly spaced stack.
    float GetLargestUnevenGap(std::string& before, std::string& after) const;

    // DCMTK's JPEG and JPEG-LS decoders, one registration per process. The
    // reader registers them itself before its first decode, whoever calls
    // it; registering again does nothing. Removing them waits for running
    // decodes, and a later decode registers them anew.
    static void RegisterDecoderCodecs();
    static void CleanupDecoderCodecs();

    // Whether every plane of one file decodes: false for a file cut short or
    // damaged inside its pixels.
    static bool DecodesWhole(const std::string& path);

    // Why a file that carries the DICOM marker holds no image that can be
    // read: "DICOM with ... coding (UID), which is not decoded" for a coding
    // that is not read, else "a DICOM file without a readable image: " and
    // the reason. Empty for a readable image and for files that are not
    // DICOM files.
    static std::string WhyNoImage(const std::string& path);

    // Parses one file's header into info; true when it describes an image
    // whose pixel data is in the file. Stores the file's pixel spacing and
    // slice thickness as this reader's voxel size.
    bool GetDICOMFileInfo(std::string path, DICOMFileInfo& info);

    // Element primitives of the header walk. Lengths follow PS3.5: the VRs
    // with 32-bit lengths in explicit VR read them whole. Items and
    // delimiters (group FFFE) have no VR in any encoding.
    static bool ReadHeaderElemStart(const QX::FileHandle& stream, uint16_t& group, uint16_t& element,
                                    DICOM_eType& type, uint32_t& length, bool implicit, bool bigEndian);
    // Skips a sequence (or other element) of undefined length with
    // everything nested in it; the stream is left after its Sequence
    // Delimitation. False on a malformed or truncated sequence.
    static bool ParseUndefLengthSequence(const QX::FileHandle& stream, uint16_t group, uint16_t element,
                                         DICOMFileInfo& info, bool implicit, bool bigEndian);
    // IS and implicit values as decimal text, UL and US as binary; 0 for any
    // other type.
    static uint32_t GetUInt(const QX::FileHandle& stream, DICOM_eType type, uint32_t length, bool bigEndian);
    // Reads length bytes into value; refused (false, nothing allocated) when
    // the file does not hold that many.
    static bool ReadSizedElement(const QX::FileHandle& stream, std::string& value, uint32_t length);
    static bool SkipUnusedElement(const QX::FileHandle& stream, std::string& scratch, uint32_t length);
    // The file's size; false when it does not exist.
    static bool GetFileStats(const std::string& path, uint64_t& size);

private:
    Raster ReadImagePlane(int z);
    Description ReadDICOM(const std::string& path, uint32_t frameIndex);
    Description ReadDICOMCached(uint32_t frameIndex);
    void Read(Raster& raster, const Description& description) const;
    void Cleanup();
    // Notes the largest gap when the stack, ordered by these positions along
    // the slice normal, is unevenly spaced.
    void FindUnevenGap(const std::map<float, std::string>& positions);

    std::shared_ptr<DICOMFileInfo> m_cachedInfo;
    std::vector<unsigned char> m_cachedData;
    uint32_t m_cachedFileIndex = 0;
    Description m_description;
    std::vector<Description> m_descriptions;
    glm::vec2 m_voxelSize{1.0f, 1.0f};
    float m_sliceThickness = 1.0f;
    float m_sliceSpacing = 0.0f;
    int32_t m_minValue = 0;
    std::vector<std::string> m_files;
    // The largest gap of an unevenly spaced stack (0 when even) and the
    // files around it.
    float m_unevenGap = 0.0f;
    std::string m_gapBefore;
    std::string m_gapAfter;
    std::mutex m_mutex;
    // The last plane's buffer, reused: fresh buffers cost a page fault per
    // page on every plane.
    std::vector<unsigned char> m_planeBuffer;
};
