#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster/raster.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filesystem.h"

class Core;
class CSharpCallback;

// Plays a presentation scene by scene: narrations go to the narration
// player, learning modules to the learning-module state; the manager only
// watches them once a frame and moves on. Narrations laid end to end make
// the seek bar's time line; modules take no time. Main thread only.
class ORV_API PresentationManager
{
public:
    explicit PresentationManager(Core* core = nullptr);
    ~PresentationManager();
    PresentationManager(const PresentationManager&) = delete;
    PresentationManager& operator=(const PresentationManager&) = delete;

    // The library presentation "<name>.ovp" from order position startIndex
    // (a narration index for files before version 3). True while it plays.
    bool PlayPresentation(const std::string& name, int startIndex = 0);
    bool PlayPresentation(const char* name, int startIndex = 0) { return PlayPresentation(std::string(name), startIndex); }
    // A presentation file of the resources, its first narration only.
    bool PlayPresentation(const boost::filesystem::path& path);
    // Empty when the file does not open or does not read whole; only its
    // header when it is scrambled and no key is set.
    PresentationFile ReadPresentationFile(const boost::filesystem::path& path,
                                          QX::Location::Type location = QX::Location::Resources);

    void StartCurrentPresentationItem();
    void PlayNextPresentationItem();
    void PlayPreviousPresentationItem();
    void SetPresentationIndex(int index);
    void SetNarrationIndex(int index);
    void MoveIndexesForward(int n);

    // presentationIndex -1: the scene follows from the time.
    bool Seek(double seconds, int presentationIndex = -1);
    void StopPlaying(bool pending = false);
    // Stops the presentation, a running module and the narration player.
    bool ClearState();
    void Update(double seconds);

    int GetState() const { return m_state; }
    bool GetIsPendingPlay() const { return m_isPendingPlay; }
    PresentationFile GetCurrentPresentation() const { return m_currentPresentation; }
    boost::filesystem::path GetCurrentPresentationFilePath() const { return m_currentPresentationFilePath; }
    // Per scene: 0 a narration, 1 a learning module.
    std::vector<int> GetCurrentPresentationOrder() const;
    std::vector<float> GetCurrentPresentationNarrationDurations() const { return m_narrationDurations; }
    int GetCurrentPresentationNumberOfItems() const;
    int GetPresentationIndex() const;
    float GetCurrentPlayingPresentationDuration() const;
    float GetElapsedSeconds() const;
    bool GetIsSeekEnabled() const;
    Raster GetSeekThumbnail(float seconds) const;
    // Both throw std::out_of_range for a position outside the order.
    std::string GetSceneName(int position) const;
    bool IsSceneCompleted(int position) const;
    // Of a library file name ("<title>.ovp"); the current presentation stays.
    float GetPresentationDuration(const std::string& fileName);
    // The presentation's projects that the volume library lacks.
    std::vector<std::string> CheckProjects(const std::string& fileName);
    // Whether the current narration's first records name other projects
    // than those open now.
    bool WillNarrationChangeProjects() const;
    void UpdateCurrentNarration(const PresentationFile::Narration& narration);
    // Exports the presentation that the host starts next as an MP4 video.
    void RecordVideo(const std::string& name);

    // Transcribes the library presentation's narrated audio ("<name>.ovp")
    // into "whisperTranscriptions/<name>Transcription.json" in the program
    // data, on the time line the player's clock runs on, on a pool task; the
    // HUD tells when it starts and how it ended. The file's name, unique in
    // the library, names every file of the work, as playback looks for it.
    void GenerateSubtitles(const std::string& fileName);

    // --- old formats --------------------------------------------------------------
    // Re-records the library presentation's narrations in the current format
    // one after the other (state 2 meanwhile), then saves it as version 5.
    // True when that started or nothing had to be done.
    bool ConvertPresentationToNewFormat(const std::string& fileName);
    // Every library presentation, then every library narration (each by its
    // library path), on a pool task; each item starts on the main thread.
    void ConvertAllPresentationsToNewFormat();
    // The current item finishes, then the conversion ends at 100 %.
    void CancelConversion() { m_conversion->cancel = true; }
    float GetConversionPercentage() const { return m_conversion->percentage; }
    // The item under way: a presentation's file name, a narration's library
    // path.
    std::string GetConversionName() const;
    // (item being converted, from 1; items in all).
    std::pair<int32_t, int32_t> GetConversionItemizedProgress() const
    {
        return {m_conversion->index, m_conversion->total};
    }

