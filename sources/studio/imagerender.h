#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "studio/imagedisplay.h"

class Core;

// Every image display of the engine with its kind, the kinds shown, and
// their drawing as textured quads. Main thread only.
class ImageRender
{
public:
    typedef std::pair<int32_t, ImageDisplayPtr> Entry;

    // core gives the geometry renderer and the headset state; without it
    // nothing is drawn.
    explicit ImageRender(Core* core = nullptr);

    void AddDisplay(const ImageDisplayPtr& display);
    // The first entry holding it.
    void RemoveDisplay(const ImageDisplayPtr& display);
    // Entries of the active kinds in list order; the mirror's kind 2 only
    // when asked for.
    std::vector<Entry> GetActiveDisplays(bool includeStudioCamera) const;
    std::vector<Entry> GetDisplaysOfKind(int32_t kind) const;
    std::vector<std::string> GetDisplayNames() const;
    // The second active kind, or the first while only one is active.
    int32_t GetCurrentKind() const;
    // Kind 3 hides every display but the mirror.
    void SetKindActive(int32_t kind, bool active);
    const std::vector<int32_t>& GetActiveKinds() const { return m_activeKinds; }
    void ClearHighlights();
    // The mirror comes first in the list, so slide s is entry s + 1.
    void HighlightSlide(int32_t slide);
    // Queues the quads of the visible displays and fits their grab boxes,
    // while a headset is in use.
    void Update(float);

private:
    bool IsActiveKind(int32_t kind) const;

    Core* m_core;
    std::vector<Entry> m_displays;
    std::vector<int32_t> m_activeKinds{2};
};
