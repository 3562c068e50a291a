#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <json/value.h>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/openreaders.h"

// A volume read from a BossDB service: its catalogue (collections,
// experiments, channels) and blosc-compressed cutouts of one channel's region.
// The service is "bossdbBaseUrl" (ending in "/v1"); the token is
// ORVANE_BOSSDB_TOKEN, else "bossdbAccessToken", and goes to that service only.
// A failed cutout is tried again "bossdbMaxAttempts" times in all,
// "bossdbRetrySeconds" apart; then, or when the process shuts down, the read
// returns an empty raster.
class ORV_API BossDBReader : public IReader
{
public:
    BossDBReader();
    BossDBReader(const BossDBReader& other) = default;
    BossDBReader& operator=(const BossDBReader& other) = default;

    std::vector<std::string> GetCollections();
    std::vector<std::string> GetCollectionExperiments(std::string collection);
    std::vector<std::string> GetCollectionExperimentsChannels(std::string collection, std::string experiment);
    // 8, 16, 32 or 64; 0 for another or no data type.
    int GetChannelBitDepth(const std::string& collection, const std::string& experiment, const std::string& channel);
    // Reads the descriptions of the experiment, its coordinate frame and its
    // channels; the region (offset, size), counted from the frame's start, is
    // what reads see.
    void OpenExperiment(const std::string& collection, const std::string& experiment, const std::string& channel,
                        glm::ivec3 offset, glm::ivec3 size);

    // Voxels outside the opened region are zero; an empty raster when a
    // cutout could not be had.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return 1; }
    glm::vec3 GetVoxelDimensions() override;
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    // The channels a read returns, at most 4; 0 before opening.
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return true; }
    std::vector<std::string> GetChannelNames() override { return m_channelNames; }
    // Reads then return one channel per entry, each the listed channel at
    // that index.
    void SetIncludedChannels(const std::vector<int>& channels) override;
    std::string GetVoxelUnit() const override { return m_voxelUnit; }
    ~BossDBReader() override;
    // Extent of the experiment's coordinate frame in voxels.
    virtual glm::ivec3 GetTotalSize() const { return m_totalSize; }

    // The checks a reply passes before it is used (also for the fuzz target):
    // a cutout body must be one blosc buffer holding exactly the packed box,
    // whose rows are copied into the raster's padded rows.
    static Raster DecodeCutout(const std::string& body, Raster::DataType type, const glm::ivec3& size);
    // The names of an array member of a catalogue reply; false (with a
    // warning) when the member is not an array of strings.
    static bool ReadNames(const Json::Value& reply, const char* member, std::vector<std::string>& names);
    // Applies a coordinate frame's description; false (with a warning, and
    // nothing changed) when one of its members has the wrong type.
    bool ApplyCoordFrame(const Json::Value& frame);
    // Whether the last catalogue or description request failed (an empty
    // list then means no answer rather than no entries).
    bool LastRequestFailed() const { return m_lastRequestFailed; }

private:
    Json::Value GetJsonRequest(const std::string& url);
    Raster GetRasterFromRequest(glm::ivec3& offset, glm::ivec3& size, int frame, int channelIndex,
                                Raster::DataType type);
    Raster GetRasterChunksFromRequest(glm::ivec3& offset, glm::ivec3& size, int frame, int channelIndex,
                                      Raster::DataType type);
    // base/{elements...}/ with every element percent-encoded as one segment.
    std::string Address(const std::vector<std::string>& elements, bool trailingSlash = true) const;

    std::string m_collection;
    std::string m_experiment;
    std::string m_channel;
    Json::Value m_experimentInfo;
    Json::Value m_coordFrame;
    std::vector<std::string> m_channelNames;
    std::vector<Json::Value> m_channelInfos;
    int m_channelsCount = 0;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    bool m_hasDataType = false;
    std::string m_voxelUnit;
    // The coordinate frame's first voxel in the service's coordinates.
    glm::ivec3 m_frameStart{0};
    glm::ivec3 m_totalSize{0};
    glm::ivec3 m_offset{0};
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelSize{1.0f};
    std::string m_baseUrl;
    std::string m_token;
    int m_maxAttempts = 5;
    int m_retrySeconds = 5;
    bool m_lastRequestFailed = false;
};

