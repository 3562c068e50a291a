#pragma once

#include <string>

namespace QX
{
class EventManager;
}

namespace VoiceCmd
{
// Matches spoken commands against its patterns and carries them out. Only
// what the engine calls so far.
class VoiceCommandManager
{
public:
    // A cleaned, lower-case transcript; a text that matches no pattern is
    // reported to the user as not understood.
    void ExecuteTranscript(QX::EventManager*, const std::string&)
    {
        // pending: audio
    }
};
} // namespace VoiceCmd
