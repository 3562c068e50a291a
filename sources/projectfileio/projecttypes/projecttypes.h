#pragma once

#include <string>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// The project layer's description of voxels and of a project's state.
namespace ProjectIO
{
enum ProjectStatus : int32_t
{
    PS_INVALID = 0,
    PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE = 1,
    PS_CONVERSION_WAS_INTERRUPTED = 2,
    PS_CONVERTING = 3,
    PS_CONVERSION_DONE = 4,
    PS_VALID = 5,
};

enum ProjectType : int32_t
{
    STANDARD = 0,
    IMARIS = 1,
    OME_ZARR = 2,
    INVALID_PROJECT = 3,
};

// Sample type of one channel.
enum DataType : int32_t
{
    UINT8 = 0,
    UINT16 = 1,
    UINT32 = 2,
    HALF_FLOAT = 3,
    FLOAT = 4,
};

enum Channels : int32_t
{
    SingleChannel = 1,
    TwoChannels = 2,
    ThreeChannels = 3,
    FourChannels = 4,
};

// The raster type of a sample type and channel count; -1 for any other pair.
ORV_API Raster::DataType DataTypeAndChannelToRasterType(DataType dataType, Channels channels);
// The inverse; both outputs are -1 for a raster type outside 0 to 19.
ORV_API void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, DataType& dataType, Channels& channels);
// "8-Bit", "16-Bit", "32-Bit", "Half-Float", "Float"; empty for other values.
ORV_API std::string GetDataTypeAsString(DataType dataType);
} // namespace ProjectIO
