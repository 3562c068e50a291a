// Replaced by the DICOM reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenDICOMs(std::vector<std::string> files)
{
    return UnavailableReader("DICOM", files);
}
