#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"
#include "taskmanager/taskmanager.h"

class BaseProject;
class Shader;
namespace DVID
{
class ImageService;
}
namespace QX
{
class Camera;
class Mesh;
class Texture;
} // namespace QX

// One plane of a remote volume: its centre and the voxel steps from pixel to
// pixel, in voxels of the remote volume.
struct DVIDSliceParameters
{
    glm::vec3 centre{0.0f};
    glm::vec3 normal{0.0f}; // MoveAlongNormal moves the centre by this
    int32_t width = 0;      // pixels
    int32_t height = 0;
    glm::vec3 stepA{0.0f};  // from one pixel to the next along a row
    glm::vec3 stepB{0.0f};  // from one row to the next
};

// Shows one plane of the DVID volume linked to a project ("dvid_server",
// "dvid_uuid", "dvid_datatypename" in its store) as a textured rectangle in
// the project's frame. Planes are fetched by a worker of its own; only the
// newest request waits, and a finished fetch is applied by Update on the
// main thread. A fetch that fails leaves the plane on show as it was. Moves
// start from the plane last requested, so steps taken before a fetch
// returns add up. Made with Create and destroyed on the main thread, with
// the GL context current.
class ORV_API DVIDGrabber
{
public:
    // Images wider or higher than this are not fetched.
    static constexpr int32_t k_maxSide = 8192;

    static std::shared_ptr<DVIDGrabber> Create();
    // Aborts a running fetch and joins the worker before the GL objects go.
    ~DVIDGrabber();
    DVIDGrabber(const DVIDGrabber&) = delete;
    DVIDGrabber& operator=(const DVIDGrabber&) = delete;

    // Binds the project's store and reads the DVID source from it. A store
    // without one changes nothing.
    void InjectDB(const ProjectIO::DBAccessor& store);
    // Fetches the plane in the background, replacing a request still
    // waiting. Nothing without a usable source or for a width or height
    // outside 1 to k_maxSide.
    void RequestSlice(const DVIDSliceParameters& parameters);
    // The plane last requested moved by steps x its normal, then requested.
    void MoveAlongNormal(int32_t steps);
    // Applies finished fetches (main thread).
    void Update();
    // Draws the plane in the project's frame when enabled.
    void Render(const QX::Camera& camera, BaseProject* project);

    bool GetIsEnabled() const { return m_enabled; }
    void SetIsEnabled(bool enabled) { m_enabled = enabled; }
    bool GetIsLocked() const { return m_locked; }
    void SetIsLocked(bool locked) { m_locked = locked; }
    bool GetIsConfigured() const { return m_configured; }
    // The normal of the plane last requested.
    glm::vec3 GetNormal() const { return m_requested.normal; }
    // The plane on show.
    const DVIDSliceParameters& GetSliceParameters() const { return m_parameters; }
    // The plane last requested, fetched or not.
    const DVIDSliceParameters& GetRequestedSlice() const { return m_requested; }
    // The image on show: 2-D, GL_R8.
    std::shared_ptr<QX::Texture> GetTexture() const { return m_texture; }

private:
    DVIDGrabber();
    // Runs in Update; a failed fetch is only logged.
    void Apply(const DVIDSliceParameters& parameters, const std::vector<uint8_t>& image, bool fetched,
               const std::string& reason);
    void RebuildMesh();

    std::unique_ptr<QX::Mesh> m_mesh;
    Shader* m_program = nullptr;
    std::shared_ptr<QX::Texture> m_texture;
    DVIDSliceParameters m_parameters;
    DVIDSliceParameters m_requested;
    ProjectIO::DBAccessor m_store;
    std::shared_ptr<DVID::ImageService> m_imageService;
    // Every service made so far: a fetch of a replaced one may still run.
    std::vector<std::weak_ptr<DVID::ImageService>> m_services;
    std::weak_ptr<DVIDGrabber> m_self;
    bool m_enabled = false;
    bool m_locked = false;
    bool m_configured = false;
    bool m_hostLogged = false;
    TaskManager m_worker;
};
