#pragma once

namespace ToolKeyFrames
{
// The key-frame track of the world state: a tool that moves things into
// place records a frame on it.
inline constexpr int kWorldStateTrack = 1;
} // namespace ToolKeyFrames
