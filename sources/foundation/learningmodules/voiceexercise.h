#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/exercise.h"

// A question answered by dictation in the voice prompt. The answer is kept
// as text, and its recording is copied where the player says.
class ORV_API VoiceExercise final : public IExercise
{
public:
    VoiceExercise();
    explicit VoiceExercise(const std::string& prompt);
    VoiceExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points);

    void Init(Core* core) override;
    void Start() override;
    void Stop() override;
    void Complete() override;
    bool GetIsFailable() override { return false; }
    bool RequiresVR() override { return false; }
    Types GetExerciseType() override { return VOICE; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    // location: a QX::Location value (7 documents).
    void SetSaveLocation(const boost::filesystem::path& path, int32_t location = 7);
    const boost::filesystem::path& GetSavePath() const { return savePath; }
    int32_t GetSaveLocation() const { return saveLocation; }
    std::string GetAnswer() const { return answer; }

private:
    void HidePrompt(bool always);
    void Upload(const boost::filesystem::path& localFile);

    int32_t version = k_voiceExerciseVersion;
    boost::filesystem::path savePath = "voiceExercise.wav";
    int32_t saveLocation = 7;
    std::string answer;
};
