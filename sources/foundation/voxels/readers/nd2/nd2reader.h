#pragma once

#include <string>

#include "foundation/voxels/readers/ireader.h"

// Nikon ND2 files. Opening them needs the vendor's ND2 library, which this
// build does not have: every file is reported as one that cannot be opened
// and the reader stays empty (size 0, no frames, empty blocks).
class ORV_API Nd2Reader : public IReader
{
public:
    Nd2Reader();
    Nd2Reader(const Nd2Reader&) = delete;
    Nd2Reader& operator=(const Nd2Reader&) = delete;
    ~Nd2Reader() override;

    // Closes what the reader holds, then tries to open path; whether it
    // worked is HasOpenFile. Here it never does, and the log says why.
    void InspectByReferenceFile(const std::string& path);
    // True while the reader holds a file opened by the ND2 library.
    bool HasOpenFile() const { return m_open; }

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return glm::ivec3(0); }
    int GetFrameCount() const override { return 0; }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
    ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
    bool HasSupportOfArbitraryReads() const override { return false; }

private:
    bool m_open = false;
};
