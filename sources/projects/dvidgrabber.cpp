/*
 * Shows a remote plane in two halves: the worker thread fetches pixels into a buffer of its own,
 * and the completion run on the main thread uploads them and rebuilds the mesh. A source has to be
 * accepted from the store before a request fetches anything. Two plane records are kept apart: the
 * one last asked for, from which moves continue, and the one last applied, from which the mesh and
 * the shader values are made. A weak self pointer leads from a finished fetch back to the object,
 * so a fetch that outlives it ends without effect.
 */
#include "projects/dvidgrabber.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "platform/dvid/dvidimageservice.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
// A centre component beyond this is no place in a volume.
constexpr float k_maxCentre = 1 << 29;

// Only a setting above zero replaces a limit; zero or a negative number leaves the service's
// default in place.
DVID::ImageService::Limits ConfiguredLimits()
{
    DVID::ImageService::Limits limits;
    const int connect = ConfigManager::GetIntVariable("dvidConnectTimeoutMs");
    const int transfer = ConfigManager::GetIntVariable("dvidTimeoutMs");
    if (connect > 0)
        limits.connectMs = connect;
    if (transfer > 0)
        limits.transferMs = transfer;
    return limits;
}

// A negative location stands for a uniform the program does not have and is skipped. GL_FALSE
// passes the matrix column by column, as glm stores it.
void SetMatrix(const Shader::UniformInfo& uniform, const glm::mat4& m)
{
    if (uniform.location >= 0)
        glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(m));
}
} // namespace

// The constructor is private, so make_shared cannot be used. m_self can only be set once the
// shared pointer exists, and RequestSlice needs it to tie a fetch to this object.
std::shared_ptr<DVIDGrabber> DVIDGrabber::Create()
{
    std::shared_ptr<DVIDGrabber> grabber(new DVIDGrabber());
    grabber->m_self = grabber;
    return grabber;
}

DVIDGrabber::DVIDGrabber()
{
    m_program = QX::ShaderManager::GetInstance()->GetShader("DvidSlice.fs", "DvidSlice.vs", "GeometryPlane.gs");
    m_mesh.reset(new QX::Mesh());
    m_texture = QX::Texture::Create();
    m_texture->Bind(0);
    // Only level 0 is uploaded, so the minifying filter has to be one without mipmaps; GL's
    // default would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A small black image gives Render something to sample until the first fetch is applied.
    const uint8_t zeros[16] = {0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 4, 4, 0, GL_RED, GL_UNSIGNED_BYTE, zeros);
    m_texture->Unbind();
    // One thread runs the fetches one after another, so a slow older plane cannot finish after a
    // newer one and replace it.
    m_worker.SetThreadCount(1);
}

DVIDGrabber::~DVIDGrabber()
{
    // The worker's task holds the service, not this grabber: stop its
    // transfer, then wait for the worker before the GL objects go.
    for (const std::weak_ptr<DVID::ImageService>& made : m_services)
        if (std::shared_ptr<DVID::ImageService> service = made.lock())
            service->Abort();
    m_worker.Stop();
    m_mesh.reset();
    m_imageService.reset();
    m_texture.reset();
}

void DVIDGrabber::InjectDB(const ProjectIO::DBAccessor& store)
{
    m_store = store;
    const std::string server = m_store.GetInExperiment("dvid_server", std::string());
    const std::string uuid = m_store.GetInExperiment("dvid_uuid", std::string());
    const std::string instance = m_store.GetInExperiment("dvid_datatypename", std::string());
    // With all three items empty the earlier service stays in use, although the store has already
    // been replaced. One item is enough to count as configured, and that holds even if the service
    // then refuses the source.
    if (server.empty() && uuid.empty() && instance.empty())
        return;
    m_configured = true;
    auto service = std::make_shared<DVID::ImageService>(server, uuid, instance, "anonymous", ConfiguredLimits());
    if (!service->IsValid())
    {
        // A source that cannot be used fetches nothing; the one used before
        // is not the project's any more.
        Print(PRINT_WARNING, "DVID source of the project refused (%s): %s", service->GetHost().c_str(),
              service->GetError().c_str());
        m_imageService.reset();
        return;
    }
    if (!m_hostLogged)
    {
        Print(PRINT_INFO, "DVID slices of this project come from %s", service->GetHost().c_str());
        m_hostLogged = true;
    }
    m_imageService = service;
    // Entries whose service is gone have no transfer left to abort; dropping them keeps the list
    // from growing with each new source.
    m_services.erase(std::remove_if(m_services.begin(), m_services.end(),
                                    [](const std::weak_ptr<DVID::ImageService>& made) { return made.expired(); }),
                     m_services.end());
    m_services.push_back(service);
}

