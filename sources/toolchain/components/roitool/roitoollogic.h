#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/octree/maskstroke.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class Core;
class DenseVoxelRenderer;
class ITransformation;
class OctreeDriver;
class ROIManager;
class RoiToolScene;
class VoxelProject;

// The region-of-interest tool's logic: the trigger draws, resizes and moves
// the region box while it is unlocked (or resizable), and paints, erases,
// picks, merges and deletes masks inside it once it is locked. The box, the
// mask ids and the edit mode belong to the project's region manager; masks
// are painted by the renderer's next mask pass. Main thread only.
class ORV_API RoiToolLogic : public ToolComponent
{
public:
    // Mask edit modes of the region manager.
    enum MaskEditMode
    {
        MODE_PAINT = 0,
        MODE_SELECT = 1,
        MODE_MERGE = 2,
        MODE_DELETE = 3,
        MODE_DILATE = 4,
    };
    // Probe kinds of the renderer.
    enum ProbeKind
    {
        PROBE_HOVER = 0,
        PROBE_MERGE = 1,
        PROBE_DELETE = 2,
    };
    // Brush sizes are whole steps of this many metres.
    static constexpr float kBrushStep = 0.004f;
    // Hover distances (metres, world) of the box's corners and edges.
    static constexpr float kGrabDistance = 0.03f;
    static constexpr float kHoverDistance = 0.2f;

    explicit RoiToolLogic(Tool* tool);
    ~RoiToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    bool IsDisabled() override;

    void SetRoiLocked(bool lock);
    void RefreshMaskDisplay(bool alsoOtherHand, bool skipCount);
    void ResetSurfaceState();
    void RequestSurfaces();
    void UpdateRadialMenu();
    float GetBrushSize() const { return m_brushSize; }
    void SetBrushSizeSteps(int steps);
    void CreateDefaultRoi(const glm::vec3& point);
    void DeactivateRoi();
    void NewMask();
    void ProbeSelect();
    void ProbeMerge();
    void ProbeDelete();
    void OnSurfacesReady(bool ready);

    // The finest block of an octree of the given height over box that holds
    // the point (the whole box for height 0).
    static std::pair<glm::vec3, glm::vec3> FitBlockAroundPoint(const glm::vec3& point,
                                                               const std::pair<glm::vec3, glm::vec3>& box,
                                                               int height);
    // Where the renderer's mask pass takes a world point: volume units from
    // the volume's minimum corner.
    static glm::vec3 BrushPosition(const ITransformation& transformation, const glm::vec3& worldPoint);
    // The first point of smallest distance; -1 for an empty list.
    static int FindNearestPoint(const std::vector<glm::vec3>& points, const glm::vec3& point);
    // The hover marker's colour at a distance below kHoverDistance.
    static glm::ivec4 HoverColour(float distance);
    // The probes' radius in volume units for a project scale: 4 mm, at least
    // half a voxel.
    static float ProbeRadius(float scale);
    // The options of a stroke as the session carries them.
    struct StrokeOptions
    {
        bool eraseCurrentMask = false;
        bool maskBlank = false;
        bool cutplaneMaskInteraction = false;
        bool overwriteExistingMaskOnly = false;
    };
    // The options as the settings hold them now.
    static StrokeOptions CurrentStrokeOptions();
    // A brush stroke for the session: orientation is the brush's inverse
    // rotation, whose last element becomes the brush type.
    static MaskStroke BuildMaskStroke(const glm::vec3& position, float radius, uint16_t maskId, bool erase,
                                      const StrokeOptions& options, bool flat, int brushType,
                                      const glm::mat4& orientation);
    // The mask's preview colour: its stored colour, else the palette's.
    static glm::ivec4 MaskPreviewColour(const ROIManager* roi, uint16_t id);
    // The inverse rotation that turns volume offsets into the frame of a
    // controller whose world orientation is given, for a volume whose model
    // matrix is given (scale and translation ignored).
    static glm::mat4 BrushInverseRotation(const glm::mat4& controllerWorld, const glm::mat4& model);
    // The radial sections and their labels for a region state (empty for a
    // 2-D segmentation, which keeps the menu): set sections as (section,
    // label), cleared sections as (section, "").
    static std::vector<std::pair<int, const char*>> RadialLayout(bool roiDrawn, bool resizing);

