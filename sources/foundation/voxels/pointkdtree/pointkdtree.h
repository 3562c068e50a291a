#pragma once

// A kd-tree built once over points of doubles (all of one dimension) that
// answers one query: every stored point within a radius of a point, the
// boundary included. Nodes never change after the build, so a tree may be
// shared read-only between threads.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

struct ORV_API PointKdNode
{
    uint64_t index = 0; // in the list the tree was built from
    std::vector<double> point; // empty: an empty sub-tree
    std::shared_ptr<PointKdNode> left;
    std::shared_ptr<PointKdNode> right;
};

class ORV_API PointKdTree
{
public:
    // The i-th point gets index i.
    explicit PointKdTree(std::vector<std::vector<double>> points);

    // Results run node, near side, far side, recursively, so a query on the
    // same tree always gives the same order. A query point with fewer
    // coordinates than the stored ones raises std::out_of_range.
    std::vector<uint64_t> FindIndicesWithinRadius(const std::vector<double>& point, const double& radius) const;
    std::vector<std::vector<double>> FindPointsWithinRadius(const std::vector<double>& point,
                                                            const double& radius) const;

private:
    using Entry = std::pair<std::vector<double>, uint64_t>;
    using Iterator = std::vector<Entry>::iterator;

    std::shared_ptr<PointKdNode> BuildSubtree(Iterator first, Iterator last, size_t count, size_t axis);
    // Appends to found instead of returning lists, in the same order.
    void SearchSubtree(const std::shared_ptr<PointKdNode>& node, const std::vector<double>& point,
                       const double& radius, size_t axis, std::vector<Entry>& found) const;

    std::shared_ptr<PointKdNode> m_leaf;
    std::shared_ptr<PointKdNode> m_root;
};
