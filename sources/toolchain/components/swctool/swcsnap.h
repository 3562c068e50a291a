#pragma once

#include <cstdint>
#include <vector>

#include "qxframework/qxexport.h"

// Finds a bright structure in a 512 x 512 byte image of the look-ahead patch:
// the centroid of the pixels weighted by the fourth power of their value, and
// a radius from the median value of each one-pixel ring around it. Row 0 is
// the patch's tip edge, column 0 its -X side. The bin table is allocated once
// and reused by every call; one caller at a time.
class ORV_API SWCSnapImage
{
public:
    static constexpr int kSide = 512;
    // Values a ring can hold; a one-pixel ring inside the image holds fewer.
    static constexpr int kBinCapacity = 2047;

    struct Result
    {
        int cx = 0;
        int cy = 0;
        // Not finite when no ring qualifies.
        float radiusPixels = 0.0f;
    };

    SWCSnapImage();
    // image: kSide rows of kSide bytes.
    Result Analyse(const uint8_t* image);

private:
    // kSide bins of (count, then up to kBinCapacity values).
    std::vector<uint16_t> m_bins;
};
