#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/exerciserecords.h"

// A question answered by dictation in the voice prompt. The answer is kept
// as text, and its recording is copied where the player says.
class ORV_API VoiceExercise final : public VoiceExerciseRecord
{
public:
    VoiceExercise();
    explicit VoiceExercise(const std::string& prompt);
    VoiceExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points);

    void Start() override;
    void Stop() override;
    void Complete() override;

private:
    void HidePrompt(bool always);
    void Upload(const boost::filesystem::path& localFile);
};
