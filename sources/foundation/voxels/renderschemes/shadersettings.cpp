// Shader settings: the project form (items of the metadata store, per shader
// preset) and the document form (JSON).
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/rendersettings.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"

namespace
{
constexpr const char* kShaderSettingsSourceName = "foundation/voxels/renderschemes/shadersettings";

typedef RenderSchemes::Render Render;

int Width(float)
{
    return 1;
}

template <glm::length_t L>
int Width(const glm::vec<L, float, glm::defaultp>&)
{
    return L;
}

const float* Components(const float& value)
{
    return &value;
}

template <glm::length_t L>
const float* Components(const glm::vec<L, float, glm::defaultp>& value)
{
    return &value[0];
}

float* Components(float& value)
{
    return &value;
}

template <glm::length_t L>
float* Components(glm::vec<L, float, glm::defaultp>& value)
{
    return &value[0];
}

// As an output stream writes floats by default: six significant digits,
// trailing zeros dropped.
std::string StreamText(const float* components, int count)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (int i = 0; i < count; ++i)
        text << (i > 0 ? " " : "") << components[i];
    return text.str();
}

template <typename T>
void SerializeList(const std::vector<Render::Parameter<T>>& list, Json::Value& out)
{
    for (const Render::Parameter<T>& parameter : list)
        out[parameter.uniform] = StreamText(Components(parameter.value), Width(parameter.value));
}

template <typename T>
void MapList(const std::vector<Render::Parameter<T>>& list, std::map<std::string, std::string>& out)
{
    for (const Render::Parameter<T>& parameter : list)
        out[parameter.uniform] = RenderSettings::FormatStoredValue(Components(parameter.value), Width(parameter.value));
}

// Every parameter of the list whose uniform is the name takes the values.
template <typename T>
void Assign(std::vector<Render::Parameter<T>>& list, const std::string& uniform, const std::vector<float>& values)
{
    for (Render::Parameter<T>& parameter : list)
        if (parameter.uniform == uniform)
            std::memcpy(Components(parameter.value), values.data(), values.size() * sizeof(float));
}

void AssignByWidth(Render& render, const std::string& uniform, const std::vector<float>& values)
{
    switch (values.size())
    {
    case 1:
        Assign(render.GetFloatVect(), uniform, values);
        break;
    case 2:
        Assign(render.GetVect2(), uniform, values);
        break;
    case 3:
        Assign(render.GetVect3(), uniform, values);
        break;
    case 4:
        Assign(render.GetVect4(), uniform, values);
        break;
    default:
        break;
    }
}

// Option names of the render's active variant, in name order.
std::vector<std::string> EnabledOptions(const Render& render)
{
    std::vector<std::string> names;
    const int active = render.GetActiveVariant();
    if (active >= 0 && active < static_cast<int>(render.GetVariants().size()))
        for (const auto& entry : render.GetVariants()[static_cast<size_t>(active)].options)
            names.push_back(entry.first);
    return names;
}

bool KeptOutOfStore(const std::string& option)
{
    return option == "ROI" || option == "CUT_PLANE";
}

void Damaged(const std::string& key, const std::string& why)
{
    Print(PRINT_WARNING, "Stored shader setting \"%s\" is damaged (%s); left out", key.c_str(), why.c_str());
    PrintFunc("File:%s\nline:%d\n", kShaderSettingsSourceName, __LINE__);
}
} // namespace

// --- One render ----------------------------------------------------------------

Json::Value RenderSchemes::Render::Serialize() const
{
    Json::Value sliders(Json::objectValue);
    SerializeList(m_floatParameters, sliders);
    SerializeList(m_vec2Parameters, sliders);
    SerializeList(m_vec3Parameters, sliders);
    SerializeList(m_vec4Parameters, sliders);
    return sliders;
}

void RenderSchemes::Render::Deserialize(Json::Value sliders)
{
    if (!sliders.isObject())
        return;
    for (const std::string& uniform : sliders.getMemberNames())
    {
        const Json::Value& value = sliders[uniform];
        if (!value.isString() && !value.isNumeric())
            continue;
        std::istringstream words(value.asString());
        std::vector<float> components;
        std::string word;
        while (words >> word)
            components.push_back(static_cast<float>(std::atof(word.c_str())));
        AssignByWidth(*this, uniform, components);
    }
}

std::map<std::string, std::string> RenderSchemes::Render::ToMap() const
{
    std::map<std::string, std::string> values;
    MapList(m_floatParameters, values);
    MapList(m_vec2Parameters, values);
    MapList(m_vec3Parameters, values);
    MapList(m_vec4Parameters, values);
    return values;
}

