#include "platform/collision/collisionmodel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "platform/collision/triangletests.h"

namespace Collision
{
namespace
{
constexpr uint32_t kLeafSize = 4;      // at most this many: always a leaf
constexpr uint32_t kLargestLeaf = 16;  // a leaf when splitting costs more
constexpr int kBins = 16;
// Deeper trees only come from degenerate input; their nodes become leaves,
// which keeps the traversal stacks small and fixed.
constexpr int kMaxDepth = 60;
constexpr int kStackSize = 2 * kMaxDepth + 4;

struct Bounds
{
    glm::vec3 minimum = glm::vec3(std::numeric_limits<float>::infinity());
    glm::vec3 maximum = glm::vec3(-std::numeric_limits<float>::infinity());

    void Grow(const glm::vec3& p)
    {
        minimum = glm::min(minimum, p);
        maximum = glm::max(maximum, p);
    }
    void Grow(const Bounds& b)
    {
        minimum = glm::min(minimum, b.minimum);
        maximum = glm::max(maximum, b.maximum);
    }
    float Area() const
    {
        if (minimum.x > maximum.x)
            return 0.0f;
        const glm::vec3 d = maximum - minimum;
        return d.x * d.y + d.y * d.z + d.z * d.x;
    }
};

// Entry distance of the ray into the box within [0, limit], or a negative
// value when it misses.
float EnterBox(const Ray& ray, const glm::vec3& minimum, const glm::vec3& maximum, float limit)
{
    float near = 0.0f;
    float far = limit;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (ray.direction[axis] == 0.0f)
        {
            if (ray.origin[axis] < minimum[axis] || ray.origin[axis] > maximum[axis])
                return -1.0f;
            continue;
        }
        float a = (minimum[axis] - ray.origin[axis]) * ray.inverse[axis];
        float b = (maximum[axis] - ray.origin[axis]) * ray.inverse[axis];
        if (a > b)
            std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
        if (near > far)
            return -1.0f;
    }
    return near;
}

bool BoxesTouch(const glm::vec3& minA, const glm::vec3& maxA, const glm::vec3& minB, const glm::vec3& maxB)
{
    return minA.x <= maxB.x && minB.x <= maxA.x && minA.y <= maxB.y && minB.y <= maxA.y && minA.z <= maxB.z &&
           minB.z <= maxA.z;
}

float BoxDistance2(const glm::vec3& p, const glm::vec3& minimum, const glm::vec3& maximum)
{
    const glm::vec3 d = glm::max(glm::max(minimum - p, p - maximum), glm::vec3(0.0f));
    return glm::dot(d, d);
}
} // namespace

void Model::Clear()
{
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_triangles.clear();
    m_triangles.shrink_to_fit();
    m_skipped = 0;
}

void Model::Build(const float* vertices, size_t vertexCount, const int32_t* indices, size_t triangleCount)
{
    Clear();
    std::vector<Triangle> input;
    input.reserve(triangleCount);
    for (size_t i = 0; i < triangleCount; ++i)
    {
        Triangle triangle;
        bool usable = true;
        glm::vec3* corners[3] = {&triangle.a, &triangle.b, &triangle.c};
        for (int k = 0; k < 3 && usable; ++k)
        {
            const int32_t index = indices[3 * i + k];
            if (index < 0 || static_cast<size_t>(index) >= vertexCount)
            {
                usable = false;
                break;
            }
            const float* v = vertices + 3 * static_cast<size_t>(index);
            *corners[k] = glm::vec3(v[0], v[1], v[2]);
            usable = Finite(*corners[k]);
        }
        if (usable)
            input.push_back(triangle);
        else
            ++m_skipped;
    }
    if (input.empty())
        return;

    const uint32_t count = static_cast<uint32_t>(input.size());
    std::vector<uint32_t> order(count);
    std::vector<glm::vec3> centroids(count);
    std::vector<Bounds> boxes(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        order[i] = i;
        boxes[i].Grow(input[i].a);
        boxes[i].Grow(input[i].b);
        boxes[i].Grow(input[i].c);
        centroids[i] = (boxes[i].minimum + boxes[i].maximum) * 0.5f;
    }

    struct Pending
    {
        uint32_t node;
        uint32_t begin;
        uint32_t end;
        int depth;
    };
    m_nodes.reserve(2 * static_cast<size_t>(count / kLeafSize + 1));
    m_nodes.push_back(Node());
    std::vector<Pending> pending{{0, 0, count, 0}};
    while (!pending.empty())
    {
        const Pending item = pending.back();
        pending.pop_back();
        Bounds bounds;
        Bounds centres;
        for (uint32_t i = item.begin; i < item.end; ++i)
        {
            bounds.Grow(boxes[order[i]]);
            centres.Grow(centroids[order[i]]);
        }
        Node& node = m_nodes[item.node];
        node.minimum = bounds.minimum;
        node.maximum = bounds.maximum;
        node.first = item.begin;
        node.count = item.end - item.begin;

        const uint32_t n = item.end - item.begin;
        const glm::vec3 extent = centres.maximum - centres.minimum;
        const int axis = extent.x >= extent.y ? (extent.x >= extent.z ? 0 : 2) : (extent.y >= extent.z ? 1 : 2);
        if (n <= kLeafSize || item.depth >= kMaxDepth || !(extent[axis] > 0.0f))
            continue;

        // Binned surface-area heuristic along the longest axis of the centres.
        std::array<Bounds, kBins> binBounds;
        std::array<uint32_t, kBins> binCounts{};
        const float scale = kBins / extent[axis];
        auto binOf = [&](uint32_t triangle) {
            // Centroids of huge finite coordinates can overflow to infinity,
            // making the position NaN: such triangles go to the first bin.
            const float position = (centroids[triangle][axis] - centres.minimum[axis]) * scale;
            if (!(position >= 0.0f))
                return 0;
            return position < static_cast<float>(kBins) ? static_cast<int>(position) : kBins - 1;
        };
        for (uint32_t i = item.begin; i < item.end; ++i)
        {
            const int bin = binOf(order[i]);
            ++binCounts[bin];
            binBounds[bin].Grow(boxes[order[i]]);
        }
        std::array<float, kBins> rightCost{};
        Bounds right;
        uint32_t rightCount = 0;
        for (int bin = kBins - 1; bin > 0; --bin)
        {
            right.Grow(binBounds[bin]);
            rightCount += binCounts[bin];
            rightCost[bin] = right.Area() * rightCount;
        }
        Bounds left;
        uint32_t leftCount = 0;
        float bestCost = std::numeric_limits<float>::infinity();
        int bestSplit = -1;
        for (int split = 1; split < kBins; ++split)
        {
            left.Grow(binBounds[split - 1]);
            leftCount += binCounts[split - 1];
            if (leftCount == 0 || leftCount == n)
                continue;
            const float cost = left.Area() * leftCount + rightCost[split];
            if (cost < bestCost)
            {
                bestCost = cost;
                bestSplit = split;
            }
        }
        if (bestSplit < 0 || (n <= kLargestLeaf && bestCost >= bounds.Area() * n))
            continue;
        const uint32_t* middle = std::partition(order.data() + item.begin, order.data() + item.end,
                                                [&](uint32_t triangle) { return binOf(triangle) < bestSplit; });
        const uint32_t split = static_cast<uint32_t>(middle - order.data());

        const uint32_t child = static_cast<uint32_t>(m_nodes.size());
        node.first = child;
        node.count = 0;
        m_nodes.push_back(Node());
        m_nodes.push_back(Node());
        pending.push_back({child, item.begin, split, item.depth + 1});
        pending.push_back({child + 1, split, item.end, item.depth + 1});
    }

    // Boxes grow by a little so that rounding in the box tests never loses a
    // triangle that touches its box's boundary.
    for (Node& node : m_nodes)
    {
        const glm::vec3 magnitude = glm::max(glm::abs(node.minimum), glm::abs(node.maximum));
        const glm::vec3 pad = (node.maximum - node.minimum) * 1e-5f + magnitude * 1e-6f +
                              glm::vec3(std::numeric_limits<float>::min());
        node.minimum -= pad;
        node.maximum += pad;
    }
    m_triangles.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_triangles[i] = input[order[i]];
}

