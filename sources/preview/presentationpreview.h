#pragma once

#include "preview/preview.h"

// The items of the presentation playing or loaded, each by its stored
// thumbnail (160 x 90) or the default picture (106 x 106), in group 1.
// Picking a panel plays the presentation from that item.
class ORV_API PresentationPreview : public Preview
{
public:
    static constexpr int k_group = 1;

    void Next() override {}
    void Previous() override {}
    void Refresh() override;
    void Build() override { Refresh(); }
};
