#pragma once

// Helpers shared by the tests of the image readers: comparing a plane with
// packed voxels written by a reference script, and recording message boxes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "common/dialogrecorder.h"

namespace PlaneTesting
{
// Whether the raster holds exactly the packed voxels (x fastest, channels
// interleaved, rows unpadded) of a width x height plane of the given type,
// and that its row padding is zero. Names the first differing voxel.
inline ::testing::AssertionResult PlaneEquals(const Raster& raster, Raster::DataType type, int width, int height,
                                              const std::string& packed)
{
    if (!raster.Valid())
        return ::testing::AssertionFailure() << "the raster is empty";
    if (raster.GetDataType() != type)
        return ::testing::AssertionFailure() << "type " << raster.GetDataType() << ", expected " << type;
    if (raster.GetSize() != glm::ivec3(width, height, 1))
        return ::testing::AssertionFailure() << "size " << raster.GetSize().x << " x " << raster.GetSize().y << " x "
                                             << raster.GetSize().z;
    const size_t voxel = Raster::GetBytesPerVoxel(type);
    const size_t row = voxel * static_cast<size_t>(width);
    if (packed.size() != row * static_cast<size_t>(height))
        return ::testing::AssertionFailure() << "reference holds " << packed.size() << " bytes, expected "
                                             << row * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* got = raster.GetScanLinePtr(y, 0);
        const unsigned char* want = reinterpret_cast<const unsigned char*>(packed.data()) + row * y;
        for (size_t i = 0; i < row; ++i)
            if (got[i] != want[i])
                return ::testing::AssertionFailure()
                       << "voxel (" << i / voxel << ", " << y << ") byte " << i % voxel << " is "
                       << static_cast<int>(got[i]) << ", expected " << static_cast<int>(want[i]);
        for (size_t i = row; i < raster.GetScanLineSizeAligned(); ++i)
            if (got[i] != 0)
                return ::testing::AssertionFailure() << "padding of row " << y << " is not zero";
    }
    return ::testing::AssertionSuccess();
}

using OrvTest::DialogRecorder;
using OrvTest::ScopedDialogRecorder;
} // namespace PlaneTesting
