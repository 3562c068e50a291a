#include <gtest/gtest.h>

#include "projectfileio/projecttypes/projecttypes.h"

using namespace ProjectIO;

namespace
{
struct Pair
{
    DataType dataType;
    Channels channels;
    Raster::DataType raster;
};

const Pair k_pairs[] = {
    {UINT8, SingleChannel, Raster::R8},       {UINT8, TwoChannels, Raster::RG8},
    {UINT8, ThreeChannels, Raster::RGB8},     {UINT8, FourChannels, Raster::RGBA8},
    {UINT16, SingleChannel, Raster::R16},     {UINT16, TwoChannels, Raster::RG16},
    {UINT16, ThreeChannels, Raster::RGB16},   {UINT16, FourChannels, Raster::RGBA16},
    {UINT32, SingleChannel, Raster::R32},     {UINT32, TwoChannels, Raster::RG32},
    {UINT32, ThreeChannels, Raster::RGB32},   {UINT32, FourChannels, Raster::RGBA32},
    {FLOAT, SingleChannel, Raster::RF},       {FLOAT, TwoChannels, Raster::RGF},
    {FLOAT, ThreeChannels, Raster::RGBF},     {FLOAT, FourChannels, Raster::RGBAF},
    {HALF_FLOAT, SingleChannel, Raster::RHF}, {HALF_FLOAT, TwoChannels, Raster::RGHF},
    {HALF_FLOAT, ThreeChannels, Raster::RGBHF}, {HALF_FLOAT, FourChannels, Raster::RGBAHF},
};
} // namespace

TEST(ProjectTypes, SampleTypeAndChannelsMapToRasterTypesBothWays)
{
    for (const Pair& p : k_pairs)
    {
        EXPECT_EQ(DataTypeAndChannelToRasterType(p.dataType, p.channels), p.raster);
        DataType dataType = UINT8;
        Channels channels = SingleChannel;
        RasterTypeToDataTypeAndChannel(p.raster, dataType, channels);
        EXPECT_EQ(dataType, p.dataType) << p.raster;
        EXPECT_EQ(channels, p.channels) << p.raster;
    }
}

TEST(ProjectTypes, OtherCombinationsHaveNoRasterType)
{
    EXPECT_EQ(DataTypeAndChannelToRasterType(UINT8, static_cast<Channels>(5)), -1);
    EXPECT_EQ(DataTypeAndChannelToRasterType(UINT8, static_cast<Channels>(0)), -1);
    EXPECT_EQ(DataTypeAndChannelToRasterType(static_cast<DataType>(7), SingleChannel), -1);
    EXPECT_EQ(DataTypeAndChannelToRasterType(static_cast<DataType>(-1), SingleChannel), -1);
    for (int outside : {20, -1, 1000})
    {
        DataType dataType = UINT8;
        Channels channels = SingleChannel;
        RasterTypeToDataTypeAndChannel(static_cast<Raster::DataType>(outside), dataType, channels);
        EXPECT_EQ(dataType, -1);
        EXPECT_EQ(channels, -1);
    }
}

TEST(ProjectTypes, NamesAndValues)
{
    EXPECT_EQ(GetDataTypeAsString(UINT8), "8-Bit");
    EXPECT_EQ(GetDataTypeAsString(UINT16), "16-Bit");
    EXPECT_EQ(GetDataTypeAsString(UINT32), "32-Bit");
    EXPECT_EQ(GetDataTypeAsString(HALF_FLOAT), "Half-Float");
    EXPECT_EQ(GetDataTypeAsString(FLOAT), "Float");
    EXPECT_EQ(GetDataTypeAsString(static_cast<DataType>(5)), "");
    EXPECT_EQ(GetDataTypeAsString(static_cast<DataType>(-1)), "");

    // Stored and passed to hosts as numbers.
    EXPECT_EQ(PS_INVALID, 0);
    EXPECT_EQ(PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE, 1);
    EXPECT_EQ(PS_CONVERSION_WAS_INTERRUPTED, 2);
    EXPECT_EQ(PS_CONVERTING, 3);
    EXPECT_EQ(PS_CONVERSION_DONE, 4);
    EXPECT_EQ(PS_VALID, 5);
    EXPECT_EQ(STANDARD, 0);
    EXPECT_EQ(IMARIS, 1);
    EXPECT_EQ(OME_ZARR, 2);
    EXPECT_EQ(INVALID_PROJECT, 3);
}
