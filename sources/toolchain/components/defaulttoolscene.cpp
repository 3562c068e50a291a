/*
 * Loads the controller model that fits the headset and the hand, then poses, animates and draws it
 * on each Draw. ReadParameters has to run before Init, because Init chooses the file and looks up
 * the nodes from the names stored there. Loaded models are shared between scenes through a cache,
 * while each scene moves the nodes of its own clone. Touch, highlight and indicator setters only
 * store flags, which take effect at the next Draw.
 */
#include "toolchain/components/defaulttoolscene.h"

#include <cstring>
#include <exception>
#include <map>
#include <tuple>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxparameterreader.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolparameterreader.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kDefaultToolSceneSourceName = "sources/toolchain/components/defaulttoolscene";
const glm::vec4 kHighlightColor(1.0f, 0.6f, 0.02f, 1.0f);

// Every node's enabled flag from its visibility flag: render lists skip the
// hidden ones with their subtrees.
void ApplyVisibility(QX::SceneNode* node)
{
    // Children get their own flag even below a hidden node, so showing that node later brings back
    // just the children that were visible themselves.
    node->m_enabled = node->m_visible;
    for (QX::SceneNode* child : node->m_children)
        ApplyVisibility(child);
}

// The input text of a moving part: "axisN" or "buttonName".
void ReadInput(const std::string& text, MovingPart& part)
{
    // A prefix test that also copes with text shorter than four characters; "axis1" leaves "1" to
    // be parsed as the index.
    if (text.compare(0, 4, "axis") == 0)
    {
        part.input = MOVING_PART_INPUT_AXIS;
        QX::ParameterReader(text.substr(4)).FromString(part.axisIndex);
        return;
    }
    if (text.compare(0, 6, "button") == 0)
    {
        // The rest must match a table name exactly, case included: "buttonGrip" finds Grip, while
        // "buttongrip" ends as no input.
        const std::string name = text.substr(6);
        const struct
        {
            const char* name;
            int code;
        } kButtons[] = {{"Menu", QX::VR::BUTTON_MENU},
                        {"Grip", QX::VR::BUTTON_GRIP},
                        {"Touchpad", QX::VR::BUTTON_TOUCHPAD},
                        {"Trigger", QX::VR::BUTTON_TRIGGER}};
        for (const auto& button : kButtons)
        {
            if (name == button.name)
            {
                part.input = MOVING_PART_INPUT_BUTTON;
                part.button = button.code;
                return;
            }
        }
    }
    // Anything else leaves the part at rest.
    part.input = MOVING_PART_INPUT_NONE;
}

// A model of the resources, or null (with the reason logged) when the name
// would lead outside them or the file cannot be read whole.
QX::SceneNode* LoadModel(QX::ModelLoader& loader, const std::string& file)
{
    // No file is an ordinary case and is not logged.
    if (file.empty())
        return nullptr;
    // Checked before the loader sees the name, so a refused path is never opened.
    const std::string refusal = QX::SafePath::CheckRelativePath(file);
    if (!refusal.empty())
    {
        Print(PRINT_ERROR, "Controller model '%s' refused: %s", file.c_str(), refusal.c_str());
        PrintFunc("File:%s\nline:%d\n", kDefaultToolSceneSourceName, __LINE__);
        return nullptr;
    }
    try
    {
        // A loader exception ends here and becomes null, so an unreadable model costs the scene
        // its model and not the whole tool.
        return loader.Load(file.c_str(), true);
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read controller model %s: %s", file.c_str(), error.what());
        PrintFunc("File:%s\nline:%d\n", kDefaultToolSceneSourceName, __LINE__);
        return nullptr;
    }
}

