#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <json/value.h>

#include "narration/narrationfile/narrationfile.h"
#include "qxframework/qxexport.h"

class Core;
class CSharpCallback;
class InteractiveObject;
class Toolchain;
namespace QX
{
class Texture;
namespace VR
{
class IHandController;
}
} // namespace QX
namespace QXSerialisation
{
class Serialiser;
}

// Record versions the engine writes (hosts read them too).
constexpr int32_t k_learningModuleVersion = 1;
constexpr int32_t k_mutipleChoiceExerciseVersion = 2;
constexpr int32_t k_controllerButtonExerciseVersion = 1;
constexpr int32_t k_promptExerciseVersion = 1;
constexpr int32_t k_meshSelectionExerciseVersion = 3;
constexpr int32_t k_LabelDraggingExerciseVersion = 4;
constexpr int32_t k_voiceExerciseVersion = 1;

// Display names by type value; the exercise library keys its JSON by them.
ORV_API extern const std::vector<std::string> k_exerciseTypeNames;

// One interactive task of a learning module. Every exercise is made for its
// concrete class together with its shared pointer, so the last owner
// destroys it as that class.
// The interface and the records (exerciserecords.h) link without the
// engine; the helpers below that drive the HUD, the menus and the scene
// belong to the types that play, and are defined with them.
class ORV_API IExercise
{
public:
    enum Types
    {
        MENU = 0,
        MULTIPLE_CHOICE = 1,
        CONTROLLER = 2,
        PROMPT = 3,
        MESH_SELECTION = 4,
        TOOL_SELECTION = 5,
        LABEL_DRAGGING = 6,
        VOICE = 7,
        SURVEY = 8,
        NumberOfExerciseTypes = 9,
    };

    // One row of a results export.
    struct Results
    {
        std::string explanation = "N/A";
        float elapsedTimeSeconds = 0.0f;
        int32_t earnedPoints = 0;
        int32_t possiblePoints = 1;
        std::string selectedAnswer = "N/A";
        std::string correctAnswer = "N/A";
    };

    using ControllerPtr = std::shared_ptr<QX::VR::IHandController>;

    virtual void Update(float dt);
    virtual void Init(Core* core) = 0;
    virtual bool OnPress(const ControllerPtr& controller, const ControllerPtr& other, int button);
    virtual bool OnUnpress(const ControllerPtr& controller, const ControllerPtr& other, int button);
    virtual bool GetIsFailable() = 0;
    virtual void Start();
    // Set the flags only; the playing types also clear the HUD's text.
    virtual void Stop();
    virtual void Complete();
    virtual bool GetIsStarted();
    virtual bool GetIsCompleted();
    virtual std::string GetPrompt();
    virtual std::string GetExplanation();
    virtual Results GetResults();
    virtual bool RequiresVR();
    virtual bool RequiresProject();
    virtual bool ContainsWorldState();
    virtual std::string GetSupplementalFile();
    virtual void SetCallback(std::function<void()> callback);
    virtual void SetCSharpCallback(CSharpCallback* callback);
    virtual Types GetExerciseType() = 0;
    virtual Json::Value GetAsJson() = 0;
    virtual bool LoadFromJson(const Json::Value& json) = 0;
    virtual std::string GetDetailedResultsHeader();
    virtual std::string GetDetailedResults(int questionNumber);

    // The type's binary section (its own version first), in the serialiser's
    // direction. Reading fills a default-constructed exercise.
    virtual void SerialiseSection(QXSerialisation::Serialiser& s) = 0;

    void ElapseTime(float seconds) { results.elapsedTimeSeconds += seconds; }
    int32_t GetPossiblePoints() const { return points; }
    std::string GetProjectName() const { return projectName; }
    void SetProjectName(const std::string& name) { projectName = name; }
    void Reset();
    void SetIsBackPressed() { backPressed = true; }
    bool GetIsBackPressed() const { return backPressed; }
    bool GetIsStopped() const { return stopped; }
    void SetPrompt(const std::string& text) { prompt = text; }
    void SetToolchain(const std::shared_ptr<Toolchain>& tools) { toolchain = tools; }
    // Lets a host fill in what it shows or exports.
    Results& GetResultsRef() { return results; }

