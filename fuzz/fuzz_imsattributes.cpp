// The text attributes of an Imaris file: the input, cut at each 0x1F byte,
// becomes "X", "Y", "Z", "ExtMin0" to "ExtMax2", "Unit", "FileTimePoints"
// and channel 0's "Name" (arrays of single characters, as Imaris stores
// them) of a small file that the reader then opens and reads.
#include <hdf5.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/imaris/imaristext.h"
#include "fuzzsupport.h"

namespace
{
void PutText(hid_t object, const char* name, const std::string& value)
{
    if (value.empty())
        return;
    const hsize_t count = value.size();
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 1);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, value.data());
    H5Aclose(attribute);
    H5Tclose(type);
    H5Sclose(space);
}

hid_t Group(hid_t parent, const char* name)
{
    return H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> values(1);
    for (size_t i = 0; i < size && i < 64 * 1024; ++i)
    {
        if (data[i] == 0x1F)
            values.emplace_back();
        else
            values.back() += static_cast<char>(data[i]);
    }
    values.resize(12);
    for (const std::string& value : values)
    {
        int32_t parsed = 0;
        ImarisText::ParseInt(value, parsed);
        ImarisText::ParseNumber(value);
        ImarisText::ParseUnit(value);
    }

    const std::string path = OrvFuzz::Scratch() + "/input.ims";
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    OrvFuzz::Require(file >= 0);
    const hid_t dataSet = Group(file, "DataSet");
    const hid_t level = Group(dataSet, "ResolutionLevel 0");
    const hid_t time = Group(level, "TimePoint 0");
    const hid_t channel = Group(time, "Channel 0");
    const hsize_t dims[3] = {2, 3, 4};
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t samples =
        H5Dcreate2(channel, "Data", H5T_NATIVE_UINT8, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    unsigned char voxels[24];
    for (int i = 0; i < 24; ++i)
        voxels[i] = static_cast<unsigned char>(i + 1);
    H5Dwrite(samples, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, voxels);
    const hid_t info = Group(file, "DataSetInfo");
    const hid_t image = Group(info, "Image");
    const char* const names[] = {"X",       "Y",       "Z",       "ExtMin0", "ExtMin1",
                                 "ExtMin2", "ExtMax0", "ExtMax1", "ExtMax2", "Unit"};
    for (int i = 0; i < 10; ++i)
        PutText(image, names[i], values[static_cast<size_t>(i)]);
    const hid_t timeInfo = Group(info, "TimeInfo");
    PutText(timeInfo, "FileTimePoints", values[10]);
    const hid_t channelInfo = Group(info, "Channel 0");
    PutText(channelInfo, "Name", values[11]);
    for (hid_t id : {channelInfo, timeInfo, image, info, channel, time, level, dataSet})
        H5Gclose(id);
    H5Dclose(samples);
    H5Sclose(space);
    H5Fclose(file);

    auto reader = std::make_shared<HDF5Reader>();
    if (reader->OpenFile(path))
    {
        OrvFuzz::Require(glm::all(glm::greaterThan(reader->GetSize(), glm::ivec3(0))));
        reader->GetChannelNames();
        DataProvider provider(reader);
        OrvFuzz::Exercise(provider);
    }
    else
        OrvFuzz::Require(!reader->GetOpenError().empty());
    return 0;
}
