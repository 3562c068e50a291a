#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/learningmodules/exercise.h"
#include "narration/narrationfile/narrationfile.h"
#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxexport.h"

class Core;
class Toolchain;
namespace QX
{
class Texture;
}

// Turns what a teacher does in VR into a new exercise. The recorder state
// owns one at a time and drops it once completed or cancelled; its buttons
// live from Init until Complete or Stop.
class ORV_API IExerciseRecorder
{
public:
    using ControllerPtr = std::shared_ptr<QX::VR::IHandController>;

    virtual ~IExerciseRecorder();

    virtual void Update(float dt) = 0;
    virtual void Init(Core* core) = 0;
    virtual bool OnPress(const ControllerPtr& controller, const ControllerPtr& other, int button);
    virtual bool OnUnpress(const ControllerPtr& controller, const ControllerPtr& other, int button);
    virtual void Start();
    // Cancels: no exercise comes of it.
    virtual void Stop();
    virtual void Complete();
    virtual bool GetIsStarted() const { return started; }
    virtual bool GetIsCompleted() const { return completed; }
    virtual bool GetIsCancelled() const { return cancelled; }
    virtual bool RequiresVR() const { return true; }
    virtual IExercise::Types GetExerciseType() const = 0;
    // The hand and tool to give back once the recording is over.
    virtual void SetTool(const std::string& toolName, bool primary, uint64_t slotIndex);

    void SetToolchain(const std::shared_ptr<Toolchain>& tools) { toolchain = tools; }
    // The recorded exercise; empty until Complete built one.
    const IExercisePtr& GetExercise() const { return exercise; }

    static void MakeLabelTexture(Core* core, const std::string& text, std::shared_ptr<QX::Texture>& texture,
                                 glm::ivec2& size);
    // The new rotation of a button that follows the head frame: it jumps
    // there when never placed, turns by 5 dt of the way with a headset, and
    // takes it at once without. Translation only in the jumping cases.
    static glm::mat4 FollowRotation(const glm::mat4& current, const glm::mat4& head, bool headset, float dt);
    // The scene of the current project as an exercise keeps it: the engine's
    // world state reset and filled from the project, file offset 0, the
    // local user's drawing. Needs an open project.
    static NarrationFile::NarrationIndexEntry CaptureWorldState(Core* core);

protected:
    void RemoveRecorderButtons();
    void CreateButton(InteractiveObjectPtr& button, std::function<void()> onPressed);
    void CreateCancelButton();
    void FollowHead(const InteractiveObjectPtr& button, const glm::vec3& offset, float dt);
    void DrawButton(const InteractiveObjectPtr& button, const std::shared_ptr<QX::Texture>& caption,
                    const glm::ivec2& size, const glm::vec4& hoverColour, const glm::vec4& normalColour);
    void UpdateCancelButton(float dt);
    void RestoreTool();
    // The recording hand's active slot gets the tool.
    void GiveTool(const std::string& tool);

    InteractiveObjectPtr cancelButton;
    std::shared_ptr<QX::Texture> cancelCaption;
    glm::ivec2 cancelCaptionSize = glm::ivec2(0);
    Core* core = nullptr;
    bool started = false;
    bool completed = false;
    bool cancelled = false;
    IExercisePtr exercise;
    std::shared_ptr<Toolchain> toolchain;
    std::string toolToRestore;
    bool toolPrimary = true;
    uint64_t toolSlot = 0;

private:
    // Opens the menu, marks the creator menus for rebuilding, drops the
    // buttons: what ending either way shares.
    void Finish();
};

using IExerciseRecorderPtr = std::shared_ptr<IExerciseRecorder>;

// The teacher presses a combination once; the first release ends it.
class ORV_API ControllerExerciseRecorder final : public IExerciseRecorder
{
public:
    void Init(Core* core) override;
    void Update(float dt) override;
    bool OnPress(const ControllerPtr& controller, const ControllerPtr& other, int button) override;
    bool OnUnpress(const ControllerPtr& controller, const ControllerPtr& other, int button) override;
    IExercise::Types GetExerciseType() const override { return IExercise::CONTROLLER; }

    // In the order of their first press.
    const std::vector<int>& GetPressed() const { return pressed; }

private:
    std::vector<int> pressed;
};

// A recording the teacher ends with a floating "Complete" button beside
// "Cancel".
class ORV_API SceneExerciseRecorder : public IExerciseRecorder
{
public:
    const InteractiveObjectPtr& GetCompleteButton() const { return completeButton; }

protected:
    // The button, whose press calls Complete, and its caption.
    void CreateCompleteButton();
    // Pressable, following the head and drawn this frame.
    void UpdateCompleteButton(float dt);

    InteractiveObjectPtr completeButton;
    std::shared_ptr<QX::Texture> completeCaption;
    glm::ivec2 completeCaptionSize = glm::ivec2(0);
};

// The teacher places the project's labels with the label tool; the labels
// left unplaced become distractors.
class ORV_API LabelDraggingExerciseRecorder final : public SceneExerciseRecorder
{
public:
    void Init(Core* core) override;
    void Start() override;
    void Update(float dt) override;
    void Stop() override;
    void Complete() override;
    IExercise::Types GetExerciseType() const override { return IExercise::LABEL_DRAGGING; }
};

// The teacher selects a surface with the mesh selector.
class ORV_API MeshSelectionExerciseRecorder final : public SceneExerciseRecorder
{
public:
    void Init(Core* core) override;
    void Start() override;
    void Update(float dt) override;
    void Stop() override;
    // Without a selected surface it only ends the recording.
    void Complete() override;
    IExercise::Types GetExerciseType() const override { return IExercise::MESH_SELECTION; }
};
