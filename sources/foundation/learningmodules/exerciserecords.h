/*
 * Declares nine data classes, one for each exercise type, which carry their content along two
 * routes: SerialiseSection for the binary module file, and GetAsJson with LoadFromJson for JSON.
 * CreateExerciseRecord makes them with their default constructors, so a read starts from a default
 * record and then fills it. LearningModule stores a type number ahead of each section, and that
 * number picks the class that reads the section back. Points and the project name have no member
 * in these classes and belong to the IExercise base. The fields are protected, so a type that
 * plays can work on them directly.
 */
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

#include "foundation/learningmodules/exercise.h"
#include "narration/narrationfile/narrationfile.h"

// What each exercise type stores: its fields, its binary section and its
// JSON object. The types that play (menuexercise.h and its siblings) derive
// from these and add what they do on the HUD, in the menus and in the
// scene; a program that only reads and writes files gets these alone.

// The captured scene in an exercise's JSON: Base64 of its binary form.
namespace ExerciseCapture
{
// Takes a non-const reference, so neither a temporary nor the const result of GetWorldState() can
// be passed; make a copy first.
ORV_API std::string ToBase64(NarrationFile::NarrationIndexEntry& capture);
// False, with capture untouched, unless the text is canonical Base64 of one
// whole capture and nothing after it.
ORV_API bool FromBase64(const std::string& text, NarrationFile::NarrationIndexEntry& capture);
} // namespace ExerciseCapture

// Holds a script of expected actions together with the progress made through it. The points set
// here live in IExercise.
class ORV_API MenuExerciseRecord : public IExercise
{
public:
    // One expected action; an empty field matches anything. checked and
    // pressed are "true", "false" or "" (any other text never matches).
    struct MenuEvent
    {
        std::string action;
        std::string argument;
        // Text rather than bool, because three states are needed: "true", "false", and empty for
        // either.
        std::string checked;
        std::string pressed;
        std::string prompt;
    };

    MenuExerciseRecord();

    void Init(Core* core) override;
    // False in every record of this header; a derived type can still override it.
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return MENU; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    // Refers to the member itself, so it must not outlive the record, and iterators taken from it
    // may not survive a SetEvents call.
    const std::vector<MenuEvent>& GetEvents() const { return events; }
    void SetEvents(const std::vector<MenuEvent>& script);
    void SetPoints(int32_t value) { points = value; }
    // Events matched so far.
    size_t GetMatchedCount() const { return next; }

protected:
    int32_t version = 1;
    std::vector<MenuEvent> events;
    // A count, not a flag: with three events and next at 2, two are matched and one is left. It
    // starts at 0, so a new record has no progress.
    size_t next = 0;
};

// The right answer and the user's choice are both kept as strings, not as indices into options, so
// rewording an option may also call for a change to answer.
class ORV_API MultipleChoiceExerciseRecord : public IExercise
{
public:
    MultipleChoiceExerciseRecord();
    // Takes a question type but no Core, explanation or points. Init is where a Core can be given
    // later.
    MultipleChoiceExerciseRecord(const std::string& prompt, const std::vector<std::string>& options,
                                 const std::string& answer, int32_t questionType);
    // Has no parameter for the question type, so the member default of 1 holds unless the
    // constructor body sets another.
    MultipleChoiceExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation,
                                 int32_t points, const std::vector<std::string>& options, const std::string& answer);

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    // Overridden only in some records: the menu, prompt, mesh, label and tool records don't, and
    // give whatever answer IExercise has.
    bool RequiresVR() override { return false; }
    Types GetExerciseType() override { return MULTIPLE_CHOICE; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    std::string GetDetailedResultsHeader() override;
    std::string GetDetailedResults(int questionNumber) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetAnswer() const { return answer; }
    // The list has exactly one element even when answer is empty: the result is then {""}, not {},
    // so testing it with empty() doesn't tell whether an answer is set.
    std::vector<std::string> GetAnswers() const { return {answer}; }
    // Builds a new vector on each call. A loop must keep one result and take both begin() and
    // end() from it, as two calls give iterators into different vectors.
    std::vector<std::string> GetOptions() const { return options; }
    int32_t GetQuestionType() const { return questionType; }
    int32_t GetSequence() const { return sequence; }
    // Changes sequence alone; totalSequenceCount has its own setter, and a caller that places the
    // question in a series has to set both.
    void SetSequence(int32_t value) { sequence = value; }
    int32_t GetTotalSequenceCount() const { return totalSequenceCount; }
    void SetTotalSequenceCount(int32_t value) { totalSequenceCount = value; }
    std::string GetSelectedAnswer() const { return selectedAnswer; }
    // What the menu hands over when the user submits an option.
    void OnAnswer(const std::string& choice);

protected:
    // Starts from a shared constant, unlike the records that begin with a literal 1, so a new
    // record takes its number from where the constant is defined.
    int32_t version = k_mutipleChoiceExerciseVersion;
    std::vector<std::string> options;
    std::string answer;
    std::string selectedAnswer;
    int32_t sequence = 0;
    int32_t totalSequenceCount = 0;
    int32_t questionType = 1;
};

// Offers options like the multiple choice record but has no answer field, so there is nothing here
// to mark a choice right or wrong against.
class ORV_API SurveyExerciseRecord : public IExercise
{
public:
    SurveyExerciseRecord();

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    bool RequiresVR() override { return false; }
    Types GetExerciseType() override { return SURVEY; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::vector<std::string> GetOptions() const { return options; }
    void SetOptions(const std::vector<std::string>& values) { options = values; }

protected:
    int32_t version = 1;
    std::vector<std::string> options;
};

// Adds no content of its own beyond a version; the prompt and explanation given to the
// constructors have no member in this class.
class ORV_API PromptExerciseRecord : public IExercise
{
public:
    PromptExerciseRecord();
    // Explicit, so that a plain string is not silently turned into an exercise where one is
    // expected.
    explicit PromptExerciseRecord(const std::string& prompt);
    PromptExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation);

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return PROMPT; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

protected:
    int32_t version = k_promptExerciseVersion;
};

