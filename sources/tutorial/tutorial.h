#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

class Core;

// One step of the tutorial: the hint shown while it is current, the event
// that ends it, its time limit in milliseconds (0: none) and the variables
// through which tool components change their behaviour meanwhile.
struct ORV_API TutorialStep
{
    std::string name;
    std::string text;
    std::string endEvent;
    int32_t duration = 0;
    std::map<std::string, bool> vars;
};

// The guided first steps in the headset, read from the resource
// "Tutorial.xml": each step shows its line of text in front of the user
// until they do what ends it or its time runs out. One per process; main
// thread only.
class ORV_API Tutorial
{
public:
    static Tutorial* GetInstance();

    // Keeps the engine and loads the steps.
    void Init(Core* core);
    // The steps of "Tutorial.xml"; a missing file is logged and keeps the
    // steps there were, one that does not parse leaves none.
    void Load();
    // From the first step: the timer and the step start again.
    void Start();
    bool IsActive() const { return m_isActive; }
    // The current step's variable; false while inactive or when the step
    // does not set it.
    bool GetVar(const std::string& name) const;
    // Ends the current step when the name is its end event.
    void OnEvent(const std::string& name);
    // Every frame: the step timer, the hint, the timed end of a step.
    void Update(float seconds);

    const std::vector<TutorialStep>& GetSteps() const { return m_steps; }
    int32_t GetCurrentStep() const { return m_currentStep; }
    int32_t GetElapsedMs() const { return m_elapsedMs; }

private:
    Tutorial() = default;
    void DrawHint(const std::string& text);

    std::vector<TutorialStep> m_steps;
    int32_t m_currentStep = 0;
    bool m_isActive = false;
    Core* m_core = nullptr;
    int32_t m_elapsedMs = 0;
};
