// The fields, binary sections and JSON objects of every exercise type.
#include <cstring>
#include <sstream>

#include "foundation/learningmodules/exerciserecords.h"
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

void Serialise(QXSerialisation::Serialiser& s, ControllerExerciseRecord::ButtonEvent& event)
{
    s.Field(event.version);
    s.Field(event.button);
    s.Field(event.isTouched);
}

void Serialise(QXSerialisation::Serialiser& s, MenuExerciseRecord::MenuEvent& event)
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
struct MinSize<MenuExerciseRecord::MenuEvent>
{
    static constexpr size_t value = 20;
};
template <>
struct MinSize<ControllerExerciseRecord::ButtonEvent>
{
    static constexpr size_t value = 9;
};
} // namespace Detail
} // namespace QXSerialisation

// --- menu -------------------------------------------------------------------

MenuExerciseRecord::MenuExerciseRecord()
{
    SetDefaultPoints(1);
}

void MenuExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, false);
    next = 0;
}

void MenuExerciseRecord::SetEvents(const std::vector<MenuEvent>& script)
{
    events = script;
    next = events.size();
}

void MenuExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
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

Json::Value MenuExerciseRecord::GetAsJson()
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

bool MenuExerciseRecord::LoadFromJson(const Json::Value& json)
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

MultipleChoiceExerciseRecord::MultipleChoiceExerciseRecord()
{
    SetDefaultPoints(1);
}

MultipleChoiceExerciseRecord::MultipleChoiceExerciseRecord(const std::string& prompt_,
                                                           const std::vector<std::string>& options_,
                                                           const std::string& answer_, int32_t questionType_)
    : IExercise(nullptr, prompt_, "", 1, ""), options(options_), answer(answer_), questionType(questionType_)
{
}

MultipleChoiceExerciseRecord::MultipleChoiceExerciseRecord(Core* core_, const std::string& prompt_,
                                                           const std::string& explanation_, int32_t points_,
                                                           const std::vector<std::string>& options_,
                                                           const std::string& answer_)
    : IExercise(core_, prompt_, explanation_, points_, ""), options(options_), answer(answer_)
{
}

void MultipleChoiceExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
    results.correctAnswer = "\"" + answer + "\"";
}

void MultipleChoiceExerciseRecord::OnAnswer(const std::string& choice)
{
    Complete();
    results.selectedAnswer = "\"" + choice + "\"";
    results.earnedPoints = choice == answer ? points : 0;
    selectedAnswer = choice;
}

void MultipleChoiceExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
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

Json::Value MultipleChoiceExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["type"] = questionType;
    json["options"] = ExerciseJson::Array(options);
    json["answer"] = answer;
    return json;
}

bool MultipleChoiceExerciseRecord::LoadFromJson(const Json::Value& json)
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

std::string MultipleChoiceExerciseRecord::GetDetailedResultsHeader()
{
    return "\nMultiple Choice Questions,Question Number,Question,Earned Points,Possible Points,Options,Chosen "
           "Answer,Correct Answer";
}

std::string MultipleChoiceExerciseRecord::GetDetailedResults(int questionNumber)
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

PromptExerciseRecord::PromptExerciseRecord()
{
    SetDefaultPoints(0);
}

PromptExerciseRecord::PromptExerciseRecord(const std::string& prompt_) : IExercise(nullptr, prompt_, "", 0, "") {}

PromptExerciseRecord::PromptExerciseRecord(Core* core_, const std::string& prompt_, const std::string& explanation_)
    : IExercise(core_, prompt_, explanation_, 0, "")
{
}

void PromptExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
    results.possiblePoints = 0;
}

void PromptExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
}

Json::Value PromptExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    return json;
}

bool PromptExerciseRecord::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "prompt"}))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    return true;
}

VoiceExerciseRecord::VoiceExerciseRecord()
{
    SetDefaultPoints(1);
}

VoiceExerciseRecord::VoiceExerciseRecord(const std::string& prompt_) : IExercise(nullptr, prompt_, "", 1, "") {}

VoiceExerciseRecord::VoiceExerciseRecord(Core* core_, const std::string& prompt_, const std::string& explanation_,
                                         int32_t points_)
    : IExercise(core_, prompt_, explanation_, points_, "")
{
}

void VoiceExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
}

void VoiceExerciseRecord::SetSaveLocation(const boost::filesystem::path& path, int32_t location)
{
    savePath = path;
    saveLocation = location;
}

void VoiceExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
}

Json::Value VoiceExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    return json;
}

bool VoiceExerciseRecord::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "prompt"}))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    return true;
}

SurveyExerciseRecord::SurveyExerciseRecord()
{
    SetDefaultPoints(0);
}

void SurveyExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, false);
}

void SurveyExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    s.Field(explanation);
    s.Field(options);
    s.Field(points);
}

Json::Value SurveyExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["options"] = ExerciseJson::Array(options);
    return json;
}