class ORV_API ControllerExerciseRecord : public IExercise
{
public:
    // Each event has a version of its own, separate from the version of the record that holds it.
    struct ButtonEvent
    {
        int32_t version = 1;
        int32_t button = 0;
        bool isTouched = false;
    };

    ControllerExerciseRecord();
    ControllerExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                             const std::vector<ButtonEvent>& events);

    // Clears the recorded prompt: the player builds it from the buttons.
    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    // The only record in this header that answers true.
    bool RequiresVR() override { return true; }
    Types GetExerciseType() override { return CONTROLLER; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    const std::vector<ButtonEvent>& GetButtonEvents() const { return buttonEvents; }

protected:
    int32_t version = k_controllerButtonExerciseVersion;
    std::vector<ButtonEvent> buttonEvents;
};

// Joins a captured scene with one mesh name. Since RequiresProject and ContainsWorldState answer
// true, LearningModule asks this record for its project name and its supplemental file when it
// lists what a module needs.
class ORV_API MeshSelectionExerciseRecord : public IExercise
{
public:
    MeshSelectionExerciseRecord();
    MeshSelectionExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation,
                                int32_t points, const std::string& meshName, const std::string& projectName,
                                const NarrationFile::NarrationIndexEntry& worldState);

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    bool RequiresProject() override { return true; }
    bool ContainsWorldState() override { return true; }
    // LearningModule::GetSupplementalFiles leaves out an empty result, so a scene that needs no
    // file can return one.
    std::string GetSupplementalFile() override;
    Types GetExerciseType() override { return MESH_SELECTION; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetMeshName() const { return meshName; }
    const NarrationFile::NarrationIndexEntry& GetWorldState() const { return worldState; }
    int32_t GetVersion() const { return version; }

protected:
    NarrationFile::NarrationIndexEntry worldState;
    int32_t version = k_meshSelectionExerciseVersion;
    std::string meshName;
};

// The label data lie in separate vectors with no struct to tie them together, so entries can be
// related only by index. Code that adds, removes or reorders entries in one list has to consider
// the others.
class ORV_API LabelDraggingExerciseRecord : public IExercise
{
public:
    LabelDraggingExerciseRecord();
    // positions and secondPositions have the same type but stand far apart in the list, and
    // swapping them still compiles.
    LabelDraggingExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation,
                                int32_t points, const std::string& projectName,
                                const std::vector<std::string>& labelTexts, const std::vector<glm::vec3>& positions,
                                const std::vector<float>& sizes, const NarrationFile::NarrationIndexEntry& worldState,
                                const std::vector<glm::vec3>& secondPositions);

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    bool RequiresProject() override { return true; }
    bool ContainsWorldState() override { return true; }
    std::string GetSupplementalFile() override;
    Types GetExerciseType() override { return LABEL_DRAGGING; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    // Copies, for hosts.
    std::vector<std::string> GetLabelTexts() const { return labelTexts; }
    std::vector<glm::vec3> GetLabelPositions() const { return positions; }
    std::vector<float> GetLabelPositionSizes() const { return sizes; }
    // Unlike the three getters above, this gives a reference to the member, valid only while the
    // record lives.
    const std::vector<glm::vec3>& GetSecondPositions() const { return secondPositions; }
    const NarrationFile::NarrationIndexEntry& GetWorldState() const { return worldState; }
    int32_t GetVersion() const { return version; }

protected:
    NarrationFile::NarrationIndexEntry worldState;
    std::vector<std::string> labelTexts;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> secondPositions;
    std::vector<float> sizes;
    int32_t version = k_LabelDraggingExerciseVersion;
};

class ORV_API ToolSelectionExerciseRecord : public IExercise
{
public:
    ToolSelectionExerciseRecord();
    // Pass an empty tool2 when only tool1 matters.
    ToolSelectionExerciseRecord(const std::string& prompt, const std::string& tool1, const std::string& tool2);

    void Init(Core* core) override;
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return TOOL_SELECTION; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetTool1() const { return tool1; }
    std::string GetTool2() const { return tool2; }

protected:
    int32_t version = 1;
    std::string tool1;
    // Empty: the other hand may hold anything.
    std::string tool2;
};

// Keeps the place of the recording in two parts, a path and a location number, and neither is
// enough without the other.
class ORV_API VoiceExerciseRecord : public IExercise
{
public:
    VoiceExerciseRecord();
    explicit VoiceExerciseRecord(const std::string& prompt);
    VoiceExerciseRecord(Core* core, const std::string& prompt, const std::string& explanation, int32_t points);

    void Init(Core* core) override;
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

protected:
    int32_t version = k_voiceExerciseVersion;
    // Names no folder; saveLocation says which one it is relative to. A record left at its
    // defaults thus means voiceExercise.wav in documents.
    boost::filesystem::path savePath = "voiceExercise.wav";
    // The same 7 is the default argument of SetSaveLocation, so change both together. Leaving the
    // argument out passes 7 and doesn't keep the present value: after SetSaveLocation("a.wav", 3),
    // SetSaveLocation("b.wav") passes 7 again.
    int32_t saveLocation = 7;
    std::string answer;
};
