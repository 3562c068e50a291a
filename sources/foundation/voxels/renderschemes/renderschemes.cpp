#include "foundation/voxels/renderschemes/renderschemes.h"

#include <set>

#include <epoxy/gl.h>

#include "foundation/voxels/renderschemes/schemefile.h"
#include "logging/logging.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgl/glcontext.h"

namespace
{
constexpr const char* kRenderSchemesSourceName = "foundation/voxels/renderschemes/renderschemes";

// The renders read from the scheme file, while the context they were read
// in lives.
std::vector<RenderSchemes::Render>& Renders()
{
    static std::vector<RenderSchemes::Render> renders;
    return renders;
}

// The context the renders' programs and the palettes' textures were made
// in; 0 before the first reading.
uint64_t& ReadingContext()
{
    static uint64_t context = 0;
    return context;
}

// What a reading made goes with its context: the next start of the engine,
// in a context of its own, reads the file into an empty list rather than
// adding a second copy of every render, and loads its own palettes.
void ForgetWithTheReadingContext()
{
    static const bool s_hooked = [] {
        QX::AddGLContextEndHook([](uint64_t context) {
            if (context != ReadingContext())
                return;
            Renders().clear();
            GetPalettes().clear();
            ReadingContext() = 0;
        });
        return true;
    }();
    (void)s_hooked;
    ReadingContext() = QX::CurrentGLContextId();
}

template <typename T>
T* FindByName(std::vector<T>& list, const std::string& name)
{
    for (T& entry : list)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

template <typename T>
void SetStatus(std::vector<T>& list, const char* uniformName)
{
    for (T& parameter : list)
        if (parameter.uniform == uniformName)
            parameter.status = true;
}

template <typename T>
void ClearStatus(std::vector<T>& list)
{
    for (T& parameter : list)
        parameter.status = false;
}
} // namespace

// Defined with the palettes.
void LoadPalettes();

const std::string RenderSchemes::k_transferFunctionPaletteID = "transfer";

// --- Render --------------------------------------------------------------------

RenderSchemes::Render::Render() : m_thresholdLowStore(0.0f) {}

RenderSchemes::Render::Render(const std::string& name, const std::string& fshader, const std::string& vshader,
                              const std::string& defaultDefines)
    : m_name(name), m_defaultDefines(defaultDefines), m_fshader(fshader), m_vshader(vshader)
{
}

std::string RenderSchemes::Render::VariantSuffix(const std::vector<Option>& chosen) const
{
    std::string suffix = m_defaultDefines;
    for (const Option& option : chosen)
        suffix += "-" + option.defines;
    return suffix;
}

bool RenderSchemes::Render::Admitted(const std::vector<Option>& chosen) const
{
    std::set<std::string> names;
    for (const Option& option : chosen)
        names.insert(option.name);
    for (const Option& option : chosen)
    {
        const auto rule = m_rules.find(option.defines);
        if (rule == m_rules.end())
            continue;
        for (const std::string& name : rule->second.activated)
            if (names.count(name) == 0)
                return false;
        for (const std::string& name : rule->second.deactivated)
            if (names.count(name) != 0)
                return false;
    }
    return true;
}

std::vector<std::vector<RenderSchemes::Render::Option>> RenderSchemes::Render::AdmittedSubsets(
    std::vector<Option> chosen, std::vector<Option> remaining) const
{
    std::vector<std::vector<Option>> subsets;
    if (remaining.empty())
    {
        if (Admitted(chosen))
            subsets.push_back(chosen);
        return subsets;
    }
    // Without the last option first, then with it: a binary counter over the
    // list, each subset in descending list order.
    const Option last = remaining.back();
    remaining.pop_back();
    subsets = AdmittedSubsets(chosen, remaining);
    chosen.push_back(last);
    std::vector<std::vector<Option>> with = AdmittedSubsets(chosen, remaining);
    subsets.insert(subsets.end(), with.begin(), with.end());
    return subsets;
}

void RenderSchemes::Render::MakeVariant(const std::vector<Option>& chosen)
{
    Variant variant;
    for (const Option& option : chosen)
        variant.options[option.name] = option;
    const std::string suffix = VariantSuffix(chosen);
    Print(PRINT_INFO, "Variant %s", suffix.c_str());
    variant.program = std::make_shared<VariantProgram>();
    variant.program->vertexFile = "shaders/DVR/" + m_vshader + ".vs";
    variant.program->fragmentFile = "shaders/DVR/" + m_fshader + suffix + ".fs";
    variant.program->label = m_name;
    m_variants.push_back(variant);
}

Shader* RenderSchemes::Render::Variant::GetShader(bool lean) const
{
    if (!program)
        return nullptr;
    VariantProgram& p = *program;
    Shader& shader = lean ? p.leanShader : p.shader;
    bool& built = lean ? p.leanBuilt : p.built;
    if (built || !QX::HasCurrentGLContext())
        return &shader;
    built = true;
    QX::FileHandle vertex = QX::FileSystem::OpenFile(p.vertexFile, QX::IFile::FILE_READ, QX::Location::Resources);
    QX::FileHandle fragment = QX::FileSystem::OpenFile(p.fragmentFile, QX::IFile::FILE_READ, QX::Location::Resources);
    for (const std::string* missing : {&p.vertexFile, &p.fragmentFile})
        if (!(missing == &p.vertexFile ? vertex : fragment).Valid())
        {
            Print(PRINT_ERROR, "Missing file: %s", missing->c_str());
            PrintFunc("File:%s\nline:%d\n", kRenderSchemesSourceName, __LINE__);
        }
    // A program that never tests LEAN_SAMPLES has no lean form: the lean
    // one stays unbuilt and callers take the program itself.
    if (lean && fragment.ReadAll().find("LEAN_SAMPLES") == std::string::npos)
        return &shader;
    // A program that does not build still takes its place: the framework
    // has reported it and never makes it current.
    shader.LoadFromFiles(lean ? "LEAN_SAMPLES" : "", p.label.c_str(), vertex, fragment, QX::FileHandle());
    return &shader;
}

void RenderSchemes::Render::BuildVariants(std::vector<Option> chosen, std::vector<Option> remaining)
{
    for (const std::vector<Option>& subset : AdmittedSubsets(chosen, remaining))
        MakeVariant(subset);
}

void RenderSchemes::Render::Reload(const std::vector<Option>& extra)
{
    m_variants.clear();
    Print(PRINT_INFO, "Compiling %s %s", m_vshader.c_str(), m_fshader.c_str());
    std::vector<Option> options = m_options;
    options.insert(options.end(), extra.begin(), extra.end());
    BuildVariants(std::vector<Option>(), options);
    if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size()))
        m_activeVariant = 0;
}

