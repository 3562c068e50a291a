#include "foundation/voxels/readers/jpegpng/planereader.h"

#include "logging/logging.h"

namespace PlaneReader
{
bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, int width, int height)
{
    return offset.x == 0 && offset.y == 0 && size.z == 1 && size.x == width && size.y == height;
}

int FileOfPlane(int z, size_t fileCount)
{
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
