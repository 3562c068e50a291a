/*
 * Finds the uniform scale, rotation and translation that best carry the first points of the pairs
 * onto the second ones, by centring both sets, comparing their spreads and decomposing their
 * covariance.
 */
#include "toolchain/components/transformation/pointsetregistration.h"

#include <cmath>

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <glm/gtc/matrix_transform.hpp>

namespace
{
constexpr float kMinSpread = 1e-6f;
}

// On false, result is left untouched. Points on one line are accepted, though they do not
// determine the turn about that line.
bool EstimateSimilarityTransform(const std::vector<PointPair>& pairs, glm::mat4& result)
{
    if (pairs.empty())
        return false;
    const float inverseCount = 1.0f / static_cast<float>(pairs.size());
    glm::vec3 ca(0.0f);
    glm::vec3 cb(0.0f);
    for (const PointPair& pair : pairs)
    {
        ca += pair.first;
        cb += pair.second;
    }
    ca *= inverseCount;
    cb *= inverseCount;
    float sumA = 0.0f;
    float sumB = 0.0f;
    for (const PointPair& pair : pairs)
    {
        const glm::vec3 a = pair.first - ca;
        const glm::vec3 b = pair.second - cb;
        sumA += glm::dot(a, a);
        sumB += glm::dot(b, b);
    }
    const float spreadA = std::sqrt(sumA * inverseCount);
    const float spreadB = std::sqrt(sumB * inverseCount);
    // Coincident points (or a NaN among them) give no scale and no turn.
    if (!(spreadA >= kMinSpread) || !(spreadB >= kMinSpread) || !std::isfinite(spreadA) || !std::isfinite(spreadB))
        return false;
    // Ratio of the root mean square distances from the centroids: points 1 apart matched to points
    // 2 apart give 1 / 0.5 = 2.
    const float scale = spreadB / spreadA;

    Eigen::Matrix3f h = Eigen::Matrix3f::Zero();
    for (const PointPair& pair : pairs)
    {
        const glm::vec3 a = scale * (pair.first - ca);
        const glm::vec3 b = pair.second - cb;
        h += Eigen::Vector3f(b.x, b.y, b.z) * Eigen::RowVector3f(a.x, a.y, a.z);
    }
    Eigen::JacobiSVD<Eigen::Matrix3f> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3f u = svd.matrixU();
    // A reflection is never a placement: the direction of the smallest
    // singular value turns the other way instead.
    if ((u * svd.matrixV().transpose()).determinant() < 0.0f)
        u.col(2) = -u.col(2);
    const Eigen::Matrix3f r = u * svd.matrixV().transpose();

    // glm indexes column first, Eigen row first.
    glm::mat4 rotation(1.0f);
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            rotation[c][row] = r(row, c);
    // Read from right to left: centroid to origin, scale, rotate, move to the second centroid.
    result = glm::translate(glm::mat4(1.0f), cb) * rotation * glm::scale(glm::mat4(1.0f), glm::vec3(scale)) *
             glm::translate(glm::mat4(1.0f), -ca);
    return true;
}
