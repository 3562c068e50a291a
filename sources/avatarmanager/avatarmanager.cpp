#include "avatarmanager/avatarmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <boost/filesystem/operations.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <tiny_gltf.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "statesync/worldstate.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kSourceName = "avatarmanager";
constexpr const char* kLocalKey = "avatar";
constexpr const char* kCacheFolder = "avatars";
constexpr int kBaseColorUnit = 10;
constexpr int kNormalUnit = 11;

enum Uniform
{
    kVP,
    kEyePosition,
    kW,
    kTexture,
    kNormalTexture,
    kUseNormalTexture,
    kT,
    kHasTexture,
    kBaseColorFactor,
    kAlphaCutoff,
    kBlend,
    kUniformCount,
};
const char* const kUniformNames[kUniformCount] = {
    "u_VP", "u_eyePosition", "u_W", "u_texture", "u_normalTexture", "u_useNormalTexture",
    "u_t", "u_hasTexture", "u_baseColorFactor", "u_alphaCutoff", "u_blend",
};

// A half turn about the vertical and the head's height taken off: the
// service's models stand on the floor and face +z.
const glm::mat4 kRootMatrix(-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, -0.648f,
                            0.0f, 1.0f);

void LogSource(int line)
{
    PrintFunc("File:%s\nline:%d\n", kSourceName, line);
}

// The cache file of that name; false (with the reason) for a name that may
// not be one.
bool CachePath(const std::string& name, fs::path& path, std::string& why)
{
    if (name.size() > 255)
    {
        why = "the name is too long";
        return false;
    }
    // Each part passes QX::SafePath on the way.
    return QX::FileSystem::JoinUnderLocation(std::string(kCacheFolder) + "/" + name, QX::Location::LocalAppData,
                                             path, &why);
}

bool ReadCached(const std::string& name, std::string& bytes, std::string& err)
{
    fs::path path;
    std::string why;
    if (!CachePath(name, path, why))
    {
        err = "the cache name is not taken: " + why;
        return false;
    }
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
    {
        err = "the cached file cannot be read";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > Avatar::kMaxModelBytes)
    {
        err = "the cached file is larger than an avatar may be";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    if (size > 0 && !in.read(&bytes[0], size))
    {
        err = "the cached file cannot be read to its end";
        return false;
    }
    return true;
}

bool WriteCached(const std::string& name, const std::string& bytes)
{
    fs::path folder;
    std::string why;
    if (!QX::FileSystem::JoinUnderLocation(kCacheFolder, QX::Location::LocalAppData, folder, &why))
        return false;
    boost::system::error_code error;
    if (!QX::FileSystem::IsDirectory(kCacheFolder, QX::Location::LocalAppData))
        fs::create_directories(folder, error);
    fs::path path;
    if (!CachePath(name, path, why))
    {
        Print(PRINT_WARNING, "An avatar is not cached: %s", why.c_str());
        LogSource(__LINE__);
        return false;
    }
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid() || !writer.GetHandle().Write(bytes.data(), bytes.size()) || !writer.Commit())
    {
        Print(PRINT_WARNING, "An avatar cannot be written to the cache folder \"%s\"", kCacheFolder);
        LogSource(__LINE__);
        return false;
    }
    return true;
}

void DeleteCached(const std::string& name)
{
    fs::path path;
    std::string why;
    if (CachePath(name, path, why))
    {
        boost::system::error_code error;
        fs::remove(path, error);
    }
}

bool CachedFileExists(const std::string& name)
{
    fs::path path;
    std::string why;
    boost::system::error_code error;
    return CachePath(name, path, why) && fs::is_regular_file(path, error);
}

glm::mat4 LocalMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16)
    {
        glm::mat4 m;
        for (int i = 0; i < 16; ++i)
            m[i / 4][i % 4] = static_cast<float>(node.matrix[static_cast<size_t>(i)]);
        return m;
    }
    glm::mat4 m(1.0f);
    if (node.translation.size() == 3)
        m = glm::translate(m, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    if (node.rotation.size() == 4)
        m = m * glm::mat4_cast(glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                                         static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2])));
    if (node.scale.size() == 3)
        m = glm::scale(m, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
    return m;
}

