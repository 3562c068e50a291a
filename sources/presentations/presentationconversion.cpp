// The presentation manager's conversion of old presentations and of the
// whole library: each narration is re-recorded by the narration player.
#include "presentations/presentationmanager.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "taskmanager/taskmanager.h"

namespace
{
const char* const kConversionSource = "sources/presentations/presentationconversion";

#define CONVERSION_ERROR(...)                                                                                  \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kConversionSource, __LINE__);                                          \
    } while (false)

void ShowConversionMessage(Core* core, const std::string& text)
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowTimedMessage(text, 3000);
}
} // namespace

PresentationManager::~PresentationManager()
{
    // A library conversion still running touches nothing of this any more.
    m_conversion->alive = false;
}

std::string PresentationManager::GetConversionName() const
{
    std::lock_guard<std::mutex> lock(m_conversion->nameMutex);
    return m_conversion->name;
}

bool PresentationManager::ConvertPresentationToNewFormat(const std::string& fileName)
{
    if (m_state == 1)
        return false;
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    const boost::filesystem::path path = library ? library->GetPathFromFilename(fileName) : boost::filesystem::path();
    if (path.empty())
    {
        m_currentPresentationIndex = 0;
        m_currentNarrationIndex = 0;
        if (menus)
            menus->ReloadViewerPodium();
        return m_state == 2;
    }
    PresentationFile presentation = ReadPresentationFile(path, QX::Location::ProgramData);
    if (presentation.narrations.empty() && presentation.learningModules.empty())
    {
        ShowConversionMessage(core, "Invalid or Corrupt Narration File");
        return false;
    }
    const int build = core->GetBuildNumber();
    if (build != 0 && static_cast<uint32_t>(build) < presentation.header.minBuildNumber)
    {
        ShowConversionMessage(core, "Update Required");
        return false;
    }
    // The stored value: an encrypted presentation never converts.
    if (presentation.header.formatVersion >= 5)
    {
        Print(PRINT_WARNING, "Presentation '%s' is already in new format", presentation.header.title.c_str());
        return true;
    }
    m_currentPresentation = presentation;
    m_currentPresentationFilePath = path;
    RebuildDurations();
    if (presentation.header.formatVersion < 3 && m_currentPresentation.presentationOrder.empty())
        m_currentPresentation.presentationOrder.assign(m_currentPresentation.narrations.size(),
                                                       PresentationFile::NarrationItem);
    NarrationPlayer* player = core->GetNarrationPlayer();
    if (!m_currentPresentation.narrations.empty() && player)
    {
        m_state = 2;
        m_currentPresentationIndex = 0;
        m_currentNarrationIndex = 0;
        const PresentationFile::Narration first = m_currentPresentation.narrations[0];
        player->ConvertPresentationNarrationToNewFormat(first);
        if (menus)
            menus->ReloadViewerPodium();
        return true;
    }
    m_currentPresentation.header.formatVersion = PresentationFile::k_currentFormatVersion;
    if (!library->UpdatePresentationFile(m_currentPresentation))
    {
        CONVERSION_ERROR("The converted presentation '%s' could not be saved; the file stays as it was.",
                         presentation.header.title.c_str());
        return false;
    }
    Print(PRINT_INFO, "No narrations to convert, so presentation is already converted");
    return true;
}

void PresentationManager::ConversionStep()
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (player && player->GetState() != 0)
        return;
    ++m_currentNarrationIndex;
    if (player && m_currentNarrationIndex < NarrationCount())
    {
        const PresentationFile::Narration next = m_currentPresentation.narrations[m_currentNarrationIndex];
        player->ConvertPresentationNarrationToNewFormat(next);
        return;
    }
    m_currentPresentation.header.formatVersion = PresentationFile::k_currentFormatVersion;
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    if (!library || !library->UpdatePresentationFile(m_currentPresentation))
        CONVERSION_ERROR("The converted presentation '%s' could not be saved; the file stays as it was.",
                         m_currentPresentation.header.title.c_str());
    m_state = 0;
}

void PresentationManager::ConvertAllPresentationsToNewFormat()
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (m_state != 0 || (player && player->GetState() != 0))
    {
        if (player && (player->GetState() == NarrationPlayer::Playing || player->GetState() == NarrationPlayer::Paused))
            player->StopPlaying();
        StopPlaying(false);
    }
    m_conversion->cancel = false;
    m_conversion->percentage = 0.0f;
    PresentationManager* self = this;
    const std::shared_ptr<ConversionProgress> progress = m_conversion;
    TaskManager::GetInstance()->AddTask(
        new TaskManager::Task([self, progress](std::function<void()>&) { RunLibraryConversion(self, progress); }));
}

