#include "presentations/presentationmanager.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>

#include "audio/audiostreamsource.h"
#include "aws/s3handler.h"
#include "bindings/csharpcallback.h"
#include "capture/captureexport.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "capture/keyframecapturereceiver.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/learningmodules/exercise.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "online/login/userauthenticator.h"
#include "preview/preview.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "studio/podium.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kSourceName = "sources/presentations/presentationmanager";

#define PRESENTATION_ERROR(...)                                                                                \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);                                                \
    } while (false)

constexpr int kMessageMs = 3000;

void ShowMessage(Core* core, const std::string& text)
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowTimedMessage(text, kMessageMs);
}

std::string ProjectName(const BaseProject* project)
{
    return project ? project->GetProjectName() : std::string();
}

// A title or name from a file as one plain file name; empty when nothing
// of it is usable.
std::string PlainFileName(const std::string& name)
{
    const std::string plain = QX::SafePath::ReplaceSeparatorsAndControls(name);
    return QX::SafePath::IsSafeFileName(plain) ? plain : std::string();
}
} // namespace

std::string ResultsCsvField(const std::string& text, bool isText)
{
    std::string field = text;
    if (isText && !field.empty() && std::strchr("=+-@", field[0]) != nullptr)
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ResultsTime(float seconds)
{
    const long total = std::lround(std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f);
    char text[32];
    std::snprintf(text, sizeof(text), "%02ld:%02ld", total / 60, total % 60);
    return text;
}

PresentationManager::PresentationManager(Core* owner) : core(owner) {}

void PresentationManager::Run(CSharpCallback* callback)
{
    if (callback)
        callback->PerformVoidCallback();
}

// --- reading ----------------------------------------------------------------------------------

PresentationFile PresentationManager::ReadPresentationFile(const fs::path& path, QX::Location::Type location)
{
    PresentationFile presentation;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, location);
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    const std::string key = library ? library->GetEncryptionKey() : std::string();
    if (!file.Valid())
    {
        PRESENTATION_ERROR("Failed to open selected ovp file");
        return presentation;
    }
    try
    {
        QXSerialisation::ReadPresentationFileHeader(file, presentation.header);
        const size_t headerLength = file.Tell();
        file.Seek(0);
        if (presentation.header.IsEncrypted())
        {
            if (key.empty())
            {
                PRESENTATION_ERROR("Cannot open encrypted presentation %s without key.",
                                   path.stem().string().c_str());
                return presentation;
            }
            std::string bytes;
            if (!file.ReadAll(bytes))
                throw std::runtime_error("the file could not be read whole");
            if (bytes.size() > headerLength)
                QX::KeystreamScrambler::ApplyWithKey(&bytes[headerLength], bytes.size() - headerLength, key.c_str());
            QX::FileHandle memory(new QX::MemoryFileAppenable(), path.string());
            memory.Write(bytes.data(), bytes.size());
            memory.Seek(0);
            file = memory;
        }
        PresentationFile read;
        QXSerialisation::ReadPresentationFile(file, read);
        presentation = read;
    }
    catch (const std::exception& e)
    {
        // Half a presentation would play scenes that do not belong together.
        PRESENTATION_ERROR("Failed to open narration \"%s\" because its file is corrupt: %s",
                           path.filename().string().c_str(), e.what());
        return PresentationFile();
    }
    return presentation;
}

std::vector<float> PresentationManager::NarrationDurations(const PresentationFile& presentation)
{
    std::vector<float> durations;
    for (const PresentationFile::Narration& narration : presentation.narrations)
        durations.push_back(NarrationPlayer::GetTrueRecordingDuration(narration.narrationRecording));
    return durations;
}

void PresentationManager::RebuildDurations()
{
    m_narrationDurations = NarrationDurations(m_currentPresentation);
}

// --- playing ----------------------------------------------------------------------------------

