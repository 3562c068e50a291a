#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

// Reads TIFF images as volumes: one multi-page file (pages are z planes), or
// a list of files that are either z planes or time frames. ImageJ hyperstacks
// (channels stored as consecutive pages) are recognised from the image
// description. A file of one directory whose description states more planes
// (ImageJ's and tifffile's stacks past 4 GB) has them stored one after
// another behind the first. Only whole xy planes can be read.
class ORV_API TIFFReader : public IReader
{
public:
    // Thrown while opening and reading. Kind 0: the file could not be opened;
    // 1 internal error; 2 missing tag; 3 wrong compression; 4 wrong format.
    template <int Kind>
    class TIFFException : public std::exception
    {
    public:
        TIFFException() = default;
        explicit TIFFException(std::string message) : m_message(std::move(message)) {}
        ~TIFFException() override = default;
        const char* what() const noexcept override
        {
            return m_message.empty() ? "TIFFReader error" : m_message.c_str();
        }
        [[noreturn]] virtual void Raise(const std::string& message)
        {
            m_message = message;
            throw *this;
        }
        [[noreturn]] virtual void Raise()
        {
            m_message = "TIFFReader error";
            throw *this;
        }
        virtual std::string GetMessage() const { return m_message; }

    private:
        std::string m_message;
    };
    using OpenError = TIFFException<0>;
    using InternalError = TIFFException<1>;
    using MissingTagError = TIFFException<2>;
    using CompressionError = TIFFException<3>;
    using FormatError = TIFFException<4>;

    // The facts of one file, taken from its first page.
    struct TIFFDescriptor
    {
        ProjectIO::DataType dataType = ProjectIO::UINT8;
        // Channels delivered; the included-channel count once that is set.
        int32_t channels = 0;
        // Channels as stored; for a hyperstack the pages per z slice.
        int32_t pageChannels = 0;
        bool isHyperstack = false;
        bool isMinIsWhite = false;
        // SamplesPerPixel without the extra (alpha) samples.
        uint16_t colorSamples = 0;
        // 1-bit files are recorded as 8.
        uint16_t bitsPerSample = 0;
        uint16_t orientation = 4;
        uint32_t width = 0;
        uint32_t height = 0;
        // Pages; for a hyperstack pages / channels.
        uint32_t depth = 0;
        glm::vec3 voxelSize{1.0f};
        std::string voxelUnit;

        // Consistent: every field but channels, pageChannels and the voxel
        // size and unit agree.
        bool operator==(const TIFFDescriptor& other) const;
        bool operator!=(const TIFFDescriptor& other) const { return !(*this == other); }
    };

    // An open file with what reading it needs beyond the descriptor; owned
    // by whoever holds the pointer.
    struct Handle;
    struct HandleCloser
    {
        void operator()(Handle* handle) const;
    };
    using HandlePtr = std::unique_ptr<Handle, HandleCloser>;
    using DescribedHandle = std::pair<TIFFDescriptor, HandlePtr>;

    TIFFReader();
    TIFFReader(const TIFFReader&) = delete;
    TIFFReader& operator=(const TIFFReader&) = delete;
    ~TIFFReader() override;

    // One file: z is the page, one frame. Throws OpenError when the file
    // cannot be opened and FormatError for a layout this reader cannot read.
    void OpenFile(const std::string& path);
    // A list of at least one file, each a z plane or (asFrames) a time
    // frame. A first file of several pages, or a single file, makes frames.
    void OpenFiles(const std::vector<std::string>& files, bool asFrames);

    using IReader::ReadBlock;
    // Whole planes only: offset (0, 0, z), size (width, height, 1).
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    // At most four.
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }
    std::vector<std::string> GetChannelNames() override;
    // Channel indices of the file (below its samples per pixel, or for a
    // hyperstack below its channel count), at most four.
    void SetIncludedChannels(const std::vector<int>& channels) override;
    glm::vec3 GetVoxelDimensions() override;
    std::string GetVoxelUnit() const override;

    // The descriptor of the first file.
    TIFFDescriptor GetDescriptor() const;
    // Paths with handles in the cache, and how many each holds.
    std::map<std::string, size_t> GetCachedHandleCounts() const;

private:
    DescribedHandle ReadTIFF(const std::string& path);
    void ReturnHandle(DescribedHandle pair, const std::string& path);
    Raster ReadImagePlane(int z, int frame);
    // Copies the samples listed in sources of the handle's current page into
    // the raster's channels firstChannel onwards. False (and a report) when
    // the page cannot be read; undecodable strips only leave zero rows.
    bool Read(Raster& raster, Handle& handle, const std::vector<int>& sources, int firstChannel);
    // Selects a page; false (and a report) when it does not exist.
    bool SelectPage(Handle& handle, uint32_t page);
    // The channels a plane read delivers, in output order.
    std::vector<int> DeliveredChannels() const;

    std::vector<std::string> m_files;
    bool m_filesAreFrames = true;
    TIFFDescriptor m_tiff;
    // Of the first file, extra samples included: the bound of included channels.
    int m_samplesPerPixel = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<DescribedHandle>> m_handles;
};