GLenum PrimitiveMode(int mode)
{
    switch (mode)
    {
    case TINYGLTF_MODE_POINTS:
        return GL_POINTS;
    case TINYGLTF_MODE_LINE:
        return GL_LINES;
    case TINYGLTF_MODE_LINE_LOOP:
        return GL_LINE_LOOP;
    case TINYGLTF_MODE_TRIANGLE_STRIP:
        return GL_TRIANGLE_STRIP;
    case TINYGLTF_MODE_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

void SetInt(const Shader::UniformInfo& u, int value)
{
    if (u.location >= 0)
        glUniform1i(u.location, value);
}
void SetFloat(const Shader::UniformInfo& u, float value)
{
    if (u.location >= 0)
        glUniform1f(u.location, value);
}
void SetVec3(const Shader::UniformInfo& u, const glm::vec3& value)
{
    if (u.location >= 0)
        glUniform3fv(u.location, 1, glm::value_ptr(value));
}
void SetVec4(const Shader::UniformInfo& u, const glm::vec4& value)
{
    if (u.location >= 0)
        glUniform4fv(u.location, 1, glm::value_ptr(value));
}
void SetMat4(const Shader::UniformInfo& u, const glm::mat4& value)
{
    if (u.location >= 0)
        glUniformMatrix4fv(u.location, 1, GL_FALSE, glm::value_ptr(value));
}
} // namespace

AvatarManager::AvatarManager(Core* core) : m_core(core), m_taskManager(new TaskManager()),
                                           m_mainThread(std::this_thread::get_id())
{
    static_assert(sizeof(m_uniforms) / sizeof(m_uniforms[0]) >= kUniformCount, "one record per uniform");
    m_shader = QX::ShaderManager::GetInstance()->GetShader("Avatar.fs", "Avatar.vs", "");
    m_blinkTimers[-1] = Avatar::NewBlinkTimer();
    static const std::pair<const char*, const char*> kAttributes[] = {
        {"POSITION", "a_pos"},     {"NORMAL", "a_normal"},    {"TEXCOORD_0", "a_uv"},    {"TARGET_0", "a_target0"},
        {"TARGET_1", "a_target1"}, {"TARGET_2", "a_target2"}, {"TARGET_3", "a_target3"},
    };
    const bool linked = m_shader && m_shader->IsLinked();
    if (linked)
        m_shader->Use();
    for (const auto& attribute : kAttributes)
        m_attributeLocations[attribute.first] =
            linked ? glGetAttribLocation(m_shader->GetProgram(), attribute.second) : -1;
    for (int i = 0; i < kUniformCount; ++i)
        m_uniforms[i] = linked ? m_shader->GetUniform(kUniformNames[i]) : Shader::UniformInfo();
}

void AvatarManager::Shutdown()
{
    if (m_taskManager)
        m_taskManager->Stop();
    m_taskManager.reset();
}

void AvatarManager::AddModel(int userId, const std::string& key)
{
    QueueLoad(userId, key, true);
}

void AvatarManager::QueueLoad(int userId, const std::string& key, bool refetch)
{
    if (userId < -1 || userId >= 32)
    {
        Print(PRINT_WARNING, "There is no user slot %d for an avatar", userId);
        LogSource(__LINE__);
        return;
    }
    std::shared_ptr<tinygltf::Model> model = std::make_shared<tinygltf::Model>();
    m_taskManager->AddTask(new TaskManager::Task([this, userId, key, model, refetch](std::function<void()>& completion) {
        LoadStep(userId, key, model, refetch, completion);
    }));
}

void AvatarManager::LoadStep(int userId, std::string key, const std::shared_ptr<tinygltf::Model>& model,
                             bool refetch, std::function<void()>& completion)
{
    bool loaded = false;
    std::string err;
    std::string warn;
    std::string name;
    std::string url;
    if (userId == -1)
    {
        url = ConfigManager::GetStringVariable("avatarGlbURL");
        if (url.empty())
            warn = "No avatar URL";
        else
            name = Avatar::CacheFileName(url, ConfigManager::GetIntVariable("avatarGlbVersion"));
        key = kLocalKey;
    }
    else
        name = key;
    if (!name.empty())
    {
        std::string bytes;
        loaded = ReadCached(name, bytes, err) && Avatar::ParseModel(bytes, *model, err, warn);
        if (loaded)
        {
            err = Avatar::CheckModel(*model);
            loaded = err.empty();
        }
    }
    if (!warn.empty())
        Print(PRINT_INFO, "Warn: %s\n", warn.c_str());
    if (!err.empty())
        Print(PRINT_INFO, "Err: %s\n", err.c_str());
    // The same version once more: the download queues the next load, which
    // does not fetch again, so a broken answer is not fetched for ever.
    if (!loaded && userId == -1 && !url.empty() && refetch)
        DownloadAvatar(url, -1, -1, false);
    completion = [this, userId, loaded, key, model]() { Complete(userId, loaded, key, model); };
}

void AvatarManager::Complete(int userId, bool loaded, const std::string& key,
                             const std::shared_ptr<tinygltf::Model>& model)
{
    uint32_t slots = userId >= 0 ? 1u << userId : 0u;
    if (userId >= 0)
    {
        const auto waiting = m_loadsUnderWay.find(key);
        if (waiting != m_loadsUnderWay.end())
        {
            slots |= waiting->second;
            m_loadsUnderWay.erase(waiting);
        }
        m_loadingMask &= ~slots;
    }
    if (!loaded)
    {
        Print(PRINT_INFO, "Failed to load the avatar.\n");
        // Another user's file that does not load is not read again in this
        // run: it would be, and refused, in every changed frame.
        if (userId >= 0)
            m_failedNames.insert(key);
        return;
    }
    for (int slot = 0; slot < 32; ++slot)
        if (slots & (1u << slot))
            m_userModelKeys[slot] = key;
    m_models[key] = model;
    Upload(key, *model);
    UploadTextures(key, *model);
    if (userId >= 0)
        Print(PRINT_INFO, "The avatar of user slot %d is loaded", userId);
}

bool AvatarManager::DownloadAvatar(const std::string& url, int version, int userId, bool forOtherUser)
{
    const std::string why =
        Avatar::CheckServiceAddress(url, ConfigManager::GetStringVariable(Avatar::kServiceAddressVariable));
    if (!why.empty())
    {
        // The address stays out of the log: it came from someone else.
        Print(PRINT_WARNING, "An avatar address is not fetched: %s", why.c_str());
        LogSource(__LINE__);
        return false;
    }
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(url + Avatar::kModelQuery);
    request.SetMaxBodyBytes(Avatar::kMaxModelBytes);
    std::string body;
    bool success = false;
    WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request, QX::FileHandle(),
                         [&](WebUtils::UrlResponsePtr response) {
                             // Only a whole model: an error page or an empty
                             // answer is not one.
                             success = response && response->IsFinished() && response->GetStatusCode() == 200;
                             if (success)
                                 response->GetString(body);
                         });
    if (!success)
        return false;
    if (forOtherUser)
        return WriteCached(Avatar::CacheFileName(url, version), body);

    const std::string current = ConfigManager::GetStringVariable("avatarGlbURL");
    const int currentVersion = ((ConfigManager::GetIntVariable("avatarGlbVersion") % 256) + 256) % 256;
    if (!current.empty())
        DeleteCached(Avatar::CacheFileName(current, currentVersion));
    int next = 0;
    if (url == current)
        next = version == -1 ? currentVersion : (currentVersion + 1) % 256;
    if (!WriteCached(Avatar::CacheFileName(url, next), body))
        return false;
    const bool newAddress = url != current;
    const bool newVersion = next != ConfigManager::GetIntVariable("avatarGlbVersion");
    // The settings change, and with it the callback the host hears, on the
    // main thread; the load reads them, so it is queued after them.
    std::function<void()> apply = [this, url, next, newAddress, newVersion, userId]() {
        if (newAddress)
            ConfigManager::SetStringVariable("avatarGlbURL", url);
        if (newVersion)
            ConfigManager::SetIntVariable("avatarGlbVersion", next);
        QueueLoad(userId, std::string(), false);
    };
    if (OnMainThread())
        apply();
    else
        m_taskManager->AddCallback(new std::function<void()>(std::move(apply)));
    return true;
}

