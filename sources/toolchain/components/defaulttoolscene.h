#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxshader/qxshader.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Camera;
class IMaterialFactory;
class SceneNode;
} // namespace QX

// How a moving part follows its input.
enum MovingPartTransform
{
    MOVING_PART_ROTATE = 0,
    MOVING_PART_TRANSLATE = 1,
};

// What drives a moving part.
enum MovingPartInput
{
    MOVING_PART_INPUT_NONE = 0,
    MOVING_PART_INPUT_AXIS = 1,
    MOVING_PART_INPUT_BUTTON = 2,
};

// A node of the controller model that moves with the user's input: a
// trigger, grip or button while pressed, a stick or touchpad with its axis.
struct ORV_API MovingPart
{
    std::string nodeName;
    // Resolved by Init; null when the model has no node of that name.
    QX::SceneNode* node = nullptr;
    // Radians per unit of input when rotating, metres when translating.
    float scale = 0.0f;
    glm::vec3 axis = glm::vec3(0.0f);
    // Translation only: the axis of the input's y.
    glm::vec3 axisY = glm::vec3(0.0f);
    int32_t transform = MOVING_PART_TRANSLATE;
    int32_t input = MOVING_PART_INPUT_NONE;
    // The button code (0 Menu, 2 Grip, 3 Touchpad, 4 Trigger).
    int32_t button = 0;
    // The node's local matrix as loaded.
    glm::mat4 restMatrix = glm::mat4(1.0f);
    // Into the controller's axis list.
    int32_t axisIndex = 0;
};

// The controller model a scene draws in the hand and what it needs to pose
// and move it.
struct ORV_API ControllerModel
{
    // Owns the loaded tree; null until loaded, or when loading failed.
    std::shared_ptr<QX::SceneNode> root;
    // Into the tree; null when the model has no "track_pip_group1",
    // "body_highlight" or "indicator" node.
    QX::SceneNode* trackPip = nullptr;
    QX::SceneNode* bodyHighlight = nullptr;
    QX::SceneNode* indicator = nullptr;
    std::vector<MovingPart> movingParts;
    // Model files per headset and hand (resource paths).
    std::string viveModel;
    std::string oculusModelLeft;
    std::string oculusModelRight;
    std::string windowsModelLeft;
    std::string windowsModelRight;
    std::string reverbModelLeft;
    std::string reverbModelRight;
    // Attached to the root as "indicator" when given.
    std::string indicatorModel;
    std::vector<std::string> nodesToHide;
    bool touchpadTouched = false;
    bool highlighted = false;
};

// The scene of every tool: the controller model in the tool's hand, posed
// from the live controller each frame with its trigger, grip, buttons and
// stick moving, drawn, and drawn again as a highlight when asked. Every
// tool's scene derives from it and shares its slot. The model comes from the
// component's "handlePrimary" element of Toolchain.xml: a file per headset
// and hand, the moving parts and the nodes to hide. Main thread only.
//
// Hidden nodes are hidden from drawing: their visibility flag is pushed to
// the node's enabled flag, which render lists follow.
class ORV_API DefaultToolScene : public ToolComponent
{
public:
    explicit DefaultToolScene(Tool* tool);
    // Releases the highlight list, then the model and its tree.
    ~DefaultToolScene() override;

    // Touching the touchpad (3) shows the track pip; the event goes on to
    // the other components (false).
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // The model files, moving parts and hidden nodes of the "handlePrimary"
    // child, and the highlight program.
    void ReadParameters(const pugi::xml_node& element) override;
    bool IsHidden() override;

    // Loads the model of the current headset for the hand (the right hand's
    // for the primary one), replacing any earlier tree.
    virtual void Init(bool primary);
    // The controller and its highlight, then the list with the camera.
    virtual void Draw(QX::RenderList& list, QX::Camera& camera);
    // The model's root; null before Init or after a failed load.
    virtual std::shared_ptr<QX::SceneNode> GetHandle();
    virtual void SetHighlighted(bool highlighted);
    virtual bool IsHighlighted();
    virtual void SetIndicatorVisible(bool visible);
    // The left Oculus model's file name holds "trace".
    virtual bool HasTraceModel();
    virtual void DrawController(ControllerModel& model, const VRHandControllerPtr& controller, QX::RenderList& list);
    virtual void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                    const VRHandControllerPtr& controller);
    // The base animation, then the touchpad node turned by turn on top of
    // the pose it left. The touchpad is a moving part, posed from its rest
    // (pushed in while pressed): a turn set before the base would be undone.
    // The node starts from rest (its local matrix as loaded) each frame, in
    // case the base leaves it alone. Nothing more for a null node.
    void AnimateWithTurnedTouchpad(ControllerModel& model, QX::RenderList& list,
                                   const VRHandControllerPtr& controller, QX::SceneNode* touchpad,
                                   const glm::mat4& rest, const glm::mat4& turn);
    virtual void SetTouchpadTouched(const VRHandControllerPtr& controller, bool touched);
    // The body drawn twice over everything drawn so far (its silhouette, then
    // itself) when DrawController queued it this frame; otherwise nothing,
    // and the GL state is left alone.
    virtual void DrawHighlight(QX::Camera& camera);

    // Given before Init (not owned).
    void SetMaterialFactory(QX::IMaterialFactory* factory) { m_materialFactory = factory; }
    QX::IMaterialFactory* GetMaterialFactory() const { return m_materialFactory; }
    const ControllerModel& GetModel() const { return m_model; }
    Shader* GetHighlightProgram() const { return m_highlightProgram; }
    bool IsHighlightQueued() const { return m_highlightQueued; }
    bool IsIndicatorVisible() const { return m_indicatorVisible; }

    // The model file of a headset type (VRDevice::GetHardwareType, 4 without
    // a device) and hand, and the node hidden on it besides the listed ones.
    static const std::string& ChooseModelFile(const ControllerModel& model, int hardwareType, bool primary);
    static const char* HiddenPlaneNode(int hardwareType);
    // A node's visibility flag, and whether render lists draw it.
    static void SetNodeShown(QX::SceneNode* node, bool shown);

protected:
    // The engine's headset type, 4 without a VR device.
    int GetHardwareType() const;

    QX::IMaterialFactory* m_materialFactory = nullptr;
    bool m_indicatorVisible = false;
    ControllerModel m_model;
    // Not owned (the shader manager's).
    Shader* m_highlightProgram = nullptr;
    QX::RenderList m_highlightList;
    bool m_highlightQueued = false;

private:
    // The highlight program from the shader manager, once a context exists.
    void FetchHighlightProgram();

    // The loaded model m_model.root copies (its meshes, shared by the
    // scenes of every tool of the hand).
    std::shared_ptr<const QX::SceneNode> m_modelSource;
    Shader::UniformInfo m_instancedUniform;
    Shader::UniformInfo m_highlightColorUniform;
    Shader::UniformInfo m_modeUniform;
};