// Every tool's scene of a hand shows the same model, and there are scenes
// for each tool and hand: the files are read and the meshes uploaded once
// per context, and each scene poses a copy of the tree of its own. A model
// is kept while a scene holds it; one that does not load is tried again by
// the next scene.
struct ModelKey
{
    // The context is part of the key because uploaded meshes belong to a GL context, and the
    // factory because it supplies the materials the loader uses.
    std::string file;
    std::string indicator;
    const QX::IMaterialFactory* factory;
    uint64_t context;
    bool operator<(const ModelKey& other) const
    {
        // Both ties must list the same fields in the same order; a field left out would make the
        // map treat two different models as one.
        return std::tie(file, indicator, factory, context) <
               std::tie(other.file, other.indicator, other.factory, other.context);
    }
};

std::shared_ptr<const QX::SceneNode> SharedModel(const std::string& file, const std::string& indicatorFile,
                                                 QX::IMaterialFactory* factory)
{
    // Weak pointers keep the cache from owning anything: a model goes when the last scene holding
    // it lets go, and a lookup that finds it expired falls through to a fresh load.
    static std::map<ModelKey, std::weak_ptr<const QX::SceneNode>> models;
    const ModelKey key{file, indicatorFile, factory, QX::CurrentGLContextId()};
    const auto found = models.find(key);
    if (found != models.end())
        if (std::shared_ptr<const QX::SceneNode> model = found->second.lock())
            return model;
    QX::ModelLoader loader;
    loader.SetMaterialFactory(factory);
    std::shared_ptr<QX::SceneNode> root(LoadModel(loader, file));
    if (!root)
        return nullptr;
    // Drawing needs the meshes in the GPU; a process without a context (a
    // fuzzer) keeps the tree only.
    const bool upload = QX::HasCurrentGLContext();
    if (upload)
        root->UploadMeshes(true);
    // The indicator joins the tree after the root's upload, so it needs an upload of its own. A
    // missing one is no failure; the model is cached without it.
    if (QX::SceneNode* indicator = LoadModel(loader, indicatorFile))
    {
        // Init finds the indicator in its clone by this name, whatever the file called it.
        indicator->m_name = "indicator";
        root->AddChild(indicator);
        if (upload)
            indicator->UploadMeshes(true);
    }
    // Expired entries are swept only when a model was loaded, so cache hits stay a plain lookup.
    // erase returns the next iterator, since the erased one can't be advanced.
    for (auto it = models.begin(); it != models.end();)
        it = it->second.expired() ? models.erase(it) : std::next(it);
    models[key] = root;
    return root;
}

void SetUniform(const Shader::UniformInfo& uniform, float value)
{
    // A negative location means the program has no such active uniform.
    if (uniform.location >= 0)
        glUniform1f(uniform.location, value);
}
} // namespace

DefaultToolScene::DefaultToolScene(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolScene::~DefaultToolScene() = default;

// Only notes the touch for the next draw; the result is false even for the touchpad.
bool DefaultToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
        SetTouchpadTouched(controller, true);
    return false;
}

bool DefaultToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
        SetTouchpadTouched(controller, false);
    return false;
}

