#pragma once

#include <vector>

#include "qxframework/qxexport.h"

// The split of a histogram that best separates a lower and an upper class,
// by generalised histogram thresholding with fixed parameters (a prior
// variance of 22^2 per class, the variance prior weighted by the largest
// float, the class-size term weighted by the histogram's mass). Bin i stands
// for the value i; bins need not hold integers. Returns j: the lower class is
// bins 0..j, the upper class j+1..n-1; on equal scores the earlier split
// wins. One bin gives 0; an empty histogram gives -1.
ORV_API int GeneralizedHistogramThreshold(const std::vector<double>& histogram);
