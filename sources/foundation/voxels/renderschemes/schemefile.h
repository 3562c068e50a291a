#pragma once

#include <string>
#include <vector>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qxframework/qxexport.h"

// What a render schemes document declares, without any program: the global
// options and the renders with their parameters, options and rules, in
// document order. Only the root's "global_option" and "render" children are
// read; missing attributes read as empty text, false or 0.
struct SchemeDocument
{
    std::vector<RenderSchemes::Render::Option> globalOptions;
    std::vector<RenderSchemes::Render> renders;
};

// False when the text holds no node at all (nothing is read then).
ORV_API bool ReadSchemeDocument(const std::string& text, SchemeDocument& document);
