#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/labelmanager/labelmanager.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class Core;
class IExercise;
class ITransformation;
class RadialMenuComponent;
class VoxelProject;

// Dictated text as a label: backslash, "/", ":", "*", double quote, "<",
// ">", "|" and "." removed wherever they stand; everything else kept.
ORV_API std::string FilterDictatedLabelText(const std::string& text);

// The label tool: the trigger places the current label at the tip (it then
// follows the controller until the next release, which leaves a leader line
// back to where it was placed), picks up the nearer anchor of a hovered
// label and drops it; the grip held turns the trigger into delete. The dial
// steps through the available labels, the radial menu shows or hides all
// labels, sizes the next ones and starts a dictation. Main thread only.
class ORV_API LabelToolLogic : public ToolComponent
{
public:
    static constexpr int kDetents = 8;
    static constexpr float kSizeStep = 0.00025f;
    static constexpr int kMaxSizeIndex = 7;
    // Anchors dropped closer than this (world) lose their leader line.
    static constexpr float kLeaderMinimum = 0.01f;
    // The setting that shows or hides every label; the menu's check box sends
    // the same name as its action.
    static constexpr const char* kShowLabels = "showLabels";

    explicit LabelToolLogic(Tool* tool);
    ~LabelToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    void SetupRadialMenu();
    void ToggleShowLabels();
    void IncreaseSize();
    void DecreaseSize();
    void StartDictation();

    // The shared voice prompt set up for a new label; accepting it saves the
    // entered text into the project current at that moment.
    static void ShowDictationPrompt(Core* core);
    // A new available label of the project, made current; nothing for an
    // empty text. False when nothing was added.
    static bool SaveDictatedLabel(VoxelProject* project, const std::string& text);

    int32_t GetSizeIndex() const { return m_sizeIndex; }
    float GetLabelSize() const { return m_labelSize; }
    int32_t GetLastDialIndex() const { return m_lastDialIndex; }
    bool IsMoving() const { return m_isMoving; }
    bool IsDeleteMode() const { return m_isDeleteMode; }
    bool IsSecondAnchor() const { return m_isSecondAnchor; }
    const LabelManager::PlacedLeaderLabelInfo* GetHoveredLabel() const { return m_hoveredLabel; }
    TouchpadDial& GetDial() { return m_dial; }

private:
    Core* GetCore() const;
    VoxelProject* Project() const;
    LabelManager* Labels() const;
    RadialMenuComponent* Radial() const;
    IExercise* DraggingExercise() const;
    void SetShowLabelsSection(bool shown);
    void DrawDeleteCursor(const VRHandControllerPtr& controller);
    void DrawCross(const glm::vec3& centre, float halfLength, float width, const glm::ivec4& colour) const;
    // The label being moved, found again by its key; a vanished label ends
    // the move.
    LabelManager::PlacedLeaderLabelInfo* MovedLabel();
    void StartMove(LabelManager::PlacedLeaderLabelInfo* label);
    void EndMove();
    bool TriggerRelease(const VRHandControllerPtr& controller);

    // The label nearest to the tip, or the label moved; re-found every
    // frame, never kept across a change of the manager's list.
    LabelManager::PlacedLeaderLabelInfo* m_hoveredLabel = nullptr;
    glm::vec3 m_dragPosition = glm::vec3(0.0f);
    bool m_isSecondAnchor = false;
    float m_labelSize = 0.0f;
    int32_t m_sizeIndex = 3;
    TouchpadDial m_dial;
    int32_t m_lastDialIndex = 0;
    bool m_isDeleteMode = false;
    bool m_isMoving = false;
    bool m_isRadialMenuCleared = false;
    bool m_isTriggerPending = false;
    // The radial menu had its sections set.
    bool m_isRadialMenuSet = false;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    // The moved label's store key: text, first position, scale.
    std::string m_movedText;
    glm::vec3 m_movedPosition = glm::vec3(0.0f);
    float m_movedScale = 0.0f;
};
