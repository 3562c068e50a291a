#include "foundation/voxels/readers/bossdb/bossdbreader.h"

#include <blosc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxassert.h"

namespace
{
// The service every reader's requests go through: three workers, no
// redirects (the token goes to the configured service alone). Its end at exit
// stops every waiting read.
class BossDBService
{
public:
    BossDBService()
    {
        m_service.Init(3, WebUtils::ConnectionSettings(5, 20, true, true, 1, false, "Orvane", false));
    }
    ~BossDBService() { s_stopping = true; }
    WebUtils::Service& Get() { return m_service; }
    static std::atomic<bool> s_stopping;

private:
    WebUtils::Service m_service;
};
std::atomic<bool> BossDBService::s_stopping{false};

WebUtils::Service& Service()
{
    static BossDBService s_service;
    return s_service.Get();
}

bool Stopping()
{
    return BossDBService::s_stopping;
}

void Warn(const char* text)
{
    Print(PRINT_WARNING, "%s", text);
    PrintFunc("%s", __func__);
}

// The reply's "message" when it is JSON text, else the general failure.
std::string FailureMessage(const WebUtils::UrlResponse& response)
{
    const Json::Value reply = response.GetJson();
    if (reply.isObject() && reply["message"].isString() && !reply["message"].asString().empty())
        return reply["message"].asString();
    return "Not connected to a network or bad request";
}

// A member read as an integer; missing counts as 0, another type fails.
bool MemberInt(const Json::Value& object, const char* name, int& value)
{
    if (!object.isMember(name))
    {
        value = 0;
        return true;
    }
    const Json::Value& member = object[name];
    if (!member.isInt())
    {
        Print(PRINT_WARNING, "BossDB sent \"%s\" that is not a whole number", name);
        return false;
    }
    value = member.asInt();
    return true;
}

bool MemberString(const Json::Value& object, const char* name, std::string& value)
{
    value.clear();
    if (!object.isObject() || !object.isMember(name))
        return true;
    if (!object[name].isString())
    {
        Print(PRINT_WARNING, "BossDB sent \"%s\" that is not text", name);
        return false;
    }
    value = object[name].asString();
    return true;
}

std::string AbbreviatedUnit(const std::string& unit)
{
    if (unit == "nanometers")
        return "nm";
    if (unit == "micrometers")
        return "\xB5m";
    if (unit == "millimeters")
        return "mm";
    if (unit == "centimeters")
        return "cm";
    return unit;
}

void SleepUnlessStopping(int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
    while (!Stopping() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace

BossDBReader::BossDBReader()
{
    m_baseUrl = ConfigManager::GetStringVariable("bossdbBaseUrl");
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
    const char* token = std::getenv("ORVANE_BOSSDB_TOKEN");
    m_token = token && *token ? std::string(token) : ConfigManager::GetStringVariable("bossdbAccessToken");
    m_maxAttempts = std::max(1, ConfigManager::GetIntVariable("bossdbMaxAttempts"));
    m_retrySeconds = std::max(0, ConfigManager::GetIntVariable("bossdbRetrySeconds"));
}

BossDBReader::~BossDBReader() = default;

std::string BossDBReader::Address(const std::vector<std::string>& elements, bool trailingSlash) const
{
    std::string address = m_baseUrl;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        std::string encoded;
        WebUtils::UrlEncode(elements[i], encoded);
        address += "/" + encoded;
    }
    return trailingSlash ? address + "/" : address;
}

Json::Value BossDBReader::GetJsonRequest(const std::string& url)
{
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kCatalogue);
    if (!m_token.empty())
        request.SetHeader("Authorization", "Token " + m_token);
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(Service(), request);
    m_lastRequestFailed = response->GetState() != WebUtils::UrlRequest::FINISHED;
    if (m_lastRequestFailed)
    {
        Warn(FailureMessage(*response).c_str());
        return Json::Value();
    }
    return response->GetJson();
}

bool BossDBReader::ReadNames(const Json::Value& reply, const char* member, std::vector<std::string>& names)
{
    names.clear();
    if (!reply.isObject() || !reply.isMember(member))
        return true;
    const Json::Value& list = reply[member];
    if (!list.isArray())
    {
        Print(PRINT_WARNING, "BossDB sent \"%s\" that is not a list", member);
        return false;
    }
    std::vector<std::string> read;
    for (const Json::Value& name : list)
    {
        if (!name.isString())
        {
            Print(PRINT_WARNING, "BossDB sent a name in \"%s\" that is not text", member);
            return false;
        }
        read.push_back(name.asString());
    }
    names = read;
    return true;
}

std::vector<std::string> BossDBReader::GetCollections()
{
    std::vector<std::string> names;
    ReadNames(GetJsonRequest(Address({"collection"})), "collections", names);
    return names;
}

std::vector<std::string> BossDBReader::GetCollectionExperiments(std::string collection)
{
    std::vector<std::string> names;
    ReadNames(GetJsonRequest(Address({"collection", collection, "experiment"})), "experiments", names);
    return names;
}

std::vector<std::string> BossDBReader::GetCollectionExperimentsChannels(std::string collection,
                                                                        std::string experiment)
{
    std::vector<std::string> names;
    ReadNames(GetJsonRequest(Address({"collection", collection, "experiment", experiment})), "channels", names);
    return names;
}

int BossDBReader::GetChannelBitDepth(const std::string& collection, const std::string& experiment,
                                     const std::string& channel)
{
    const Json::Value reply =
        GetJsonRequest(Address({"collection", collection, "experiment", experiment, "channel", channel}));
    std::string type;
    if (!MemberString(reply, "datatype", type))
        return 0;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (type == "uint8")
        return 8;
    if (type == "uint16")
        return 16;
    if (type == "uint32")
        return 32;
    if (type == "uint64")
        return 64;
    return 0;
}

bool BossDBReader::ApplyCoordFrame(const Json::Value& frame)
{
    if (frame.isNull())
        return true;
    if (!frame.isObject())
    {
        Print(PRINT_WARNING, "BossDB sent a coordinate frame that is not an object");
        return false;
    }
    std::string unit;
    int start[3] = {}, stop[3] = {};
    const char* starts[3] = {"x_start", "y_start", "z_start"};
    const char* stops[3] = {"x_stop", "y_stop", "z_stop"};
    const char* sizes[3] = {"x_voxel_size", "y_voxel_size", "z_voxel_size"};
    glm::vec3 voxel(1.0f);
    if (!MemberString(frame, "voxel_unit", unit))
        return false;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!MemberInt(frame, starts[axis], start[axis]) || !MemberInt(frame, stops[axis], stop[axis]))
            return false;
        if (frame.isMember(sizes[axis]))
        {
            // Fractional voxel sizes are common (4.5 nm): read as floats.
            if (!frame[sizes[axis]].isNumeric())
            {
                Print(PRINT_WARNING, "BossDB sent \"%s\" that is not a number", sizes[axis]);
                return false;
            }
            voxel[axis] = frame[sizes[axis]].asFloat();
        }
    }
    m_coordFrame = frame;
    m_voxelUnit = AbbreviatedUnit(unit);
    m_voxelSize = voxel;
    m_frameStart = glm::ivec3(start[0], start[1], start[2]);
    m_totalSize = glm::ivec3(stop[0] - start[0], stop[1] - start[1], stop[2] - start[2]);
    return true;
}