bool PresentationManager::PlayPresentation(const std::string& name, int startIndex)
{
    ClearState();
    if (Podium* podium = core ? core->GetPodium() : nullptr)
        podium->SetMode(Podium::k_viewerMode);
    if (Preview* preview = core ? core->GetPreview() : nullptr)
        preview->SetIsDirty(true);
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    const fs::path path = library ? library->GetPathFromFilename(fs::path(name).stem().string() + ".ovp") : fs::path();
    m_currentPresentation = path.empty() ? PresentationFile() : ReadPresentationFile(path, QX::Location::ProgramData);
    if (path.empty())
        PRESENTATION_ERROR("Failed to open selected ovp file");
    if (m_currentPresentation.narrations.empty() && m_currentPresentation.learningModules.empty())
    {
        m_currentPresentation = PresentationFile();
        ShowMessage(core, "Invalid or Corrupt Narration File");
        return false;
    }
    m_currentPresentationFilePath = path;
    const int build = core ? core->GetBuildNumber() : 0;
    if (build != 0 && static_cast<uint32_t>(build) < m_currentPresentation.header.minBuildNumber)
    {
        m_currentPresentation = PresentationFile();
        ShowMessage(core, "Update Required");
        return false;
    }
    RebuildDurations();
    startIndex = std::max(0, startIndex);
    if (IsOldFormat())
    {
        m_currentNarrationIndex = startIndex;
        m_currentPresentationIndex = 0;
        m_currentLearningModuleIndex = 0;
    }
    else
        MoveIndexesForward(startIndex);
    StartCurrentPresentationItem();
    Run(m_playPresentationCallback);
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->ReloadViewerPodium();
    return m_state == 1;
}

bool PresentationManager::PlayPresentation(const fs::path& path)
{
    m_isPendingPlay = false;
    ClearState();
    bool played = false;
    if (QX::FileSystem::IsFile(path, QX::Location::Resources))
    {
        m_currentPresentation = ReadPresentationFile(path, QX::Location::Resources);
        m_currentPresentationFilePath = path;
        const int build = core ? core->GetBuildNumber() : 0;
        if (build != 0 && static_cast<uint32_t>(build) < m_currentPresentation.header.minBuildNumber)
        {
            m_currentPresentation = PresentationFile();
            ShowMessage(core, "Update Required");
            return false;
        }
        RebuildDurations();
        m_currentNarrationIndex = 0;
        m_currentPresentationIndex = 0;
        m_currentLearningModuleIndex = 0;
        NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
        if (player && !m_currentPresentation.narrations.empty())
            played = player->PlayPresentation(m_currentPresentation.narrations.front());
        m_state = played ? 1 : 0;
    }
    Run(m_playPresentationCallback);
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->ReloadViewerPodium();
    return played;
}

bool PresentationManager::CurrentSceneIsNarration() const
{
    if (IsOldFormat())
        return true;
    const auto& order = m_currentPresentation.presentationOrder;
    return m_currentPresentationIndex >= 0 && m_currentPresentationIndex < static_cast<int>(order.size()) &&
           order[m_currentPresentationIndex] == PresentationFile::NarrationItem;
}

void PresentationManager::MoveIndexesForward(int n)
{
    const auto& order = m_currentPresentation.presentationOrder;
    if (n < 0 || n >= static_cast<int>(order.size()))
        n = 0;
    m_currentPresentationIndex = n;
    m_currentNarrationIndex = 0;
    m_currentLearningModuleIndex = 0;
    for (int i = 0; i < n; ++i)
    {
        if (order[i] == PresentationFile::NarrationItem)
            ++m_currentNarrationIndex;
        else if (order[i] == PresentationFile::LearningModuleItem)
            ++m_currentLearningModuleIndex;
    }
}

void PresentationManager::StartCurrentPresentationItem()
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    const auto& order = m_currentPresentation.presentationOrder;
    const bool inOrder = m_currentPresentationIndex >= 0 && m_currentPresentationIndex < static_cast<int>(order.size());
    if (IsOldFormat() || (inOrder && order[m_currentPresentationIndex] == PresentationFile::NarrationItem))
    {
        const bool known = m_currentNarrationIndex >= 0 && m_currentNarrationIndex < NarrationCount();
        m_state = known && player && player->PlayPresentation(m_currentPresentation.narrations[m_currentNarrationIndex])
                      ? 1
                      : 0;
    }
    else if (inOrder && order[m_currentPresentationIndex] == PresentationFile::LearningModuleItem)
    {
        m_state = 1;
        LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
        const auto& list = m_currentPresentation.learningModules;
        if (modules && m_currentLearningModuleIndex >= 0 && m_currentLearningModuleIndex < static_cast<int>(list.size()))
            modules->RunPresentationLearningModule(list[m_currentLearningModuleIndex]);
    }
    else
        m_state = 0;
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
    {
        menus->ReloadSeekableUIElements();
        menus->UpdateCurrentPresentationTime(-2147483648.0f, true, -1);
    }
    Run(m_updateHighlightedNarrationCallback);
}

