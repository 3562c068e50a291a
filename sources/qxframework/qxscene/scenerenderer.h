#pragma once

#include <glm/mat4x4.hpp>

#include "qxframework/qxcamera.h"
#include "qxframework/qxexport.h"

namespace QX
{
// A renderer that can draw into a view of its own, such as an avatar mirror:
// it follows a view source camera from one unit in front of the viewer,
// looking back at it. Each mirror frame runs BeginRender, Render and
// EndRender. Context thread only.
class ORV_API SceneRenderer
{
public:
    SceneRenderer();
    virtual ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws the renderer's content into the current target. The projection
    // prefix multiplies the view's projection from the left; the model matrix
    // places the content for renderers that need one.
    virtual void Render(const glm::mat4& projectionPrefix, const glm::mat4& model) = 0;
    // With |elapsed| of 0.5 or more, first refreshes the own camera from the
    // view source (one unit in front of the source's eye, looking at the eye,
    // 60 degrees, square). Then clears the depth buffer and sets the depth and
    // culling state the mirror draws with: depth test (less or equal) and
    // depth writes on, front faces culled when the front-face flag is set,
    // else back faces.
    virtual void BeginRender(float elapsed);
    // Back-face culling; face culling and depth test off.
    virtual void EndRender();
    // The camera the renderer follows (not owned; may be null).
    virtual void SetViewSource(Camera* camera);

    glm::mat4 GetViewTransform() const;
    // Non-zero: BeginRender culls front faces (a mirrored view turns the
    // winding of everything it draws).
    void SetFrontFaceCulling(int value);

protected:
    Camera* m_viewSource = nullptr;
    Camera m_camera;
    glm::mat4 m_viewTransform;
    int m_frontFaceCulling = 0;
};
} // namespace QX
