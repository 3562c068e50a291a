#include "foundation/voxels/pointkdtree/pointkdtree.h"

#include <algorithm>

PointKdTree::PointKdTree(std::vector<std::vector<double>> points) : m_leaf(std::make_shared<PointKdNode>())
{
    std::vector<Entry> entries;
    entries.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        entries.emplace_back(std::move(points[i]), static_cast<uint64_t>(i));
    m_root = BuildSubtree(entries.begin(), entries.end(), entries.size(), 0);
}

std::shared_ptr<PointKdNode> PointKdTree::BuildSubtree(Iterator first, Iterator last, size_t count, size_t axis)
{
    if (first == last)
        return std::make_shared<PointKdNode>();
    const size_t dimension = first->first.size();
    if (count > 1)
        std::sort(first, last,
                  [axis](const Entry& a, const Entry& b) { return a.first.at(axis) < b.first.at(axis); });
    const size_t half = count / 2;
    const Iterator median = first + static_cast<std::ptrdiff_t>(half);
    const size_t next = dimension > 0 ? (axis + 1) % dimension : 0;
    auto node = std::make_shared<PointKdNode>();
    node->index = median->second;
    node->point = median->first;
    node->left = half > 0 && dimension > 0 ? BuildSubtree(first, median, half, next) : m_leaf;
    const size_t after = count - half - 1;
    node->right = after > 0 && dimension > 0 ? BuildSubtree(median + 1, last, after, next) : m_leaf;
    return node;
}

void PointKdTree::SearchSubtree(const std::shared_ptr<PointKdNode>& node, const std::vector<double>& point,
                                const double& radius, size_t axis, std::vector<Entry>& found) const
{
    if (!node || node->point.empty())
        return;
    const size_t dimension = point.size();
    const double r2 = radius * radius;
    double dist2 = 0.0;
    for (size_t i = 0; i < node->point.size(); ++i)
    {
        const double d = node->point[i] - point.at(i);
        dist2 += d * d;
    }
    const double dx = node->point.at(axis) - point.at(axis);
    if (dist2 <= r2)
        found.emplace_back(node->point, node->index);
    const size_t next = dimension > 0 ? (axis + 1) % dimension : 0;
    const std::shared_ptr<PointKdNode>& nearSide = dx > 0 ? node->left : node->right;
    const std::shared_ptr<PointKdNode>& farSide = dx > 0 ? node->right : node->left;
    SearchSubtree(nearSide, point, radius, next, found);
    // Inclusive: points equal to the node on this axis can sit on either
    // side, and one at exactly the radius must still be found.
    if (dx * dx <= r2)
        SearchSubtree(farSide, point, radius, next, found);
}

std::vector<uint64_t> PointKdTree::FindIndicesWithinRadius(const std::vector<double>& point,
                                                           const double& radius) const
{
    std::vector<Entry> found;
    SearchSubtree(m_root, point, radius, 0, found);
    std::vector<uint64_t> indices;
    indices.reserve(found.size());
    for (const Entry& entry : found)
        indices.push_back(entry.second);
    return indices;
}

std::vector<std::vector<double>> PointKdTree::FindPointsWithinRadius(const std::vector<double>& point,
                                                                    const double& radius) const
{
    std::vector<Entry> found;
    SearchSubtree(m_root, point, radius, 0, found);
    std::vector<std::vector<double>> points;
    points.reserve(found.size());
    for (Entry& entry : found)
        points.push_back(std::move(entry.first));
    return points;
}