void PresentationManager::Update(double)
{
    if (m_state == 2)
    {
        ConversionStep();
        return;
    }
    if (m_state != 1)
        return;
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    if ((player && player->GetState() != 0) || (modules && modules->IsRunning()))
    {
        ReportDashboardStatus(player && player->GetState() == NarrationPlayer::Paused ? 2 : 1);
        return;
    }
    if (CurrentSceneIsNarration())
        ++m_currentNarrationIndex;
    else
        ++m_currentLearningModuleIndex;
    ++m_currentPresentationIndex;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    const auto& order = m_currentPresentation.presentationOrder;
    if (capturing && !IsOldFormat())
        while (m_currentPresentationIndex < static_cast<int>(order.size()) &&
               order[m_currentPresentationIndex] == PresentationFile::LearningModuleItem)
        {
            ++m_currentLearningModuleIndex;
            ++m_currentPresentationIndex;
        }
    const bool atEnd = IsOldFormat() ? m_currentNarrationIndex >= NarrationCount()
                                     : m_currentPresentationIndex >= static_cast<int>(order.size());
    if (!atEnd)
    {
        StartCurrentPresentationItem();
        return;
    }
    if (capturing)
    {
        CaptureManager* capture = core->GetCaptureManager();
        if (std::shared_ptr<CaptureReciever> receiver = capture ? capture->GetCaptureReceiver() : nullptr)
            receiver->SetEndTime(0);
        if (SupplementalFileManager* slides = core->GetSupplementalFileManager())
            slides->SetDisplayImage(std::string());
    }
    else
    {
        const std::pair<int, int> score = WriteResults();
        const std::string text = score.second < 1 ? std::string("You have completed the narration.")
                                                  : "You scored " + std::to_string(score.first) + " / " +
                                                        std::to_string(score.second) + ".";
        if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
            menus->ShowPrompt(text, "End of Narration", "", "Ok", "", nullptr, [] {}, nullptr);
    }
    EndPresentation();
}

void PresentationManager::EndPresentation()
{
    m_currentPresentation = PresentationFile();
    m_narrationDurations.clear();
    m_state = 0;
    Run(m_stopPresentationCallback);
    Run(m_updateHighlightedNarrationCallback);
    ReportDashboardStatus(0);
}

void PresentationManager::PlayNextPresentationItem()
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (player)
        player->StopPlaying();
    if (IsOldFormat())
    {
        if (m_currentNarrationIndex >= NarrationCount() - 1)
            return;
        ++m_currentNarrationIndex;
        StartCurrentPresentationItem();
        return;
    }
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    if (!CurrentSceneIsNarration() && modules)
    {
        modules->GoToNextExercise();
        if (modules->IsRunning())
            return;
    }
    if (m_currentPresentationIndex >= static_cast<int>(m_currentPresentation.presentationOrder.size()) - 1)
        return;
    MoveIndexesForward(m_currentPresentationIndex + 1);
    StartCurrentPresentationItem();
}

void PresentationManager::PlayPreviousPresentationItem()
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (player)
        player->StopPlaying();
    if (IsOldFormat())
    {
        if (m_currentNarrationIndex > 0)
            --m_currentNarrationIndex;
        StartCurrentPresentationItem();
        return;
    }
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    if (!CurrentSceneIsNarration() && modules)
    {
        modules->GoToPreviousExercise(true);
        if (modules->IsRunning())
            return;
    }
    MoveIndexesForward(std::max(0, m_currentPresentationIndex - 1));
    StartCurrentPresentationItem();
}

