#include "qxframework/qxgui/qxguiloader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guiactor.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guidraggablewindow.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitimeline.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxgui/highlightgrowbutton.h"
#include "qxframework/qxgui/navbarbutton.h"
#include "qxframework/qxgui/slidingbutton.h"
#include "qxframework/qxgui/transparentbackgroundbutton.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr const char* kGUILoaderSourceName = "sources/qxframework/qxgui/qxguiloader";
constexpr const char* kColorVariableFile = "_ColorVariables.xml";
constexpr float kByteScale = 0.003921569f;

// The widget classes of the "class" attribute.
enum class WidgetClass
{
    None,
    Static,
    Label,
    Button,
    DraggableWindow,
    Slider,
    ScrubbingSlider,
    SeekBar,
    DoubleSlider,
    DoubleScrubbingSlider,
    MultiSlider,
    MultiScrubbingSlider,
    Timeline,
    CheckBox,
    RadioButton,
    ScrollWindow,
    ScrollWindowNoDrag,
    Draggable,
    Histogram,
    TriangleMesh,
};

WidgetClass ClassOf(const std::string& name)
{
    static const std::map<std::string, WidgetClass> classes = {
        {"Static", WidgetClass::Static},
        {"Label", WidgetClass::Label},
        {"Button", WidgetClass::Button},
        {"DraggableWindow", WidgetClass::DraggableWindow},
        {"Slider", WidgetClass::Slider},
        {"ScrubbingSlider", WidgetClass::ScrubbingSlider},
        {"DoubleSlider", WidgetClass::DoubleSlider},
        {"DoubleScrubbingSlider", WidgetClass::DoubleScrubbingSlider},
        {"MultiSlider", WidgetClass::MultiSlider},
        {"MultiScrubbingSlider", WidgetClass::MultiScrubbingSlider},
        {"SeekBar", WidgetClass::SeekBar},
        {"Timeline", WidgetClass::Timeline},
        {"CheckBox", WidgetClass::CheckBox},
        {"RadioButton", WidgetClass::RadioButton},
        {"ScrollWindow", WidgetClass::ScrollWindow},
        {"ScrollWindowNoDrag", WidgetClass::ScrollWindowNoDrag},
        {"Draggable", WidgetClass::Draggable},
        {"Histogram", WidgetClass::Histogram},
        {"TriangleMesh", WidgetClass::TriangleMesh},
    };
    const auto found = classes.find(name);
    return found == classes.end() ? WidgetClass::None : found->second;
}

// The alignment bit of an exact word; 0 for any other.
int32_t AlignmentBit(const std::string& word)
{
    static const std::map<std::string, int32_t> bits = {
        {"TOP", TextEngine::ALIGN_TOP},       {"BOTTOM", TextEngine::ALIGN_BOTTOM},
        {"VCENTER", TextEngine::ALIGN_VCENTER}, {"LEFT", TextEngine::ALIGN_LEFT},
        {"RIGHT", TextEngine::ALIGN_RIGHT},   {"HCENTER", TextEngine::ALIGN_HCENTER},
    };
    const auto found = bits.find(word);
    return found == bits.end() ? 0 : found->second;
}

// A value beginning with 1, t, T, y or Y.
bool IsTrue(const char* text)
{
    const char c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// Two parts of a "uv0" or "uvt" value; false for another count.
bool ReadPair(const std::string& text, glm::vec2& pair)
{
    const std::vector<std::string> parts = SplitString(text, ',');
    if (parts.size() != 2)
        return false;
    pair = glm::vec2(static_cast<float>(GUILoader::ReadByte(parts[0])),
                     static_cast<float>(GUILoader::ReadByte(parts[1])));
    return true;
}

// A component of a colour variable: trimmed, then a decimal number read in
// the C locale (whatever follows the number is ignored). False when there
// is no number or it is beyond the float range.
bool ReadComponent(const std::string& text, float& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::ws >> value;
    return !in.fail() && std::isfinite(value);
}

// The engine's actors, registered while the library loads, before any GUI
// file can be read.
struct ActorRegistration
{
    ActorRegistration()
    {
        GUILoader* loader = GUILoader::GetInstance();
        loader->RegisterActor("SlidingButton", std::unique_ptr<GUIActor>(new SlidingButton()));
        loader->RegisterActor("HighlightGrowButton", std::unique_ptr<GUIActor>(new HighlightGrowButton()));
        loader->RegisterActor("VRSelectorButtom", std::unique_ptr<GUIActor>(new HighlightGrowButton()));
        loader->RegisterActor("NavBarButton", std::unique_ptr<GUIActor>(new NavBarButton()));
        loader->RegisterActor("TransparentBackgroundButton",
                              std::unique_ptr<GUIActor>(new TransparentBackgroundButton()));
    }
};
const ActorRegistration s_actorRegistration;
} // namespace