void BossDBReader::OpenExperiment(const std::string& collection, const std::string& experiment,
                                  const std::string& channel, glm::ivec3 offset, glm::ivec3 size)
{
    m_collection = collection;
    m_experiment = experiment;
    m_channel = channel;
    m_offset = offset;
    m_size = size;

    m_experimentInfo = GetJsonRequest(Address({"collection", collection, "experiment", experiment}));
    std::string frameName;
    if (MemberString(m_experimentInfo, "coord_frame", frameName))
    {
        const Json::Value frame = GetJsonRequest(Address({"coord", frameName}));
        ApplyCoordFrame(frame);
    }

    const Json::Value list = GetJsonRequest(Address({"collection", collection, "experiment", experiment, "channel"}));
    std::vector<std::string> names;
    ReadNames(list, "channels", names);
    for (const std::string& name : names)
    {
        const Json::Value info =
            GetJsonRequest(Address({"collection", collection, "experiment", experiment, "channel", name}, false));
        std::string type;
        if (!MemberString(info, "datatype", type) || type == "uint64")
            continue;
        m_channelNames.push_back(name);
        m_channelInfos.push_back(info);
    }
    if (m_channelNames.empty())
        Warn("Experiment has no channels");
    else
    {
        std::string type;
        MemberString(m_channelInfos.front(), "datatype", type);
        if (type == "uint8" || type == "uint16" || type == "uint32")
        {
            m_dataType = type == "uint8" ? ProjectIO::UINT8 : type == "uint16" ? ProjectIO::UINT16 : ProjectIO::UINT32;
            m_hasDataType = true;
        }
    }
    m_channelsCount = 1;
}