    // The hint icon of the last update (0 none, 1 new box .. 8 erase).
    int GetHintIcon() const { return m_hintIcon; }
    bool IsDraggingCorner() const { return m_draggingCorner; }
    bool IsDraggingEdge() const { return m_draggingEdge; }
    bool IsDrawingNewBox() const { return m_drawingNewBox; }
    bool IsEraseHeld() const { return m_eraseHeld; }
    bool IsPromptShown() const { return m_promptShown; }
    bool GetDeleteWarningShown() const { return m_deleteWarningShown; }
    // The stroke of the last painting frame.
    const MaskStroke& GetLastStroke() const { return m_lastStroke; }

    glm::vec3 m_dragPoint = glm::vec3(0.0f);
    glm::vec3 m_newBoxEnd = glm::vec3(0.0f);
    bool m_triggerHeld = false;
    bool m_drawingNewBox = false;
    bool m_boxChanged = false;
    bool m_draggingCorner = false;
    bool m_draggingEdge = false;
    bool m_highlighting = false;
    bool m_promptShown = false;
    bool m_eraseHeld = false;
    int m_hintIcon = 0;
    bool m_colorsHiddenByGesture = false;
    bool m_deleteWarningShown = false;
    std::function<void()> m_selectProbe;
    std::function<void()> m_mergeProbe;
    std::function<void()> m_clearPreviewIds;
    std::function<void()> m_deleteProbe;
    // Metres.
    float m_brushSize = 0.02f;
    std::shared_ptr<QX::Texture> m_paintIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    std::shared_ptr<QX::Texture> m_lockIcon;
    std::shared_ptr<QX::Texture> m_unlockIcon;
    std::shared_ptr<QX::Texture> m_trashIcon;
    std::shared_ptr<QX::Texture> m_colorPickerIcon;
    std::shared_ptr<QX::Texture> m_mergeIcon;
    std::shared_ptr<QX::Texture> m_closeIcon;

    // Surfaces were asked for and the tool waits for them; shared by every
    // instance and cleared whenever one is made.
    static bool s_surfacesRequested;

private:
    Core* GetCore() const;
    VoxelProject* Project() const;
    ROIManager* Roi() const;
    std::shared_ptr<DenseVoxelRenderer> Renderer() const;
    OctreeDriver* Octree() const;
    // The other hand's active tool's logic, or null.
    RoiToolLogic* OtherLogic() const;
    RoiToolScene* OwnScene() const;
    VRHandControllerPtr OwnController() const;
    VRHandControllerPtr OtherController() const;
    // ROI unlocked or resizable: the trigger works on the box.
    bool BoxEditable() const;
    static void Pulse(const VRHandControllerPtr& controller, float strength);
    void ShowText(const char* text, int milliseconds) const;
    void TriggerPress(const VRHandControllerPtr& controller);
    bool TriggerRelease(const VRHandControllerPtr& controller, const VRHandControllerPtr& other);
    void Probe(int kind);
    // The locked branch; false when the update ends there.
    bool UpdateMasks(const VRHandControllerPtr& controller, bool capturing);
    void Paint(const VRHandControllerPtr& controller, glm::ivec4& previewColour);
    void DrawBrushPreview(const VRHandControllerPtr& controller, bool resizing, int mode,
                          const glm::ivec4& previewColour);
    void UpdateBox(const VRHandControllerPtr& controller, bool capturing);
    void UpdateSurfacesPrompt();
    void UpdateMaskColorGesture();
    void DrawHintIcon(const VRHandControllerPtr& controller, bool capturing);
    // Next unused mask id of one project, made current.
    void NewMaskOf(VoxelProject* project);

    MaskStroke m_lastStroke;
};