std::vector<std::string> SplitString(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, delimiter))
        parts.push_back(part);
    return parts;
}

GUILoader::GUILoader() = default;
GUILoader::~GUILoader() = default;

GUILoader* GUILoader::GetInstance()
{
    static GUILoader loader;
    return &loader;
}

void GUILoader::SetBaseDirectory(const std::string& directory)
{
    m_baseDirectory = directory;
    LoadColorVariables();
}

void GUILoader::LoadColorVariables()
{
    m_colors.clear();
    m_colorTexts.clear();
    QX::FileHandle file = QX::FileSystem::OpenFile(m_baseDirectory + kColorVariableFile);
    if (!file.Valid())
        return;
    const std::string text = file.ReadAll();
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    const pugi::xml_node first = document.first_child().first_child();
    for (pugi::xml_node entry = first; entry; entry = entry.next_sibling("color"))
    {
        if (entry.type() != pugi::node_element)
            continue;
        const std::string name = entry.attribute("name").value();
        const std::string value = entry.attribute("value").value();
        const std::vector<std::string> parts = SplitString(value, ',');
        glm::vec4 colour(0.0f);
        bool valid = parts.size() >= 4;
        for (int i = 0; valid && i < 4; ++i)
            valid = ReadComponent(parts[static_cast<size_t>(i)], colour[i]);
        if (!valid)
        {
            Print(PRINT_ERROR, "Color variable %s has the value \"%s\", not four numbers; it is left out.",
                  name.c_str(), value.c_str());
            PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
            continue;
        }
        m_colors[name] = colour * kByteScale;
        m_colorTexts[name] = value;
    }
}

glm::vec4 GUILoader::GetColorVariable(const std::string& name) const
{
    const auto found = m_colors.find(name);
    if (found != m_colors.end())
        return found->second;
    Print(PRINT_ERROR, "Unknown color variable %s requested.", name.c_str());
    PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
    return glm::vec4(0.0f);
}

bool GUILoader::GetColorVariableText(const std::string& name, std::string& text) const
{
    const auto found = m_colorTexts.find(name);
    if (found == m_colorTexts.end())
        return false;
    text = found->second;
    return true;
}

void GUILoader::RegisterActor(const std::string& name, std::unique_ptr<GUIActor> prototype)
{
    Print(PRINT_INFO, "Registered GUI actor %s class", name.c_str());
    m_actors[name] = std::move(prototype);
}

GUIActor* GUILoader::CreateActor(const std::string& name) const
{
    const auto found = m_actors.find(name);
    return found == m_actors.end() || !found->second ? nullptr : found->second->Clone();
}

int32_t GUILoader::ReadByte(const std::string& text)
{
    size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Beyond the 32-bit range the value stays saturated.
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), limit);
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFu);
}

int32_t GUILoader::SecondsToMilliseconds(float seconds)
{
    const float milliseconds = seconds * 1000.0f;
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= 2147483647.0f)
        return INT_MAX;
    if (milliseconds <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int32_t>(milliseconds);
}

namespace
{
// The edges LoadDOC pins a document's root to, in its order.
constexpr int32_t kParentPins[] = {GUI_CONSTRAINT_TOP, GUI_CONSTRAINT_LEFT, GUI_CONSTRAINT_RIGHT,
                                   GUI_CONSTRAINT_BOTTOM};
} // namespace