    // The captured scene back into the running engine, on the main thread;
    // needs the current project.
    // The meshes' transforms wait until the project's surfaces have loaded;
    // ApplyMeshTransforms hands them over then.
    void RestoreWorldState(const NarrationFile::NarrationIndexEntry& capture);
    // True once no transform waits: every mesh of the current project then
    // has its captured transform, or the identity when the capture names it
    // not. Main thread, once per frame while a restore waits.
    bool ApplyMeshTransforms();
    bool HasPendingMeshTransforms() const { return meshTransformsPending; }

    // Wrapped to 1800 pixels in the "Heading1" style, as prompts are shown.
    static std::string WrapPrompt(const std::string& text);
    // The prompt on the HUD for 500 ms, a little above the centre.
    void ShowPrompt();
    // A white caption in the "Medium" style, drawn at one pixel per point.
    static void MakeLabelTexture(Core* core, const std::string& text, std::shared_ptr<QX::Texture>& texture,
                                 glm::ivec2& size);

    // Where the Continue button floats for a pivot and head frame H:
    // p + 2 c3 - 0.05 c2 - 0.16 c1 - 0.4 c2 / |c2|, |c2| over all four
    // components.
    static glm::vec3 SceneButtonCentre(const glm::vec3& pivot, const glm::mat4& head);

protected:
    IExercise() = default;

    // The Continue button of exercises played in the scene, in the object
    // group "Exercise".
    void CreateSceneButton(std::shared_ptr<InteractiveObject>& button, std::function<void()> onPressed);
    // Enables it and draws it in front of the head, larger and green while
    // pointed at.
    void DrawSceneButton(const std::shared_ptr<InteractiveObject>& button, const std::shared_ptr<QX::Texture>& caption,
                         const glm::ivec2& size);
    void RemoveSceneButtons();
    // Queues the opening of the exercise's project unless it is open.
    void OpenExerciseProject();
    // Both hands: slot 1 the cut plane, slot 0 the transform tool, slot 0
    // active.
    void ResetTools();
    // Makes the slot that hand's active one holding the tool.
    void SetSlotTool(bool primary, uint64_t slot, const std::string& tool);
    // Puts "None" into primary slot 2 and makes slot 0 active again.
    void ClearExerciseSlot();
    void SetMenuButton(bool enabled);
    // The start of an exercise played on its project: the project opened,
    // the tools reset, the tool in primary slot 2, the menu closed and its
    // button off, a Continue button that completes the exercise.
    void StartInScene(const std::string& tool, std::shared_ptr<InteractiveObject>& button,
                      std::shared_ptr<QX::Texture>& caption, glm::ivec2& size);
    // Its end: the menu button back, slot 2 emptied, the button gone.
    void EndInScene();
    // The open project's name, or "" with none open.
    std::string OpenProjectName() const;
    IExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
              const std::string& projectName);
    virtual ~IExercise() = default;

    // HUD text cleared: empty, 0 ms, centred, flag set.
    void ClearHudText();
    // The explanation, or the prompt when there is none.
    std::string ResultText() const { return explanation.empty() ? prompt : explanation; }
    // Stores core and fills the results as most types do.
    void InitCommon(Core* core, bool quoted);
    void SetDefaultPoints(int32_t value) { points = value; }

    Core* core = nullptr;
    std::shared_ptr<Toolchain> toolchain;
    std::function<void()> callback;
    std::string prompt;
    std::string explanation;
    bool started = false;
    bool completed = false;
    bool stopped = false;
    bool backPressed = false;
    int32_t points = 0;
    std::string projectName;
    Results results;
    CSharpCallback* cSharpCallback = nullptr;
    // Slot 20 of the last restore, until the meshes are in.
    std::map<std::string, glm::mat4> pendingMeshTransforms;
    bool meshTransformsPending = false;
};

using IExercisePtr = std::shared_ptr<IExercise>;

namespace ExerciseJson
{
// True when every key is present: a key that is absent, null, or an empty
// array or object counts as missing; strings (even "") and numbers count.
ORV_API bool HasKeys(const Json::Value& json, std::initializer_list<const char*> keys);
// The member is an array: a list given as anything else would read as an
// empty one, which no list key allows.
ORV_API bool IsList(const Json::Value& json, const char* key);
// A member as text, "" when absent or not convertible.
ORV_API std::string String(const Json::Value& json, const char* key);
// A member as integer, 0 when absent or not convertible.
ORV_API int32_t Int(const Json::Value& json, const char* key);
// An array of strings; other members are read as "".
ORV_API std::vector<std::string> Strings(const Json::Value& json, const char* key);
ORV_API Json::Value Array(const std::vector<std::string>& values);
} // namespace ExerciseJson
