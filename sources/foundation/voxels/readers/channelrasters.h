#pragma once

#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// One raster of one to four single-channel rasters of one size, channel 0
// first: the first itself when alone, else Raster::Combine. Empty for none
// or more than four.
ORV_API Raster CombineChannelRasters(const std::vector<Raster>& channels);