void PresentationManager::SetPresentationIndex(int index)
{
    if (NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr)
        player->StopPlaying();
    if (LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr)
        modules->Stop();
    if (m_currentPresentation.GetVersion() >= 3)
        MoveIndexesForward(index);
    else if (index >= 0 && index < NarrationCount())
        m_currentNarrationIndex = index;
    StartCurrentPresentationItem();
}

int PresentationManager::PositionOfNarration(int narrationIndex) const
{
    if (IsOldFormat())
        return narrationIndex >= 0 && narrationIndex < NarrationCount() ? narrationIndex : -1;
    int seen = 0;
    const auto& order = m_currentPresentation.presentationOrder;
    for (size_t p = 0; p < order.size(); ++p)
        if (order[p] == PresentationFile::NarrationItem && seen++ == narrationIndex)
            return static_cast<int>(p);
    return -1;
}

int PresentationManager::TypeIndex(int position) const
{
    const auto& order = m_currentPresentation.presentationOrder;
    int count = -1;
    for (int p = 0; p <= position; ++p)
        if (order[p] == order[position])
            ++count;
    return count;
}

void PresentationManager::SetNarrationIndex(int index)
{
    if (index < 0 || index >= NarrationCount())
    {
        ClearState();
        return;
    }
    const int position = PositionOfNarration(index);
    if (position < 0)
        return;
    if (position != (IsOldFormat() ? m_currentNarrationIndex : m_currentPresentationIndex))
        SetPresentationIndex(position);
}

void PresentationManager::StopPlaying(bool pending)
{
    if (m_state != 1)
        return;
    m_isPendingPlay = pending;
    m_state = 0;
    m_currentPresentationIndex = 0;
    m_currentNarrationIndex = 0;
    m_currentLearningModuleIndex = 0;
    if (SupplementalFileManager* slides = core ? core->GetSupplementalFileManager() : nullptr)
        slides->SetSlideIndex(-1, true);
    if (VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr)
        display->ResetPosition(true, false);
    if (NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr)
        player->ClearSubtitles();
    Run(m_stopPresentationCallback);
    ReportDashboardStatus(3, true);
}

void PresentationManager::ReportDashboardStatus(int32_t status, bool always)
{
    CloudXRConcierge* concierge = core ? core->GetCloudXRConcierge() : nullptr;
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (!concierge || !(concierge->GetReportToDashboard() || (selector && selector->GetAutoBindSteamVR())))
        return;
    if (always || concierge->GetLastPresentationStatus() != status)
        concierge->SetLastPresentationStatus(status);
}

bool PresentationManager::ClearState()
{
    if (m_state == 1)
        StopPlaying(false);
    LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr;
    if (modules && modules->IsRunning())
        modules->Stop();
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (player && player->GetState() != 0)
        return player->StopPlaying();
    return false;
}

void PresentationManager::UpdatePresentationOverview()
{
    Run(m_updatePresentationOverviewCallback);
}

void PresentationManager::UpdateCurrentNarration(const PresentationFile::Narration& narration)
{
    if (m_currentNarrationIndex < 0 || m_currentNarrationIndex >= NarrationCount() ||
        m_currentPresentation.narrations[m_currentNarrationIndex].narrationName != narration.narrationName)
    {
        PRESENTATION_ERROR("PresentationIndex out of sync, we shouldn't be here");
        return;
    }
    m_currentPresentation.narrations[m_currentNarrationIndex] = narration;
}

// --- queries ----------------------------------------------------------------------------------

std::vector<int> PresentationManager::GetCurrentPresentationOrder() const
{
    return std::vector<int>(m_currentPresentation.presentationOrder.begin(),
                            m_currentPresentation.presentationOrder.end());
}

int PresentationManager::GetCurrentPresentationNumberOfItems() const
{
    return IsOldFormat() ? NarrationCount() : static_cast<int>(m_currentPresentation.presentationOrder.size());
}

int PresentationManager::GetPresentationIndex() const
{
    return IsOldFormat() ? m_currentNarrationIndex : m_currentPresentationIndex;
}

float PresentationManager::GetCurrentPlayingPresentationDuration() const
{
    float total = 0.0f;
    for (float d : m_narrationDurations)
        total += d;
    return total;
}

