#pragma once

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/labelmanager/labelmanager.h"
#include "foundation/learningmodules/exercise.h"
#include "narration/narrationfile/narrationfile.h"

class ITransformation;

// The exercise types a teacher records in VR.

// The captured scene in an exercise's JSON: Base64 of its binary form.
namespace ExerciseCapture
{
ORV_API std::string ToBase64(NarrationFile::NarrationIndexEntry& capture);
// False, with capture untouched, unless the text is canonical Base64 of one
// whole capture and nothing after it.
ORV_API bool FromBase64(const std::string& text, NarrationFile::NarrationIndexEntry& capture);
} // namespace ExerciseCapture

// Press a combination of controller buttons.
class ORV_API ControllerExercise final : public IExercise
{
public:
    struct ButtonEvent
    {
        int32_t version = 1;
        int32_t button = 0;
        bool isTouched = false;
    };

    ControllerExercise();
    ControllerExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                       const std::vector<ButtonEvent>& events);

    void Init(Core* core) override;
    // Builds the prompt from the buttons in use now; leaves started false,
    // so the player rebuilds it every frame.
    void Start() override;
    void Update(float dt) override;
    bool OnPress(const ControllerPtr& controller, const ControllerPtr& other, int button) override;
    bool GetIsFailable() override { return false; }
    bool RequiresVR() override { return true; }
    Types GetExerciseType() override { return CONTROLLER; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    const std::vector<ButtonEvent>& GetButtonEvents() const { return buttonEvents; }
    static std::string GetButtonName(int code);
    // Names on the two Windows Mixed Reality controller models.
    static bool IsWindowsMixedRealityModel(const std::string& model);
    // Completes with full points when this controller holds every button.
    void CheckController(const ControllerPtr& controller);

private:
    bool IsOculusMode() const;
    std::string ControllerModel(bool primary) const;

    int32_t version = k_controllerButtonExerciseVersion;
    std::vector<ButtonEvent> buttonEvents;
};

// Select a named surface of the exercise's project.
class ORV_API MeshSelectionExercise final : public IExercise
{
public:
    MeshSelectionExercise();
    MeshSelectionExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                          const std::string& meshName, const std::string& projectName,
                          const NarrationFile::NarrationIndexEntry& worldState);

    void Init(Core* core) override;
    // Opens the project, gives the primary hand the mesh selector, hides
    // the menu and makes the Continue button.
    void Start() override;
    void Update(float dt) override;
    void Complete() override;
    void Stop() override;
    bool GetIsFailable() override { return false; }
    bool RequiresProject() override { return true; }
    bool ContainsWorldState() override { return true; }
    std::string GetSupplementalFile() override;
    Types GetExerciseType() override { return MESH_SELECTION; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetMeshName() const { return meshName; }
    const NarrationFile::NarrationIndexEntry& GetWorldState() const { return worldState; }
    int32_t GetVersion() const { return version; }
    std::string GetSelectedMeshName() const { return selectedMeshName; }
    const std::shared_ptr<InteractiveObject>& GetContinueButton() const { return continueButton; }

private:
    NarrationFile::NarrationIndexEntry worldState;
    int32_t version = k_meshSelectionExerciseVersion;
    std::string meshName;
    bool setUpDone = false;
    bool meshesReady = false;
    std::string selectedMeshName;
    std::shared_ptr<InteractiveObject> continueButton;
    std::shared_ptr<QX::Texture> continueCaption;
    glm::ivec2 continueCaptionSize = glm::ivec2(0);
};

// Drag labels onto their targets on the exercise's project.
class ORV_API LabelDraggingExercise final : public IExercise
{
public:
    LabelDraggingExercise();
    LabelDraggingExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                          const std::string& projectName, const std::vector<std::string>& labelTexts,
                          const std::vector<glm::vec3>& positions, const std::vector<float>& sizes,
                          const NarrationFile::NarrationIndexEntry& worldState,
                          const std::vector<glm::vec3>& secondPositions);

    void Init(Core* core) override;
    // Opens the project, gives the primary hand the label tool, hides the
    // menu and makes the Continue button.
    void Start() override;
    void Update(float dt) override;
    // Scores each placed label whose nearest target carries its text.
    void Complete() override;
    void Stop() override;
    bool GetIsFailable() override { return false; }
    bool RequiresProject() override { return true; }
    bool ContainsWorldState() override { return true; }
    std::string GetSupplementalFile() override;
    Types GetExerciseType() override { return LABEL_DRAGGING; }
    std::string GetDetailedResultsHeader() override;
    std::string GetDetailedResults(int questionNumber) override;
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    // Copies, for hosts.
    std::vector<std::string> GetLabelTexts() const { return labelTexts; }
    std::vector<glm::vec3> GetLabelPositions() const { return positions; }
    std::vector<float> GetLabelPositionSizes() const { return sizes; }
    const std::vector<glm::vec3>& GetSecondPositions() const { return secondPositions; }
    const NarrationFile::NarrationIndexEntry& GetWorldState() const { return worldState; }
    int32_t GetVersion() const { return version; }
    const std::shared_ptr<InteractiveObject>& GetContinueButton() const { return continueButton; }
    // The world position of the target nearest to the point (world) within
    // 0.04 of the project's size factor; the point itself when none is, or
    // when no project is open.
    glm::vec3 GetPositionCollision(const glm::vec3& point) const;
    // The text of the target nearest to the point (project space) closer
    // than 1.0, the earlier of equals; "" when none is or no project is open.
    std::string GetLabelAtPosition(const glm::vec3& point) const;
    // min(scale x the longest side of the project's box, 1).
    static float SizeFactor(const ITransformation& transformation);

private:
    NarrationFile::NarrationIndexEntry worldState;
    std::vector<std::string> labelTexts;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> secondPositions;
    std::vector<float> sizes;
    std::vector<LabelManager::PlacedLeaderLabelInfo> placedLabels;
    int32_t version = k_LabelDraggingExerciseVersion;
    bool setUpDone = false;
    std::shared_ptr<InteractiveObject> continueButton;
    std::shared_ptr<QX::Texture> continueCaption;
    glm::ivec2 continueCaptionSize = glm::ivec2(0);
};
