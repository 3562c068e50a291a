// The binary sections and JSON objects of every exercise type.
#include <cstring>
#include <sstream>

#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/memoryfile.h"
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
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    for (const ButtonEvent& event : buttonEvents)
        json["buttons"].append(event.button);
    return json;
}

bool ControllerExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "buttons"}) || !ExerciseJson::IsList(json, "buttons"))
        return false;
    std::vector<ButtonEvent> events;
    for (const Json::Value& code : json["buttons"])
    {
        ButtonEvent event;
        event.button = code.isConvertibleTo(Json::intValue) ? code.asInt() : 0;
        events.push_back(event);
    }
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    buttonEvents.swap(events);
    return true;
}

namespace ExerciseCapture
{
std::string ToBase64(NarrationFile::NarrationIndexEntry& capture)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "capture");
    QXSerialisation::Serialiser s(file, true);
    s.Field(capture);
    return Base64Encode(reinterpret_cast<const unsigned char*>(file.GetPointerConst()),
                        static_cast<unsigned int>(file.GetSize()));
}

bool FromBase64(const std::string& text, NarrationFile::NarrationIndexEntry& capture)
{
    const std::string bytes = Base64Decode(text);
    // The decoder stops quietly at a stray character; only text that is
    // exactly the encoding of its bytes counts.
    if (Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())) !=
        text)
        return false;
    QX::FileHandle file(new QX::MemoryFileAppenable(), "capture");
    if (!bytes.empty() && !file.Write(bytes.data(), bytes.size()))
        return false;
    file.Seek(0);
    NarrationFile::NarrationIndexEntry fresh;
    try
    {
        QXSerialisation::Serialiser s(file, false);
        s.Field(fresh);
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (file.Tell() != file.GetSize())
        return false;
    capture = std::move(fresh);
    return true;
}
} // namespace ExerciseCapture

namespace
{
// "worldState" of a version-3-or-later record: absent reads as version 2,
// a capture that does not decode fails the whole load.
bool ReadCapture(const Json::Value& json, int32_t& version, NarrationFile::NarrationIndexEntry& capture)
{
    if (version <= 2)
        return true;
    if (!ExerciseJson::HasKeys(json, {"worldState"}))
    {
        version = 2;
        return true;
    }
    const Json::Value& value = json["worldState"];
    return value.isString() && ExerciseCapture::FromBase64(value.asString(), capture);
}

Json::Value Vec3Json(const glm::vec3& v)
{
    Json::Value json(Json::objectValue);
    json["x"] = v.x;
    json["y"] = v.y;
    json["z"] = v.z;
    return json;
}

float Real(const Json::Value& json, const char* key)
{
    const Json::Value& value = json.isObject() ? json[key] : Json::Value::nullSingleton();
    return value.isConvertibleTo(Json::realValue) ? value.asFloat() : 0.0f;
}

glm::vec3 Vec3FromJson(const Json::Value& json) { return {Real(json, "x"), Real(json, "y"), Real(json, "z")}; }
} // namespace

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
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["project"] = projectName;
    json["mesh"] = meshName;
    if (version > 2)
        json["worldState"] = ExerciseCapture::ToBase64(worldState);
    return json;
}

bool MeshSelectionExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "mesh"}))
        return false;
    int32_t readVersion = ExerciseJson::Int(json, "version");
    NarrationFile::NarrationIndexEntry capture;
    const bool hasCapture = readVersion > 2;
    if (!ReadCapture(json, readVersion, capture))
        return false;
    version = readVersion;
    prompt = ExerciseJson::String(json, "prompt");
    projectName = ExerciseJson::String(json, "project");
    meshName = ExerciseJson::String(json, "mesh");
    if (hasCapture && version > 2)
        worldState = std::move(capture);
    return true;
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
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["project"] = projectName;
    for (size_t i = 0; i < labelTexts.size(); ++i)
    {
        Json::Value label(Json::objectValue);
        label["label"] = labelTexts[i];
        const bool target = i < positions.size();
        label["pos"] = target ? Vec3Json(positions[i]) : Json::Value();
        label["size"] = target && i < sizes.size() ? Json::Value(sizes[i]) : Json::Value();
        if (version > 3)
            label["pos2"] = target && i < secondPositions.size() ? Vec3Json(secondPositions[i]) : Json::Value();
        json["labels"].append(label);
    }
    if (version > 2)
        json["worldState"] = ExerciseCapture::ToBase64(worldState);
    return json;
}

bool LabelDraggingExercise::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "labels"}) || !ExerciseJson::IsList(json, "labels"))
        return false;
    int32_t readVersion = ExerciseJson::Int(json, "version");
    NarrationFile::NarrationIndexEntry capture;
    const bool hasCapture = readVersion > 2;
    if (!ReadCapture(json, readVersion, capture))
        return false;
    const int32_t labelVersion = ExerciseJson::Int(json, "version");
    for (const Json::Value& label : json["labels"])
    {
        labelTexts.push_back(label.isObject() ? ExerciseJson::String(label, "label") : std::string());
        if (!label.isObject() || label["pos"].isNull())
            continue;
        const glm::vec3 position = Vec3FromJson(label["pos"]);
        positions.push_back(position);
        sizes.push_back(Real(label, "size"));
        secondPositions.push_back(labelVersion > 3 ? Vec3FromJson(label["pos2"]) : position);
    }
    version = readVersion;
    prompt = ExerciseJson::String(json, "prompt");
    projectName = ExerciseJson::String(json, "project");
    points = static_cast<int32_t>(positions.size());
    if (hasCapture && version > 2)
        worldState = std::move(capture);
    return true;
}