bool PresentationManager::GetIsSeekEnabled() const
{
    return m_state == 1 && !m_currentPresentation.narrations.empty();
}

float PresentationManager::GetElapsedSeconds() const
{
    if (m_state != 1 || m_currentPresentation.narrations.empty())
        return 0.0f;
    float elapsed = 0.0f;
    for (int i = 0; i < m_currentNarrationIndex && i < static_cast<int>(m_narrationDurations.size()); ++i)
        elapsed += m_narrationDurations[i];
    const NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    if (player && (player->GetState() == 2 || player->GetState() == 3))
        elapsed += static_cast<float>(player->GetElapsedSeconds());
    return elapsed;
}

Raster PresentationManager::GetSeekThumbnail(float seconds) const
{
    if (m_currentPresentation.narrations.empty())
        return Raster();
    double t = seconds;
    double sum = 0.0;
    size_t i = 0;
    for (; i < m_narrationDurations.size(); ++i)
    {
        sum += m_narrationDurations[i];
        if (seconds < sum)
            break;
        t -= m_narrationDurations[i];
    }
    if (i >= m_currentPresentation.narrations.size())
        return Raster();
    const auto& thumbnails = m_currentPresentation.narrations[i].seekThumbnails;
    const auto it = thumbnails.lower_bound(t);
    return it == thumbnails.end() ? Raster() : it->second;
}

std::string PresentationManager::GetSceneName(int position) const
{
    const auto& order = m_currentPresentation.presentationOrder;
    if (position < 0 || position >= static_cast<int>(order.size()))
        throw std::out_of_range("no scene at that position");
    const int index = TypeIndex(position);
    if (order[position] == PresentationFile::NarrationItem && index < NarrationCount())
        return m_currentPresentation.narrations[index].narrationName;
    if (order[position] == PresentationFile::LearningModuleItem &&
        index < static_cast<int>(m_currentPresentation.learningModules.size()))
        return m_currentPresentation.learningModules[index].GetName();
    return std::string();
}

bool PresentationManager::IsSceneCompleted(int position) const
{
    const auto& order = m_currentPresentation.presentationOrder;
    if (position < 0 || position >= static_cast<int>(order.size()))
        throw std::out_of_range("no scene at that position");
    if (order[position] == PresentationFile::NarrationItem)
        return m_currentPresentationIndex >= position;
    const int index = TypeIndex(position);
    if (order[position] == PresentationFile::LearningModuleItem &&
        index < static_cast<int>(m_currentPresentation.learningModules.size()))
        return m_currentPresentation.learningModules[index].IsCompleted();
    return false;
}

float PresentationManager::GetPresentationDuration(const std::string& fileName)
{
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    const fs::path path = library ? library->GetPathFromFilename(fileName) : fs::path();
    const PresentationFile presentation = ReadPresentationFile(path, QX::Location::ProgramData);
    float total = 0.0f;
    for (float duration : NarrationDurations(presentation))
        total += duration;
    return total;
}

std::vector<std::string> PresentationManager::CheckProjects(const std::string& fileName)
{
    std::vector<std::string> missing;
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    const fs::path path = library ? library->GetPathFromFilename(fileName) : fs::path();
    if (path.empty())
        return missing;
    const PresentationFile presentation = ReadPresentationFile(path, QX::Location::ProgramData);
    VolumeLibrary* volumes = core->GetVolumeLibrary();
    for (const PresentationFile::NarrationProject& project : presentation.projects)
        if (!volumes || volumes->GetProjectByHash(project.hash).name.empty())
            missing.push_back(project.name);
    if (!missing.empty())
        ShowMessage(core, "You are missing projects \nshown in this presentation");
    return missing;
}

