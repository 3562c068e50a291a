#pragma once

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/labelmanager/labelmanager.h"
#include "foundation/learningmodules/exerciserecords.h"

class ITransformation;

// The exercise types a teacher records in VR.

// Press a combination of controller buttons.
class ORV_API ControllerExercise final : public ControllerExerciseRecord
{
public:
    ControllerExercise();
    ControllerExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                       const std::vector<ButtonEvent>& events);

    // Builds the prompt from the buttons in use now; leaves started false,
    // so the player rebuilds it every frame.
    void Start() override;
    void Update(float dt) override;
    bool OnPress(const ControllerPtr& controller, const ControllerPtr& other, int button) override;
    void Stop() override;
    void Complete() override;

    static std::string GetButtonName(int code);
    // Names on the two Windows Mixed Reality controller models.
    static bool IsWindowsMixedRealityModel(const std::string& model);
    // Completes with full points when this controller holds every button.
    void CheckController(const ControllerPtr& controller);

private:
    bool IsOculusMode() const;
    std::string ControllerModel(bool primary) const;
};

// Select a named surface of the exercise's project.
class ORV_API MeshSelectionExercise final : public MeshSelectionExerciseRecord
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

    std::string GetSelectedMeshName() const { return selectedMeshName; }
    const std::shared_ptr<InteractiveObject>& GetContinueButton() const { return continueButton; }

private:
    bool setUpDone = false;
    bool meshesReady = false;
    std::string selectedMeshName;
    std::shared_ptr<InteractiveObject> continueButton;
    std::shared_ptr<QX::Texture> continueCaption;
    glm::ivec2 continueCaptionSize = glm::ivec2(0);
};

// Drag labels onto their targets on the exercise's project.
class ORV_API LabelDraggingExercise final : public LabelDraggingExerciseRecord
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
    std::string GetDetailedResultsHeader() override;
    std::string GetDetailedResults(int questionNumber) override;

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
    std::vector<LabelManager::PlacedLeaderLabelInfo> placedLabels;
    bool setUpDone = false;
    std::shared_ptr<InteractiveObject> continueButton;
    std::shared_ptr<QX::Texture> continueCaption;
    glm::ivec2 continueCaptionSize = glm::ivec2(0);
};
