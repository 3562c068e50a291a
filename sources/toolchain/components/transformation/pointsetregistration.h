#pragma once

#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// (point on the object to move, matching point on the reference)
typedef std::pair<glm::vec3, glm::vec3> PointPair;

// The rotation, uniform scale and translation that carry the first point of
// every pair onto its second in the least-squares sense: centroids for the
// translation, the ratio of the RMS spreads about them for the scale and the
// Kabsch fit for the rotation, kept proper (a mirrored set gives the nearest
// rotation, never a reflection). False, with result untouched, for an empty
// list or first or second points spread less than 1e-6 (RMS) about their
// centroid: no scale can be read from them.
ORV_API bool EstimateSimilarityTransform(const std::vector<PointPair>& pairs, glm::mat4& result);
