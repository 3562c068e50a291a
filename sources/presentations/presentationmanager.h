#pragma once

#include <string>
#include <vector>

// A presentation's reference to a project.
struct PresentationProject
{
    std::string name;
    std::string hash;
    std::string url;
};
struct Presentation
{
    struct Header
    {
        std::string title;
    };
    Header header;
    std::vector<PresentationProject> projects;
};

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
    // The presentation being played; empty while none plays.
    Presentation GetCurrentPresentation() const
    {
        // pending: presentations
        return Presentation();
    }
};
