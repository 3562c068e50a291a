#pragma once

// The render schemes fixture of a test process (makefixture.py): a resource
// folder with a scheme file of three renders ("Zero", "One", "Two") and
// their tiny programs, sixteen built-in colour maps and a colour-map folder
// with PNG maps of every kind. Loaded() writes it, registers the folder and
// reads the scheme file once per process on the shared context, so every test
// sees the same process-wide renders and palettes.

#include <string>
#include <vector>

#include <json/json.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/schemefile.h"

namespace SchemesTest
{
typedef RenderSchemes::Render Render;
typedef RenderSchemes::Render::Option Option;

struct Fixture
{
    std::string resources;
    std::string colormaps;
    // makefixture.py's manifest: "builtin" ids by map number - 1, "maps" by
    // file name (id, pixels, height, channels, loaded).
    Json::Value manifest;
    // What reading the scheme file logged.
    std::string log;
};

const Fixture& Loaded();

// The one render of a scheme text, its variants built from the fixture's
// programs with the given extra (global) options.
Render BuildRender(const std::string& xml, const std::vector<Option>& globals = {});

// Options named as given, each with defines equal to its name.
std::vector<Option> Options(const std::vector<std::string>& names);

// The option names of each variant, in name order, one text per variant
// ("" for none, "A B" for A and B).
std::vector<std::string> VariantNames(const Render& render);

// The index of the variant with exactly these options (name order), or -1.
int VariantOf(const Render& render, const std::string& names);

// Runs a python check with the argument list; its output, which is "ok\n"
// when the check passed.
std::string Python(const std::string& script, const std::vector<std::string>& args = {});
} // namespace SchemesTest
