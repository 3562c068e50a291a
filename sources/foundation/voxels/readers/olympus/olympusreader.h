#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/olympus/olympushelpers.h"

// Olympus ".oir" and ".vsi" files, read through the maker's image library
// (see platform/olympussdk): the first image area of the file, width x
// height x Z planes per time point, one sample per included channel. The
// getters ask the library afresh each time. Without the library no file
// opens, and the user is told which setting names it.
class ORV_API OlympusReader : public IReader
{
public:
    OlympusReader();
    OlympusReader(const OlympusReader&) = delete;
    OlympusReader& operator=(const OlympusReader&) = delete;

    // Zero where the block reaches beyond the image or a channel's image is
    // missing; empty when the library cannot deliver samples it has.
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    // From the depth of the first image channel: 1 UINT8, 2 UINT16,
    // 4 UINT32, else FLOAT.
    ProjectIO::DataType GetDataType() const override;
    // The included channels (at most 4); the enabled ones (at most 4) when
    // none are.
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return true; }
    std::vector<std::string> GetChannelNames() override;
    void SetIncludedChannels(const std::vector<int>& channels) override;
    ~OlympusReader() override;

    // Closes what is open, then opens path; the first four enabled channels
    // are included.
    void OpenFile(const std::string& path);
    // Whether the library opened the file.
    bool IsOpen() const { return m_file != nullptr; }

    static int32_t s_instanceCount;

private:
    void CloseAccessor();
    // The first image area's axes and channels.
    void ReadFirstArea(Olympus::Axes* axes, Olympus::ChannelInfo* channels, std::pair<int32_t, int32_t>* size) const;

    int32_t m_includedChannelCount = 0;
    OlympusSdk::Accessor m_accessor = nullptr;
    OlympusSdk::File m_file = nullptr;
    // Null without the library; such a reader never counted itself.
    const OlympusSdk::Api* m_sdk = nullptr;
    std::mutex m_readLock;
};

// Opens an OIR or VSI file; the provider is returned whether or not the
// file opened.
ORV_API DataProvider OpenOlympus(const std::string& path);
