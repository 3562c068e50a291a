#pragma once

#include <vector>

#include "keyframes/itrack.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/keyframetimeline.h"

class Core;

// The user's sequence of whole shared-state snapshots, blended between keys
// and kept in the project's store.
class WorldStateTrack : public ITrack
{
public:
    explicit WorldStateTrack(Core* core);
    ~WorldStateTrack() override;

    using ITrack::AddKeyFrame;
    void InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db) override;
    void AddKeyFrame(int32_t time, int32_t hold, bool keepLiveHead) override;
    bool MoveKeyFrame(int32_t oldTime, int32_t newTime, int32_t hold) override;
    void DeleteAllKeyFrames() override;
    void DeleteKeyFrame(int32_t time) override;
    void DrawKeyFrames(int32_t time) override;
    void ApplyAtTime(int32_t time) override;
    int32_t GetEndTime() const override;
    std::pair<int32_t, int32_t> GetKeyFrameTime(int32_t time) const override;
    std::map<int32_t, int32_t> GetKeyFrames() const override;
    size_t GetKeyFrameCount() const override { return m_keys.size(); }
    int32_t GetFirstKeyFrameTime() const override { return KeyFrameTimeline::FirstStart(m_keys); }
    int GetKeyFrameNumber(int32_t start) const override { return KeyFrameTimeline::Number(m_keys, start); }

    // Whether the value at time spins the project.
    bool HasRotation(int32_t time) const;
    // The value at time; the defaults when empty.
    StateSync::WorldState Evaluate(int32_t time) const;

private:
    struct Pose
    {
        glm::vec3 position;
        glm::quat rotation;
    };
    void Save();
    glm::mat4 HeadAt(int32_t time) const;

    Core* m_core;
    std::map<int32_t, WorldStateKey> m_keys;
    std::vector<Pose> m_poseCache;
    Pose m_currentPose{glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    int32_t m_cachedTime = 0;
};
