// Replaced by the NIfTI reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenNIFTI(std::string file)
{
    return UnavailableReader("NIfTI", {file});
}
