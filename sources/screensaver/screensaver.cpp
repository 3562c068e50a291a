#include "screensaver/screensaver.h"

#include <algorithm>
#include <functional>

#include <glm/geometric.hpp>

#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxvr/vrdevice.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
// Head movement that counts as somebody there: more while the loop runs, so
// a wearer standing still does not stop it.
constexpr float kRunningThreshold = 0.05f;
constexpr float kIdleThreshold = 0.005f;

std::string Trim(const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}
} // namespace

ScreenSaver::ScreenSaver(Core* core) : m_core(core)
{
}

void ScreenSaver::SetIsExhibitMode(bool on)
{
    m_isExhibitMode = on;
    if (!on)
        return;
    if (m_toolchain)
        m_toolchain->ResetHandTools();
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        for (int view : {2, 4, 3, 5})
            display->SetViewVisible(view, false);
}

glm::vec3 ScreenSaver::HeadPosition() const
{
    VRSelector* selector = m_core->GetVRSelector();
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    return device ? device->GetHeadPosition() : glm::vec3(0.0f);
}

bool ScreenSaver::IsActive(const glm::vec3& head) const
{
    VRSelector* selector = m_core->GetVRSelector();
    if (selector && selector->ShouldUseVirtualDisplay())
        return glm::distance(m_lastHeadPosition, head) > (m_isScreenSaverOn ? kRunningThreshold : kIdleThreshold);
    QX::CameraFreeFlightController* controller = m_core->GetCameraController();
    return controller && controller->IsActive();
}

void ScreenSaver::Update(float dt)
{
    VRSelector* selector = m_core->GetVRSelector();
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    const bool mounted = device && device->IsHeadsetMounted();
    if (mounted && !m_wasHeadsetMounted)
        m_core->GetKeyFrameManager()->ResetCameraTransformation();
    m_wasHeadsetMounted = mounted;

    const glm::vec3 head = HeadPosition();
    const bool active = IsActive(head);
    VoxelProject* current = m_core->GetCurrentProject();
    if (m_isRequestPending)
    {
        m_requestAge += dt;
        if ((current && current->GetProjectName() == m_requestedVolume) || m_requestAge >= kShowSeconds)
            m_isRequestPending = false;
    }
    if (m_isScreenSaverOn)
    {
        if (active)
        {
            m_lastHeadPosition = head;
            m_core->GetKeyFrameManager()->SetPlayIntroSequence(false);
            m_showTimer = 0.0f;
            m_idleTimer = 0.0f;
            m_isScreenSaverOn = false;
            if (current)
                current->SetFoveated(true);
            return;
        }
        m_showTimer += dt;
        // Without a project the next one is opened at once, but only once
        // while it is still opening.
        if (m_showTimer >= kShowSeconds || (!current && !m_isRequestPending))
        {
            m_showTimer = 0.0f;
            ShowNextVolume();
        }
        return;
    }
    if (active)
    {
        m_lastHeadPosition = head;
        m_idleTimer = 0.0f;
        return;
    }
    m_idleTimer += dt;
    if (m_idleTimer < kIdleSeconds)
        return;
    m_lastHeadPosition = head;
    m_core->GetDroneCamera()->SetDroneEnabled(false);
    if (BaseProject* project = m_core->GetProject())
        project->ResetPositionInRoom();
    m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);
    m_showTimer = 0.0f;
    m_isScreenSaverOn = true;
    if (current)
        current->SetFoveated(false);
    m_core->GetMenuStateMachine()->SetIsMenuOpen(false, true);
}

std::string ScreenSaver::ChooseNext(const std::vector<VolumeLibrary::LibraryEntry>& entries,
                                    const std::string& current, const std::string& keywords)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = keywords.find(',', start);
        words.push_back(Trim(keywords.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::vector<std::string> candidates;
    for (const std::string& word : words)
        for (const VolumeLibrary::LibraryEntry& entry : entries)
            if (entry.notes.find(word) != std::string::npos &&
                std::find(candidates.begin(), candidates.end(), entry.name) == candidates.end())
                candidates.push_back(entry.name);
    if ((candidates.empty() && current.empty()) || entries.empty())
        return std::string();
    // Walk cyclically from the first entry; after the current one is passed
    // (at once without one), each entry is visited at most once. A current
    // project that is not in the library is never passed: two rounds end
    // the walk without a change.
    bool seen = current.empty();
    size_t visited = 0;
    for (size_t step = 0; visited < entries.size() && step < 2 * entries.size(); ++step)
    {
        const VolumeLibrary::LibraryEntry& entry = entries[step % entries.size()];
        if (!current.empty() && entry.name == current)
        {
            if (seen)
                return std::string();
            seen = true;
            continue;
        }
        if (!seen)
            continue;
        ++visited;
        if (std::find(candidates.begin(), candidates.end(), entry.name) != candidates.end() &&
            ProjectIO::IsAProjectFile(boost::filesystem::path(entry.path)))
            return entry.name;
    }
    return std::string();
}

void ScreenSaver::ShowNextVolume()
{
    VoxelProject* current = m_core->GetCurrentProject();
    const std::string name =
        ChooseNext(m_core->GetVolumeLibrary()->GetLibraryEntries(), current ? current->GetProjectName() : "",
                   ConfigManager::GetStringVariable("exhibitModeKeywords"));
    if (name.empty())
        return;
    m_requestedVolume = name;
    m_isRequestPending = true;
    m_requestAge = 0.0f;
    ++m_requestCount;
    CardRecord card;
    card.m_projectName = name;
    m_core->GetCardManager()->RestoreState(card, false, false);
    Core* core = m_core;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([core] {
        if (BaseProject* project = core->GetProject())
            project->ResetPositionInRoom();
        core->GetKeyFrameManager()->SetPlayIntroSequence(true);
    }));
}