void RenderSchemes::Render::SetOptionsAndRules(const std::vector<Option>& options,
                                               const std::map<std::string, Rule>& rules)
{
    m_options = options;
    m_rules = rules;
}

bool RenderSchemes::Render::IsOptionEnabled(const std::string& name) const
{
    if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size()))
        return false;
    return m_variants[static_cast<size_t>(m_activeVariant)].options.count(name) != 0;
}

void RenderSchemes::Render::EnableOption(const std::string& name, bool enable, bool applyRules)
{
    if (m_variants.empty() || IsOptionEnabled(name) == enable)
        return;
    std::set<std::string> wanted;
    for (const auto& entry : m_variants[static_cast<size_t>(m_activeVariant)].options)
        wanted.insert(entry.first);
    if (enable)
        wanted.insert(name);
    else
        wanted.erase(name);

    bool found = false;
    for (size_t i = 0; i < m_variants.size() && !found; ++i)
    {
        const std::map<std::string, Option>& options = m_variants[i].options;
        if (options.size() != wanted.size())
            continue;
        bool same = true;
        for (const auto& entry : options)
            same = same && wanted.count(entry.first) != 0;
        if (same)
        {
            m_activeVariant = static_cast<int32_t>(i);
            found = true;
        }
    }
    const auto rule = m_rules.find(name);
    if (found || !applyRules || rule == m_rules.end())
    {
        ActivateVariant();
        return;
    }
    // Switch the own options the rule excludes off, then try again without
    // rules. A switch-off lands here too and ends with the option on.
    const std::vector<std::string> deactivated = rule->second.deactivated;
    for (const std::string& other : deactivated)
        if (wanted.count(other) != 0 && FindByName(m_options, other) != nullptr)
            EnableOption(other, false, true);
    EnableOption(name, true, false);
}

