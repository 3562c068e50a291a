/*
 * Locates a bright spot in a square byte image and estimates its size. A first pass finds the
 * weighted centre, a second sorts the pixels into rings by their distance from it, and a last step
 * turns the ring medians into a radius. The bin counts must be reset before the second pass,
 * because the table persists between calls.
 */
#include "toolchain/components/swctool/swcsnap.h"

#include <cmath>

SWCSnapImage::SWCSnapImage() : m_bins(static_cast<size_t>(kSide) * (kBinCapacity + 1), 0)
{
}

SWCSnapImage::Result SWCSnapImage::Analyse(const uint8_t* image)
{
    Result result;
    double a = 0.0, sx = 0.0, sy = 0.0;
    for (int row = 0; row < kSide; ++row)
    {
        const uint8_t* line = image + static_cast<size_t>(row) * kSide;
        for (int column = 0; column < kSide; ++column)
        {
            const double v = line[column];
            const double w = v * v * v * v;
            a += w;
            sx += w * column;
            sy += w * row;
        }
    }
    if (a == 0.0)
    {
        result.cx = result.cy = kSide / 2;
        result.radiusPixels = 5.0f;
        return result;
    }
    // A true quotient: multiplying by 1 / a puts an exact whole centre, such
    // as a disc's, a hair below its pixel, which truncation then loses.
    result.cx = static_cast<int>(sx / a);
    result.cy = static_cast<int>(sy / a);

    const size_t stride = kBinCapacity + 1;
    for (int d = 0; d < kSide; ++d)
        m_bins[static_cast<size_t>(d) * stride] = 0;
    for (int row = 0; row < kSide; ++row)
    {
        const uint8_t* line = image + static_cast<size_t>(row) * kSide;
        const int dy = row - result.cy;
        for (int column = 0; column < kSide; ++column)
        {
            const int dx = column - result.cx;
            const int d = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
            if (d >= kSide)
                continue;
            uint16_t* bin = &m_bins[static_cast<size_t>(d) * stride];
            // A ring never overflows inside the image; keep the table safe
            // all the same.
            if (bin[0] < kBinCapacity)
                bin[++bin[0]] = line[column];
        }
    }

    double weights[kSide] = {};
    double total = 0.0;
    for (int j = 1; j < kSide; ++j)
    {
        const uint16_t* bin = &m_bins[static_cast<size_t>(j) * stride];
        const int n = bin[0];
        // Integer division asks for at least 2 * j pixels, about a third of a full ring's 2πj. At
        // j = 100, 200 pixels pass and 199 do not. Starting at ring 1 avoids a division by zero.
        if (n / j < 2)
            continue;
        uint16_t histogram[256] = {};
        for (int k = 1; k <= n; ++k)
            ++histogram[bin[k]];
        // Level 0 never counts; the median level lies between 2 and 254.
        int running = 0, level = 0;
        for (int i = 1; i <= 254; ++i)
        {
            running += histogram[i];
            if (i >= 2 && running > n / 2)
            {
                level = i;
                break;
            }
        }
        const double m = level;
        weights[j] = m * m * m * m;
        total += j * weights[j];
    }
    // If no ring has any weight, total is 0 and the radius becomes NaN, so callers must test it.
    const double inverse = 1.0 / total;
    float h = 0.0f;
    // For an even disc this yields its radius: equal weights on rings 1 to 10 give h = 3025 / 55 =
    // 55 and sqrt(110), about 10.5.
    for (int j = 1; j < kSide; ++j)
        h += static_cast<float>(j * j * j) * static_cast<float>(weights[j] * inverse);
    result.radiusPixels = std::sqrt(2.0f * h);
    return result;
}
