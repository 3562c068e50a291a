#include "tutorial/tutorial.h"

#include <pugixml.hpp>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"

namespace
{
constexpr const char* kTutorialSourceName = "sources/tutorial/tutorial";
constexpr const char* kTutorialFile = "Tutorial.xml";
// The hint's label: its pixels, its font, its size in the scene.
const glm::ivec2 kHintPixels(900, 300);
constexpr int kHintFont = 3;
constexpr float kHintSize = 0.0012f;
} // namespace

Tutorial* Tutorial::GetInstance()
{
    static Tutorial s_instance;
    return &s_instance;
}

void Tutorial::Init(Core* core)
{
    m_core = core;
    Load();
}

void Tutorial::Load()
{
    const QX::FileHandle file = QX::FileSystem::OpenFile(kTutorialFile, QX::IFile::FILE_READ, QX::Location::Resources);
    std::string bytes;
    if (!file.Valid() || !file.ReadAll(bytes))
    {
        Print(PRINT_ERROR, "Missing file: %s", kTutorialFile);
        PrintFunc("File:%s\nline:%d\n", kTutorialSourceName, __LINE__);
        return;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    m_steps.clear();
    m_currentStep = 0;
    // The library keeps what it read before an error: a broken file gives
    // no steps at all, never its first half.
    if (!parsed)
        return;
    for (pugi::xml_node node : document.child("tutorial").children("step"))
    {
        TutorialStep step;
        step.name = node.attribute("name").as_string();
        step.duration = node.attribute("duration").as_int();
        step.text = node.attribute("text").as_string();
        step.endEvent = node.attribute("endevent").as_string();
        for (pugi::xml_node var : node.children("var"))
            step.vars[var.attribute("name").as_string()] = var.attribute("value").as_bool();
        m_steps.push_back(step);
    }
    m_currentStep = 0;
}

void Tutorial::Start()
{
    // The timer runs while inactive too.
    m_currentStep = 0;
    m_elapsedMs = 0;
    m_isActive = true;
}

bool Tutorial::GetVar(const std::string& name) const
{
    if (!m_isActive || m_currentStep < 0 || static_cast<size_t>(m_currentStep) >= m_steps.size())
        return false;
    const std::map<std::string, bool>& vars = m_steps[static_cast<size_t>(m_currentStep)].vars;
    const auto found = vars.find(name);
    return found != vars.end() && found->second;
}

void Tutorial::OnEvent(const std::string& name)
{
    if (!m_isActive || m_currentStep < 0 || static_cast<size_t>(m_currentStep) >= m_steps.size())
        return;
    if (name != m_steps[static_cast<size_t>(m_currentStep)].endEvent)
        return;
    m_elapsedMs = 0;
    ++m_currentStep;
    if (static_cast<size_t>(m_currentStep) == m_steps.size())
    {
        m_isActive = false;
        m_currentStep = 0;
    }
}

void Tutorial::Update(float seconds)
{
    m_elapsedMs += static_cast<int32_t>(seconds * 1000.0f);
    if (!m_isActive)
        return;
    if (m_currentStep < 0 || static_cast<size_t>(m_currentStep) >= m_steps.size())
    {
        m_isActive = false;
        m_currentStep = 0;
        m_elapsedMs = 0;
        return;
    }
    const TutorialStep& step = m_steps[static_cast<size_t>(m_currentStep)];
    if (!step.text.empty())
        DrawHint(step.text);
    if (step.duration != 0 && m_elapsedMs > step.duration)
    {
        ++m_currentStep;
        m_elapsedMs = 0;
    }
}

void Tutorial::DrawHint(const std::string& text)
{
    LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (!labels || !geometry || !world)
        return;
    const std::shared_ptr<QX::Texture> texture = labels->GetLabelTexture(
        text, glm::vec4(255.0f), glm::vec4(0.4f, 0.4f, 0.4f, 0.1f), kHintFont, kHintPixels, true);
    if (!texture)
        return;
    // A metre before the head: the head frame's z axis points back.
    const glm::vec3 position = world->GetHeadInWorld() - glm::vec3(world->GetRotatedDeviceMatrix()[2]);
    geometry->AddOpaqueVertex(position, kHintSize, glm::ivec3(255));
    geometry->SetQuadTexture(texture, kHintPixels, kHintPixels / 2);
    geometry->EndBillboards();
}
