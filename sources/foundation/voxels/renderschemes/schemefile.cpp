#include "foundation/voxels/renderschemes/schemefile.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <pugixml.hpp>

#include "logging/logging.h"

namespace
{
typedef RenderSchemes::Render Render;

// Like atof: the leading decimal number, 0 without one.
float Number(const char* text)
{
    return static_cast<float>(std::atof(text));
}

// The first n words of the text as components; missing words are 0.
template <typename T>
T Numbers(const char* text, int n)
{
    T result{};
    std::istringstream words{std::string(text)};
    std::string word;
    for (int i = 0; i < n && (words >> word); ++i)
        result[i] = Number(word.c_str());
    return result;
}

template <typename T>
T ReadNumbers(const pugi::xml_attribute& attribute, int n);

template <>
float ReadNumbers<float>(const pugi::xml_attribute& attribute, int)
{
    return Number(attribute.as_string());
}

template <typename T>
T ReadNumbers(const pugi::xml_attribute& attribute, int n)
{
    return Numbers<T>(attribute.as_string(), n);
}

template <typename T>
void ReadParameter(const pugi::xml_node& node, int width, std::vector<Render::Parameter<T>>& list)
{
    Render::Parameter<T> parameter;
    parameter.name = node.attribute("name").as_string();
    parameter.uniform = node.attribute("uniform").as_string();
    parameter.logScale = node.attribute("logScale").as_bool();
    parameter.isDouble = node.attribute("double").as_bool();
    parameter.unit = node.attribute("unit").as_bool();
    parameter.multiChannel = node.attribute("multiChannel").as_bool();
    parameter.min = ReadNumbers<T>(node.attribute("min"), width);
    parameter.max = ReadNumbers<T>(node.attribute("max"), width);
    parameter.value = ReadNumbers<T>(node.attribute("default"), width);
    list.push_back(parameter);
}

Render ReadRender(const pugi::xml_node& node)
{
    const std::string name = node.attribute("name").as_string();
    Print(PRINT_INFO, "render: %s", name.c_str());
    Render render(name, node.attribute("fshader").as_string(), node.attribute("vshader").as_string(),
                  node.child("defaultDefines").attribute("list").as_string());
    for (const pugi::xml_node& parameter : node.children("parameter"))
    {
        const char* type = parameter.attribute("type").as_string();
        if (std::strcmp(type, "float") == 0)
            ReadParameter(parameter, 1, render.GetFloatVect());
        else if (std::strcmp(type, "vec2") == 0)
            ReadParameter(parameter, 2, render.GetVect2());
        else if (std::strcmp(type, "vec3") == 0)
            ReadParameter(parameter, 3, render.GetVect3());
        else if (std::strcmp(type, "vec4") == 0)
            ReadParameter(parameter, 4, render.GetVect4());
    }
    std::vector<Render::Option> options;
    for (const pugi::xml_node& option : node.children("option"))
    {
        Render::Option read;
        read.name = option.attribute("name").as_string();
        read.icon = option.attribute("icon").as_string();
        read.text = option.attribute("text").as_string();
        read.defines = option.attribute("defines").as_string();
        read.hideif = option.attribute("hideif").as_string();
        read.addDivider = option.attribute("addDivider").as_string();
        options.push_back(read);
    }
    std::map<std::string, Render::Rule> rules;
    for (const pugi::xml_node& element : node.children("option_rule"))
    {
        Render::Rule rule;
        for (const pugi::xml_node& active : element.children("active"))
            rule.activated.push_back(active.attribute("name").as_string());
        for (const pugi::xml_node& inactive : element.children("inactive"))
            rule.deactivated.push_back(inactive.attribute("name").as_string());
        rule.condition = element.attribute("condition").as_string();
        // A later rule of the same condition replaces the earlier one.
        rules[rule.condition] = rule;
    }
    render.SetOptionsAndRules(options, rules);
    return render;
}
} // namespace

bool ReadSchemeDocument(const std::string& text, SchemeDocument& document)
{
    document = SchemeDocument();
    pugi::xml_document xml;
    // The parse status is not examined: whatever was read is used.
    xml.load_buffer(text.data(), text.size());
    const pugi::xml_node root = xml.first_child();
    if (!root)
        return false;
    for (const pugi::xml_node& global : root.children("global_option"))
    {
        Render::Option option;
        option.name = global.attribute("name").as_string();
        option.defines = global.attribute("defines").as_string();
        document.globalOptions.push_back(option);
    }
    Print(PRINT_INFO, "loading: renderArray");
    for (const pugi::xml_node& render : root.children("render"))
        document.renders.push_back(ReadRender(render));
    return true;
}