    void UpdatePresentationOverview();
    void SetPlayPresentationCallback(CSharpCallback* callback) { m_playPresentationCallback = callback; }
    void SetStopPresentationCallback(CSharpCallback* callback) { m_stopPresentationCallback = callback; }
    void SetUpdateHighlightedNarrationCallback(CSharpCallback* callback)
    {
        m_updateHighlightedNarrationCallback = callback;
    }
    void SetUpdatePresentationOverviewCallback(CSharpCallback* callback)
    {
        m_updatePresentationOverviewCallback = callback;
    }

    // Scores the learning modules and writes the results file into
    // Documents; (earned, possible). The score stands whether or not the
    // file could be written.
    std::pair<int, int> WriteResults();
    // The path of the last results file written; empty when none was.
    boost::filesystem::path GetLastResultsPath() const { return m_lastResultsPath; }

private:
    bool IsOldFormat() const { return m_currentPresentation.GetVersion() < 3; }
    bool CurrentSceneIsNarration() const;
    int NarrationCount() const { return static_cast<int>(m_currentPresentation.narrations.size()); }
    // The order position of the narration scene with that type index, or -1.
    int PositionOfNarration(int narrationIndex) const;
    // The type index of an order position.
    int TypeIndex(int position) const;
    // The narration and learning-module counts before the end of play.
    void RebuildDurations();
    // Each narration's length as the presentation's clock counts it: its
    // recording's last record, not its stored whole seconds.
    static std::vector<float> NarrationDurations(const PresentationFile& presentation);
    void EndPresentation();
    // Keeps the dashboard's last presentation status (1 playing, 2 paused,
    // 3 stopped, 0 finished) while the machine reports to it.
    void ReportDashboardStatus(int32_t status, bool always = false);
    static void Run(CSharpCallback* callback);

    // The per-frame step of a presentation's conversion.
    void ConversionStep();

    // What the library conversion's task shares with the manager: it
    // outlives the manager, which clears alive when it goes.
    struct ConversionProgress
    {
        std::atomic<bool> alive{true};
        std::atomic<bool> cancel{false};
        std::atomic<float> percentage{0.0f};
        std::atomic<int32_t> index{0};
        std::atomic<int32_t> total{0};
        mutable std::mutex nameMutex;
        std::string name;
    };
    static void RunLibraryConversion(PresentationManager* manager, const std::shared_ptr<ConversionProgress>& progress);

    Core* core = nullptr;
    std::shared_ptr<ConversionProgress> m_conversion = std::make_shared<ConversionProgress>();
    PresentationFile m_currentPresentation;
    boost::filesystem::path m_currentPresentationFilePath;
    int m_currentPresentationIndex = 0;
    int m_currentNarrationIndex = 0;
    int m_currentLearningModuleIndex = 0;
    std::vector<float> m_narrationDurations;
    int m_state = 0;
    bool m_isPendingPlay = false;
    boost::filesystem::path m_lastResultsPath;
    CSharpCallback* m_updateHighlightedNarrationCallback = nullptr;
    CSharpCallback* m_playPresentationCallback = nullptr;
    CSharpCallback* m_stopPresentationCallback = nullptr;
    CSharpCallback* m_updatePresentationOverviewCallback = nullptr;
};

// One results row field as a CSV reader takes it back: quoted when it holds
// a comma, a quote or a line break, and a text that a spreadsheet would take
// for a formula (=, +, -, @) led by a '.
ORV_API std::string ResultsCsvField(const std::string& text, bool isText = true);
// Seconds to the nearest whole second as mm:ss (at least two digits each).
ORV_API std::string ResultsTime(float seconds);
