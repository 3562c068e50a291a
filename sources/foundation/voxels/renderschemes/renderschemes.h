#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <json/value.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/transferfunction.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxshader/qxshader.h"

class Core;
namespace ProjectIO
{
class Project;
}
namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// The palettes of the process, filled once by RenderSchemes::OpenSchemeFile:
// every colour map's texture by palette id (the SHA-256 of its pixels, 64
// lower-case hex digits), the built-in maps' ids by legacy index 0 to 15, and
// the user maps' colours resampled to 1 x 255.
ORV_API std::map<std::string, std::shared_ptr<QX::Texture>>& GetPalettes();
ORV_API std::map<int, std::string>& GetOldPalettes();
ORV_API std::map<std::string, Raster>& GetPaletteRaster();

// How one volume project looks: its own copy of the renders of the scheme
// file "shaders/RenderSchemes.xml" (shading modes, each a family of compiled
// programs with its parameters, options and option rules), the current
// render, the current palette and the transfer function. The settings are
// kept in the project's metadata store per shader preset and travel as JSON
// documents. Main thread only, with the OpenGL context current where
// programs or textures are touched.
class ORV_API RenderSchemes
{
public:
    // The palette id that selects the transfer function's table.
    static const std::string k_transferFunctionPaletteID;
    // The float parameter of the fourth channel's brightness, beside the
    // vec3 "Brightness" of the first three (two blanks, as the scheme file
    // names it).
    static constexpr const char* k_fourthBrightness = "Brightness  Ch. 4";

    class ORV_API Render
    {
    public:
        // A named value that feeds one uniform. Stored raw: a logScale value
        // holds the logarithm (see GetValue).
        template <typename T>
        struct Parameter
        {
            std::string name;
            std::string uniform;
            T value{};
            T min{};
            T max{};
            bool logScale = false;
            bool isDouble = false; // a two-ended slider (menus only)
            bool unit = false;
            bool multiChannel = false; // one value per channel (menus only)
            // Whether the active variant's program has the uniform, of this
            // type; false until the first variant activation.
            bool status = false;

            // What the shader receives, per component: v; with logScale e^v;
            // with logScale and unit (e^v - e^min) / (e^max - e^min), at most
            // e^max. Single precision.
            T GetValue() const;
            // The stored value whose GetValue is display. False, nothing
            // changed, when a component falls outside min ... max.
            bool SetValue(const T& display);
        };
        typedef Parameter<float> FloatParameter;
        typedef Parameter<glm::vec2> Vec2Parameter;
        typedef Parameter<glm::vec3> Vec3Parameter;
        typedef Parameter<glm::vec4> Vec4Parameter;

        struct Option
        {
            std::string name;
            std::string text; // menu label
            std::string icon; // menu icon
            // Added to a variant's file name when chosen ("-" + defines), and
            // the key of the option's rule while variants are built.
            std::string defines;
            std::string hideif;     // menu hint
            std::string addDivider; // menu hint
        };

        // A set holding an option whose defines equal the condition must hold
        // every activated name and no deactivated name.
        struct Rule
        {
            std::string condition;
            std::vector<std::string> activated;
            std::vector<std::string> deactivated;
        };

        // The program of one option set: its files, and the program once
        // built; beside it the same files built with LEAN_SAMPLES, for
        // frames whose controls leave every sample as it is.
        struct VariantProgram
        {
            std::string vertexFile;
            std::string fragmentFile;
            std::string label;
            Shader shader;
            bool built = false;
            Shader leanShader;
            bool leanBuilt = false;
        };

        // One option set; its option names identify it. Its program is built
        // the first time it is asked for, so start-up compiles none of them;
        // copies of the render share it, so it is built once.
        struct ORV_API Variant
        {
            std::map<std::string, Option> options;
            std::shared_ptr<VariantProgram> program;

            // Builds the program when it is not built yet. A file that is
            // missing or a program that does not build is reported then,
            // and the program is never made current. Without a current
            // context nothing is built (the program stays unlinked until a
            // later call with one). lean: the LEAN_SAMPLES program, never
            // built (so never linked) for a fragment file that does not
            // test LEAN_SAMPLES.
            Shader* GetShader(bool lean = false) const;
            bool IsBuilt() const { return program && program->built; }
        };