bool PresentationManager::WillNarrationChangeProjects() const
{
    if (m_currentNarrationIndex < 0 || m_currentNarrationIndex >= NarrationCount() || !core)
        return false;
    QX::FileHandle recording = m_currentPresentation.narrations[m_currentNarrationIndex].narrationRecording;
    if (!recording.Valid())
        return false;
    StateSync::WorldState state;
    const std::string bytes = [&] {
        const size_t at = recording.Tell();
        recording.Seek(0);
        std::string all = recording.ReadAll();
        recording.Seek(at);
        return all;
    }();
    const double first = static_cast<double>(0.1f);
    size_t pos = 0;
    while (pos + 12 <= bytes.size())
    {
        double time = 0.0;
        uint32_t length = 0;
        std::memcpy(&time, bytes.data() + pos, 8);
        std::memcpy(&length, bytes.data() + pos + 8, 4);
        pos += 12;
        if (length > bytes.size() - pos)
            break; // a record cut short ends what can be read
        QX::FileHandle packet(new QX::MemoryFileNoCopy(const_cast<char*>(bytes.data() + pos), length), "");
        try
        {
            while (packet.Tell() < packet.GetSize())
                if (!StateProcessorRegister::ProcessState(&state, packet, false))
                    break;
        }
        catch (const std::exception&)
        {
            break;
        }
        pos += length;
        if (time >= first)
            break;
    }
    std::string opened;
    std::string attached;
    state.GetSlot(StateSync::WorldState::OpenedProject, opened);
    state.GetSlot(StateSync::WorldState::AttachedProject, attached);
    return opened != ProjectName(core->GetCurrentProject()) || attached != ProjectName(core->GetAttachedProject());
}

// --- seeking ----------------------------------------------------------------------------------

bool PresentationManager::Seek(double seconds, int presentationIndex)
{
    if (m_state == 0)
    {
        PRESENTATION_ERROR("Presentation is not in correct state for seeking.");
        return false;
    }
    int i = 0;
    double t = seconds;
    float sum = 0.0f;
    for (; i < static_cast<int>(m_narrationDurations.size()); ++i)
    {
        sum += m_narrationDurations[i];
        if (seconds < sum)
            break;
        t -= m_narrationDurations[i];
    }
    if (m_currentPresentation.GetVersion() < 4)
    {
        PRESENTATION_ERROR("Narration file with version %d does not support seeking.",
                           static_cast<int>(m_currentPresentation.GetVersion()));
        return false;
    }
    if (presentationIndex == -1)
    {
        if (i >= NarrationCount())
        {
            ClearState();
            return true;
        }
        const int position = PositionOfNarration(i);
        if (position >= 0 && position != m_currentPresentationIndex)
            SetPresentationIndex(position);
    }
    else if (presentationIndex != m_currentPresentationIndex)
    {
        SetPresentationIndex(presentationIndex);
        OVASSERT(m_currentNarrationIndex == i,
                 "Passed index does not match calculated narrationIndex based on seek time.");
    }
    // A module scene reached by the seek has been started; that is the seek.
    if (!CurrentSceneIsNarration())
        return true;
    if (seconds >= 0.0 && seconds >= static_cast<double>(GetCurrentPlayingPresentationDuration()))
    {
        ClearState();
        return true;
    }
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    return player && player->Seek(t);
}

// --- results ----------------------------------------------------------------------------------

