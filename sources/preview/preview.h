#pragma once

class Core;

// The podium's panels of slides (recorder mode) and of a presentation's
// items (viewer mode), shown as image displays on the slide arc. Only what
// the engine and the podium call so far.
class Preview
{
public:
    virtual ~Preview() = default;

    virtual void SetCore(Core*)
    {
        // pending: preview
    }
    virtual void SetIsActive(bool)
    {
        // pending: preview
    }
    virtual void Next()
    {
        // pending: preview
    }
    virtual void Previous()
    {
        // pending: preview
    }
    // Makes the displays afresh.
    virtual void Build()
    {
        // pending: preview
    }
    virtual void Update(float)
    {
        // pending: preview
    }
};

// The viewer mode's panels: the items of the presentation playing.
class PresentationPreview : public Preview
{
};