        Render();
        Render(const std::string& name, const std::string& fshader, const std::string& vshader,
               const std::string& defaultDefines);

        // Appends a variant for every admitted subset of the remaining
        // options (after the chosen ones), in the order of a binary counter
        // over the list; each program is to be built, when first used, from
        // "shaders/DVR/" + vshader + ".vs" and "shaders/DVR/" + fshader +
        // suffix + ".fs".
        void BuildVariants(std::vector<Option> chosen, std::vector<Option> remaining);
        // Rebuilds every variant from the render's options followed by extra.
        // An active variant index beyond the new list becomes 0.
        void Reload(const std::vector<Option>& extra);
        void SetOptionsAndRules(const std::vector<Option>& options, const std::map<std::string, Rule>& rules);

        bool IsOptionEnabled(const std::string& name) const;
        // Switches to the variant with the option added or removed. Without
        // such a variant and with rules applied, the rule under the option's
        // name switches its deactivated own options off first; a switch-off
        // that has no variant is refused.
        void EnableOption(const std::string& name, bool enable, bool applyRules);
        // Recomputes every parameter's status from the active program.
        void ActivateVariant();
        // An index outside the variants is refused with a warning.
        void SetActiveVariant(int index);
        int GetActiveVariant() const { return m_activeVariant; }
        // The active variant's program, built now if it was not; null for a
        // render without variants. lean: its LEAN_SAMPLES program.
        Shader* GetShader(bool lean = false);
        const std::vector<Variant>& GetVariants() const { return m_variants; }

        // Marks every parameter of the kind the GL type selects whose uniform
        // is the name.
        void SetParametersStatusIfName(const char* uniformName, uint32_t type);
        void ResetParametersStatus();
        // Makes the active program (lean: its LEAN_SAMPLES program) current
        // and sets every parameter's uniform that the program has. Nothing
        // for a program that did not build.
        void Apply(bool lean = false);

        // The first parameter of that exact name in the list, or null.
        FloatParameter* FindFloatParameter(const std::string& name);
        Vec2Parameter* GetVec2Parameter(const std::string& name);
        Vec3Parameter* GetVec3Parameter(const std::string& name);
        Vec4Parameter* GetVec4Parameter(const std::string& name);

        // Channels 0 to 3; another channel changes nothing.
        void SetSliderValue(int channel, float value);
        glm::vec4 GetSliderValues() const { return m_sliderValues; }
        std::string GetName() const { return m_name; }
        const std::string& GetFragmentShader() const { return m_fshader; }
        const std::string& GetVertexShader() const { return m_vshader; }
        const std::string& GetDefaultDefines() const { return m_defaultDefines; }
        const std::vector<Option>& GetOptions() const { return m_options; }
        const std::map<std::string, Rule>& GetRules() const { return m_rules; }
        std::vector<FloatParameter>& GetFloatVect() { return m_floatParameters; }
        std::vector<Vec2Parameter>& GetVect2() { return m_vec2Parameters; }
        std::vector<Vec3Parameter>& GetVect3() { return m_vec3Parameters; }
        std::vector<Vec4Parameter>& GetVect4() { return m_vec4Parameters; }

        // The parameter values by uniform name, each as its components in the
        // shortest form of six significant digits, one blank apart.
        Json::Value Serialize() const;
        // Sets every parameter whose uniform is a member's name, the member's
        // word count choosing the list (1 float ... 4 vec4). Words that are
        // no number read as 0.
        void Deserialize(Json::Value sliders);
        // The same pairs as store texts ("%.5f" per component).
        std::map<std::string, std::string> ToMap() const;

