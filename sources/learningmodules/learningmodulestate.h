#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"
#include "toolchain/toolcomponent.h"

class Core;
class CSharpCallback;
class Toolchain;

// Plays a learning module: prepares its exercises, starts them one after
// the other, feeds them frame time and controller presses, asks for VR
// where an exercise needs it, and steps forward and back. Main thread only.
class ORV_API LearningModuleState
{
public:
    explicit LearningModuleState(Core* core = nullptr);

    // Runs a module of the narration library: a library path (as the
    // narrator's rows give it) is that file, a name alone the first listed
    // "<name>.ova". A file that is missing, too small or cut short shows
    // "Failed to run learning module" and leaves the current module as it
    // was.
    void RunLearningModule(const std::string& nameOrPath);
    // Makes the module current and prepares it.
    void RunPresentationLearningModule(const LearningModule& module);
    // Reads a module without running it: fromLibrary takes a library file
    // name ("<name>.ova", the first listed) or a library path (program
    // data), otherwise the path as given. An empty module when the file does
    // not open or does not read.
    static LearningModule LoadFromOVA(Core* core, const std::string& path, bool fromLibrary = true);
    LearningModule LoadFromOVA(const std::string& path, bool fromLibrary = true) const
    {
        return LoadFromOVA(core, path, fromLibrary);
    }

    // The user's tools, which exercises choose for the hands.
    void SetToolchain(const std::shared_ptr<Toolchain>& tools) { toolchain = tools; }
    void Update(float dt);
    void Stop();
    void GoToNextExercise();
    void GoToPreviousExercise(bool stopAtFirst);
    // The list is not empty and its last exercise not completed.
    bool IsRunning() const;

    // A controller button for the running exercise; true when it took it.
    bool OnPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);
    bool OnUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button);

    // The exercise being taken; empty when none.
    IExercisePtr GetCurrentExercise() const;
    LearningModule GetCurrentLearningModule() const { return module; }
    std::string GetCurrentLearningModuleName() const { return module.GetName(); }

    void SetLearningModulePlayCallback(CSharpCallback* callback) { playCallback = callback; }
    void SetLearningModuleStopCallback(CSharpCallback* callback) { stopCallback = callback; }

private:
    void Prepare();
    bool AtEnd() const { return current >= exercises.size(); }

    Core* core = nullptr;
    LearningModule module;
    std::vector<LearningModule::ExerciseInfo> exercises;
    size_t current = 0;
    std::shared_ptr<Toolchain> toolchain;
    CSharpCallback* playCallback = nullptr;
    CSharpCallback* stopCallback = nullptr;
};
