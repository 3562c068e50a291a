#pragma once

// The ".bdae" fixtures of makebdae.py, written once per test process into a
// resource folder ("models/NAME.bdae"), and its expectations.

#include <map>
#include <string>
#include <vector>

namespace OrvTest
{
struct ModelFixtures
{
    std::string root;                                      // the resource folder; empty when making failed
    std::map<std::string, std::vector<float>> world;       // node -> 16 floats, column by column
    std::map<std::string, std::vector<std::string>> children;
    // "description NAME" / "call SYMBOL" -> shading model and ten channel lines
    std::vector<std::pair<std::string, std::vector<std::string>>> materials;
};

const ModelFixtures& GetModelFixtures();
} // namespace OrvTest