        // The lowest normalised intensity channel c shows and its upper
        // threshold; perChannel narrows the global controls by the channel's.
        glm::vec2 GetNativeThreshold(int channel, bool perChannel);
        // Low and high native thresholds of channels 0 to 3, within 0 to 1;
        // channels at or beyond the count get 0.
        std::pair<glm::vec4, glm::vec4> GetNativeThresholds(int channelCount);
        // The channel's brightness is not the "off" value -19.
        bool IsChannelEnabled(int channel);
        // Brightness to the saved value (on) or -19 (off), then shares the
        // render's values and has the current project recompute its
        // statistics (both skipped as described in the source).
        void ToggleIntensityByChannel(int channel, bool on, Core* core);
        // The channel's RGBA thresholds to the saved values (on) or -4 (off).
        void ToggleThresholdByChannel(int channel, bool on);
        // Remembers the channel's brightness and thresholds.
        void SaveSliderValue(int channel);
        // The vec3 parameters as uniforms of the program (made current by the
        // caller).
        void SetVec3Uniforms(Shader* shader);

        // The option sets BuildVariants makes variants of, in build order,
        // each in descending list order; no programs are built.
        std::vector<std::vector<Option>> AdmittedSubsets(std::vector<Option> chosen,
                                                         std::vector<Option> remaining) const;
        // defaultDefines, then "-" + defines of each chosen option.
        std::string VariantSuffix(const std::vector<Option>& chosen) const;

    private:
        friend class RenderSchemes;

        // The brightness that stands for channel c (see the source), or null.
        float* ChannelBrightness(int channel);
        // Appends the variant of one option subset, its program not built.
        void MakeVariant(const std::vector<Option>& chosen);
        bool Admitted(const std::vector<Option>& chosen) const;

        std::vector<Variant> m_variants;
        int32_t m_activeVariant = 0;
        std::string m_name;
        std::string m_defaultDefines;
        std::vector<Option> m_options;
        std::map<std::string, Rule> m_rules;
        std::string m_fshader;
        std::string m_vshader;
        std::vector<FloatParameter> m_floatParameters;
        std::vector<Vec2Parameter> m_vec2Parameters;
        std::vector<Vec3Parameter> m_vec3Parameters;
        std::vector<Vec4Parameter> m_vec4Parameters;
        glm::vec4 m_sliderValues{0.0f};
        glm::vec4 m_thresholdHighStore{0.0f};
        glm::vec4 m_thresholdLowStore{-4.0f};
    };

    // A copy of the process's renders with render 0 current and activated,
    // no palette, an empty transfer function.
    RenderSchemes();
    ~RenderSchemes();
    // Copies hold their own renders, palettes and transfer function; the
    // custom palette's frame buffer is shared.
    RenderSchemes(const RenderSchemes& other);
    RenderSchemes& operator=(const RenderSchemes& other);

    // Reads the scheme file from the resources, lists every render's
    // variants (each compiled when first activated) and loads the palettes (the built-in colour maps and the PNG
    // files of the user's colour-map folder). Problems are logged. A second
    // reading adds the file's renders again; when the context of the reading
    // ends (QX::EndCurrentGLContext) the renders and the palettes go with it.
    static void OpenSchemeFile(const char* path);
    // Releases the process's palette textures.
    static void Free();

    // Makes render id current. keepOwnSettings false carries the previous
    // current render's parameter values and own option states over. An index
    // outside the renders is refused with a warning.
    void ActivateRender(int id, bool keepOwnSettings = false);
    // lean: the render's LEAN_SAMPLES program (see Render::Apply).
    void ApplyCurrentRender(bool lean = false);
    void IncreaseCurrentRender();
    void DecreaseCurrentRender();
    // Only stores the index; one outside the renders is refused.
    void SetCurrentRenderID(int index);
    int GetCurrentRenderID() const { return m_currentRender; }
    // Null when there is no such render.
    Render* GetCurrentRender();
    Render* GetRender(int index);
    int GetRenderCount() const { return static_cast<int>(m_renders.size()); }
    // Render 3; null below four renders.
    Render* GetSliceRender();

