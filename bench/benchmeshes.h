#pragma once

// Closed test meshes of the benchmarks, as raw arrays, and their writing as
// raw files for the python baselines.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace OrvBench
{
// A sphere whose radius rolls with latitude and longitude: rings of
// segments, 2 x segments x (rings - 1) triangles, closed.
inline void BumpySphere(int rings, int segments, std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    auto push = [&](float x, float y, float z) {
        vertices.push_back(x);
        vertices.push_back(y);
        vertices.push_back(z);
    };
    push(0, 0, 1);
    push(0, 0, -1);
    for (int i = 1; i < rings; ++i)
    {
        const float theta = 3.14159265f * i / rings;
        for (int j = 0; j < segments; ++j)
        {
            const float phi = 6.2831853f * j / segments;
            const float r = 1.0f + 0.08f * std::sin(7.0f * theta) * std::cos(5.0f * phi);
            push(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
        }
    }
    auto ring = [&](int i, int j) { return 2 + (i - 1) * segments + j % segments; };
    for (int j = 0; j < segments; ++j)
    {
        indices.insert(indices.end(), {0, ring(1, j), ring(1, j + 1)});
        indices.insert(indices.end(), {1, ring(rings - 1, j + 1), ring(rings - 1, j)});
    }
    for (int i = 1; i < rings - 1; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const int a = ring(i, j), b = ring(i, j + 1), c = ring(i + 1, j), d = ring(i + 1, j + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values.data()),
                                                static_cast<std::streamsize>(values.size() * sizeof(T)));
}
} // namespace OrvBench
