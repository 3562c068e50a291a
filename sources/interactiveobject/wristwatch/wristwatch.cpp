#include "interactiveobject/wristwatch/wristwatch.h"

#include <exception>
#include <string>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr const char* kWristWatchSourceName = "interactiveobject/wristwatch";
constexpr const char* kWristWatchModel = "models/Wristwatch/Wristwatch.bdae";
const char* const kDisplays[4] = {"segDisplay_0", "segDisplay_1", "segDisplay_2", "segDisplay_3"};

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void Colour(QX::SceneNode* root, const char* name, const glm::vec4& colour)
{
    if (QX::SceneNode* node = root->FindNode(name))
        for (QX::RenderProxy& proxy : node->m_renderProxies)
            proxy.SetColor(colour);
}
} // namespace

Wristwatch::Wristwatch(Core* core) : m_core(core), m_renderList(new QX::RenderList()), m_clock(LocalNow) {}

Wristwatch::~Wristwatch() = default;

void Wristwatch::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(LocalNow);
}

void Wristwatch::Init()
{
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    m_digits.clear();
    for (int digit = 0; digit < 10; ++digit)
        m_digits.push_back(textures->GetTexture("7_segment_" + std::to_string(digit) + ".pvr", true));
    QX::ModelLoader loader;
    loader.SetMaterialFactory(m_core ? m_core->GetMaterialFactory() : nullptr);
    try
    {
        m_root.reset(loader.Load(kWristWatchModel, true));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", kWristWatchModel, error.what());
        PrintFunc("File:%s\nline:%d\n", kWristWatchSourceName, __LINE__);
        m_root.reset();
        return;
    }
    if (!m_root)
        return;
    m_root->SetVisible(m_root->IsVisible());
    m_root->UploadMeshes(true);
    Colour(m_root.get(), "WatchBody", glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
    Colour(m_root.get(), "WatchBody2", glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void Wristwatch::SetDigit(int display, int digit)
{
    if (!m_root || digit < 0 || digit >= static_cast<int>(m_digits.size()))
        return;
    QX::SceneNode* node = m_root->FindNode(kDisplays[display]);
    if (!node)
        return;
    for (QX::RenderProxy& proxy : node->m_renderProxies)
        if (const std::shared_ptr<QX::Material>& material = proxy.GetMaterial())
            material->SetFirstTexture(m_digits[digit]);
}

void Wristwatch::Update()
{
    const std::tm now = m_clock();
    const int hour = now.tm_hour;
    const int minute = now.tm_min;
    if (hour != m_lastHour)
    {
        if (m_lastHour < 0 || hour / 10 != m_lastHour / 10)
            SetDigit(0, hour / 10);
        SetDigit(1, hour % 10);
        m_lastHour = hour;
    }
    if (minute != m_lastMinute)
    {
        if (m_lastMinute < 0 || minute / 10 != m_lastMinute / 10)
            SetDigit(2, minute / 10);
        SetDigit(3, minute % 10);
        m_lastMinute = minute;
    }
}

void Wristwatch::Draw()
{
    if (!m_root || !m_core || !m_core->GetCamera())
        return;
    m_renderList->AddNode(m_root.get());
    m_renderList->Draw(*m_core->GetCamera());
}

glm::vec3 Wristwatch::Offset(int32_t hardwareType, bool primaryWristHand)
{
    const float side = primaryWristHand ? -1.0f : 1.0f;
    switch (hardwareType)
    {
    case 0: return glm::vec3(-0.03f, 0.02f * side, -0.01f);
    case 2: return glm::vec3(-0.03f, 0.15f * side, primaryWristHand ? 0.0f : -0.03f);
    case 3: return glm::vec3(-0.03f, 0.05f * side, 0.0f);
    default: return glm::vec3(-0.02f, 0.06f * side, 0.0f);
    }
}

void Wristwatch::SetWristTransform(const glm::mat4& wrist)
{
    if (!m_root)
        return;
    const glm::vec3 offset = Offset(m_hardwareType, ConfigManager::GetBoolVariable("isPrimaryWristHand"));
    glm::mat4 local = wrist;
    local[3] = wrist * glm::vec4(offset, 1.0f);
    m_root->m_localMatrices[0] = local;
    m_root->MarkDirty();
}

glm::mat4 Wristwatch::GetTransform() const
{
    return m_root ? m_root->m_localMatrices[0] : glm::mat4(1.0f);
}

std::shared_ptr<QX::Texture> Wristwatch::GetDigitTexture(int digit) const
{
    return digit >= 0 && digit < static_cast<int>(m_digits.size()) ? m_digits[digit] : nullptr;
}

std::shared_ptr<QX::Texture> Wristwatch::GetShownTexture(int display) const
{
    if (!m_root || display < 0 || display > 3)
        return nullptr;
    QX::SceneNode* node = m_root->FindNode(kDisplays[display]);
    if (!node || node->m_renderProxies.empty() || !node->m_renderProxies[0].GetMaterial())
        return nullptr;
    const std::vector<std::shared_ptr<QX::Texture>>& textures = node->m_renderProxies[0].GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures[0];
}
