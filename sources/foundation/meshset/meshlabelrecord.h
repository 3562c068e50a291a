#pragma once

#include <string>

// The review record of one mesh label: the meshes that carry the label share
// it, and review mode grades it.
struct MeshLabelRecord
{
    std::string label;
    int grade = 0;          // 0 not yet reviewed, 1 good, 2 bad
    float reviewTime = 0.0f; // seconds
};