void AvatarManager::DeleteAvatar()
{
    const std::string url = ConfigManager::GetStringVariable("avatarGlbURL");
    if (!url.empty())
        DeleteCached(Avatar::CacheFileName(url, ConfigManager::GetIntVariable("avatarGlbVersion")));
    ConfigManager::SetStringVariable("avatarGlbURL", "");
    ConfigManager::SetIntVariable("avatarGlbVersion", 0);
}

bool AvatarManager::HasUserAvatar(int userId) const
{
    if (userId == -1)
        return m_models.count(kLocalKey) != 0;
    return userId >= 0 && userId < 32 && !m_userModelKeys[userId].empty();
}

std::string AvatarManager::GetUserModelKey(int userId) const
{
    if (userId == -1)
        return HasUserAvatar(-1) ? kLocalKey : std::string();
    return userId >= 0 && userId < 32 ? m_userModelKeys[userId] : std::string();
}

void AvatarManager::Update(float dt)
{
    Session session;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (client && world)
    {
        session.userId = client->GetUserId();
        session.narrationState = narration ? narration->GetState() : 0;
        session.clientSlots = client->GetClientSlots();
        session.changed = world->GetIsDirty();
        if (session.changed)
        {
            world->GetSlot(StateSync::WorldState::UserAvatarURLs, session.addresses);
            if (const StateSync::WorldState::GlobalRecord* record = world->GetGlobalRecord())
                std::copy(std::begin(record->UserAvatarVersions), std::end(record->UserAvatarVersions),
                          session.versions);
        }
    }
    Update(dt, session);
}

