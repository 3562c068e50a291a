/*
 * Converts between a raster type and the pair of sample type and channel count through one table,
 * so both directions follow the same rows. The forward call indexes the table, the inverse
 * searches it, and both answer -1 for what it does not hold.
 */
#include "projectfileio/projecttypes/projecttypes.h"

namespace ProjectIO
{
namespace
{
// Raster types by sample type (rows in DataType order) and channel count.
const Raster::DataType k_rasterTypes[5][4] = {
    {Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8},
    {Raster::R16, Raster::RG16, Raster::RGB16, Raster::RGBA16},
    {Raster::R32, Raster::RG32, Raster::RGB32, Raster::RGBA32},
    {Raster::RHF, Raster::RGHF, Raster::RGBHF, Raster::RGBAHF},
    {Raster::RF, Raster::RGF, Raster::RGBF, Raster::RGBAF},
};
} // namespace

Raster::DataType DataTypeAndChannelToRasterType(DataType dataType, Channels channels)
{
    // Keeps the table index in range; BlockBytes relies on the negative answer to recognise an
    // unusable type.
    if (dataType < UINT8 || dataType > FLOAT || channels < SingleChannel || channels > FourChannels)
        return static_cast<Raster::DataType>(-1);
    // Channel counts start at 1 and columns at 0: UINT16 with ThreeChannels reads row 1, column 2,
    // which is RGB16.
    return k_rasterTypes[dataType][channels - 1];
}

void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, DataType& dataType, Channels& channels)
{
    for (int type = UINT8; type <= FLOAT; ++type)
        for (int channel = 0; channel < 4; ++channel)
            if (k_rasterTypes[type][channel] == rasterType)
            {
                dataType = static_cast<DataType>(type);
                channels = static_cast<Channels>(channel + 1);
                return;
            }
    dataType = static_cast<DataType>(-1);
    channels = static_cast<Channels>(-1);
}

std::string GetDataTypeAsString(DataType dataType)
{
    switch (dataType)
    {
        case UINT8: return "8-Bit";
        case UINT16: return "16-Bit";
        case UINT32: return "32-Bit";
        case HALF_FLOAT: return "Half-Float";
        case FLOAT: return "Float";
    }
    // Reached by a value outside the enumeration, such as the -1 set by
    // RasterTypeToDataTypeAndChannel.
    return "";
}
} // namespace ProjectIO
