#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxvr/scripted/vrscript.h"

// What the fake headset runtimes share: the script's steps, applied frame
// by frame, and the keys every fake reads (head and hand poses, eye size,
// tangents, separation, the headset on the head). Each fake adds its own
// keys in ApplyStep and its own starting state in Reset.
class FakeRuntimeScript
{
public:
    explicit FakeRuntimeScript(std::vector<VRScript::Step> steps);
    virtual ~FakeRuntimeScript();

    int GetFrame() const { return m_frame; }

    // A fake made from a script's text or file; null with the reason in
    // error for a script that cannot be used.
    template <typename Fake>
    static std::shared_ptr<Fake> FromText(const std::string& text, std::string& error)
    {
        std::vector<VRScript::Step> steps;
        if (!VRScript::Parse(text, steps, error))
            return nullptr;
        return std::make_shared<Fake>(std::move(steps));
    }
    template <typename Fake>
    static std::shared_ptr<Fake> FromFile(const std::string& path, std::string& error)
    {
        std::vector<VRScript::Step> steps;
        if (!VRScript::ReadFile(path, steps, error))
            return nullptr;
        return std::make_shared<Fake>(std::move(steps));
    }

protected:
    // Back to the start, with frame 0's steps applied.
    void Restart();
    // The next frame's steps.
    void Advance();
    // The fake's own starting state and keys; both call the shared part.
    virtual void Reset();
    virtual void ApplyStep(const VRScript::Step& step);

    glm::vec3 m_headPosition = glm::vec3(0.0f);
    glm::quat m_headOrientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 m_handPositions[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
    glm::quat m_handOrientations[2] = {glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    int m_eyeWidth = 320;
    int m_eyeHeight = 240;
    // Left, right, up, down.
    float m_tangents[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_separation = 0.063f;
    bool m_mounted = false;

private:
    void ApplyUpTo(int32_t frame);

    std::vector<VRScript::Step> m_steps;
    size_t m_nextStep = 0;
    int m_frame = 0;
};