template <typename Enter, typename Leaf>
bool Model::Visit(const Enter& enter, const Leaf& leaf) const
{
    if (m_nodes.empty())
        return false;
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top > 0)
    {
        const Node& node = m_nodes[stack[--top]];
        if (!enter(node.minimum, node.maximum))
            continue;
        if (node.count == 0)
        {
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
        }
        else if (leaf(node.first, node.first + node.count))
            return true;
    }
    return false;
}

bool Model::RayCast(const glm::vec3& origin, const glm::vec3& direction, float* closest, int* crossings) const
{
    const Ray ray(origin, direction);
    if (!ray.valid)
        return false;
    // The nearest hit alone lets boxes beyond it go.
    const bool counting = crossings != nullptr;
    float best = std::numeric_limits<float>::infinity();
    int hits = 0;
    Visit(
        [&](const glm::vec3& minimum, const glm::vec3& maximum) {
            return EnterBox(ray, minimum, maximum, counting ? std::numeric_limits<float>::infinity() : best) >= 0.0f;
        },
        [&](uint32_t first, uint32_t end) {
            for (uint32_t i = first; i < end; ++i)
            {
                float t = 0.0f;
                if (RayTriangle(ray, m_triangles[i].a, m_triangles[i].b, m_triangles[i].c, t))
                {
                    ++hits;
                    best = std::min(best, t);
                }
            }
            return false;
        });
    if (hits == 0)
        return false;
    if (closest)
        *closest = best;
    if (crossings)
        *crossings = hits;
    return true;
}

bool Model::TouchesBox(const glm::vec3& minimum, const glm::vec3& maximum) const
{
    const glm::vec3 center = (minimum + maximum) * 0.5f;
    const glm::vec3 half = (maximum - minimum) * 0.5f;
    return Visit(
        [&](const glm::vec3& nodeMinimum, const glm::vec3& nodeMaximum) {
            return BoxesTouch(nodeMinimum, nodeMaximum, minimum, maximum);
        },
        [&](uint32_t first, uint32_t end) {
            for (uint32_t i = first; i < end; ++i)
                if (BoxTriangle(center, half, m_triangles[i].a, m_triangles[i].b, m_triangles[i].c))
                    return true;
            return false;
        });
}

bool Model::TouchesSphere(const glm::vec3& center, float radius) const
{
    if (!(radius >= 0.0f))
        return false;
    return Visit(
        [&](const glm::vec3& minimum, const glm::vec3& maximum) {
            return BoxDistance2(center, minimum, maximum) <= radius * radius;
        },
        [&](uint32_t first, uint32_t end) {
            for (uint32_t i = first; i < end; ++i)
                if (SphereTriangle(center, radius, m_triangles[i].a, m_triangles[i].b, m_triangles[i].c))
                    return true;
            return false;
        });
}
} // namespace Collision