glm::vec3 BossDBReader::GetVoxelDimensions()
{
    return m_voxelSize;
}

ProjectIO::Channels BossDBReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min(m_channelsCount, 4));
}

void BossDBReader::SetIncludedChannels(const std::vector<int>& channels)
{
    m_includedChannels = channels;
    m_channelsCount = static_cast<int>(channels.size());
}

Raster BossDBReader::DecodeCutout(const std::string& body, Raster::DataType type, const glm::ivec3& size)
{
    const uint64_t voxel = Raster::GetBytesPerVoxel(type);
    if (voxel == 0 || glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
        return Raster();
    const uint64_t row = voxel * static_cast<uint64_t>(size.x);
    const uint64_t packed = row * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    size_t length = 0;
    if (body.empty() || blosc_cbuffer_validate(body.data(), body.size(), &length) != 0 || length != packed)
    {
        Print(PRINT_WARNING, "BossDB sent a cutout that is not the %d x %d x %d box asked for", size.x, size.y,
              size.z);
        return Raster();
    }
    std::unique_ptr<char[]> unpacked(new (std::nothrow) char[packed]);
    if (!unpacked ||
        blosc_decompress_ctx(body.data(), unpacked.get(), packed, 1) != static_cast<int>(packed))
    {
        Print(PRINT_WARNING, "BossDB sent a cutout that does not decompress");
        return Raster();
    }
    Raster raster = Raster::ConstructEmpty(type, size);
    if (!raster.Valid())
        return Raster();
    // Cutouts are packed; raster rows are padded to 4 bytes.
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z),
                        unpacked.get() + (static_cast<uint64_t>(z) * size.y + static_cast<uint64_t>(y)) * row, row);
    return raster;
}

Raster BossDBReader::GetRasterFromRequest(glm::ivec3& offset, glm::ivec3& size, int frame, int channelIndex,
                                          Raster::DataType type)
{
    if (channelIndex < 0 || channelIndex >= static_cast<int>(m_channelNames.size()))
    {
        Print(PRINT_WARNING, "BossDB channel %d is not listed by the experiment", channelIndex);
        return Raster();
    }
    int resolution = 0;
    if (!MemberInt(m_channelInfos[channelIndex], "base_resolution", resolution))
        return Raster();
    auto range = [](int from, int count) { return std::to_string(from) + ":" + std::to_string(from + count); };
    // The names are escaped; the ranges are ours and keep their colons.
    const std::string url =
        Address({"cutout", m_collection, m_experiment, m_channelNames[channelIndex], std::to_string(resolution)},
                false) +
        "/" + range(offset.x, size.x) + "/" + range(offset.y, size.y) + "/" + range(offset.z, size.z) + "/" +
        range(frame, 1) + "/";
    for (int attempt = 1; attempt <= m_maxAttempts && !Stopping(); ++attempt)
    {
        WebUtils::UrlRequest request;
        request.SetUrl(url);
        request.SetMethod(WebUtils::UrlRequest::GET);
        if (!m_token.empty())
            request.SetHeader("Authorization", "Token " + m_token);
        request.SetHeader("Accept", "application/blosc");
        WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(Service(), request);
        const int state = response->GetState();
        if (state == WebUtils::UrlRequest::FINISHED)
        {
            std::string body;
            response->GetString(body);
            Raster raster = DecodeCutout(body, type, size);
            if (raster.Valid())
                return raster;
        }
        else if (state == WebUtils::UrlRequest::FAILED)
        {
            const Json::Value reply = response->GetJson();
            const int code =
                reply.isObject() && reply["code"].isInt() ? reply["code"].asInt() : response->GetStatusCode();
            // The box is too large for one cutout: eight smaller ones, on this
            // thread.
            if (code == 2000)
                return GetRasterChunksFromRequest(offset, size, frame, channelIndex, type);
            Warn(FailureMessage(*response).c_str());
        }
        if (attempt == m_maxAttempts || Stopping())
            break;
        Warn("BossDB request failed; retrying...");
        SleepUnlessStopping(m_retrySeconds);
    }
    Print(PRINT_WARNING, "BossDB cutout %d x %d x %d at (%d, %d, %d) could not be read", size.x, size.y, size.z,
          offset.x, offset.y, offset.z);
    return Raster();
}