// Parts and hidden node names are appended, so a second call adds to the lists of the first.
void DefaultToolScene::ReadParameters(const pugi::xml_node& element)
{
    const pugi::xml_node handle = element.child("handlePrimary");
    const ToolParameterReader parameters(handle);
    m_model.viveModel = parameters.Get("viveModel").GetString();
    m_model.oculusModelLeft = parameters.Get("oculusModelLeft").GetString();
    m_model.oculusModelRight = parameters.Get("oculusModelRight").GetString();
    m_model.windowsModelLeft = parameters.Get("windowsModelLeft").GetString();
    m_model.windowsModelRight = parameters.Get("windowsModelRight").GetString();
    m_model.reverbModelLeft = parameters.Get("reverbModelLeft").GetString();
    m_model.reverbModelRight = parameters.Get("reverbModelRight").GetString();
    // Without the attribute the indicator file already in the model stays.
    if (parameters.Has("indicator"))
        m_model.indicatorModel = parameters.Get("indicator").GetString();

    for (pugi::xml_node element : handle.child("MovingParts").children("part"))
    {
        const ToolParameterReader partParameters(element);
        MovingPart part;
        part.nodeName = partParameters.Get("node").GetString();
        part.scale = partParameters.Get("scale").GetFloat();
        // Any type other than "rotate", a missing one included, means a translation.
        part.transform = partParameters.Get("transformType").GetString() == "rotate" ? MOVING_PART_ROTATE
                                                                                   : MOVING_PART_TRANSLATE;
        // "axis" and "axis_x" fill the same field, and "axis" wins when both are given. "axis_y"
        // matters only to translations driven by an input with a second component.
        if (partParameters.Has("axis"))
            part.axis = partParameters.Get("axis").GetVec3();
        else if (partParameters.Has("axis_x"))
            part.axis = partParameters.Get("axis_x").GetVec3();
        if (partParameters.Has("axis_y"))
            part.axisY = partParameters.Get("axis_y").GetVec3();
        ReadInput(partParameters.Get("input").GetString(), part);
        m_model.movingParts.push_back(part);
    }
    for (pugi::xml_node hidden : handle.children("node_to_hide"))
        m_model.nodesToHide.emplace_back(hidden.attribute("name").value());
}

void DefaultToolScene::FetchHighlightProgram()
{
    // Building a program needs a context; a process without one (a fuzzer, a
    // tool list read for its names) reads the tools and draws nothing.
    if (m_highlightProgram || !QX::HasCurrentGLContext())
        return;
    // Fetched once; the uniform locations are kept with the program they were looked up in and
    // must be renewed if it is ever replaced.
    m_highlightProgram = QX::ShaderManager::GetInstance()->GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");
    m_instancedUniform = m_highlightProgram->GetUniform("u_instanced");
    m_highlightColorUniform = m_highlightProgram->GetUniform("u_highlightColor");
    m_modeUniform = m_highlightProgram->GetUniform("u_mode");
}

bool DefaultToolScene::IsHidden()
{
    return false;
}

// Any missing link, from tool to device, gives VR_HARDWARE_OTHER, for which ChooseModelFile falls
// to the Oculus models.
int DefaultToolScene::GetHardwareType() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    return device ? device->GetHardwareType() : VR_HARDWARE_OTHER;
}

// Primary stands for the right hand: WMR hardware with primary false gives windowsModelLeft. HTC
// has one model for both hands. The reference points into the given model and lives no longer than
// it.
const std::string& DefaultToolScene::ChooseModelFile(const ControllerModel& model, int hardwareType, bool primary)
{
    switch (hardwareType)
    {
    case VR_HARDWARE_HTC:
        return model.viveModel;
    case VR_HARDWARE_WMR:
        return primary ? model.windowsModelRight : model.windowsModelLeft;
    case VR_HARDWARE_WMR_MOTION_CONTROLLERS:
        return primary ? model.reverbModelRight : model.reverbModelLeft;
    default:
        return primary ? model.oculusModelRight : model.oculusModelLeft;
    }
}

const char* DefaultToolScene::HiddenPlaneNode(int hardwareType)
{
    return hardwareType == VR_HARDWARE_WMR_MOTION_CONTROLLERS ? "cutplane_group1" : "Plane001";
}

// Accepts null so that a FindNode result can be passed unchecked. Both flags change together to
// keep the enabled flag in step with the visibility it was copied from.
void DefaultToolScene::SetNodeShown(QX::SceneNode* node, bool shown)
{
    if (!node)
        return;
    node->m_visible = shown;
    node->m_enabled = shown;
}

