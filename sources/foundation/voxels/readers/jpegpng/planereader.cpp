/*
 * Holds the rules shared by the JPEG and PNG stack readers: which blocks may be asked for, how
 * planes map to files, and how failures are logged. The functions keep no state; each reader
 * passes in its own sizes, file list and format name. Checks return false or -1, and the readers
 * turn that into an empty raster or a failed opening.
 */
#include "foundation/voxels/readers/jpegpng/planereader.h"

#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace PlaneReader
{
bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, int width, int height)
{
    // offset.z is left unchecked here; FileOfPlane deals with its range.
    return offset.x == 0 && offset.y == 0 && size.z == 1 && size.x == width && size.y == height;
}

bool IsWholePlaneAsked(const glm::ivec3& offset, const glm::ivec3& size, uint32_t width, uint32_t height,
                       const char* message)
{
    const bool wholePlane = IsWholePlane(offset, size, static_cast<int>(width), static_cast<int>(height));
    OVASSERT(wholePlane, "%s", message);
    // The result is returned as well as asserted, so the reader can answer with an empty raster.
    return wholePlane;
}

glm::ivec3 StackSize(uint32_t width, uint32_t height, size_t fileCount)
{
    // Width 0 means that no file was decoded; without this test the size would still carry the
    // file count in z.
    if (width == 0)
        return glm::ivec3(0);
    return glm::ivec3(static_cast<int>(width), static_cast<int>(height), static_cast<int>(fileCount));
}

Raster EmptyPlane(ProjectIO::DataType dataType, ProjectIO::Channels channels, uint32_t width, uint32_t height)
{
    return Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(dataType, channels),
                                  glm::ivec3(static_cast<int>(width), static_cast<int>(height), 1));
}

bool HasFiles(const char* format, const std::vector<std::string>& files)
{
    if (!files.empty())
        return true;
    Print(PRINT_ERROR, "No %s files were given.", format);
    return false;
}

bool Decoded(const char* format, const std::string& path, const std::string& error)
{
    if (error.empty())
        return true;
    Print(PRINT_ERROR, "Cannot read %s file %s: %s", format, path.c_str(), error.c_str());
    return false;
}

int FileOfPlane(int z, size_t fileCount)
{
    // The sign is tested before the cast, which would turn -1 into a huge index, and the count
    // before the modulo, which cannot divide by 0. With 3 files, plane 4 is file 4 % 3 = 1.
    if (z < 0 || fileCount == 0)
        return -1;
    return static_cast<int>(static_cast<size_t>(z) % fileCount);
}

void WarnOfOtherSize(const char* format, const std::string& path, unsigned width, unsigned height,
                     const Raster& raster)
{
    const glm::ivec3 size = raster.GetSize();
    if (width == static_cast<unsigned>(size.x) && height == static_cast<unsigned>(size.y))
        return;
    Print(PRINT_WARNING, "%s file %s is %u x %u, the first of its stack %d x %d: the picture is cropped or padded",
          format, path.c_str(), width, height, size.x, size.y);
}
} // namespace PlaneReader