    // Palettes.
    const std::string& GetCurrentPaletteID() const { return m_currentPaletteID; }
    // The legacy index of the current palette, 0 when it has none.
    int GetCurrentPaletteIDint() const;
    // Whether a loaded palette has this legacy index, or this id (the
    // transfer function's id counts).
    bool HasPalette(int index) const;
    bool HasPalette(const std::string& id) const;
    // The texture of the current palette; null for a name without one (no
    // entry is made for it, so it never counts as a palette).
    std::shared_ptr<QX::Texture> GetCurrentPalette() const;
    // The next or previous palette in name order, round the list; a current
    // name that is no palette stays. The palette raster is left as it is.
    void NextPalette();
    void PreviousePalette();
    // Selects a built-in map by legacy index; nothing for an unknown index.
    void SetCurrentPalette(int index);
    // Selects a palette by id with its 1 x 255 colours (an empty raster for
    // a palette without them). An id that is neither "transfer" nor a loaded
    // palette keeps the current palette.
    void SetCurrentPalette(const std::string& id);
    // Installs the one custom palette from an RGB8 or RGBA8 raster and makes
    // it current; other rasters, and those beyond the texture size limit,
    // are refused (false).
    bool AddPalette(const std::string& name, const Raster& raster);
    // Binds the current palette (or the transfer function's table) on unit 5.
    void ApplyCurrentPalette();
    Raster GetRaster() const { return m_paletteRaster; }
    TransferFunction* GetTransferFunction() { return &m_transferFunction; }

    // The project's stored settings of a shader preset.
    void LoadShaderSettings(ProjectIO::Project& project, int preset = 0);
    // False when any value could not be written (the others still are).
    bool SaveShaderSettings(ProjectIO::Project& project, int preset = 0);
    // The document form: current render, every render's options and values,
    // palette id.
    Json::Value Serialize();
    void Deserialize(Json::Value document);

private:
    // The current palette id becomes id, with its texture read back as the
    // palette raster; an id without a loaded texture changes nothing.
    void SelectStoredPalette(const std::string& id);
    bool ValidIndex(int index, const char* operation) const;
    // One render on (1) or back (-1), round the list.
    void StepCurrentRender(int step);

    int32_t m_currentRender = 0;
    std::string m_currentPaletteID;
    Raster m_paletteRaster;
    std::string m_customPaletteName;
    std::vector<Render> m_renders;
    std::map<std::string, std::shared_ptr<QX::Texture>> m_palettes;
    std::map<std::string, Raster> m_paletteRasters;
    std::map<int, std::string> m_oldPalettes;
    TransferFunction m_transferFunction;
    std::shared_ptr<QX::FrameBuffer> m_customPaletteFrameBuffer;
};

template <typename T>
T RenderSchemes::Render::Parameter<T>::GetValue() const
{
    if (!logScale)
        return value;
    if (!unit)
        return glm::exp(value);
    const T low = glm::exp(min);
    const T high = glm::exp(max);
    return glm::min((glm::exp(value) - low) / (high - low), high);
}

namespace RenderSchemesDetail
{
inline int Components(float)
{
    return 1;
}
template <glm::length_t L>
int Components(const glm::vec<L, float>&)
{
    return L;
}
inline float& Component(float& v, int)
{
    return v;
}
template <glm::length_t L>
float& Component(glm::vec<L, float>& v, int i)
{
    return v[i];
}
inline float Component(const float& v, int)
{
    return v;
}
template <glm::length_t L>
float Component(const glm::vec<L, float>& v, int i)
{
    return v[i];
}
} // namespace RenderSchemesDetail

template <typename T>
bool RenderSchemes::Render::Parameter<T>::SetValue(const T& display)
{
    using namespace RenderSchemesDetail;
    T stored = display;
    if (logScale && !unit)
        stored = glm::log(display);
    else if (logScale)
        stored = glm::log(display * (glm::exp(max) - glm::exp(min)) + glm::exp(min));
    for (int i = 0; i < Components(stored); ++i)
    {
        const float low = Component(min, i);
        const float high = Component(max, i);
        // Rounding of the mapping at the ends still counts as inside.
        const float slack = 1e-5f * (1.0f + high - low);
        const float s = Component(stored, i);
        if (!(s >= low - slack && s <= high + slack))
            return false;
        Component(stored, i) = s < low ? low : s > high ? high : s;
    }
    value = stored;
    return true;
}
