#pragma once

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/learningmodules/exercise.h"
#include "narration/narrationfile/narrationfile.h"

// The exercise types a teacher records in VR. Their records are complete;
// what they do while played comes with the recorders.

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
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return CONTROLLER; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    const std::vector<ButtonEvent>& GetButtonEvents() const { return buttonEvents; }

private:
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

private:
    NarrationFile::NarrationIndexEntry worldState;
    int32_t version = k_meshSelectionExerciseVersion;
    std::string meshName;
    bool setUpDone = false;
    bool meshesReady = false;
    std::string selectedMeshName;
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
    bool GetIsFailable() override { return false; }
    bool RequiresProject() override { return true; }
    bool ContainsWorldState() override { return true; }
    std::string GetSupplementalFile() override;
    Types GetExerciseType() override { return LABEL_DRAGGING; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    const std::vector<std::string>& GetLabelTexts() const { return labelTexts; }
    const std::vector<glm::vec3>& GetPositions() const { return positions; }
    const std::vector<glm::vec3>& GetSecondPositions() const { return secondPositions; }
    const std::vector<float>& GetSizes() const { return sizes; }
    const NarrationFile::NarrationIndexEntry& GetWorldState() const { return worldState; }
    // The world position of the target nearest to the point within reach;
    // the point itself when none is.
    glm::vec3 GetPositionCollision(const glm::vec3& point) const
    {
        // pending: learningmodules
        return point;
    }

private:
    NarrationFile::NarrationIndexEntry worldState;
    std::vector<std::string> labelTexts;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> secondPositions;
    std::vector<float> sizes;
    int32_t version = k_LabelDraggingExerciseVersion;
    bool setUpDone = false;
};
