#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/voxels/renderschemes/transferfunction.h"
#include "qxframework/qxexport.h"

// Named transfer functions in a JSON document: one member per preset, each
// {"colors": [{"step": s, "color": [r, g, b]}, ...], "opacity": [{"step": s,
// "value": a}, ...]} with the lists in the transfer function's order. No
// OpenGL; the preset files' readers and the fuzz target share it.
namespace TransferFunctionPresets
{
// A preset number: a JSON number, or a string whose leading number (after
// blanks) is read as by strtof. False for anything else, a value beyond the
// float range and a value that is not finite.
ORV_API bool ReadNumber(const Json::Value& value, float& number);

// The preset's two lists, read whole before anything is handed on: false
// with the reason when an element does not read (the lists are then left
// as they were). A name the document does not hold gives two empty lists.
ORV_API bool ReadPreset(const Json::Value& presets, const std::string& name,
                        std::vector<TransferFunction::ColorPoint>& colors,
                        std::vector<TransferFunction::OpacityPoint>& opacity, std::string& error);

// The preset object of the two lists (numbers widened to double).
ORV_API Json::Value MakePreset(const std::vector<TransferFunction::ColorPoint>& colors,
                               const std::vector<TransferFunction::OpacityPoint>& opacity);

// Parses a presets document (comments allowed): false with the reader's
// messages when the text does not parse or its root is not an object; the
// presets are then an empty object.
ORV_API bool ParseDocument(const std::string& text, Json::Value& presets, std::string& errors);
// The styled text of the document, indented with tabs.
ORV_API std::string WriteDocument(const Json::Value& presets);

// The preset names in ascending byte order.
ORV_API std::vector<std::string> Names(const Json::Value& presets);
// The names on a page of pageSize, from page * pageSize; empty past the end.
ORV_API std::vector<std::string> PageNames(const Json::Value& presets, int page, int pageSize);
// The last page that shows names: (count - 1) / pageSize, 0 without names.
ORV_API int LastPage(const Json::Value& presets, int pageSize);
} // namespace TransferFunctionPresets