GUIElement* GUILoader::LoadDOC(const std::string& fileName)
{
    Print(PRINT_INFO, "GUILoader::LoadDOC Reading GUI xml file: %s", fileName.c_str());
    QX::FileHandle file = QX::FileSystem::OpenFile(m_baseDirectory + fileName);
    std::string text;
    if (!file.Valid() || !file.ReadAll(text))
    {
        Print(PRINT_ERROR, "Missing file: %s", fileName.c_str());
        PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
        return nullptr;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
    {
        // What was read before the fault is still used.
        Print(PRINT_ERROR, "GUI xml file %s: %s at offset %lld", fileName.c_str(), parsed.description(),
              static_cast<long long>(parsed.offset));
        PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
    }
    const pugi::xml_node body = document.first_child().child("body");
    if (!body)
    {
        Print(PRINT_ERROR, "No root node in document!");
        PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
        return nullptr;
    }
    m_currentFile = fileName;
    m_depth = 0;
    m_depthReported = false;
    GUIElement* root = LoadElement(body);
    m_currentFile.clear();
    for (int32_t kind : kParentPins)
        root->AddConstraint(kind, GUI_UNIT_ABS, 0.0f);
    return root;
}

void GUILoader::KeepOwnPosition(GUIElement* root)
{
    if (!root)
        return;
    std::vector<GUIConstraint> constraints = root->GetConstraints();
    const size_t count = sizeof(kParentPins) / sizeof(kParentPins[0]);
    if (constraints.size() < count)
        return;
    const size_t first = constraints.size() - count;
    for (size_t i = 0; i < count; ++i)
    {
        const GUIConstraint& pin = constraints[first + i];
        if (pin.kind != kParentPins[i] || pin.unit != GUI_UNIT_ABS || pin.value != 0.0f)
            return;
    }
    constraints.resize(first);
    root->ClearConstraints();
    for (const GUIConstraint& constraint : constraints)
        root->AddConstraint(constraint.kind, constraint.unit, constraint.value);
}

GUIElement* GUILoader::LoadElement(const pugi::xml_node& node)
{
    if (m_depth >= kMaxDepth)
    {
        if (!m_depthReported)
        {
            m_depthReported = true;
            Print(PRINT_ERROR, "GUI xml file %s nests elements deeper than %d; the deeper ones are left out.",
                  m_currentFile.c_str(), kMaxDepth);
            PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
        }
        return nullptr;
    }
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_depth);

    const std::string name = node.attribute("name").value();
    const WidgetClass widgetClass = ClassOf(node.attribute("class").value());

    // The render proxy of the "proxy" child.
    QX::RenderProxy proxy;
    if (const pugi::xml_node proxyNode = node.child("proxy"))
    {
        std::string colour = proxyNode.attribute("color").value();
        if (!colour.empty() && colour[0] == '$')
        {
            const std::string variable = colour.substr(1);
            if (!GetColorVariableText(variable, colour))
            {
                Print(PRINT_ERROR, "Unknown color variable %s found while parsing GUI XML.", variable.c_str());
                PrintFunc("File:%s\nline:%d\n", kGUILoaderSourceName, __LINE__);
                colour.clear();
            }
        }
        std::shared_ptr<QX::Quad2D> quad = std::make_shared<QX::Quad2D>();
        if (m_createGPUObjects)
            quad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
        proxy.SetMesh(quad);
        if (widgetClass != WidgetClass::Label && widgetClass != WidgetClass::None)
        {
            const std::string shader = proxyNode.attribute("shader").value();
            Shader* program = m_createGPUObjects
                                  ? QX::ShaderManager::GetInstance()->GetShader(shader + ".fs", shader + ".vs", "")
                                  : nullptr;
            std::shared_ptr<QX::MaterialTemplate> materialTemplate =
                QX::MaterialManager::GetInstance()->CreateTemplate(name, program);
            std::shared_ptr<QX::Material> material = materialTemplate->CreateMaterial(name);
            if (m_createGPUObjects)
                for (const char* slot : {"texture0", "texture1", "texture2", "texture3"})
                {
                    const std::string textureName = proxyNode.attribute(slot).value();
                    if (textureName.empty())
                        continue;
                    if (std::shared_ptr<QX::Texture> texture =
                            QX::TextureManager::GetInstance()->GetTexture(textureName, true))
                        material->GetTextures().push_back(texture);
                }
            proxy.SetMaterial(material);
            const pugi::xml_attribute radius = proxyNode.attribute("radius");
            if (radius && radius.value()[0] != '\0')
                proxy.SetRadius(radius.as_float());
            const std::vector<std::string> parts = SplitString(colour, ',');
            if (parts.size() == 4)
                proxy.SetColor(glm::vec4(static_cast<float>(ReadByte(parts[0])), static_cast<float>(ReadByte(parts[1])),
                                         static_cast<float>(ReadByte(parts[2])), static_cast<float>(ReadByte(parts[3]))) *
                               kByteScale);
            glm::vec2 pair(0.0f);
            if (ReadPair(proxyNode.attribute("uv0").as_string("0,0"), pair))
                proxy.SetUVOffset(pair);
            if (ReadPair(proxyNode.attribute("uvt").as_string("1,1"), pair))
                proxy.SetUVScale(pair);
        }
    }

    std::vector<GUIConstraint> constraints;
    for (const pugi::xml_attribute attribute : node.child("position").attributes())
        constraints.push_back(GUIConstraint::FromAttribute(attribute.name(), attribute.as_float(0.0f)));

    const std::string action = node.attribute("action").value();
    const std::string argument = node.attribute("argument").value();
    const float seconds = node.attribute("seconds").as_float(10.0f);
    const pugi::xml_attribute actorName = node.attribute("actor");
    GUIActor* actor = actorName ? CreateActor(actorName.value()) : nullptr;

    // Widgets that act take the action and argument; all but the label and
    // the triangle mesh draw through the proxy.
    const auto actingButton = [&](GUIButton* button) {
        button->SetNameAndActor(name, actor);
        button->SetRenderProxy(proxy);
        button->SetAction(action);
        button->SetArgument(argument);
        return button;
    };
    // The sliders draw through the proxy and send the action and argument.
    const auto drawnSlider = [&](auto* slider) -> GUIElement* {
        slider->SetNameAndActor(name, actor);
        slider->SetRenderProxy(proxy);
        slider->SetAction(action);
        slider->SetArgument(argument);
        return slider;
    };
    GUIElement* element = nullptr;
    switch (widgetClass)
    {
        case WidgetClass::None:
            element = new GUIElement();
            element->SetNameAndActor(name, actor);
            break;
        case WidgetClass::Static:
            element = new GUIElement();
            element->SetNameAndActor(name, actor);
            element->SetRenderProxy(proxy);
            break;
        case WidgetClass::Label:
        {
            GUILabel* label = new GUILabel();
            label->SetNameAndActor(name, actor);
            label->SetTextAndFont(node.attribute("text").value(),
                                  TextEngine::GetInstance()->GetFontStyleIndex(node.attribute("font").value()), true);
            int32_t alignment = AlignmentBit(node.attribute("align0").value());
            if (alignment == 0)
                alignment = TextEngine::ALIGN_RIGHT | TextEngine::ALIGN_BOTTOM;
            label->m_alignment = alignment + AlignmentBit(node.attribute("align1").value());
            element = label;
            break;
        }
        case WidgetClass::Button: element = actingButton(new GUIButton()); break;
        case WidgetClass::DraggableWindow: element = actingButton(new GUIDraggableWindow()); break;
        case WidgetClass::CheckBox:
        {
            GUICheckBox* box = new GUICheckBox();
            actingButton(box);
            box->SetChecked(IsTrue(node.attribute("checked").value()));
            element = box;
            break;
        }
        case WidgetClass::Draggable:
        {
            GUIDraggable* draggable = new GUIDraggable();
            actingButton(draggable);
            draggable->SetArgument("");
            element = draggable;
            break;
        }
        case WidgetClass::Timeline:
        {
            GUITimeline* timeline = new GUITimeline();
            timeline->SetNameAndActor(name, actor);
            timeline->SetRenderProxy(proxy);
            timeline->SetDuration(SecondsToMilliseconds(seconds));
            for (const GUIConstraint& constraint : constraints)
                if (constraint.kind == GUI_CONSTRAINT_WIDTH)
                {
                    timeline->SetWidth(constraint.value);
                    break;
                }
            element = timeline;
            break;
        }
        case WidgetClass::RadioButton:
        {
            delete actor;
            GUIRadioButton* radio = new GUIRadioButton(action, name);
            radio->SetRenderProxy(proxy);
            element = radio;
            break;
        }
        case WidgetClass::ScrollWindow:
        case WidgetClass::ScrollWindowNoDrag:
        {
            GUIScrollWindow* window = new GUIScrollWindow(widgetClass == WidgetClass::ScrollWindowNoDrag);
            window->SetInternalLength(node.attribute("internalLengthPt").as_float(0.0f));
            const std::string direction = node.attribute("direction").value();
            if (direction == "horizontal")
                window->SetHorizontal();
            else if (direction == "vertical")
                window->SetVertical();
            window->SetNameAndActor(name, actor);
            window->SetRenderProxy(proxy);
            element = window;
            break;
        }
        case WidgetClass::Slider:
        case WidgetClass::ScrubbingSlider:
        {
            GUISlider* slider = widgetClass == WidgetClass::Slider ? new GUISlider() : new GUIScrubbingSlider();
            slider->SetRange(node.attribute("min").as_float(0.0f), node.attribute("max").as_float(0.0f));
            slider->SetIncrement(node.attribute("increment").as_float(-1.0f));
            element = drawnSlider(slider);
            break;
        }
        case WidgetClass::SeekBar: element = drawnSlider(new GUISeekBar()); break;
        case WidgetClass::DoubleSlider:
        case WidgetClass::DoubleScrubbingSlider:
        {
            GUIDoubleSlider* slider =
                widgetClass == WidgetClass::DoubleSlider ? new GUIDoubleSlider() : new GUIDoubleScrubbingSlider();
            slider->SetRange(node.attribute("min").as_float(0.0f), node.attribute("max").as_float(0.0f));
            slider->SetMinIncrement(node.attribute("minIncrement").as_float(-1.0f));
            slider->SetMinDecrement(node.attribute("minDecrement").as_float(-1.0f));
            slider->SetMaxIncrement(node.attribute("maxIncrement").as_float(-1.0f));
            slider->SetMaxDecrement(node.attribute("maxDecrement").as_float(-1.0f));
            element = drawnSlider(slider);
            break;
        }
        case WidgetClass::MultiSlider:
        case WidgetClass::MultiScrubbingSlider:
        {
            GUIMultiSlider* slider =
                widgetClass == WidgetClass::MultiSlider ? new GUIMultiSlider() : new GUIMultiScrubbingSlider();
            slider->SetRange(node.attribute("min").as_float(0.0f), node.attribute("max").as_float(0.0f));
            slider->SetIncrement(node.attribute("increment").as_float(-1.0f));
            slider->SetReportsHandle(IsTrue(node.attribute("reportHandle").value()));
            element = drawnSlider(slider);
            break;
        }
        case WidgetClass::Histogram:
            element = new GUIHistogram();
            element->SetNameAndActor(name, actor);
            element->SetRenderProxy(proxy);
            break;
        case WidgetClass::TriangleMesh:
            element = new GUITriangleMesh();
            element->SetNameAndActor(name, actor);
            break;
    }

    for (const GUIConstraint& constraint : constraints)
        element->AddConstraint(constraint.kind, constraint.unit, constraint.value);
    for (const pugi::xml_node child : node.children("element"))
        if (GUIElement* built = LoadElement(child))
            element->AddChild(built);
    return element;
}
