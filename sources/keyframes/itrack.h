#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

// A timeline of keys in whole milliseconds that can be evaluated at any
// moment and applied to the scene. Main thread only.
// Exported: hosts read the key-frame manager's tracks.
class ORV_API ITrack
{
public:
    // A fresh store with no database open.
    ITrack();
    virtual ~ITrack();
    ITrack(const ITrack&) = delete;
    ITrack& operator=(const ITrack&) = delete;

    virtual void InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db) = 0;
    // Adds or updates a key from a camera matrix (camera track only).
    virtual void AddKeyFrame(int32_t time, int32_t hold, const glm::mat4& camera);
    // Adds or updates a key from the live state (world-state track only).
    virtual void AddKeyFrame(int32_t time, int32_t hold, bool keepLiveHead);
    // Moves the key that shows at oldTime; false, and nothing changes, when
    // the move would overlap a neighbour or no key shows there.
    virtual bool MoveKeyFrame(int32_t oldTime, int32_t newTime, int32_t hold) = 0;
    virtual void DeleteAllKeyFrames() = 0;
    virtual void DeleteKeyFrame(int32_t time) = 0;
    virtual void DrawKeyFrames(int32_t time) = 0;
    virtual void ApplyAtTime(int32_t time) = 0;
    // The last key's start + hold; 0 when empty.
    virtual int32_t GetEndTime() const = 0;
    // (start, hold) of the key that shows at time; (-1, -1) for none.
    virtual std::pair<int32_t, int32_t> GetKeyFrameTime(int32_t time) const = 0;
    // Start to hold of every key.
    virtual std::map<int32_t, int32_t> GetKeyFrames() const = 0;
    // The number of keys and the first key's start (-1 when empty), for
    // callers that run every frame and need no copy of the list.
    virtual size_t GetKeyFrameCount() const;
    virtual int32_t GetFirstKeyFrameTime() const;
    // The position of the key starting at start, counted from 1; 0 for none.
    virtual int GetKeyFrameNumber(int32_t start) const;

    std::shared_ptr<ProjectIO::DBAccessor> GetDB() const { return m_db; }

protected:
    std::shared_ptr<ProjectIO::DBAccessor> m_db;
};