void AvatarManager::Update(float dt, const Session& session)
{
    m_taskManager->Update();
    for (auto& timer : m_blinkTimers)
    {
        if (timer.second >= 0.0f)
            timer.second -= dt;
        else
            timer.second = Avatar::NewBlinkTimer();
    }
    const bool narrating = session.narrationState == 2 || session.narrationState == 3;
    if ((session.userId > 0 || narrating) && session.changed)
        UpdateSlots(session);
}

void AvatarManager::UpdateSlots(const Session& session)
{
    const auto address = [&](int i) {
        return static_cast<size_t>(i) < session.addresses.size() ? session.addresses[static_cast<size_t>(i)]
                                                                  : std::string();
    };
    if (address(0).empty())
        m_userModelKeys[0].clear();
    const std::string service = ConfigManager::GetStringVariable(Avatar::kServiceAddressVariable);
    for (int i = 0; i < 32; ++i)
    {
        const uint32_t bit = 1u << i;
        if (session.userId > 0 && i == session.userId)
            continue;
        const std::string url = address(i);
        if (url.empty())
            continue;
        if (i > 0 && !(session.clientSlots & bit))
            continue;
        if ((m_downloadingMask | m_loadingMask) & bit)
            continue;
        const std::string name = Avatar::CacheFileName(url, session.versions[i]);
        if (m_failedNames.count(name))
            continue;
        if (CachedFileExists(name))
        {
            if (m_userModelKeys[i] == name)
                continue;
            if (m_models.count(name))
            {
                m_userModelKeys[i] = name;
                continue;
            }
            m_loadingMask |= bit;
            // A second slot with the same avatar waits for the first load.
            const auto underWay = m_loadsUnderWay.find(name);
            if (underWay != m_loadsUnderWay.end())
            {
                underWay->second |= bit;
                continue;
            }
            m_loadsUnderWay[name] = bit;
            QueueLoad(i, name, false);
            continue;
        }
        const std::string why = Avatar::CheckServiceAddress(url, service);
        if (!why.empty())
        {
            if (m_refusedAddresses.insert(url).second)
            {
                Print(PRINT_WARNING, "The avatar of user slot %d is not fetched: %s", i, why.c_str());
                LogSource(__LINE__);
            }
            continue;
        }
        if (m_downloadsUnderWay.count(name))
            continue;
        m_downloadingMask |= bit;
        m_downloadsUnderWay.insert(name);
        const int version = session.versions[i];
        m_taskManager->AddTask(new TaskManager::Task([this, url, version, i, name](std::function<void()>& completion) {
            DownloadAvatar(url, version, i, true);
            completion = [this, i, name]() {
                m_downloadingMask &= ~(1u << i);
                m_downloadsUnderWay.erase(name);
            };
        }));
    }
}

bool AvatarManager::UploadModelBuffers(const std::string& key, tinygltf::Model& model)
{
    const std::string why = Avatar::CheckModel(model);
    if (!why.empty())
    {
        Print(PRINT_WARNING, "An avatar model is not uploaded: %s", why.c_str());
        LogSource(__LINE__);
        return false;
    }
    Upload(key, model);
    return true;
}

