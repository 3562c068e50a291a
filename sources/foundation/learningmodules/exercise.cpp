/*
 * Supplies the default behaviour of an exercise, plus helpers that read its settings from JSON.
 * The base class keeps progress as separate flags that Start, Stop and Complete set and Reset
 * clears together; none of these calls checks the others, so their order is up to the caller.
 * InitCommon prepares the results from the text and points already held. The JSON helpers answer
 * unsuitable input with false, zero or something empty.
 */
#include "foundation/learningmodules/exercise.h"

#include <iterator>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

namespace
{
// Indexed by exercise type, so the order must follow the enumeration. The assertion below checks
// only the count and would not notice two swapped names.
constexpr const char* kExerciseTypeNames[] = {
    "Menu", "Multiple Choice", "Controller", "Prompt", "Surface Selection",
    "Tool Selection", "Label Dragging", "Voice", "Survey",
};
// The exercise library reads every type by its name: a type without one
// would lose its exercises.
static_assert(std::size(kExerciseTypeNames) == IExercise::NumberOfExerciseTypes,
              "Number of Exercise Types != ExerciseLibrary exerciseTypeStrings");
} // namespace

const std::vector<std::string> k_exerciseTypeNames(std::begin(kExerciseTypeNames), std::end(kExerciseTypeNames));

IExercise::IExercise(Core* core_, const std::string& prompt_, const std::string& explanation_, int32_t points_,
                     const std::string& projectName_)
    : core(core_), prompt(prompt_), explanation(explanation_), points(points_), projectName(projectName_)
{
}

void IExercise::Update(float) {}
bool IExercise::OnPress(const ControllerPtr&, const ControllerPtr&, int) { return false; }
bool IExercise::OnUnpress(const ControllerPtr&, const ControllerPtr&, int) { return false; }
// Only raises its flag; an earlier stop or completion stays recorded until Reset.
void IExercise::Start() { started = true; }

void IExercise::Stop() { stopped = true; }
void IExercise::Complete() { completed = true; }

bool IExercise::GetIsStarted() { return started; }
bool IExercise::GetIsCompleted() { return completed; }
std::string IExercise::GetPrompt() { return prompt; }
std::string IExercise::GetExplanation() { return explanation; }
IExercise::Results IExercise::GetResults() { return results; }
bool IExercise::RequiresVR() { return true; }
bool IExercise::RequiresProject() { return false; }
bool IExercise::ContainsWorldState() { return false; }
std::string IExercise::GetSupplementalFile() { return std::string(); }
void IExercise::SetCallback(std::function<void()> callback_) { callback = std::move(callback_); }
void IExercise::SetCSharpCallback(CSharpCallback* callback_) { cSharpCallback = callback_; }
std::string IExercise::GetDetailedResultsHeader() { return std::string(); }
std::string IExercise::GetDetailedResults(int) { return std::string(); }

// Clears progress only: the results, the callbacks and the prompt survive.
void IExercise::Reset()
{
    started = false;
    completed = false;
    stopped = false;
    backPressed = false;
}

// Copies the points and the result text as they are now, so both must be final before the call.
void IExercise::InitCommon(Core* core_, bool quoted)
{
    core = core_;
    results.explanation = quoted ? "\"" + ResultText() + "\"" : ResultText();
    results.possiblePoints = points;
}

namespace ExerciseJson
{
// A missing key reads as null and fails the test, while an empty string or 0 passes. The object
// check comes first because jsoncpp does not allow key lookup on other types such as arrays or
// strings.
bool HasKeys(const Json::Value& json, std::initializer_list<const char*> keys)
{
    if (!json.isObject())
        return false;
    for (const char* key : keys)
    {
        const Json::Value& value = json[key];
        // jsoncpp's empty(): null, and empty arrays and objects; a string
        // or a number is never empty.
        if (value.empty())
            return false;
    }
    return true;
}

bool IsList(const Json::Value& json, const char* key)
{
    return json.isObject() && json[key].isArray();
}

// Scalars are converted, so 5 gives "5" and true gives "true"; null, lists and objects give an
// empty string.
std::string String(const Json::Value& json, const char* key)
{
    if (!json.isObject())
        return std::string();
    const Json::Value& value = json[key];
    if (value.isString())
        return value.asString();
    if (value.isNumeric() || value.isBool())
        return value.asString();
    return std::string();
}

// Accepts numbers and numeric text: "12abc" gives 12 because parsing stops at the first non-digit,
// "abc" throws inside and gives 0, and 2.9 is cut to 2.
int32_t Int(const Json::Value& json, const char* key)
{
    if (!json.isObject())
        return 0;
    const Json::Value& value = json[key];
    if (value.isInt())
        return value.asInt();
    if (value.isString())
    {
        try
        {
            return static_cast<int32_t>(std::stol(value.asString()));
        }
        catch (...)
        {
            return 0;
        }
    }
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined; 3e9 therefore gives 0.
    if (value.isNumeric() && value.asDouble() >= -2147483648.0 && value.asDouble() <= 2147483647.0)
        return static_cast<int32_t>(value.asDouble());
    return 0;
}

std::vector<std::string> Strings(const Json::Value& json, const char* key)
{
    std::vector<std::string> out;
    if (!json.isObject())
        return out;
    const Json::Value& array = json[key];
    if (!array.isArray())
        return out;
    // Unconvertible items become empty strings instead of being skipped, so indices still match
    // the source: ["a", null, 3] gives "a", "", "3".
    for (const Json::Value& item : array)
        out.push_back(item.isString() || item.isNumeric() || item.isBool() ? item.asString() : std::string());
    return out;
}

Json::Value Array(const std::vector<std::string>& values)
{
    // Created as an array explicitly, so that no values yield an empty list rather than null.
    Json::Value array(Json::arrayValue);
    for (const std::string& value : values)
        array.append(value);
    return array;
}
} // namespace ExerciseJson

glm::vec3 IExercise::SceneButtonCentre(const glm::vec3& pivot, const glm::mat4& head)
{
    const float length = glm::length(head[2]);
    // Normalised so the 0.4 offset ignores any scale in the matrix, while the 0.05 and 0.16
    // offsets grow with it. An identity head and a zero pivot give (0, -0.16, -0.45). A zero
    // column yields no offset instead of a division by zero.
    const glm::vec3 ahead = length > 0.0f ? glm::vec3(head[2]) / length : glm::vec3(0.0f);
    return pivot + 2.0f * glm::vec3(head[3]) - 0.05f * glm::vec3(head[2]) - 0.16f * glm::vec3(head[1]) - 0.4f * ahead;
}
