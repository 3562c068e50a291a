#pragma once

#include <cstdint>
#include <string>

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

    // Sets the pixel data offset and recomputes the expected pixel bytes.
    void SetOffsetToData(uint32_t offset)
    {
        m_iOffsetToData = offset;
        m_iDataSize = static_cast<uint32_t>(m_iAllocated / 8) * static_cast<uint32_t>(m_ivSize.z) *
                      static_cast<uint32_t>(m_ivSize.y) * static_cast<uint32_t>(m_ivSize.x) *
                      static_cast<uint32_t>(m_iComponentCount);
    }
    uint32_t GetOffsetToData() const { return m_iOffsetToData; }
    uint32_t GetDataSize() const { return m_iDataSize; }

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
    uint32_t m_iOffsetToData = 0;
    uint32_t m_iDataSize = 0;
};
