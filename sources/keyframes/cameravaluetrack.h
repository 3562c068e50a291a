#pragma once

#include "keyframes/itrack.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/keyframetimeline.h"

class Core;

// A path of camera poses (the intro sequence). Saved only once a store is
// bound with InjectDB.
class CameraValueTrack : public ITrack
{
public:
    // core may be null: the track then only keeps keys.
    explicit CameraValueTrack(Core* core);
    ~CameraValueTrack() override;

    using ITrack::AddKeyFrame;
    void InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db) override;
    void AddKeyFrame(int32_t time, int32_t hold, const glm::mat4& camera) override;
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

    // The value at time (its hold unused); neutral when empty.
    CameraKey Evaluate(int32_t time) const;

    // The eight corners of [-1, 1]^3, x fastest, then y, then z.
    static const std::vector<glm::vec4>& ClipCorners();

private:
    void Save();

    bool m_hasStore = false;
    Core* m_core;
    std::map<int32_t, CameraKey> m_keys;
};
