#pragma once

// Shared pieces of the geometry renderer's tests: the lists of a renderer as
// text for python checks.

#include <sstream>
#include <string>
#include <vector>

#include "geometryrenderer/geometryrenderer.h"

namespace GeometryTest
{
// "v x y z size r g b a" per vertex (positions with 9 digits), then one line
// per index list: "NAME i0 i1 ...".
inline std::string DescribeLists(const GeometryRenderer& renderer)
{
    std::ostringstream out;
    out.precision(9);
    for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
        out << "v " << v.position.x << ' ' << v.position.y << ' ' << v.position.z << ' ' << v.size << ' '
            << int(v.color.r) << ' ' << int(v.color.g) << ' ' << int(v.color.b) << ' ' << int(v.color.a) << '\n';
    auto list = [&out](const char* name, const std::vector<int32_t>& indices) {
        out << name;
        for (int32_t i : indices)
            out << ' ' << i;
        out << '\n';
    };
    list("points", renderer.GetPoints());
    list("lines", renderer.GetGlowLines());
    list("cylinders", renderer.GetGlowCylinders());
    list("spheres", renderer.GetSpheres());
    list("tubes", renderer.GetTubeCylinders());
    std::vector<int32_t> planes;
    for (const GeometryRenderer::Billboard& plane : renderer.GetPlanes())
        planes.push_back(plane.vertexIndex);
    list("planes", planes);
    return out.str();
}

// The python side of DescribeLists: read(path) -> (vertices as an (n, 8)
// float array, {name: index list}).
constexpr const char* kReadLists = R"(
import numpy as np
def read(path):
    vertices, lists = [], {}
    for line in open(path):
        words = line.split()
        if words[0] == 'v':
            vertices.append([float(w) for w in words[1:]])
        else:
            lists[words[0]] = [int(w) for w in words[1:]]
    return np.array(vertices, dtype=np.float64).reshape(-1, 8), lists
)";
} // namespace GeometryTest
