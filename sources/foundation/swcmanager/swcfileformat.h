#pragma once

// Pieces the skeleton's file formats share: the "swcTypes" table, numbers
// read and written in the C locale, and texts made safe for comment lines.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "projectfileio/coordinateframe/coordinateframe.h"

namespace SWCFormat
{
// An item of "swcTypes": "id:name", further ":" pieces ignored. hasColon is
// false for an item without one (its name is then empty).
struct TypeItem
{
    std::string id;
    std::string name;
    bool hasColon = false;
};
// The items of the variable, split at ";" keeping empty ones.
std::vector<TypeItem> TypeItems();
std::vector<TypeItem> ParseTypeItems(const std::string& text);

// The whole file; false when it is not a readable regular file.
bool ReadText(const boost::filesystem::path& path, std::string& text);
// Line breaks and other control characters become blanks, so that a text
// cannot start a line of its own in a file.
std::string OneLine(std::string text);
// The ASCII letters of a name ("Basal Dendrite" gives "BasalDendrite").
std::string Letters(const std::string& name);

// As std::stoi and std::stof, in the C locale: leading white space skipped,
// trailing characters ignored; false when there is no number or it does not
// fit (a float that underflows reads as the nearest value).
bool ToInt(const std::string& text, int32_t& value);
bool ToFloat(const std::string& text, float& value);
// Decimal digits after optional blanks and sign; 0 when there are none.
int64_t ToInt64(const std::string& text);

// The shortest "%g" text (6 to 9 significant digits) that reads back as the
// same float.
std::string FloatText(float value);
// printf in the C locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Positions and radii between the skeleton (centre origin, physical units)
// and a file's frame, and between a file's frame and the store (centre,
// voxels).
glm::vec3 ExportPosition(const ProjectIO::CoordinateFrame& frame, double x, double y, double z);
float ExportRadius(const ProjectIO::CoordinateFrame& frame, float radius);
glm::vec3 ImportPosition(const ProjectIO::CoordinateFrame& frame, const glm::vec3& position);
float ImportRadius(const ProjectIO::CoordinateFrame& frame, float radius);
} // namespace SWCFormat