// --- The project form --------------------------------------------------------------

void RenderSchemes::LoadShaderSettings(ProjectIO::Project& project, int preset)
{
    const std::string suffix = preset >= 1 ? std::to_string(preset) : std::string();
    ProjectIO::DBAccessor db = project.GetDBAccessor();

    // A legacy palette index: the first four bytes, little-endian.
    std::string legacy;
    const std::string legacyKey = db.ScopedKey("palette" + suffix);
    if (!legacyKey.empty() && db.GetRaw(legacyKey, &legacy))
    {
        if (legacy.size() < 4)
            Damaged(legacyKey, "shorter than an index");
        else
        {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(legacy.data());
            const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                                       static_cast<uint32_t>(b[2]) << 16 |
                                                       static_cast<uint32_t>(b[3]) << 24);
            if (index == -2)
                m_currentPaletteID = k_transferFunctionPaletteID;
            else if (index >= 0)
            {
                const auto id = m_oldPalettes.find(index);
                if (id != m_oldPalettes.end())
                    SelectStoredPalette(id->second);
                else
                    Damaged(legacyKey, "no colour map " + std::to_string(index));
            }
        }
    }

    const std::string paletteKey = db.ScopedKey("paletteHash" + suffix);
    const std::string palette = paletteKey.empty() ? std::string() : db.Get<std::string>(paletteKey, "");
    if (palette == k_transferFunctionPaletteID)
        m_currentPaletteID = palette;
    else if (!palette.empty())
        SelectStoredPalette(palette);

    const std::string colorsKey = db.ScopedKey("transferFunctionColors" + suffix);
    const std::string opacityKey = db.ScopedKey("transferFunctionOpacity" + suffix);
    m_transferFunction = TransferFunction(
        colorsKey.empty() ? std::vector<TransferFunction::ColorPoint>()
                          : RenderSettings::DBGetColorPoints(db, colorsKey, {}),
        opacityKey.empty() ? std::vector<TransferFunction::OpacityPoint>()
                           : RenderSettings::DBGetOpacityPoints(db, opacityKey, {}));

    for (Render& render : m_renders)
    {
        const std::string prefix = db.ScopedKey("renders" + suffix + "::" + render.m_name + "::");
        std::vector<std::pair<std::string, std::string>> items;
        if (prefix.empty())
            continue;
        db.GetAll(prefix, items);
        for (const auto& item : items)
        {
            const std::string name = item.first.substr(item.first.rfind(':') + 1);
            if (name == "enabledOptions")
            {
                for (const Render::Option& option : render.m_options)
                    render.EnableOption(option.name, false, false);
                for (const std::string& option : RenderSettings::SplitOptionList(item.second))
                    if (!KeptOutOfStore(option))
                        render.EnableOption(option, true, false);
                continue;
            }
            std::vector<float> values;
            std::string why;
            if (!RenderSettings::ParseStoredValue(item.second, values, why))
            {
                Damaged(item.first, why);
                continue;
            }
            AssignByWidth(render, name, values);
        }
    }

    const std::string activeKey = db.ScopedKey("activeRenderer" + suffix);
    const std::string active = activeKey.empty() ? std::string() : db.Get<std::string>(activeKey, "");
    bool found = false;
    for (size_t i = 0; i < m_renders.size(); ++i)
        if (m_renders[i].m_name == active)
        {
            ActivateRender(static_cast<int>(i), true);
            found = true;
        }
    if (!found && !m_renders.empty())
        ActivateRender(0, true);
}

bool RenderSchemes::SaveShaderSettings(ProjectIO::Project& project, int preset)
{
    const std::string suffix = preset >= 1 ? std::to_string(preset) : std::string();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    bool saved = true;
    // Each item goes through the accessor's key check; a key too long for the
    // store is reported there and skipped.
    const auto put = [&db, &saved](const std::string& item, const std::string& value) {
        const std::string key = db.ScopedKey(item);
        saved = !key.empty() && db.Put(key, value) && saved;
    };
    const Render* current = GetCurrentRender();
    put("activeRenderer" + suffix, current ? current->m_name : std::string());
    put("paletteHash" + suffix, m_currentPaletteID);
    const std::string colorsKey = db.ScopedKey("transferFunctionColors" + suffix);
    saved = !colorsKey.empty() && RenderSettings::DBPutColorPoints(db, colorsKey, m_transferFunction.GetColorPoints()) &&
            saved;
    const std::string opacityKey = db.ScopedKey("transferFunctionOpacity" + suffix);
    saved = !opacityKey.empty() &&
            RenderSettings::DBPutOpacityPoints(db, opacityKey, m_transferFunction.GetOpacityPoints()) && saved;
    for (const Render& render : m_renders)
    {
        const std::string prefix = "renders" + suffix + "::" + render.m_name + "::";
        std::string options;
        for (const std::string& option : EnabledOptions(render))
            if (!KeptOutOfStore(option))
                options += option + " ";
        put(prefix + "enabledOptions", options);
        for (const auto& value : render.ToMap())
            put(prefix + value.first, value.second);
    }
    return saved;
}

