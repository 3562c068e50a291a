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

#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/toolcomponent.h"

class GUIElement;
class InteractiveObject;
class InteractivePoint;
class ObjectScene;
class VirtualDisplay;
namespace QX
{
class Texture;
}

// The pie menu a tool shows at its hand: a centre and up to eight sections,
// each with an icon, a text and up to four actions. In touchpad mode it
// rides on the controller and the stick picks the section; in pointing mode
// it stands where the tip was when it opened, turned towards the head, and
// the tip picks the section. The primary hand's menu is the virtual
// display's view 11, the secondary's view 10. Main thread only.
class ORV_API RadialMenuBase : public ToolComponent
{
public:
    typedef std::function<void()> Action;
    // Radius of a section object, and how far sections sit from the centre.
    static constexpr float k_sectionRadius = 0.075f;
    static constexpr float k_sectionSpacing = 0.1f;
    // The tip farther than this from an anchored menu closes it.
    static constexpr float k_closeDistance = 0.5f;
    static constexpr float k_deadZone = 0.33f;

    explicit RadialMenuBase(Tool* tool);
    ~RadialMenuBase() override;

    // The touchpad opens the menu (or arms closing it on release), the
    // trigger arms a selection.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    // Selects and closes.
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // The thumb leaving the touchpad runs the current direction's Leave.
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // Takes the blank icon; the GUI file is read when the menu is first
    // needed (most tools' menus never are in a run). The element is not read.
    void ReadParameters(const pugi::xml_node& element) override;
    // Shares whether the menu is open and what is selected, and keeps the
    // user still while it is open.
    void Update(float seconds) override;

    virtual std::string GetGUIFileName() const = 0;
    // Which of directions 0 to 7 carry actions, to the display; true when
    // any does.
    virtual bool UpdateActiveSections();

    // An empty action removes the entry; a kind outside 0 to 3 does nothing.
    void SetAction(int direction, int kind, const Action& action);
    // Null: the blank icon. Publishes the menu again.
    void SetIcon(int direction, const std::shared_ptr<QX::Texture>& icon);
    // Kept for the button-label overlay; not shown by the menu itself.
    void SetLabel(int direction, const std::string& text);
    std::string GetLabel(int direction) const;
    // Blank icon, no actions, empty text.
    void ClearSection(int direction);
    // Hands the GUI tree to the menu machine as the hand's radial menu.
    void PublishMenu(bool primary);
    // To the display, and lights the section's element.
    void SetSelectedSection(int direction, bool primary);
    void PublishState();

    int GetCurrentDirection() const { return m_currentDirection; }
    int GetActiveSections() const { return m_activeSections; }
    GUIElement* GetGUIRoot() const;
    const glm::vec3& GetAnchor() const { return m_anchor; }
    const glm::mat4& GetRotation() const { return m_rotation; }
    bool IsOpen() const;

protected:
    // The direction the stick points at (touchpad mode), Center in the dead
    // zone.
    virtual int PickFromStick(const glm::vec2& stick) const = 0;
    // Center within the dead zone (or for a stick that is not a number),
    // else the direction whose vector has the largest dot product with the
    // stick; on a tie the later one in the order.
    static int PickByDot(const glm::vec2& stick, const int* order, int count);
    // The section objects and their directions, made by the derived class.
    void AddSection(int direction);
    // The per-frame update both menus share.
    void UpdateMenu();

    bool IsPrimaryHand() const;
    bool TouchpadMode() const;
    int View() const;
    VirtualDisplay* GetDisplay() const;
    void RunAction(int direction, int kind);
    // Anchors the menu at the tip, turned towards the head.
    void AnchorAtTip();
    void PlaceSections();
    void PlaceOnController();
    int PickFromTip();
    // Selects the current direction and closes the menu.
    void SelectAndClose(const VRHandControllerPtr& controller);

    glm::mat4 m_rotation = glm::mat4(1.0f);
    glm::vec3 m_anchor = glm::vec3(0.0f);
    glm::mat4 m_previousRotation = glm::mat4(1.0f);
    glm::vec3 m_previousAnchor = glm::vec3(0.0f);
    int m_currentDirection = RadialDirection::None;
    int m_previousDirection = RadialDirection::None;
    bool m_triggerArmed = false;
    bool m_closeOnRelease = false;
    int32_t m_activeSections = 0;
    std::map<int, Action> m_actions[4];
    mutable GUIElement* m_guiRoot = nullptr;
    mutable bool m_guiRead = false;
    std::shared_ptr<QX::Texture> m_blankIcon;
    std::map<int, std::string> m_labels;

    std::unique_ptr<ObjectScene> m_objectScene;
    std::vector<std::shared_ptr<InteractivePoint>> m_sectionObjects;
    std::vector<int> m_sectionDirections;
    std::shared_ptr<InteractiveObject> m_hoveredObject;
};
