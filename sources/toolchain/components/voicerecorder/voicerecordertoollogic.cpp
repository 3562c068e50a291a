/*
 * Drives the voice recorder's display and its radial menu entry from the audio recorder's state.
 * ReadParameters prepares the icons and the two actions, and Update then picks between them each
 * frame. Update draws the meter and the recording light before it looks at the menu, so they
 * appear even on a tool without a radial menu. A capture of key frames hides the drawing but not
 * the menu changes.
 */
#include "toolchain/components/voicerecorder/voicerecordertoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/vec4.hpp>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

// Before C++17 a static constexpr array that is indexed at run time also needs this definition
// outside the class, or linking can fail.
constexpr float VoiceRecorderToolLogic::kBarWeights[5];

VoiceRecorderToolLogic::VoiceRecorderToolLogic(Tool* tool) : ToolComponent(tool)
{
}

VoiceRecorderToolLogic::~VoiceRecorderToolLogic() = default;

AudioRecorder* VoiceRecorderToolLogic::Recorder() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetAudioRecorder() : nullptr;
}

// For the middle bar, amplitude 1000 gives 1000 * 0.00005 + 0.001 = 0.051, and from about 1980 on
// the cap of 0.1 holds. Amplitude 0 counts as 1, which gives 0.00105. The bar index must be 0 to
// 4.
float VoiceRecorderToolLogic::BarLength(int32_t amplitude, int bar, float level, float seconds)
{
    const float a = static_cast<float>(std::max<int32_t>(amplitude, 1));
    const float length = a * kBarWeights[bar] + 0.001f;
    return std::min(0.1f, level > length ? level - 0.001f * seconds : length);
}

void VoiceRecorderToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_captureIcon = ToolIcons::Get("captureIcon.pvr");
    m_stopIcon = ToolIcons::Get("stopIcon.pvr");
    m_recordAction = [this] {
        if (AudioRecorder* recorder = Recorder())
            recorder->StartNewRecording();
    };
    // Acts only in state 1, so a late Stop on a recorder that is no longer recording does nothing.
    m_stopAction = [this] {
        AudioRecorder* recorder = Recorder();
        if (recorder && recorder->m_state == 1)
        {
            recorder->StopRecording();
            recorder->SetAreMenusDirty({true, true});
        }
    };
}

void VoiceRecorderToolLogic::Update(float seconds)
{
    AudioRecorder* recorder = Recorder();
    if (!m_tool || !recorder)
        return;
    Core* core = m_tool->GetCore();
    const int state = recorder->m_state;
    // Grows by 2 radians per second, so one pulse takes about 3.14 seconds; any other state sets
    // it back to 0.
    m_blinkPhase = state == 1 ? m_blinkPhase + 2.0f * seconds : 0.0f;

    KeyFrameManager* keys = core->GetKeyFrameManager();
    const bool capturing = keys && (keys->GetIsCapturing() || keys->GetIsCapturingPreview());
    const VRHandControllerPtr controller = m_tool->GetController();
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    if (!capturing && controller && geometry && world)
    {
        const glm::vec3 tip = GetControllerTip(controller);
        // The position goes into the fourth column, which makes the orientation a full pose; the
        // axes taken from it below are its first and third columns.
        glm::mat4 pose = controller->GetOrientation();
        pose[3] = glm::vec4(controller->GetPosition(), 1.0f);
        const glm::mat4 m = world->RotateToWorld(pose);
        const glm::vec3 x(m[0]);
        const glm::vec3 forward = -glm::vec3(m[2]);
        AudioScene* audio = core->GetAudioScene();
        const int32_t amplitude = audio ? audio->GetCaptureAmplitude() : 0;
        for (int i = 0; i < 5; ++i)
        {
            // The offsets run from -0.05 to 0.05 in steps of 0.025, which centres the third bar on
            // the tip.
            const glm::vec3 base = tip + static_cast<float>(i - 2) * 0.025f * x;
            geometry->AddVertex(base, 0.01f, glm::ivec4(255, 128, 0, 255));
            geometry->AddVertex(base + BarLength(amplitude, i, m_levelBars[i], seconds) * forward, 0.01f,
                                glm::ivec4(100, 0, 200, 255));
            geometry->EndLineStrip();
        }
        if (state == 1)
        {
            // The sine is shifted to the range 0 to 2, so red stays within 0 to 254; at phase 0 it
            // is 127.
            const int red = static_cast<int>((std::sin(m_blinkPhase) + 1.0f) * 127.0f);
            geometry->AddVertex(tip - 0.1f * x + 0.005f * forward, 0.01f, glm::ivec4(red, 0, 0, 255));
            geometry->EndPoints();
        }
    }

    RadialMenuComponent* menu = m_tool->GetComponent<RadialMenuComponent>();
    if (!menu)
        return;
    // An unknown state is logged and leaves the menu entry as it was.
    if (state != 0 && state != 1)
    {
        Print(PRINT_ERROR, "Unhandled state in VoiceRecorderToolLogic::Update()");
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        return;
    }
    // The icon rebuilds the menu's material: set when the state changes.
    if (m_shownState != state)
    {
        menu->SetIcon(RadialDirection::Up, state == 0 ? m_captureIcon : m_stopIcon);
        m_shownState = state;
    }
    // Set on each frame, unlike the icon, so action and label follow the recorder even when the
    // other hand changed its state.
    menu->SetAction(RadialDirection::Up, RadialEventKind::Select, state == 0 ? m_recordAction : m_stopAction);
    menu->SetLabel(RadialDirection::Up, state == 0 ? "Record" : "Stop");
}