// --- The document form ----------------------------------------------------------------

Json::Value RenderSchemes::Serialize()
{
    Json::Value document(Json::objectValue);
    const Render* current = GetCurrentRender();
    document["ActiveRenderer"] = current ? current->m_name : std::string();
    Json::Value renders(Json::objectValue);
    for (const Render& render : m_renders)
    {
        Json::Value entry(Json::objectValue);
        Json::Value options(Json::arrayValue);
        for (const std::string& option : EnabledOptions(render))
            options.append(option);
        entry["EnabledOptions"] = options;
        entry["Sliders"] = render.Serialize();
        renders[render.m_name] = entry;
    }
    document["Renders"] = renders;
    document["Palette"] = m_currentPaletteID;
    return document;
}

void RenderSchemes::Deserialize(Json::Value value)
{
    RenderSettings::SettingsDocument document;
    std::string error;
    if (!RenderSettings::ReadSettingsDocument(std::move(value), document, error))
    {
        Print(PRINT_WARNING, "Shader settings not restored: %s", error.c_str());
        PrintFunc("File:%s\nline:%d\n", kShaderSettingsSourceName, __LINE__);
        return;
    }

    if (document.hasPalette)
    {
        const Json::Value& palette = document.palette;
        std::string id;
        if (palette.isString())
            id = palette.asString();
        else if (palette.isIntegral())
            id = std::to_string(palette.asLargestInt());
        if (id.empty() || id == k_transferFunctionPaletteID)
        {
            m_currentPaletteID = id;
            if (!id.empty())
                m_transferFunction.Bind();
        }
        else if (id.size() < 32)
        {
            // A legacy index, given as a number or as its digits.
            char* end = nullptr;
            const long index = std::strtol(id.c_str(), &end, 10);
            const bool number = *end == '\0' && index >= 0 && index <= 0x7fffffffL;
            const auto entry = number ? m_oldPalettes.find(static_cast<int>(index)) : m_oldPalettes.end();
            if (entry != m_oldPalettes.end())
                SelectStoredPalette(entry->second);
            else
            {
                Print(PRINT_WARNING, "Palette \"%s\" is no colour map index; the current palette stays", id.c_str());
                PrintFunc("File:%s\nline:%d\n", kShaderSettingsSourceName, __LINE__);
            }
        }
        else
            SelectStoredPalette(id);
    }

    for (const RenderSettings::SettingsDocument::RenderEntry& entry : document.renders)
    {
        for (Render& render : m_renders)
        {
            if (render.m_name != entry.name)
                continue;
            render.Deserialize(entry.sliders);
            int match = -1;
            for (size_t i = 0; i < render.m_variants.size(); ++i)
            {
                const std::map<std::string, Render::Option>& options = render.m_variants[i].options;
                if (options.size() != entry.enabledOptions.size())
                    continue;
                bool same = true;
                for (const auto& option : options)
                    same = same && entry.enabledOptions.count(option.first) != 0;
                if (same)
                    match = static_cast<int>(i);
            }
            if (match >= 0)
            {
                render.m_activeVariant = match;
                render.ActivateVariant();
            }
        }
    }

    if (m_renders.empty())
        return;
    int active = 0;
    for (size_t i = 0; i < m_renders.size(); ++i)
        if (m_renders[i].m_name == document.activeRenderer)
        {
            active = static_cast<int>(i);
            break;
        }
    // A render the document describes keeps what was just restored into it;
    // carrying the previous render's settings over would undo that.
    bool described = false;
    for (const RenderSettings::SettingsDocument::RenderEntry& entry : document.renders)
        described = described || entry.name == m_renders[static_cast<size_t>(active)].m_name;
    ActivateRender(active, described);
}
