#include "keyframes/itrack.h"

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
