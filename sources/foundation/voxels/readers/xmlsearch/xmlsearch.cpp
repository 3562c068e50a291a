#include "foundation/voxels/readers/xmlsearch/xmlsearch.h"

#include <charconv>
#include <cstring>

namespace XmlSearch
{
pugi::xml_node FindElement(const pugi::xml_node& root, const char* name, const char* attribute, const char* value)
{
    return root.find_node([&](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0 &&
               (attribute == nullptr || std::strcmp(node.attribute(attribute).value(), value) == 0);
    });
}

pugi::xml_node FirstChildElement(const pugi::xml_node& node)
{
    return node.find_child([](const pugi::xml_node& child) { return child.type() == pugi::node_element; });
}

double ParseDouble(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    // from_chars takes no leading '+'.
    if (*text == '+')
        ++text;
    double value = 0.0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, value).ec != std::errc())
        return 0.0;
    return value;
}
} // namespace XmlSearch
