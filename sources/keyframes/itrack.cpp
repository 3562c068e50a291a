#include "keyframes/itrack.h"

#include <iterator>

#include "logging/logging.h"

ITrack::ITrack() : m_db(std::make_shared<ProjectIO::DBAccessor>()) {}

ITrack::~ITrack() = default;

void ITrack::AddKeyFrame(int32_t, int32_t, const glm::mat4&)
{
    Print(PRINT_ERROR, "Attempt to use not implemented keyframe addition.");
    Print(PRINT_ERROR, "File:%s\nline:%d\n", "sources/keyframes/itrack", 24);
}

void ITrack::AddKeyFrame(int32_t, int32_t, bool)
{
    Print(PRINT_ERROR, "Attempt to use not implemented keyframe addition.");
    Print(PRINT_ERROR, "File:%s\nline:%d\n", "sources/keyframes/itrack", 23);
}

size_t ITrack::GetKeyFrameCount() const
{
    return GetKeyFrames().size();
}

int32_t ITrack::GetFirstKeyFrameTime() const
{
    const std::map<int32_t, int32_t> keys = GetKeyFrames();
    return keys.empty() ? -1 : keys.begin()->first;
}

int ITrack::GetKeyFrameNumber(int32_t start) const
{
    const std::map<int32_t, int32_t> keys = GetKeyFrames();
    const auto key = keys.find(start);
    return key == keys.end() ? 0 : static_cast<int>(std::distance(keys.begin(), key)) + 1;
}
