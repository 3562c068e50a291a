#pragma once

#include <string>
#include <vector>

#include "presentations/presentationfile/presentationfile.h"

// Playing presentations. Only what the engine calls so far.
class PresentationManager
{
public:
    void Update(float)
    {
        // pending: presentations
    }

    // 1 while a presentation plays.
    int GetState() const
    {
        // pending: presentations
        return 0;
    }

    float GetElapsedSeconds() const
    {
        // pending: presentations
        return 0.0f;
    }

    float GetCurrentPlayingPresentationDuration() const
    {
        // pending: presentations
        return 0.0f;
    }
    // A copy of the presentation being played; empty while none plays.
    PresentationFile GetCurrentPresentation() const
    {
        // pending: presentations
        return PresentationFile();
    }
    // Per scene: 0 a narration, 1 a learning module (no narration time).
    std::vector<int> GetCurrentPresentationOrder() const
    {
        // pending: presentations
        return {};
    }
    // The durations of the narration scenes, in order.
    std::vector<float> GetCurrentPresentationNarrationDurations() const
    {
        // pending: presentations
        return {};
    }
    int GetCurrentPresentationNumberOfItems() const
    {
        // pending: presentations
        return 0;
    }
    std::string GetSceneName(int) const
    {
        // pending: presentations
        return std::string();
    }
    int GetPresentationIndex() const
    {
        // pending: presentations
        return 0;
    }
    bool IsSceneCompleted(int) const
    {
        // pending: presentations
        return false;
    }
    bool GetIsSeekEnabled() const
    {
        // pending: presentations
        return false;
    }
    void StopPlaying(bool)
    {
        // pending: presentations
    }
    // Plays the presentation file (a path or a name) from its start.
    void PlayPresentation(const std::string&, bool)
    {
        // pending: presentations
    }
    void UpdatePresentationOverview()
    {
        // pending: presentations
    }
    void PlayNextPresentationItem()
    {
        // pending: presentations
    }
    void PlayPreviousPresentationItem()
    {
        // pending: presentations
    }
    void Seek(float /*seconds*/, int /*scene*/)
    {
        // pending: presentations
    }
};