Raster BossDBReader::GetRasterChunksFromRequest(glm::ivec3& offset, glm::ivec3& size, int frame, int channelIndex,
                                                Raster::DataType type)
{
    // Odd extents split into h and size - h, an extent of 1 is not split.
    const glm::ivec3 half = size / 2;
    if (half == glm::ivec3(0))
    {
        Print(PRINT_WARNING, "BossDB refused a cutout of a single voxel as too large");
        return Raster();
    }
    Raster result = Raster::ConstructEmpty(type, size);
    if (!result.Valid())
        return Raster();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
            {
                const glm::ivec3 part(i, j, k);
                glm::ivec3 position = part * half;
                glm::ivec3 partSize = glm::mix(half, size - half, glm::bvec3(part));
                if (glm::any(glm::lessThanEqual(partSize, glm::ivec3(0))))
                    continue;
                glm::ivec3 partOffset = offset + position;
                Raster piece = GetRasterFromRequest(partOffset, partSize, frame, channelIndex, type);
                if (!piece.Valid())
                    return Raster();
                result.Place(piece, position);
            }
    return result;
}

Raster BossDBReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    OVASSERT(glm::all(glm::lessThanEqual(m_offset + m_size, m_totalSize)), "Invalid dimensions.");
    if (!m_hasDataType)
    {
        Print(PRINT_WARNING, "The BossDB channel has no data type that can be read");
        return Raster();
    }
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
    // A raster holds 1 to 4 channels: other counts read nothing.
    if (m_channelsCount < 1 || m_channelsCount > 4)
        return Raster();
    std::vector<int> channels = GetIncludedChannels();
    if (channels.empty())
    {
        // An ordinary read fetches the opened channel.
        const auto found = std::find(m_channelNames.begin(), m_channelNames.end(), m_channel);
        if (found == m_channelNames.end())
        {
            Print(PRINT_WARNING, "The BossDB channel %s is not listed by its experiment", m_channel.c_str());
            return Raster();
        }
        channels.assign(1, static_cast<int>(found - m_channelNames.begin()));
    }
    // Only the part inside the opened region is fetched; the rest is zero.
    const glm::ivec3 first = glm::max(offset, glm::ivec3(0));
    const glm::ivec3 last = glm::min(offset + size, m_size);
    const bool inside = glm::all(glm::lessThan(first, last));
    std::vector<Raster> cutouts;
    for (int channel : channels)
    {
        Raster block = Raster::ConstructEmpty(type, size);
        if (!block.Valid())
            return Raster();
        if (inside)
        {
            // Regions count from the frame's start; cutouts name the service's coordinates.
            glm::ivec3 request = m_frameStart + m_offset + first;
            glm::ivec3 extent = last - first;
            Raster part = GetRasterFromRequest(request, extent, frame, channel, type);
            if (!part.Valid())
                return Raster();
            block.Place(part, first - offset);
        }
        cutouts.push_back(block);
    }
    switch (m_channelsCount)
    {
        case 1: return cutouts[0];
        case 2: return Raster::Combine(cutouts[0], cutouts[1]);
        case 3: return Raster::Combine(cutouts[0], cutouts[1], cutouts[2]);
        case 4: return Raster::Combine(cutouts[0], cutouts[1], cutouts[2], cutouts[3]);
        default: return Raster();
    }
}

DataProvider GetBossDBDataProvider(const std::string& collection, const std::string& experiment,
                                   const std::string& channel, glm::ivec3 offset, glm::ivec3 size)
{
    auto reader = std::make_shared<BossDBReader>();
    reader->OpenExperiment(collection, experiment, channel, offset, size);
    if (glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
        glm::any(glm::greaterThan(offset + size, reader->GetTotalSize())))
        return DataProvider();
    return DataProvider(reader);
}
