#pragma once

// Look-ups in the XML metadata that microscope files carry: the first element
// of a name met in a depth-first walk in document order, and numbers read
// the same in every locale.

#include <pugixml.hpp>

namespace XmlSearch
{
// The first element below root named name (and, when attribute is given,
// whose attribute of that name equals value); a null node when none is.
pugi::xml_node FindElement(const pugi::xml_node& root, const char* name, const char* attribute = nullptr,
                           const char* value = nullptr);
// The first child of node that is an element; a null node when none is.
pugi::xml_node FirstChildElement(const pugi::xml_node& node);
// The decimal number text begins with, after blanks; 0 when it begins with none.
double ParseDouble(const char* text);
} // namespace XmlSearch
