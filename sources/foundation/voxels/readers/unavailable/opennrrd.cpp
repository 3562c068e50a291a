// Replaced by the NRRD reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenNRRD(std::string file, bool)
{
    return UnavailableReader("NRRD", {file});
}
