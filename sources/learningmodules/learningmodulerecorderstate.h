#pragma once

#include <memory>
#include <string>
#include <utility>

#include "foundation/learningmodules/exercise.h"
#include "qxframework/qxexport.h"
#include "toolchain/toolcomponent.h"

class Core;
class IExerciseRecorder;
class Toolchain;

// The exercise a teacher is recording in VR: at most one at a time. A
// finished recording is offered for saving to the exercise library under a
// proposed or dictated name. Main thread only.
class ORV_API LearningModuleRecorderState
{
public:
    explicit LearningModuleRecorderState(Core* core);
    ~LearningModuleRecorderState();

    // The user's tools, handed to each new recorder.
    void SetToolchain(const std::shared_ptr<Toolchain>& tools) { m_toolchain = tools; }
    // Starts recording an exercise of the type (controller, surface
    // selection or label dragging) with one hand; nothing while a recording
    // is active or for any other type.
    void RecordExercise(IExercise::Types type, bool primary = false);
    void Update(float dt);
    // Cancels the active recording; the next Update drops it.
    void Stop();
    // A recording exists and is neither completed nor cancelled.
    bool IsRunning() const;
    // A controller button for the exercise being recorded; true when it took it.
    bool OnPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);
    bool OnUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);
    // The exercise-creator menus of each hand (primary, secondary) rebuild
    // when their flag is set, and clear it.
    std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
    void SetAreMenusDirty(const std::pair<bool, bool>& dirty) { m_menusDirty = dirty; }

    const std::shared_ptr<IExerciseRecorder>& GetRecorder() const { return m_recorder; }

    // The first of base, base_1, base_2, ... no exercise of the library has
    // as its title, whatever its type.
    std::string FreeName(const std::string& base) const;
    // Dictated titles become file names: these characters are dropped.
    static std::string FilterTitle(const std::string& text);

private:
    void SaveExercise(const IExercisePtr& exercise);
    void DictateTitle(const IExercisePtr& exercise, const std::string& proposed);

    Core* m_core;
    std::shared_ptr<IExerciseRecorder> m_recorder;
    std::shared_ptr<Toolchain> m_toolchain;
    std::pair<bool, bool> m_menusDirty{false, false};
};
