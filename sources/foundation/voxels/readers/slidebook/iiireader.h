#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

namespace SlideBookSdk
{
class SBReadFile;
}

// 3i SlideBook files (".sld", ".sldy"), read through the maker's reading
// library (see platform/slidebooksdk). A file holds several captures; one
// is selected at a time (capture 0 until SetSelectedVolume), and selecting
// one turns its display settings into per-channel window and contrast
// texts. Without the library or a file object the sizes are zero and reads
// empty.
class ORV_API IIIReader : public IReader
{
public:
    IIIReader();
    IIIReader(const IIIReader&) = delete;
    IIIReader& operator=(const IIIReader&) = delete;

    // Whole planes of the selected capture (the offset's and size's x and
    // y are not used); a capture with several positions gives the last
    // position's planes. Empty when a plane cannot be read (logged) or the
    // capture has no channels or more than four.
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override;
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
    // The capture's channel count, unchanged.
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }
    std::vector<std::string> GetChannelNames() override;
    int GetVolumeCount() const override;
    std::vector<VolumeInfo> GetVolumeInfo() const override;
    void SetSelectedVolume(int volume) override;
    std::string GetWindowString() const override { return m_windowString; }
    std::string GetContrastString() const override { return m_contrastString; }
    OpticalModel GetDefaultOpticalModel() const override { return MIP; }
    ~IIIReader() override;

    // Hands path to the library, whose file object (possibly none) is kept.
    void OpenFile(const std::string& path);
    // Whether the library gave a file object and calls it open.
    bool IsOpen() const;

private:
    SlideBookSdk::SBReadFile* m_file = nullptr;
    int32_t m_selected = 0;
    std::string m_windowString;
    std::string m_contrastString;
};

// Opens a SlideBook file without selecting a capture.
ORV_API DataProvider Open3i(const std::string& path);