void AvatarManager::Upload(const std::string& key, tinygltf::Model& model)
{
    const std::string version = Avatar::FormatVersion(model);
    if (!version.empty())
        model.asset.minVersion = version;
    // A model replaced under its key lets go of its GPU objects.
    const auto old = m_buffers.find(key);
    if (old != m_buffers.end())
    {
        for (const auto& entry : old->second)
            glDeleteBuffers(1, &entry.second);
        m_buffers.erase(old);
    }
    std::map<int, unsigned> table;
    std::map<int, int> expanded;
    for (size_t v = 0; v < model.bufferViews.size(); ++v)
    {
        const tinygltf::BufferView& view = model.bufferViews[v];
        int sparse = -1;
        for (size_t a = 0; a < model.accessors.size() && sparse < 0; ++a)
            if (model.accessors[a].bufferView == static_cast<int>(v) && model.accessors[a].sparse.isSparse)
                sparse = static_cast<int>(a);
        // A buffer's target only names its first binding; a view the file
        // gives no target (pictures, indices of some exporters) is uploaded
        // through the array target.
        const GLenum target = view.target == TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER
                                                                                  : GL_ARRAY_BUFFER;
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(target, buffer);
        const unsigned char* bytes = model.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
        if (sparse < 0)
            glBufferData(target, static_cast<GLsizeiptr>(view.byteLength), bytes, GL_STATIC_DRAW);
        else
        {
            const std::vector<unsigned char> copy = Avatar::ExpandSparse(model, sparse);
            glBufferData(target, static_cast<GLsizeiptr>(copy.size()), copy.data(), GL_STATIC_DRAW);
        }
        glBindBuffer(target, 0);
        table[static_cast<int>(v)] = buffer;
    }
    int next = static_cast<int>(model.bufferViews.size());
    for (size_t a = 0; a < model.accessors.size(); ++a)
    {
        const tinygltf::Accessor& accessor = model.accessors[a];
        if (!accessor.sparse.isSparse || accessor.bufferView >= 0)
            continue;
        const std::vector<unsigned char> copy = Avatar::ExpandSparse(model, static_cast<int>(a));
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(copy.size()), copy.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        expanded[static_cast<int>(a)] = next;
        table[next++] = buffer;
    }
    m_buffers[key] = std::move(table);
    m_expandedViews[key] = std::move(expanded);
}