void DVIDGrabber::RequestSlice(const DVIDSliceParameters& parameters)
{
    // Kept even when nothing is fetched: the next move starts from the plane
    // asked for, not from the one an answer last brought.
    m_requested = parameters;
    if (parameters.width <= 0 || parameters.height <= 0 || parameters.width > k_maxSide ||
        parameters.height > k_maxSide || !m_imageService)
        return;
    // The negated comparison also turns away NaN, for which every comparison is false. The bound
    // keeps the conversion to int below within range.
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(parameters.centre[k]) < k_maxCentre))
            return;
    const glm::ivec3 offset(parameters.centre); // truncated towards zero
    // The shared pointer keeps the service alive through the transfer even if InjectDB replaces it
    // meanwhile. The grabber is held weakly, so a fetch does not prolong its life.
    std::shared_ptr<DVID::ImageService> service = m_imageService;
    std::weak_ptr<DVIDGrabber> self = m_self;
    m_worker.ClearPending();
    m_worker.AddTask(new TaskManager::Task([service, self, parameters, offset](std::function<void()>& completion) {
        auto image = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(parameters.width) *
                                                            static_cast<size_t>(parameters.height));
        std::string reason;
        const bool fetched = service->GetArbitraryImage(parameters.width, parameters.height, offset,
                                                        glm::dvec3(parameters.stepA), glm::dvec3(parameters.stepB),
                                                        image->data(), reason);
        // The worker only fills in this function. Members and GL objects are touched when the
        // completion runs, not during the transfer.
        completion = [self, parameters, image, fetched, reason] {
            if (std::shared_ptr<DVIDGrabber> grabber = self.lock())
                grabber->Apply(parameters, *image, fetched, reason);
        };
    }));
}

void DVIDGrabber::MoveAlongNormal(int32_t steps)
{
    // RequestSlice stores its plane at once, so moves add up without waiting: from centre z 10
    // with normal (0, 0, 1), two moves of 3 ask for 13 and then 16. Negative steps go against the
    // normal.
    DVIDSliceParameters moved = m_requested;
    moved.centre += static_cast<float>(steps) * moved.normal;
    RequestSlice(moved);
}

void DVIDGrabber::Update()
{
    m_worker.Update();
}

void DVIDGrabber::Apply(const DVIDSliceParameters& parameters, const std::vector<uint8_t>& image, bool fetched,
                        const std::string& reason)
{
    // Returning before anything is assigned keeps parameters, mesh and texture describing one and
    // the same plane.
    if (!fetched)
    {
        if (reason != "aborted")
            Print(PRINT_WARNING, "DVID slice from %s not shown: %s",
                  m_imageService ? m_imageService->GetHost().c_str() : "a former source", reason.c_str());
        return;
    }
    m_parameters = parameters;
    RebuildMesh();
    m_texture->Bind(0);
    // Rows are tightly packed: with the default alignment of 4 a width that
    // is not a multiple of 4 would read past the image.
    GLint alignment = 4;
    // The alignment is state of the whole context, so the value found here is put back for other
    // uploads.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, parameters.width, parameters.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    m_texture->Unbind();
}

void DVIDGrabber::RebuildMesh()
{
    // Half the extent to each side of the centre: width 4 with stepA (1, 0, 0) gives a = (2, 0,
    // 0), so the corners lie 2 voxels left and right of it. The order is first corner, the one
    // along the row, the one along the column.
    const glm::vec3 a = m_parameters.stepA * static_cast<float>(m_parameters.width) / 2.0f;
    const glm::vec3 b = m_parameters.stepB * static_cast<float>(m_parameters.height) / 2.0f;
    const glm::vec3 corners[3] = {m_parameters.centre - a - b, m_parameters.centre + a - b,
                                  m_parameters.centre - a + b};
    m_mesh.reset(new QX::Mesh());
    m_mesh->m_verticesCount = 3;
    m_mesh->m_vertexStride = sizeof(glm::vec3);
    m_mesh->m_positionOffset = 0;
    m_mesh->m_rawVertices.reset(new uint8_t[sizeof(corners)]);
    std::memcpy(m_mesh->m_rawVertices.get(), corners, sizeof(corners));
    m_mesh->m_indicesCount = 3;
    m_mesh->m_rawShortIndices.reset(new uint16_t[3]{0, 1, 2});
    m_mesh->Upload(true, true);
}

void DVIDGrabber::Render(const QX::Camera& camera, BaseProject* project)
{
    if (!m_enabled || !project)
        return;
    // The plane may be looked at from either side, so neither face is culled.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    const ITransformation* transformation = project->GetTransformation();
    const glm::mat4 model = transformation ? transformation->GetMatrix() : glm::mat4(1.0f);
    if (!m_program || !m_program->Use())
        return;
    SetMatrix(m_program->u_WV, camera.GetViewMatrix() * model);
    SetMatrix(m_program->u_P, camera.GetProjectionMatrix());
    if (m_program->u_texture.location >= 0)
        glUniform1i(m_program->u_texture.location, 0);
    // Size in pixels, then its half by integer division: a width of 5 passes 5 and 2.
    if (m_program->u_textureTransform.location >= 0)
        glUniform4f(m_program->u_textureTransform.location, static_cast<float>(m_parameters.width),
                    static_cast<float>(m_parameters.height), static_cast<float>(m_parameters.width / 2),
                    static_cast<float>(m_parameters.height / 2));
    m_texture->Bind(0);
    m_mesh->Draw(m_program);
    m_texture->Unbind();
}
