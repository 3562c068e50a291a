#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qxframework/qxexport.h"

// The facts of one DICOM file that a series is built from: size, sample
// layout, rescale and window values, patient geometry, numbering, descriptive
// strings, transfer syntax and where the pixel data starts. A plain value; the
// DICOM reader fills it and hosts read and write every field.
class ORV_API DICOMFileInfo
{
public:
    // Everything zero or empty; the orientation is the identity (row (1,0,0),
    // column (0,1,0)).
    DICOMFileInfo() = default;
    // Defaults of a file about to be parsed: one frame, unit aspect.
    explicit DICOMFileInfo(const std::string& fileName)
        : m_ivSize(0, 0, 1), m_fvfAspect(1.0f), m_strFileName(fileName)
    {
    }
    DICOMFileInfo(const DICOMFileInfo&) = default;
    DICOMFileInfo& operator=(const DICOMFileInfo&) = default;
    ~DICOMFileInfo() = default;

    // Sets the pixel data offset and recomputes the expected pixel bytes
    // (64-bit: a multi-frame file may hold more than 4 GiB). Negative
    // counts count as 0.
    void SetOffsetToData(uint64_t offset)
    {
        m_iOffsetToData = offset;
        m_iDataSize = NonNegative(m_iAllocated / 8) * NonNegative(m_ivSize.z) * NonNegative(m_ivSize.y) *
                      NonNegative(m_ivSize.x) * NonNegative(m_iComponentCount);
    }
    uint64_t GetOffsetToData() const { return m_iOffsetToData; }
    uint64_t GetDataSize() const { return m_iDataSize; }

    // The GetDataSize() bytes at the data offset, into bytes (resized and
    // zero-filled first). False when the file cannot be opened or ends early.
    bool GetData(std::vector<unsigned char>& bytes) const;
    // size bytes from the data offset + offset into bytes, which must already
    // hold size bytes. False when the file cannot be opened or ends early.
    bool GetData(std::vector<unsigned char>& bytes, uint64_t size, uint64_t offset) const;
    // Everything from the data offset (the first JPEG 2000 code stream) to the
    // end of the file. False when the file cannot be opened or read.
    bool GetJ2kData(std::vector<unsigned char>& bytes) const;

    bool m_bSigned = false;
    float m_fBias = 0.0f;
    float m_fScale = 1.0f;
    float m_fWindowWidth = 0.0f;
    float m_fWindowCenter = 0.0f;
    float m_fSliceLocation = 0.0f;
    int32_t m_iComponentCount = 1;
    int32_t m_iStudyID = 0;
    int32_t m_iSeries = 0;
    glm::vec3 m_fvPatientPosition{0.0f};
    // Row direction, then column direction.
    glm::vec3 m_fvPatientOrientation[2] = {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)};
    // x = columns, y = rows, z = frames.
    glm::ivec3 m_ivSize{0};
    // Pixel spacing x, y and the slice thickness.
    glm::vec3 m_fvfAspect{0.0f};
    float m_fsliceSpacing = 0.0f;
    int32_t m_iAllocated = 0;
    int32_t m_iStored = 0;
    int32_t m_iPlanarConfig = 0;
    bool m_bIsBigEndian = false;
    bool m_bIsJPEGEncoded = false;
    bool m_isJ2K = false;
    std::string m_strAcquDate;
    std::string m_strAcquTime;
    std::string m_strModality;
    std::string m_strDesc;
    std::string m_strStudyID;
    std::string m_strSeriesDesc;
    std::string m_strFileName;
    int32_t m_iImageIndex = 0;
    bool m_hasImageIndex = false;
    uint64_t m_iOffsetToData = 0;
    uint64_t m_iDataSize = 0;
    // StudyInstanceUID (0020,000D) and SeriesInstanceUID (0020,000E) as
    // stored (a UID may end in one NUL): what tells studies and series apart
    // when their numbers repeat.
    std::string m_strStudyUID;
    std::string m_strSeriesUID;
    // SOPInstanceUID (0008,0018) as stored: files that share it hold one
    // image.
    std::string m_strSOPInstanceUID;

private:
    static uint64_t NonNegative(int32_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0u; }
};