void AvatarManager::UploadTextures(const std::string& key, const tinygltf::Model& model)
{
    const auto old = m_textures.find(key);
    if (old != m_textures.end() && !old->second.empty())
        glDeleteTextures(static_cast<GLsizei>(old->second.size()), old->second.data());
    std::vector<unsigned> ids(model.textures.size(), 0);
    if (!ids.empty())
        glGenTextures(static_cast<GLsizei>(ids.size()), ids.data());
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows of one- and three-channel pictures are not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0 + kBaseColorUnit);
    for (size_t i = 0; i < model.textures.size(); ++i)
    {
        const tinygltf::Image& image = model.images[static_cast<size_t>(model.textures[i].source)];
        glBindTexture(GL_TEXTURE_2D, ids[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        const GLenum format = image.component == 1   ? GL_RED
                              : image.component == 2 ? GL_RG
                              : image.component == 3 ? GL_RGB
                                                     : GL_RGBA;
        const GLenum type = image.bits == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, format, type, image.image.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glActiveTexture(static_cast<GLenum>(active));
    m_textures[key] = std::move(ids);
}

void AvatarManager::Draw(QX::Camera* camera, int userId, const glm::mat4& transform, float mouthOpen,
                         Avatar::Emotion emotion)
{
    m_currentUserId = userId;
    m_modelMatrix = transform;
    m_mouthOpen = Avatar::MouthValue(mouthOpen);
    if (!camera || !m_shader || !m_shader->Use())
        return;
    SetMat4(m_uniforms[kVP], camera->GetProjectionMatrix() * camera->GetViewMatrix());
    SetVec3(m_uniforms[kEyePosition], camera->GetPosition());
    const std::string key = GetUserModelKey(userId);
    const auto found = key.empty() ? m_models.end() : m_models.find(key);
    if (found == m_models.end())
        return;
    const tinygltf::Model& model = *found->second;
    const Avatar::Expression expression = Avatar::GetExpression(emotion, model.asset.minVersion == "2.0");
    m_morphTargets = expression.targets;
    m_morphWeights = expression.weights;
    if (expression.blinks)
    {
        const auto timer = m_blinkTimers.find(userId);
        if (timer == m_blinkTimers.end())
            m_blinkTimers[userId] = Avatar::NewBlinkTimer();
        else
            m_morphWeights[1] = Avatar::BlinkWeight(timer->second);
    }
    // The textures hold the colours as they are shown.
    const GLboolean sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_FRAMEBUFFER_SRGB);
    DrawModel(model, found->first);
    if (sRGB)
        glEnable(GL_FRAMEBUFFER_SRGB);
}

void AvatarManager::DrawModel(const tinygltf::Model& model, const std::string& key)
{
    m_drawKey = &key;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    m_blendMeshes.clear();
    const glm::mat4 root = m_modelMatrix * kRootMatrix;
    for (int node : model.scenes[static_cast<size_t>(scene)].nodes)
        DrawNode(model, node, root);
    if (!m_blendMeshes.empty())
    {
        const GLboolean blending = glIsEnabled(GL_BLEND);
        if (!blending)
            glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (const auto& blended : m_blendMeshes)
            DrawMesh(model, blended.first, blended.second);
        if (!blending)
            glDisable(GL_BLEND);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glActiveTexture(static_cast<GLenum>(active));
    m_drawKey = nullptr;
}

void AvatarManager::DrawNode(const tinygltf::Model& model, int index, const glm::mat4& parent)
{
    const tinygltf::Node& node = model.nodes[static_cast<size_t>(index)];
    const glm::mat4 world = parent * LocalMatrix(node);
    if (node.mesh >= 0)
    {
        const tinygltf::Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
        const int material = mesh.primitives.empty() ? -1 : mesh.primitives.front().material;
        if (material >= 0 && model.materials[static_cast<size_t>(material)].alphaMode == "BLEND")
            m_blendMeshes.emplace_back(node.mesh, world);
        else
            DrawMesh(model, node.mesh, world);
    }
    for (int child : node.children)
        DrawNode(model, child, world);
}

unsigned AvatarManager::BufferOf(const tinygltf::Model& model, int accessor, bool& expanded) const
{
    expanded = false;
    if (accessor < 0 || static_cast<size_t>(accessor) >= model.accessors.size())
        return 0;
    const auto table = m_buffers.find(*m_drawKey);
    if (table == m_buffers.end())
        return 0;
    int view = model.accessors[static_cast<size_t>(accessor)].bufferView;
    if (view < 0)
    {
        const auto views = m_expandedViews.find(*m_drawKey);
        if (views == m_expandedViews.end())
            return 0;
        const auto found = views->second.find(accessor);
        if (found == views->second.end())
            return 0;
        view = found->second;
        expanded = true;
    }
    const auto buffer = table->second.find(view);
    return buffer == table->second.end() ? 0 : buffer->second;
}

bool AvatarManager::PointAttribute(const tinygltf::Model& model, int index, int location)
{
    bool expanded = false;
    const unsigned buffer = BufferOf(model, index, expanded);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (location < 0 || buffer == 0)
        return false;
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    const int stride = expanded ? 12 : a.ByteStride(model.bufferViews[static_cast<size_t>(a.bufferView)]);
    const size_t offset = expanded ? 0 : a.byteOffset;
    glVertexAttribPointer(static_cast<GLuint>(location), Avatar::VertexComponents(a.type), static_cast<GLenum>(a.componentType),
                          a.normalized ? GL_TRUE : GL_FALSE, stride, reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    return true;
}

void AvatarManager::DrawMesh(const tinygltf::Model& model, int index, const glm::mat4& world)
{
    const tinygltf::Mesh& mesh = model.meshes[static_cast<size_t>(index)];
    if (mesh.name == "Wolf3D_Hands" || mesh.primitives.empty())
        return;
    const tinygltf::Primitive& p = mesh.primitives.front();
    if (p.indices < 0)
        return;
    const bool head = mesh.name == "Wolf3D_Head" && !p.targets.empty();
    int enabled[8];
    int enabledCount = 0;
    for (const auto& attribute : p.attributes)
    {
        const auto location = m_attributeLocations.find(attribute.first);
        const bool pointed = location != m_attributeLocations.end() &&
                             (attribute.first == "POSITION" || attribute.first == "NORMAL" ||
                              attribute.first == "TEXCOORD_0");
        if (PointAttribute(model, attribute.second, pointed ? location->second : -1))
            enabled[enabledCount++] = location->second;
    }
    if (head)
    {
        static const char* const kTargets[4] = {"TARGET_0", "TARGET_1", "TARGET_2", "TARGET_3"};
        for (int c = 0; c < 4; ++c)
        {
            const int t = m_morphTargets[c];
            if (t < 0 || static_cast<size_t>(t) >= p.targets.size())
                continue;
            const auto position = p.targets[static_cast<size_t>(t)].find("POSITION");
            if (position == p.targets[static_cast<size_t>(t)].end())
                continue;
            if (PointAttribute(model, position->second, m_attributeLocations[kTargets[c]]))
                enabled[enabledCount++] = m_attributeLocations[kTargets[c]];
        }
    }
    bool expanded = false;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BufferOf(model, p.indices, expanded));

    const tinygltf::Material* material =
        p.material >= 0 ? &model.materials[static_cast<size_t>(p.material)] : nullptr;
    const int baseTexture = material ? material->pbrMetallicRoughness.baseColorTexture.index : -1;
    const int normalTexture = material ? material->normalTexture.index : -1;
    glm::vec4 factor(1.0f);
    if (material && material->pbrMetallicRoughness.baseColorFactor.size() == 4)
        for (int i = 0; i < 4; ++i)
            factor[i] = static_cast<float>(material->pbrMetallicRoughness.baseColorFactor[static_cast<size_t>(i)]);
    SetMat4(m_uniforms[kW], world);
    SetInt(m_uniforms[kTexture], kBaseColorUnit);
    SetInt(m_uniforms[kNormalTexture], kNormalUnit);
    SetVec4(m_uniforms[kT], head ? glm::vec4(std::fabs(m_mouthOpen * m_morphWeights[0]), m_morphWeights[1],
                                             m_morphWeights[2], m_morphWeights[3])
                                 : glm::vec4(0.0f));
    SetInt(m_uniforms[kUseNormalTexture], normalTexture >= 0 ? 1 : 0);
    SetInt(m_uniforms[kHasTexture], baseTexture >= 0 ? 1 : 0);
    SetVec4(m_uniforms[kBaseColorFactor], factor);
    SetFloat(m_uniforms[kAlphaCutoff],
             material && material->alphaMode == "MASK" ? static_cast<float>(material->alphaCutoff) : 0.0f);
    SetInt(m_uniforms[kBlend], material && material->alphaMode == "BLEND" ? 1 : 0);

    const std::vector<unsigned>& textures = m_textures[*m_drawKey];
    const auto texture = [&](int i) {
        return i >= 0 && static_cast<size_t>(i) < textures.size() ? textures[static_cast<size_t>(i)] : 0u;
    };
    if (normalTexture >= 0)
    {
        glActiveTexture(GL_TEXTURE0 + kNormalUnit);
        glBindTexture(GL_TEXTURE_2D, texture(normalTexture));
    }
    glActiveTexture(GL_TEXTURE0 + kBaseColorUnit);
    glBindTexture(GL_TEXTURE_2D, texture(baseTexture));

    const tinygltf::Accessor& indices = model.accessors[static_cast<size_t>(p.indices)];
    glDrawElements(PrimitiveMode(p.mode), static_cast<GLsizei>(indices.count), static_cast<GLenum>(indices.componentType),
                   reinterpret_cast<const void*>(indices.byteOffset));

    glActiveTexture(GL_TEXTURE0 + kNormalUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0 + kBaseColorUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < enabledCount; ++i)
        glDisableVertexAttribArray(static_cast<GLuint>(enabled[i]));
    QX::FrameRateCounter::GetInstance()->AddDrawCall();
    QX::FrameRateCounter::GetInstance()->AddTriangles(static_cast<int>(indices.count / 3));
}

void AvatarManager::DrawOnMenu(const glm::mat4& menuMatrix)
{
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.UpdateProjection();
    m_camera.SetProjectionMatrix(menuMatrix * m_camera.GetProjectionMatrix());
    // The head as the viewer holds it, at the point the own camera looks at,
    // turned left for right in the own camera's view: a mirror.
    glm::mat4 head = m_viewSource ? m_viewSource->GetCameraTransform() : glm::mat4(1.0f);
    head[3] = glm::vec4(m_camera.GetTarget(), 1.0f);
    const glm::mat4& view = m_camera.GetViewMatrix();
    glm::mat4 mirror(1.0f);
    mirror[0][0] = -1.0f;
    Draw(&m_camera, -1, glm::inverse(view) * mirror * view * head, m_mouthOpenOnMenu,
         static_cast<Avatar::Emotion>(ConfigManager::GetIntVariable("avatarEmotion")));
}
