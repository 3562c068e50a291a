#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qxframework/qxexport.h"

namespace DVID
{
// Where a DVID server is: "http(s)://host[:port][/path]" without a trailing
// slash, and the host part for the log. A bare "host[:port]" means http://.
struct ServerAddress
{
    bool valid = false;
    std::string base;
    std::string host;
    std::string error; // why it is not valid
};
ORV_API ServerAddress ParseServer(const std::string& server);

// A uuid or data instance name as one percent-encoded path segment; empty
// for a name that cannot be one (empty, "." or "..").
ORV_API std::string PathSegment(const std::string& name);

// One subvolume request: origin and size in voxels.
struct Subvolume
{
    glm::ivec3 origin{0};
    glm::ivec3 size{0};
    uint64_t Voxels() const
    {
        return static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    }
};

// How a plane image is cut into subvolume requests: each entry the pixel
// rectangle [x0, x1) x [y0, y1) and the box of the voxels its pixels take.
struct Tile
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Subvolume box;
};

// The voxel pixel (i, j) of a width x height plane takes: the one nearest to
// offset + (i - width/2 + 1/2) * a + (j - height/2 + 1/2) * b (voxel k spans
// k - 1/2 to k + 1/2). False for a point beyond the coordinates DVID takes.
ORV_API bool PixelVoxel(int i, int j, int width, int height, const glm::ivec3& offset, const glm::dvec3& a,
                        const glm::dvec3& b, glm::ivec3& voxel);
// The tiles of a plane, none larger than maxVoxels; pixels whose voxel is out
// of range are in no tile.
ORV_API std::vector<Tile> PlanTiles(int width, int height, const glm::ivec3& offset, const glm::dvec3& a,
                                    const glm::dvec3& b, uint64_t maxVoxels);

// What a finished transfer delivered, checked against what was asked for.
struct Reply
{
    bool transferred = false;  // the connection and transfer themselves worked
    std::string transferError; // libcurl's reason when they did not
    long status = 0;
    uint64_t expected = 0;
    uint64_t received = 0;     // body bytes, counted beyond what was kept
    int64_t contentLength = -1;
};
// Empty when the reply is a complete image of the expected size, else the
// reason, short and printable.
ORV_API std::string CheckReply(const Reply& reply);

// Planes of one 8-bit data instance of a DVID server, fetched as raw
// subvolumes ("GET {server}/api/node/{uuid}/{instance}/raw/0_1_2/{size}/
// {origin}") no larger than 64 MiB each. Requests are limited to http and
// https (also on redirects, at most 3), certificates are verified, no
// credentials are sent, connect and transfer times are bounded. One thread
// fetches at a time; Abort may come from any thread.
class ORV_API ImageService
{
public:
    static constexpr uint64_t k_maxResponseBytes = 64ull << 20;
    static constexpr int k_maxSide = 8192;

    struct Limits
    {
        long connectMs = 5000;
        long transferMs = 10000; // per request
    };

    ImageService(const std::string& server, const std::string& uuid, const std::string& instance,
                 const std::string& user, const Limits& limits);
    ImageService(const ImageService&) = delete;
    ImageService& operator=(const ImageService&) = delete;

    // False when the server, uuid or instance is unusable; GetError says why.
    bool IsValid() const { return m_valid; }
    const std::string& GetError() const { return m_error; }
    const std::string& GetHost() const { return m_host; }
    const std::string& GetUser() const { return m_user; }

    // The request address of a subvolume; empty when the service is invalid.
    std::string SubvolumeUrl(const Subvolume& box) const;

    // Fills width x height bytes, rows of width, with the plane centred on
    // offset (see PixelVoxel); voxels outside every response are 0. False
    // with the reason when the service is invalid, a request failed or the
    // fetch was aborted; the buffer is then not to be shown.
    bool GetArbitraryImage(int width, int height, const glm::ivec3& offset, const glm::dvec3& stepA,
                           const glm::dvec3& stepB, uint8_t* buffer, std::string& reason);

    // Stops the running and every later fetch of this service.
    void Abort() { m_aborted = true; }
    bool IsAborted() const { return m_aborted; }

private:
    bool Fetch(const Subvolume& box, std::vector<uint8_t>& voxels, std::string& reason);

    bool m_valid = false;
    std::string m_error;
    std::string m_base;   // server/api/node/uuid/instance
    std::string m_host;
    std::string m_user;
    Limits m_limits;
    std::atomic<bool> m_aborted{false};
};
} // namespace DVID
