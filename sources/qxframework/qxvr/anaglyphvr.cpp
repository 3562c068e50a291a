/*
 * Draws red/cyan stereo into a single frame buffer. For each eye, BeginEye works out the
 * separation and the view, sets the colour mask and binds the buffer; Submit then copies the
 * combined picture to the window. Eye 0 must come first in a frame, since it saves the desktop
 * camera that eye 1 follows and Submit restores.
 */
#include "qxframework/qxvr/anaglyphvr.h"

#include <cmath>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "logging/logging.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"

namespace
{
constexpr float k_quarterTurn = 1.570796f;
}

AnaglyphVR::AnaglyphVR(Core* core) : m_core(core)
{
    Print(PRINT_INFO, "Creating AnaglyphVR");
}

AnaglyphVR::~AnaglyphVR()
{
    Print(PRINT_INFO, "Exiting AnaglyphVR");
}

float AnaglyphVR::SeparationFor(const ITransformation& transformation, const QX::VRWorldTransform& world)
{
    // The fourth column of the matrix holds the translation, which is where the project's origin
    // lies.
    const glm::vec3 origin(transformation.GetMatrix()[3]);
    return glm::distance(origin, world.GetAnchorInWorld()) * k_separationPerDistance;
}

glm::mat4 AnaglyphVR::EyeOrientation(int eye, const glm::vec3& d)
{
    // Applied first, in the eye's own frame: the left eye (0) turns to its right and the right eye
    // to its left.
    const glm::mat4 toeIn =
        glm::rotate(glm::mat4(1.0f), eye == 0 ? -k_toeIn : k_toeIn, glm::vec3(0.0f, 1.0f, 0.0f));
    // Only the length of the horizontal part and d.z enter the matrix, so the camera's pitch is
    // kept and its heading dropped. Directions (1, 0, 0) and (0, 1, 0) both give h = 1 and an eye
    // that looks along +y with z up. The axes have unit length only if d has.
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    const glm::mat4 camera(0.0f, -1.0f, 0.0f, 0.0f, //
                           -d.z, 0.0f, h, 0.0f,     //
                           -h, 0.0f, -d.z, 0.0f,    //
                           0.0f, 0.0f, 0.0f, 1.0f);
    const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), k_quarterTurn, glm::vec3(0.0f, 0.0f, 1.0f));
    return quarter * camera * toeIn;
}

void AnaglyphVR::BeginEye(int eye, EyeView& view)
{
    m_currentEye = eye;
    view.width = m_sizes.m_framebufferWidth;
    view.height = m_sizes.m_framebufferHeight;

    // Without a placed project the last separation stays.
    if (m_core)
    {
        BaseProject* project = m_core->GetCurrentProject();
        const ITransformation* transformation = project ? project->GetTransformation() : nullptr;
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        if (transformation && world)
            m_eyeSeparation = SeparationFor(*transformation, *world);
    }

    QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
    if (eye == 0 && camera)
    {
        // Taken before the application can move the camera for this eye.
        m_savedCamera = *camera;
        m_cameraSaved = true;
    }
    glm::vec3 direction(0.0f, 1.0f, 0.0f);
    if (m_cameraSaved)
        direction = m_savedCamera.GetDirection();
    else if (camera)
        direction = camera->GetDirection();
    view.orientation = EyeOrientation(eye, direction);
    // Each eye sits half the separation from the centre: at the initial 0.032, x is -0.016 for the
    // left and 0.016 for the right.
    view.position = glm::vec3(eye == 0 ? -m_eyeSeparation / 2.0f : m_eyeSeparation / 2.0f, 0.0f, 0.0f);
    view.tangentUp = k_tangentUp;
    view.tangentDown = k_tangentUp;
    // A 1920 x 1080 buffer gives 1.778 * 0.577, about 1.026.
    view.tangentLeft = GetAspect() * k_tangentUp;
    view.tangentRight = view.tangentLeft;

    // The mask also governs colour clears, so clearing for eye 1 leaves the red drawn for eye 0
    // alone. Alpha is written by both eyes.
    if (eye == 0)
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    else
        glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    BindFrameBuffer();
}

void AnaglyphVR::EndEye(int) {}

void AnaglyphVR::EndEyeMultisampled(int, int) {}

int AnaglyphVR::GetViewCount()
{
    return 2;
}

void AnaglyphVR::Submit(const QX::ScreenBufferSizes&)
{
    // The full mask first, so that no mask can keep a channel out of the
    // copy.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    BlitToWindow(m_sizes.m_framebufferWidth, m_sizes.m_framebufferHeight);
    QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
    if (camera && m_cameraSaved)
        *camera = m_savedCamera;
    // Makes the next frame's eye 0 start from the camera as it then stands.
    m_cameraSaved = false;
}

float AnaglyphVR::GetEyeSeparation()
{
    return m_eyeSeparation;
}