std::pair<int, int> PresentationManager::WriteResults()
{
    m_lastResultsPath.clear();
    if (m_currentPresentation.learningModules.empty())
        return {0, 0};
    const std::vector<std::string>& typeNames = ExerciseLibrary::GetExerciseTypeNames();
    std::string quick = "\nQuick View";
    quick += "\nNumber,Question Type,Explanation,Completed,Time (mins:secs),Chosen Answer,Correct Answer,Points "
             "Earned,Possible Points";
    std::map<int, std::string> detailed;
    int number = 0;
    int earned = 0;
    int possible = 0;
    for (const LearningModule& module : m_currentPresentation.learningModules)
        for (const LearningModule::ExerciseInfo& info : module.GetExercises())
        {
            const IExercisePtr exercise = info.exercise;
            if (!exercise)
                continue;
            if (!exercise->GetIsStarted())
                exercise->Init(core);
            const IExercise::Results results = exercise->GetResults();
            const int type = static_cast<int>(exercise->GetExerciseType());
            ++number;
            const std::string typeName =
                type >= 0 && type < static_cast<int>(typeNames.size()) ? typeNames[type] : std::to_string(type);
            quick += "\n" + std::to_string(number) + "," + ResultsCsvField(typeName) + "," +
                     ResultsCsvField(results.explanation) + "," + (exercise->GetIsCompleted() ? "Yes" : "No") + "," +
                     ResultsTime(results.elapsedTimeSeconds) + "," + ResultsCsvField(results.selectedAnswer) + "," +
                     ResultsCsvField(results.correctAnswer) + "," + std::to_string(results.earnedPoints) + "," +
                     std::to_string(results.possiblePoints);
            if (detailed.find(type) == detailed.end())
            {
                const std::string header = exercise->GetDetailedResultsHeader();
                if (!header.empty())
                    detailed[type] = header;
            }
            auto section = detailed.find(type);
            if (section != detailed.end())
                section->second += exercise->GetDetailedResults(number);
            earned += results.earnedPoints;
            possible += results.possiblePoints;
        }

    std::string text = "Total Score, " + std::to_string(earned) + "/" + std::to_string(possible) + "\n" + quick;
    if (!detailed.empty())
    {
        text += "\n\nDetailed View";
        for (const auto& section : detailed)
            text += section.second;
    }
    std::string title = PlainFileName(m_currentPresentation.header.title);
    if (title.empty())
        title = "Presentation";
    const std::string fileName = title + "_" + QX::FileSystem::GenDateTimeSecStr() + ".csv";
    const fs::path local = QX::FileSystem::GetAbsolutePath(fileName, QX::Location::Documents);
    // The score stands whatever happens to the file.
    fs::path documents;
    QX::FileSystem::EnsureLocationRoot(QX::Location::Documents, documents);
    QX::AtomicFileWriter writer(local);
    if (!writer.Valid() || !writer.GetHandle().WriteString(text) || !writer.Commit())
    {
        PRESENTATION_ERROR("The results could not be written to %s: %s", local.string().c_str(),
                           writer.GetError().c_str());
        return {earned, possible};
    }
    m_lastResultsPath = local;

    UserAuthenticator* users = core ? core->GetUserAuthenticator() : nullptr;
    S3Handler* storage = core ? core->GetS3Handler() : nullptr;
    if (users && storage && users->IsLoggedIn())
    {
        const std::string account = storage->GetAccountID();
        VRSelector* selector = core->GetVRSelector();
        if (selector && selector->GetAutoBindSteamVR())
        {
            const std::string key = CaptureUploadKey(users->GetAdminID(), account, local.string());
            if (!key.empty())
                storage->AddUploadTask(local, key);
        }
        CloudXRConcierge* concierge = core->GetCloudXRConcierge();
        if (concierge && concierge->GetHasJoinedClass())
        {
            const std::string classCode = concierge->GetHardwareClassCode();
            const std::string key = classCode.empty() ? std::string() : CaptureUploadKey(classCode, account, local.string());
            if (!key.empty())
                storage->AddUploadTask(local, key);
        }
    }
    return {earned, possible};
}

// --- video export -----------------------------------------------------------------------------

void PresentationManager::RecordVideo(const std::string& name)
{
    if (!core)
        return;
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    if (keyFrames)
        keyFrames->SetPlayKeyFrameSequence(false);
    std::string base = PlainFileName(name.empty() ? m_currentPresentation.header.title : name);
    if (base.empty())
        base = "Presentation";
    const std::string path = QX::FileSystem::GetAbsolutePath(base, QX::Location::UserVideos).string();
    std::string chosen = path;
    for (int suffix = 2; QX::FileSystem::IsFile(chosen + ".mp4", QX::Location::WorkingDir); ++suffix)
        chosen = path + std::to_string(suffix);
    const glm::ivec2 size = CaptureExportSize(ConfigManager::GetStringVariable("videoCaptureMode"),
                                              ConfigManager::GetIntVariable("videoCaptureResolution"));
    NarrationPlayer* player = core->GetNarrationPlayer();
    const int sampleRate = player ? player->GetAudioSampleRate() : s_captureSampleRate;
    if (CaptureManager* capture = core->GetCaptureManager())
        capture->SetReciever(std::make_shared<KeyFrameCaptureReceiver>(chosen, size, sampleRate, 2147483647, core));
    if (keyFrames)
        keyFrames->SetShouldStartCapture(true);
    if (RoomManager* room = core->GetRoom())
        room->SetProgressBarCancelAction(0);
}
