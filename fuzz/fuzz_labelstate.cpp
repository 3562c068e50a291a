// The shared label lists as a peer or a narration may hand them over (the
// world-state items "Labels" and "LeaderLabels"). The first byte picks the
// decoder. What a decoder keeps must be finite and must come back the same
// after encoding and decoding again; a refused list leaves nothing.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/labelmanager/labelmanager.h"
#include "fuzzsupport.h"

namespace
{
bool FiniteLabelPoint(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Plain(const std::string& bytes)
{
    std::vector<LabelManager::PlacedLabelInfo> labels;
    if (!Labels::DecodeLabelList(bytes, labels))
    {
        if (!labels.empty())
            std::abort();
        return;
    }
    for (const auto& label : labels)
        if (!FiniteLabelPoint(label.position) || !std::isfinite(label.scale))
            std::abort();
    const std::string once = Labels::EncodeLabelList(labels);
    std::vector<LabelManager::PlacedLabelInfo> again;
    if (!Labels::DecodeLabelList(once, again) || Labels::EncodeLabelList(again) != once)
        std::abort();
}

void Leader(const std::string& bytes)
{
    std::vector<LabelManager::PlacedLeaderLabelInfo> labels;
    if (!Labels::DecodeLeaderLabelList(bytes, labels))
    {
        if (!labels.empty())
            std::abort();
        return;
    }
    for (const auto& label : labels)
        if (!FiniteLabelPoint(label.position) || !FiniteLabelPoint(label.secondPosition) || !std::isfinite(label.scale))
            std::abort();
    const std::string once = Labels::EncodeLeaderLabelList(labels);
    std::vector<LabelManager::PlacedLeaderLabelInfo> again;
    if (!Labels::DecodeLeaderLabelList(once, again) || Labels::EncodeLeaderLabelList(again) != once)
        std::abort();
    // The rebuild takes both lists as they are.
    LabelManager manager;
    manager.ApplyReceivedLabels({}, labels);
    if (manager.GetPlacedLabels().size() != labels.size())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        Plain(bytes);
    else
        Leader(bytes);
    return 0;
}