namespace
{
// Runs the action on the main thread (the pool's next Update) and waits for
// it; false when the manager went or the pool dropped it.
template <typename Progress>
bool OnMainThread(const std::shared_ptr<Progress>& progress, std::function<void()> action)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([progress, action, done] {
        if (progress->alive)
            action();
        done->set_value();
    }));
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (!progress->alive)
            return false;
    try
    {
        finished.get();
    }
    catch (const std::future_error&)
    {
        return false;
    }
    return progress->alive;
}
} // namespace

void PresentationManager::RunLibraryConversion(PresentationManager* manager,
                                               const std::shared_ptr<ConversionProgress>& progress)
{
    Core* core = manager->core;
    std::vector<PresentationLibrary::PresentationEntry> presentations;
    // Library paths: a name alone is the first file of that name, and of two
    // narrations of one name in two folders one would never be converted.
    // Learning modules beside them have no format to convert.
    std::vector<std::string> narrations;
    if (!OnMainThread(progress, [&] {
            if (PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr)
                presentations = library->GetEntries();
            if (NarrationLibrary* library = core ? core->GetNarrationLibrary() : nullptr)
                for (const boost::filesystem::path& file : library->GetFiles())
                    if (file.extension() == ".ovn")
                        narrations.push_back(file.generic_string());
        }))
        return;
    const int32_t count = static_cast<int32_t>(presentations.size());
    const int32_t total = count + static_cast<int32_t>(narrations.size());
    progress->index = 0;
    progress->total = total;

    // Waits while the item before is converting; false when the manager went.
    const auto waitIdle = [&](bool player) {
        while (true)
        {
            bool idle = false;
            if (!OnMainThread(progress, [&] {
                    NarrationPlayer* narrationPlayer = core ? core->GetNarrationPlayer() : nullptr;
                    idle = player ? !narrationPlayer || narrationPlayer->GetState() == 0 : manager->m_state == 0;
                }))
                return false;
            if (idle)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // Items need no open project: it closes and the menus go back to idle.
    const auto closeProjects = [&] {
        while (true)
        {
            bool open = false;
            if (!OnMainThread(progress, [&] {
                    open = core && core->GetCurrentProject() != nullptr;
                    if (!open)
                        return;
                    core->CloseProjects();
                    if (MenuStateMachine* menus = core->GetMenuStateMachine())
                    {
                        menus->Reset();
                        menus->PushState<IdleMenuState>();
                    }
                }))
                return false;
            if (!open)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    const auto setName = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(progress->nameMutex);
        progress->name = name;
    };

    bool cancelled = false;
    for (int32_t i = 0; i < count && !cancelled; ++i)
    {
        if (!waitIdle(false))
            return;
        if (progress->cancel.exchange(false))
        {
            cancelled = true;
            break;
        }
        progress->index = i + 1;
        setName(presentations[static_cast<size_t>(i)].fileName);
        if (!closeProjects())
            return;
        progress->percentage = static_cast<float>(i) * 100.0f / static_cast<float>(total);
        const std::string fileName = presentations[static_cast<size_t>(i)].fileName;
        if (!OnMainThread(progress, [&] { manager->ConvertPresentationToNewFormat(fileName); }))
            return;
    }
    if (!waitIdle(false))
        return;
    for (size_t j = 0; j < narrations.size() && !cancelled; ++j)
    {
        if (!waitIdle(true))
            return;
        if (progress->cancel.exchange(false))
        {
            cancelled = true;
            break;
        }
        progress->index = count + static_cast<int32_t>(j) + 1;
        setName(narrations[j]);
        if (!closeProjects())
            return;
        progress->percentage = static_cast<float>(count + static_cast<int32_t>(j)) * 100.0f / static_cast<float>(total);
        const std::string name = narrations[j];
        if (!OnMainThread(progress, [&] {
                if (NarrationPlayer* player = core->GetNarrationPlayer())
                    player->ConvertNarrationToNewFormat(name);
            }))
            return;
    }
    if (!waitIdle(true))
        return;
    progress->percentage = 100.0f;
}
