#pragma once

#include <mutex>
#include <string>

#include <glm/glm.hpp>
#include <json/value.h>

#include "foundation/voxels/readers/ireader.h"

namespace Nd2Sdk
{
struct Api;
}

// Nikon ".nd2" files, read entirely through the maker's ND2 library (see
// platform/nd2sdk): image attributes and metadata come as JSON texts, the
// acquisition loops as named coordinates and each plane by its sequence
// index. Time and Z-stack loops become frames and depth; other loops are
// read as if absent. Without the library no file opens, and the user is
// told which setting names it.
class ORV_API Nd2Reader : public IReader
{
public:
    Nd2Reader();
    Nd2Reader(const Nd2Reader&) = delete;
    Nd2Reader& operator=(const Nd2Reader&) = delete;

    // Planes of the block; empty when the reader holds no file, the block
    // does not lie in the image or the library fails to deliver one of its
    // planes (a warning names its sequence index).
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return glm::ivec3(m_width, m_height, m_depth); }
    int GetFrameCount() const override { return m_frameCount; }
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    // 8 bits UINT8, 32 FLOAT, anything else UINT16.
    ProjectIO::DataType GetDataType() const override;
    // 2 to 4 components as channels, anything else one.
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }
    ~Nd2Reader() override;

    // Closes the file held, then opens path (UTF-8) and reads its
    // attributes, metadata and loops. A file that does not open, or whose
    // attributes are not numbers where numbers belong, leaves no file held;
    // the earlier file's sizes stay.
    virtual void OpenFile(const std::string& path);
    // True while the reader holds a file opened by the library.
    bool LastOpenFileSucceeded() const { return m_file != nullptr; }

private:
    void Close();

    void* m_file = nullptr;
    // The library the file was opened with.
    const Nd2Sdk::Api* m_sdk = nullptr;
    Json::Value m_attributes;
    Json::Value m_metadata;
    glm::vec3 m_voxelSize{1.0f};
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
    int32_t m_frameCount = 1;
    bool m_timeBeforeZ = true;
    // The attributes as read at open: the getters never meet a bad value.
    int32_t m_bitsPerComponent = 0;
    int32_t m_componentCount = 0;
    std::mutex m_readLock;
};

// Opens an ND2 file; the provider is returned whether or not the file
// opened (ask the reader's LastOpenFileSucceeded).
ORV_API DataProvider OpenNd2(const std::string& path);