bool SurveyExerciseRecord::LoadFromJson(const Json::Value& json)
{
    if (!ExerciseJson::HasKeys(json, {"version", "options"}) || !ExerciseJson::IsList(json, "options"))
        return false;
    version = ExerciseJson::Int(json, "version");
    prompt = ExerciseJson::String(json, "prompt");
    options = ExerciseJson::Strings(json, "options");
    return true;
}

ToolSelectionExerciseRecord::ToolSelectionExerciseRecord()
{
    SetDefaultPoints(1);
}

ToolSelectionExerciseRecord::ToolSelectionExerciseRecord(const std::string& prompt_, const std::string& tool1_,
                                                         const std::string& tool2_)
    : IExercise(nullptr, prompt_, "", 1, ""), tool1(tool1_), tool2(tool2_)
{
}

void ToolSelectionExerciseRecord::Init(Core* core_)
{
    // The results' points stay at their defaults: holding tools scores
    // nothing.
    core = core_;
    results.explanation = ResultText();
}

void ToolSelectionExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    s.Field(tool1);
    s.Field(tool2);
}

Json::Value ToolSelectionExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["tool1"] = tool1;
    json["tool2"] = tool2;
    return json;
}

bool ToolSelectionExerciseRecord::LoadFromJson(const Json::Value& json)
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

ControllerExerciseRecord::ControllerExerciseRecord()
{
    SetDefaultPoints(1);
}

ControllerExerciseRecord::ControllerExerciseRecord(Core* core_, const std::string& prompt_,
                                                   const std::string& explanation_, int32_t points_,
                                                   const std::vector<ButtonEvent>& events)
    : IExercise(core_, prompt_, explanation_, points_, ""), buttonEvents(events)
{
}

void ControllerExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
    prompt.clear();
}

void ControllerExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    s.Field(prompt);
    // Points before the explanation in this record.
    s.Field(points);
    s.Field(explanation);
    s.Field(buttonEvents);
}

Json::Value ControllerExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    for (const ButtonEvent& event : buttonEvents)
        json["buttons"].append(event.button);
    return json;
}

bool ControllerExerciseRecord::LoadFromJson(const Json::Value& json)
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

MeshSelectionExerciseRecord::MeshSelectionExerciseRecord()
{
    SetDefaultPoints(1);
}

MeshSelectionExerciseRecord::MeshSelectionExerciseRecord(Core* core_, const std::string& prompt_,
                                                         const std::string& explanation_, int32_t points_,
                                                         const std::string& meshName_,
                                                         const std::string& projectName_,
                                                         const NarrationFile::NarrationIndexEntry& worldState_)
    : IExercise(core_, prompt_, explanation_, points_, projectName_), worldState(worldState_), meshName(meshName_)
{
}

void MeshSelectionExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
}

std::string MeshSelectionExerciseRecord::GetSupplementalFile()
{
    return worldState.state.GetSupplementalImageName();
}

void MeshSelectionExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
{
    s.Field(version);
    CommonFields(s, prompt, explanation, points);
    s.Field(meshName);
    if (version > 1)
        s.Field(projectName);
    if (version > 2)
        s.Field(worldState);
}

Json::Value MeshSelectionExerciseRecord::GetAsJson()
{
    Json::Value json = Header(version);
    json["prompt"] = prompt;
    json["project"] = projectName;
    json["mesh"] = meshName;
    if (version > 2)
        json["worldState"] = ExerciseCapture::ToBase64(worldState);
    return json;
}

bool MeshSelectionExerciseRecord::LoadFromJson(const Json::Value& json)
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

LabelDraggingExerciseRecord::LabelDraggingExerciseRecord() = default;

LabelDraggingExerciseRecord::LabelDraggingExerciseRecord(
    Core* core_, const std::string& prompt_, const std::string& explanation_, int32_t points_,
    const std::string& projectName_, const std::vector<std::string>& labelTexts_,
    const std::vector<glm::vec3>& positions_, const std::vector<float>& sizes_,
    const NarrationFile::NarrationIndexEntry& worldState_, const std::vector<glm::vec3>& secondPositions_)
    : IExercise(core_, prompt_, explanation_, points_, projectName_), worldState(worldState_),
      labelTexts(labelTexts_), positions(positions_), secondPositions(secondPositions_), sizes(sizes_)
{
}

void LabelDraggingExerciseRecord::Init(Core* core_)
{
    InitCommon(core_, true);
}

std::string LabelDraggingExerciseRecord::GetSupplementalFile()
{
    return worldState.state.GetSupplementalImageName();
}

void LabelDraggingExerciseRecord::SerialiseSection(QXSerialisation::Serialiser& s)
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

Json::Value LabelDraggingExerciseRecord::GetAsJson()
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

bool LabelDraggingExerciseRecord::LoadFromJson(const Json::Value& json)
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
