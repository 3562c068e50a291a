#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class Core;
namespace QX
{
class RenderList;
class SceneNode;
class Texture;
} // namespace QX

// The watch worn on a controller in the headset: a body and four
// seven-segment digits showing the local time (hours and minutes, 24-hour
// clock). Its place on the wrist depends on the controller hardware. Main
// thread only.
class ORV_API Wristwatch
{
public:
    // The local time now; replaceable for tests.
    typedef std::function<std::tm()> Clock;

    explicit Wristwatch(Core* core);
    ~Wristwatch();
    Wristwatch(const Wristwatch&) = delete;
    Wristwatch& operator=(const Wristwatch&) = delete;

    // The digit textures and the model; needs the GL context.
    void Init();
    // Shows the current time: only digits that changed get a new texture.
    // All four are set on the first update.
    void Update();
    void Draw();
    // The VRDevice hardware type of the controllers (any type other than
    // HTC and the two Mixed Reality kinds uses the default offset).
    void SetHardwareType(int32_t type) { m_hardwareType = type; }
    // Places the watch on the wrist controller's matrix.
    void SetWristTransform(const glm::mat4& wrist);
    glm::mat4 GetTransform() const;

    // The watch's offset in the wrist's frame for that hardware type and
    // wrist hand.
    static glm::vec3 Offset(int32_t hardwareType, bool primaryWristHand);
    void SetClock(Clock clock);
    // The model's root; null before Init or when the model is missing.
    QX::SceneNode* GetRoot() const { return m_root.get(); }
    // The texture of a digit (0 to 9).
    std::shared_ptr<QX::Texture> GetDigitTexture(int digit) const;
    // The first texture of a digit node's material ("segDisplay_0" to
    // "segDisplay_3"); null when the node has none.
    std::shared_ptr<QX::Texture> GetShownTexture(int display) const;

private:
    void SetDigit(int display, int digit);

    Core* m_core = nullptr;
    std::unique_ptr<QX::SceneNode> m_root;
    std::unique_ptr<QX::RenderList> m_renderList;
    int32_t m_hardwareType = 5;
    std::vector<std::shared_ptr<QX::Texture>> m_digits;
    // -1 until the first update sets every digit.
    int32_t m_lastHour = -1;
    int32_t m_lastMinute = -1;
    Clock m_clock;
};
