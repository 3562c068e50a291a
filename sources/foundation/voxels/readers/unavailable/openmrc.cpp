// Replaced by the MRC reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenMRC(std::string file)
{
    return UnavailableReader("MRC", {file});
}
