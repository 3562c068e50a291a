#include "foundation/voxels/masks/generalizedhistogramthreshold.h"

#include <algorithm>
#include <cmath>

namespace
{
// Floor of every clipped mass and variance: the smallest normal float.
constexpr double kEpsilon = 1.1754943508222875e-38;
// Prior variance of each class.
constexpr double kTauSquared = 484.0;
// Weight of the variance prior: the largest float.
constexpr double kLargestFloat = 3.4028234663852886e38;
} // namespace

int GeneralizedHistogramThreshold(const std::vector<double>& histogram)
{
    const size_t n = histogram.size();
    if (n == 0)
        return -1;
    if (n == 1)
        return 0;

    double nu = kLargestFloat;
    double mass = kEpsilon;
    for (double h : histogram)
    {
        nu += h;
        mass += h;
    }

    // Running sums of h, h*x and h*x*x: from the bottom for the lower class
    // (bins 0..j), from the top for the upper class (bins j+1..n-1).
    const size_t splits = n - 1;
    std::vector<double> w0(splits), m0(splits), q0(splits);
    std::vector<double> w1(splits), m1(splits), q1(splits);
    double w = 0.0, m = 0.0, q = 0.0;
    for (size_t j = 0; j < splits; ++j)
    {
        const double x = static_cast<double>(j);
        w += histogram[j];
        m += histogram[j] * x;
        q += x * histogram[j] * x;
        w0[j] = w;
        m0[j] = m;
        q0[j] = q;
    }
    w = m = q = 0.0;
    for (size_t j = splits; j-- > 0;)
    {
        const double x = static_cast<double>(j + 1);
        w += histogram[j + 1];
        m += histogram[j + 1] * x;
        q += x * histogram[j + 1] * x;
        w1[j] = w;
        m1[j] = m;
        q1[j] = q;
    }

    int best = 0;
    double bestScore = -INFINITY;
    for (size_t j = 0; j < splits; ++j)
    {
        const double lowMass = std::max(w0[j], kEpsilon);
        const double highMass = std::max(w1[j], kEpsilon);
        const double p0 = lowMass / (lowMass + highMass);
        const double p1 = highMass / (lowMass + highMass);
        const double mu0 = m0[j] / lowMass;
        const double mu1 = m1[j] / highMass;
        const double d0 = q0[j] - mu0 * lowMass * mu0;
        const double d1 = q1[j] - mu1 * highMass * mu1;
        const double s0 = std::max((nu * p0 * kTauSquared + d0) / (lowMass + nu * p0), kEpsilon);
        const double s1 = std::max((nu * p1 * kTauSquared + d1) / (nu * p1 + highMass), kEpsilon);
        const double f0 = std::log(lowMass) * (2.0 * lowMass + mass) - (std::log(s0) * lowMass + d0 / s0);
        const double f1 = std::log(highMass) * (2.0 * highMass + mass) - (std::log(s1) * highMass + d1 / s1);
        const double score = f1 + f0;
        if (score > bestScore || j == 0)
        {
            bestScore = score;
            best = static_cast<int>(j);
        }
    }
    return best;
}