void RenderSchemes::Render::ActivateVariant()
{
    ResetParametersStatus();
    Shader* shader = GetShader();
    if (!shader)
        return;
    shader->BeginUniforms();
    const char* name = nullptr;
    while (const Shader::UniformInfo* uniform = shader->NextUniform(&name))
        if (uniform->location != -1)
            SetParametersStatusIfName(name, uniform->type);
}

void RenderSchemes::Render::SetActiveVariant(int index)
{
    if (index < 0 || index >= static_cast<int>(m_variants.size()))
    {
        Print(PRINT_WARNING, "Attempt to set active variant to %d ignored; only %d variants exist for current shader.",
              index, static_cast<int>(m_variants.size()));
        PrintFunc("File:%s\nline:%d\n", kRenderSchemesSourceName, __LINE__);
        return;
    }
    m_activeVariant = index;
    ActivateVariant();
}

Shader* RenderSchemes::Render::GetShader(bool lean)
{
    if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size()))
        return nullptr;
    return m_variants[static_cast<size_t>(m_activeVariant)].GetShader(lean);
}

void RenderSchemes::Render::SetParametersStatusIfName(const char* uniformName, uint32_t type)
{
    switch (type)
    {
    case GL_FLOAT:
        SetStatus(m_floatParameters, uniformName);
        break;
    case GL_FLOAT_VEC2:
        SetStatus(m_vec2Parameters, uniformName);
        break;
    case GL_FLOAT_VEC3:
        SetStatus(m_vec3Parameters, uniformName);
        break;
    case GL_FLOAT_VEC4:
        SetStatus(m_vec4Parameters, uniformName);
        break;
    default:
        break;
    }
}

void RenderSchemes::Render::ResetParametersStatus()
{
    ClearStatus(m_floatParameters);
    ClearStatus(m_vec2Parameters);
    ClearStatus(m_vec3Parameters);
    ClearStatus(m_vec4Parameters);
}

void RenderSchemes::Render::Apply(bool lean)
{
    Shader* shader = GetShader(lean);
    // A program that did not build is never current: its uniforms would
    // land in whatever program is.
    if (!shader || !shader->Use())
        return;
    for (const FloatParameter& parameter : m_floatParameters)
    {
        const int32_t location = shader->GetUniform(parameter.uniform).location;
        if (location != -1)
        {
            const float value = parameter.GetValue();
            glUniform1fv(location, 1, &value);
        }
    }
    for (const Vec2Parameter& parameter : m_vec2Parameters)
    {
        const int32_t location = shader->GetUniform(parameter.uniform).location;
        if (location != -1)
            glUniform2fv(location, 1, &parameter.GetValue()[0]);
    }
    SetVec3Uniforms(shader);
    for (const Vec4Parameter& parameter : m_vec4Parameters)
    {
        const int32_t location = shader->GetUniform(parameter.uniform).location;
        if (location != -1)
            glUniform4fv(location, 1, &parameter.GetValue()[0]);
    }
}

void RenderSchemes::Render::SetVec3Uniforms(Shader* shader)
{
    if (!shader)
        return;
    for (const Vec3Parameter& parameter : m_vec3Parameters)
    {
        const int32_t location = shader->GetUniform(parameter.uniform).location;
        if (location != -1)
            glUniform3fv(location, 1, &parameter.GetValue()[0]);
    }
}

RenderSchemes::Render::FloatParameter* RenderSchemes::Render::FindFloatParameter(const std::string& name)
{
    return FindByName(m_floatParameters, name);
}

RenderSchemes::Render::Vec2Parameter* RenderSchemes::Render::GetVec2Parameter(const std::string& name)
{
    return FindByName(m_vec2Parameters, name);
}

RenderSchemes::Render::Vec3Parameter* RenderSchemes::Render::GetVec3Parameter(const std::string& name)
{
    return FindByName(m_vec3Parameters, name);
}

RenderSchemes::Render::Vec4Parameter* RenderSchemes::Render::GetVec4Parameter(const std::string& name)
{
    return FindByName(m_vec4Parameters, name);
}

void RenderSchemes::Render::SetSliderValue(int channel, float value)
{
    if (channel >= 0 && channel < 4)
        m_sliderValues[channel] = value;
}

// --- RenderSchemes ---------------------------------------------------------------

