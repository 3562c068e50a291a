#pragma once

#include "preview/preview.h"

// The podium's slides: a panel per picture or collection of the slide
// library's active folder (videos get none), in group 0. Picking a panel or
// the podium's next and previous buttons switch the slide.
class ORV_API SupplementalPreview : public Preview
{
public:
    static constexpr int k_group = 0;

    // Where a collection's thumbnail is written before it is read as PNG.
    static const char* const k_scratchName;

    void Next() override;
    void Previous() override;
    void Refresh() override;
    void Build() override;
};