void DefaultToolScene::Init(bool primary)
{
    FetchHighlightProgram();
    const int hardwareType = GetHardwareType();
    const std::string file = ChooseModelFile(m_model, hardwareType, primary);

    // These point into the old tree, which the reset below may free. Clearing them first also
    // leaves them null when no model loads and Init returns early.
    m_model.trackPip = nullptr;
    m_model.bodyHighlight = nullptr;
    m_model.indicator = nullptr;
    for (MovingPart& part : m_model.movingParts)
        part.node = nullptr;
    // Holding the source keeps its cache entry alive for other scenes. The old source is released
    // only after the new one is found, so a repeated Init with the same files reuses it.
    m_modelSource = SharedModel(file, m_model.indicatorModel, m_materialFactory);
    m_model.root.reset(m_modelSource ? m_modelSource->CloneTree() : nullptr);
    m_model.touchpadTouched = false;
    if (!m_model.root)
        return;
    ApplyVisibility(m_model.root.get());

    for (MovingPart& part : m_model.movingParts)
    {
        part.node = m_model.root->FindNode(part.nodeName);
        // The pose as loaded, from which each frame's movement is worked out afresh.
        if (part.node)
            part.restMatrix = part.node->m_localMatrices.front();
    }
    for (const std::string& name : m_model.nodesToHide)
        SetNodeShown(m_model.root->FindNode(name), false);
    m_model.indicator = m_model.root->FindNode("indicator");
    m_model.trackPip = m_model.root->FindNode("track_pip_group1");
    m_model.bodyHighlight = m_model.root->FindNode("body_highlight");
    SetNodeShown(m_model.trackPip, false);
    SetNodeShown(m_model.bodyHighlight, false);
    SetNodeShown(m_model.root->FindNode(HiddenPlaneNode(hardwareType)), false);
}

// DrawController has to come first, as it decides whether a highlight is queued. The highlight
// passes the depth test everywhere, so drawn after the list it would cover the controller.
void DefaultToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    DrawController(m_model, controller, list);
    DrawHighlight(camera);
    list.Draw(camera);
}

// Shares the live posed tree, null before Init or when loading failed. A holder that keeps it
// across another Init still has the old tree.
std::shared_ptr<QX::SceneNode> DefaultToolScene::GetHandle()
{
    return m_model.root;
}

void DefaultToolScene::SetHighlighted(bool highlighted)
{
    m_model.highlighted = highlighted;
}

bool DefaultToolScene::IsHighlighted()
{
    return m_model.highlighted;
}

// Init does not reset this flag, so the choice outlives a change of model.
void DefaultToolScene::SetIndicatorVisible(bool visible)
{
    m_indicatorVisible = visible;
}

// Judges by the left Oculus file name alone, whatever headset is in use.
bool DefaultToolScene::HasTraceModel()
{
    return m_model.oculusModelLeft.find("trace") != std::string::npos;
}

void DefaultToolScene::DrawController(ControllerModel& model, const VRHandControllerPtr& controller,
                                      QX::RenderList& list)
{
    SetNodeShown(model.indicator, m_indicatorVisible);
    AnimateMovingParts(model, list, controller);
    // Queued after the root has its pose for this frame. A model without a highlight node clears
    // the flag, and DrawHighlight then does nothing.
    if (model.highlighted && model.bodyHighlight)
    {
        m_highlightList.AddNode(model.bodyHighlight);
        m_highlightQueued = true;
    }
    else
    {
        m_highlightQueued = false;
    }
}

void DefaultToolScene::AnimateWithTurnedTouchpad(ControllerModel& model, QX::RenderList& list,
                                                 const VRHandControllerPtr& controller, QX::SceneNode* touchpad,
                                                 const glm::mat4& rest, const glm::mat4& turn)
{
    const bool posable = touchpad && !touchpad->m_localMatrices.empty();
    // Starting from rest stops the turn from adding up: a 10 degree turn would otherwise be 20 on
    // the second frame when no moving part resets this node.
    if (posable)
        touchpad->m_localMatrices.front() = rest;
    // The qualified name runs this class's version even if a subclass overrides it, so an override
    // can call this helper without recursing.
    DefaultToolScene::AnimateMovingParts(model, list, controller);
    if (posable)
    {
        glm::mat4& local = touchpad->m_localMatrices.front();
        // Multiplied on the right, the turn happens in the touchpad's own frame, on top of any
        // movement just applied to it.
        local = local * turn;
        touchpad->MarkDirty();
    }
}

void DefaultToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                          const VRHandControllerPtr& controller)
{
    // Without a controller the tree isn't queued either, so the model is not drawn through this
    // list.
    if (!controller || !model.root)
        return;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::mat4& rotation = controller->GetOrientation();
    const glm::vec3& position = controller->GetPosition();
    // Replaces the root's matrix outright: rotation first, then the move to the position. Without
    // a world transform the controller's own coordinates are used.
    model.root->m_localMatrices.front() =
        world ? world->PlaceInWorld(rotation, position) : glm::translate(glm::mat4(1.0f), position) * rotation;
    model.root->MarkDirty();

    for (MovingPart& part : model.movingParts)
    {
        if (!part.node)
            continue;
        float x = 0.0f;
        float y = 0.0f;
        if (part.input == MOVING_PART_INPUT_AXIS)
        {
            const std::pair<float, float> axis = controller->GetAxis(part.axisIndex);
            x = axis.first;
            y = axis.second;
        }
        else if (part.input == MOVING_PART_INPUT_BUTTON)
        {
            // A button acts as an axis of 0 or 1 with y left at 0, so axisY has no effect for it.
            x = (controller->GetButton(part.button) & QX::VR::k_buttonPressed) ? 1.0f : 0.0f;
        }
        // Each part starts from its rest matrix, so two parts naming the same node do not combine;
        // the later one wins.
        glm::mat4 local = part.restMatrix;
        // Rotation uses x only, in radians: x 0.5 with scale 0.4 turns the part by 0.2.
        if (part.transform == MOVING_PART_ROTATE)
        {
            // No axis, no turn (a zero axis has no direction to turn about).
            if (x != 0.0f && glm::dot(part.axis, part.axis) > 0.0f)
                local = glm::rotate(local, x * part.scale, part.axis);
        }
        else
        {
            // Both moves run along the node's rest axes. Scale 0.01, axis (1,0,0), axisY (0,0,1)
            // and input (0.5, -1) shift it by (0.005, 0, -0.01).
            local = glm::translate(local, x * part.scale * part.axis);
            local = glm::translate(local, y * part.scale * part.axisY);
        }
        part.node->m_localMatrices.front() = local;
        part.node->MarkDirty();
    }
    // Set before the tree is queued, so the pip follows this frame's touch state.
    SetNodeShown(model.trackPip, model.touchpadTouched);
    list.AddNode(model.root.get());
}

void DefaultToolScene::SetTouchpadTouched(const VRHandControllerPtr&, bool touched)
{
    m_model.touchpadTouched = touched;
}

void DefaultToolScene::DrawHighlight(QX::Camera& camera)
{
    if (!m_highlightQueued)
        return;
    // Saved to be put back at the end. Culling and depth writes are not saved: both are on
    // afterwards, whatever they were before.
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    if (m_highlightProgram && m_highlightProgram->Use())
    {
        SetUniform(m_instancedUniform, 1.0f);
        if (m_highlightColorUniform.location >= 0)
            glUniform4f(m_highlightColorUniform.location, kHighlightColor.r, kHighlightColor.g, kHighlightColor.b,
                        kHighlightColor.a);
        // The silhouette grown along the normals, then the body over it.
        SetUniform(m_modeUniform, 1.0f);
        m_highlightList.DrawWithShader(camera, m_highlightProgram, false);
        SetUniform(m_modeUniform, 0.0f);
        m_highlightList.DrawWithShader(camera, m_highlightProgram, true);
    }
    else
    {
        // Drops the queued node when the program can't be used; otherwise nodes would pile up from
        // frame to frame.
        m_highlightList.Clear();
    }
    glEnable(GL_CULL_FACE);
    glDepthFunc(static_cast<GLenum>(depthFunction));
}
