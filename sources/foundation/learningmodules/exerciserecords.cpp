// The binary sections and JSON objects of every exercise type.
#include <cstring>
#include <sstream>

#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
// Prompt, explanation and points, as most sections have them after the
// version.
void CommonFields(QXSerialisation::Serialiser& s, std::string& prompt, std::string& explanation, int32_t& points)
{
    s.Field(prompt);
    s.Field(explanation);
    s.Field(points);
}

// A read version below 1 would gate nothing sensible; it is kept as read so
// that the record writes back as it came.
Json::Value Header(int32_t version)
{
    Json::Value json(Json::objectValue);
    json["version"] = version;
    return json;
}
} // namespace

void Serialise(QXSerialisation::Serialiser& s, ControllerExercise::ButtonEvent& event)
{
    s.Field(event.version);
    s.Field(event.button);
    s.Field(event.isTouched);
}

void Serialise(QXSerialisation::Serialiser& s, MenuExercise::MenuEvent& event)
{
    s.Field(event.action);
    s.Field(event.argument);
    s.Field(event.checked);
    s.Field(event.pressed);
    s.Field(event.prompt);
}

namespace QXSerialisation
{
namespace Detail
{
// Five strings of at least their length field each.
template <>
struct MinSize<MenuExercise::MenuEvent>
{
    static constexpr size_t value = 20;
};
template <>
struct MinSize<ControllerExercise::ButtonEvent>
{
    static constexpr size_t value = 9;
};
} // namespace Detail
} // namespace QXSerialisation

// --- menu -------------------------------------------------------------------

void MenuExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
    // An explicit count rather than a vector, as the record has it; the
    // count is checked against the bytes left like any other.
    if (s.writing)
    {
        s.WriteCount(events.size());
        for (MenuEvent& event : events)
            s.Write(event);
    }
    else
    {
        const size_t count = s.ReadCount(QXSerialisation::Detail::Basic<int32_t>::readNumber,
                                         QXSerialisation::Detail::MinSize<MenuEvent>::value);
        std::vector<MenuEvent> read(count);
        for (MenuEvent& event : read)
            s.Read(event);
        events.swap(read);
        next = events.size();
    }
}

Json::Value MenuExercise::GetAsJson()
{
    Json::Value json = Header(version);
    Json::Value array(Json::arrayValue);
    for (const MenuEvent& event : events)
    {
        Json::Value item(Json::objectValue);
        item["action"] = event.action;
        item["argument"] = event.argument;
        item["checked"] = event.checked;
        item["pressed"] = event.pressed;
        item["prompt"] = event.prompt;
        array.append(item);
    }
    json["events"] = array;
    return json;
}

bool MenuExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "events"}) || !ExerciseJson::IsList(json, "events"))
        return false;
    version = ExerciseJson::Int(json, "version");
    std::vector<MenuEvent> script;
    for (const Json::Value& item : json["events"])
    {
        MenuEvent event;
        event.action = ExerciseJson::String(item, "action");
        event.argument = ExerciseJson::String(item, "argument");
        event.checked = ExerciseJson::String(item, "checked");
        event.pressed = ExerciseJson::String(item, "pressed");
        event.prompt = ExerciseJson::String(item, "prompt");
        script.push_back(event);
    }
    SetEvents(script);
    return true;
}

// --- multiple choice --------------------------------------------------------

void MultipleChoiceExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    if (s.writing)
        version = k_mutipleChoiceExerciseVersion;
    s.Field(version);
    s.Field(prompt);
    s.Field(explanation);
    s.Field(options);
    if (version > 1)
        s.Field(points);
    else
        points = 1;
    s.Field(answer);
}

Json::Value MultipleChoiceExercise::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["type"] = questionType;
    json["options"] = ExerciseJson::Array(options);
    json["answer"] = answer;
    return json;
}

bool MultipleChoiceExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "options", "answer"}) || !ExerciseJson::IsList(json, "options"))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    questionType = ExerciseJson::Int(json, "type");
    options = ExerciseJson::Strings(json, "options");
    answer = ExerciseJson::String(json, "answer");
    return true;
}

std::string MultipleChoiceExercise::GetDetailedResultsHeader()
{
    return "\nMultiple Choice Questions,Question Number,Question,Earned Points,Possible Points,Options,Chosen "
           "Answer,Correct Answer";
}

std::string MultipleChoiceExercise::GetDetailedResults(int questionNumber)
{
    std::ostringstream row;
    row << "\n," << questionNumber << "," << results.explanation << "," << results.earnedPoints << ","
        << results.possiblePoints << "," << (options.empty() ? std::string() : options[0]) << "," << selectedAnswer
        << "," << answer;
    for (size_t i = 1; i < options.size(); ++i)
        row << "\n,,,,," << options[i];
    return row.str();
}

// --- prompt, voice, survey, tool selection ----------------------------------

void PromptExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
}

Json::Value PromptExercise::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    return json;
}

bool PromptExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "prompt"}))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    return true;
}

void VoiceExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
}

Json::Value VoiceExercise::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    return json;
}

bool VoiceExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "prompt"}))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    return true;
}

void SurveyExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    s.Field(explanation);
    s.Field(options);
    s.Field(points);
}

Json::Value SurveyExercise::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["options"] = ExerciseJson::Array(options);
    return json;
}

bool SurveyExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "options"}) || !ExerciseJson::IsList(json, "options"))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    options = ExerciseJson::Strings(json, "options");
    return true;
}

void ToolSelectionExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    s.Field(tool1);
    s.Field(tool2);
}

Json::Value ToolSelectionExercise::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["tool1"] = tool1;
    json["tool2"] = tool2;
    return json;
}

bool ToolSelectionExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "prompt", "tool1", "tool2"}))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    tool1 = ExerciseJson::String(json, "tool1");
    tool2 = ExerciseJson::String(json, "tool2");
    return true;
}

// --- the recorded types -----------------------------------------------------

void ControllerExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    // Points before the explanation in this record.
    s.Field(points);
    s.Field(explanation);
    s.Field(buttonEvents);
}

Json::Value ControllerExercise::GetAsJson()
{
    // pending: learningmodules
    return Json::Value(Json::objectValue);
}

bool ControllerExercise::LoadFromJson(const Json::Value&)
{
    // pending: learningmodules
    return false;
}

void MeshSelectionExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
    s.Field(meshName);
    if (version > 1)
        s.Field(projectName);
    if (version > 2)
        s.Field(worldState);
}

Json::Value MeshSelectionExercise::GetAsJson()
{
    // pending: learningmodules
    return Json::Value(Json::objectValue);
}

bool MeshSelectionExercise::LoadFromJson(const Json::Value&)
{
    // pending: learningmodules
    return false;
}

void LabelDraggingExercise::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
    s.Field(labelTexts);
    s.Field(positions);
    s.Field(sizes);
    if (version > 1)
        s.Field(projectName);
    if (version > 2)
        s.Field(worldState);
    if (version > 3)
        s.Field(secondPositions);
    else if (s.reading)
        secondPositions = positions;
}

Json::Value LabelDraggingExercise::GetAsJson()
{
    // pending: learningmodules
    return Json::Value(Json::objectValue);
}

bool LabelDraggingExercise::LoadFromJson(const Json::Value&)
{
    // pending: learningmodules
    return false;
}