RenderSchemes::RenderSchemes()
    : m_renders(Renders()), m_palettes(GetPalettes()), m_paletteRasters(GetPaletteRaster()),
      m_oldPalettes(GetOldPalettes())
{
    if (!m_renders.empty())
        ActivateRender(0, false);
}

RenderSchemes::~RenderSchemes() = default;

RenderSchemes::RenderSchemes(const RenderSchemes& other) = default;

RenderSchemes& RenderSchemes::operator=(const RenderSchemes& other) = default;

void RenderSchemes::OpenSchemeFile(const char* path)
{
    Print(PRINT_INFO, "Reading SchemeFile: %s", path);
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::Resources);
    if (!file.Valid())
    {
        Print(PRINT_ERROR, "Missing file: %s", path);
        PrintFunc("File:%s\nline:%d\n", kRenderSchemesSourceName, __LINE__);
        return;
    }
    SchemeDocument document;
    if (!ReadSchemeDocument(file.ReadAll(), document))
    {
        Print(PRINT_ERROR, "No root node in document!");
        PrintFunc("File:%s\nline:%d\n", kRenderSchemesSourceName, __LINE__);
        return;
    }
    ForgetWithTheReadingContext();
    std::vector<Render>& renders = Renders();
    renders.insert(renders.end(), document.renders.begin(), document.renders.end());
    for (Render& render : renders)
    {
        render.m_variants.clear();
        Print(PRINT_INFO, "Compiling %s %s", render.m_vshader.c_str(), render.m_fshader.c_str());
        std::vector<Render::Option> options = render.m_options;
        options.insert(options.end(), document.globalOptions.begin(), document.globalOptions.end());
        render.BuildVariants(std::vector<Render::Option>(), options);
    }
    LoadPalettes();
}

bool RenderSchemes::ValidIndex(int index, const char* operation) const
{
    if (index >= 0 && index < static_cast<int>(m_renders.size()))
        return true;
    Print(PRINT_WARNING, "%s: render %d ignored; only %d renders exist.", operation, index,
          static_cast<int>(m_renders.size()));
    PrintFunc("File:%s\nline:%d\n", kRenderSchemesSourceName, __LINE__);
    return false;
}

void RenderSchemes::ActivateRender(int id, bool keepOwnSettings)
{
    if (!ValidIndex(id, "ActivateRender"))
        return;
    Render& target = m_renders[static_cast<size_t>(id)];
    if (keepOwnSettings)
    {
        m_currentRender = id;
        target.ActivateVariant();
        return;
    }
    Render& previous = m_renders[static_cast<size_t>(m_currentRender)];
    const Json::Value sliders = previous.Serialize();
    std::map<std::string, bool> enabled;
    for (const Render::Option& option : previous.m_options)
        enabled[option.name] = previous.IsOptionEnabled(option.name);
    m_currentRender = id;
    target.Deserialize(sliders);
    for (const auto& entry : enabled)
        target.EnableOption(entry.first, entry.second, true);
    target.ActivateVariant();
}

void RenderSchemes::ApplyCurrentRender(bool lean)
{
    if (Render* render = GetCurrentRender())
        render->Apply(lean);
}

void RenderSchemes::IncreaseCurrentRender()
{
    StepCurrentRender(1);
}

void RenderSchemes::DecreaseCurrentRender()
{
    StepCurrentRender(-1);
}

void RenderSchemes::StepCurrentRender(int step)
{
    const int count = GetRenderCount();
    if (count == 0)
        return;
    // The new index is current before the activation, which therefore
    // carries the new render's own settings over to itself.
    m_currentRender = (m_currentRender + count + step) % count;
    ActivateRender(m_currentRender, false);
}

void RenderSchemes::SetCurrentRenderID(int index)
{
    if (ValidIndex(index, "SetCurrentRenderID"))
        m_currentRender = index;
}

RenderSchemes::Render* RenderSchemes::GetCurrentRender()
{
    if (m_currentRender < 0 || m_currentRender >= GetRenderCount())
        return nullptr;
    return &m_renders[static_cast<size_t>(m_currentRender)];
}

RenderSchemes::Render* RenderSchemes::GetRender(int index)
{
    return ValidIndex(index, "GetRender") ? &m_renders[static_cast<size_t>(index)] : nullptr;
}

RenderSchemes::Render* RenderSchemes::GetSliceRender()
{
    return GetRenderCount() > 3 ? &m_renders[3] : nullptr;
}
