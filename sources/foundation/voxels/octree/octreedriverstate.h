#pragma once

// What the octree driver shares with the block-wanted tests it hands to the
// project's loader thread. Internal to the driver's sources.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/voxels/octree/octreedriver.h"

// Blocks this far from the view point (world units) or farther are not drawn.
constexpr float kFarBlockDistance = 7.0f;

struct OctreeDriver::LoaderShared
{
    explicit LoaderShared(int32_t nodes)
        : nodeCount(nodes > 0 ? nodes : 0), loaded(static_cast<size_t>(nodeCount))
    {
    }

    // Read with std::atomic_load, replaced with std::atomic_store.
    std::shared_ptr<const ViewState> view;
    // Blocks wanted but not uploaded in the current update; a test that
    // finds its block no longer wanted takes it off.
    std::atomic<int32_t> missingBlocks{0};
    // Of those, the blocks whose reads the project gave up: they never come.
    std::atomic<int32_t> unreadableBlocks{0};
    // Cleared when the driver is rebound or destroyed: tests still queued
    // then answer "not wanted".
    std::atomic<bool> alive{true};
    const int32_t nodeCount;
    // Per node: the texture holds a block.
    std::vector<std::atomic<bool>> loaded;

    // The drawn list and the blocks already drawn while high resolution is
    // forced; written by the main thread under the lock.
    std::mutex drawnLock;
    std::vector<DrawnEntry> drawn;
    std::set<uint32_t> drawnIds;
};
