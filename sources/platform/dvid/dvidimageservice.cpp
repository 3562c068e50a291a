/*
 * Fetches an arbitrary plane through a DVID volume over HTTP as an 8-bit image. The constructor
 * checks the server address and names and builds the base URL; GetArbitraryImage then plans tiles,
 * fetches each tile's voxel box in turn and samples its pixels from the reply. Planning and
 * sampling must keep sharing PixelVoxel, or pixels would fall outside their fetched box. Errors
 * travel as text, and an empty reason means success. The atomic m_aborted is polled between tiles
 * and inside curl's callbacks, so a running transfer can be stopped.
 */
#include "platform/dvid/dvidimageservice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "online/http/curlinstance.h"

namespace DVID
{
namespace
{
// Coordinates beyond this are no place in any volume DVID serves; the bound
// also keeps box sizes within 32 bits.
constexpr double k_maxCoordinate = 1 << 29;
// Tiles up to this many pixels are fetched whatever their box, so that an
// oblique plane costs a few requests rather than one per row.
constexpr uint64_t k_smallTilePixels = 64 * 64;
// A box may hold this many voxels per pixel of its tile.
constexpr uint64_t k_voxelsPerPixel = 16;

void HoldCurl()
{
    // Process-wide initialisation once, kept to the end of the process.
    static WebUtils::CurlInstance instance;
}

// Puts '?' for control bytes, so the result stays on one line. The unsigned cast keeps UTF-8
// bytes, which are negative, and so below 32, where char is signed.
std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
    return out;
}

struct UrlHandle
{
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
    // The part, or empty when it is absent.
    bool Get(CURLUPart part, std::string& value, unsigned flags = 0) const
    {
        char* text = nullptr;
        const bool present = curl_url_get(url, part, &text, flags) == CURLUE_OK && text;
        value = present ? text : "";
        curl_free(text);
        return present;
    }
};

// State that Fetch shares with the two curl callbacks. voxels must already hold expected bytes,
// since Write copies into it without resizing; received is also the next write position.
struct Transfer
{
    std::vector<uint8_t>* voxels = nullptr;
    uint64_t expected = 0;
    uint64_t received = 0;
    const std::atomic<bool>* aborted = nullptr;
};

// Appends one chunk of the body. curl may call it many times per reply; returning anything but the
// chunk's size makes curl end the transfer with an error.
size_t Write(char* data, size_t size, size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (*transfer.aborted)
        return 0;
    // With 100 bytes expected and 90 received, a chunk of 20 is not copied, but received becomes
    // 110, by which CheckReply recognises an oversized reply.
    if (transfer.received + bytes > transfer.expected)
    {
        // More than asked for: cut off here and refuse the whole reply.
        transfer.received += bytes;
        return 0;
    }
    std::memcpy(transfer.voxels->data() + transfer.received, data, bytes);
    transfer.received += bytes;
    return bytes;
}

// curl calls this even while no data arrives, so an abort also ends the wait for a silent server;
// nonzero stops the transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return *static_cast<Transfer*>(user)->aborted ? 1 : 0;
}

// The box of the voxels of a pixel rectangle: those of its corners, as the
// mapping is affine and rounding keeps order. False when a corner is out of
// range.
bool CornerBox(int x0, int y0, int x1, int y1, int width, int height, const glm::ivec3& offset,
               const glm::dvec3& a, const glm::dvec3& b, glm::ivec3& low, glm::ivec3& high)
{
    bool first = true;
    for (int j : {y0, y1 - 1})
        for (int i : {x0, x1 - 1})
        {
            glm::ivec3 v;
            if (!PixelVoxel(i, j, width, height, offset, a, b, v))
                return false;
            low = first ? v : glm::min(low, v);
            high = first ? v : glm::max(high, v);
            first = false;
        }
    return true;
}

// Adds a tile if the rectangle's voxel box is acceptable, otherwise halves the longer side and
// tries both parts. A 256 x 256 image with steps (1, 0, 1) and (0, 1, 0) has a box of 256^3 =
// 16777216 voxels, above 65536 * 16 = 1048576, so it is split, down to 16 tiles of 64 x 64 with
// 64^3 = 262144 voxels each, if maxVoxels allows that many.
void Plan(int x0, int y0, int x1, int y1, int width, int height, const glm::ivec3& offset, const glm::dvec3& a,
          const glm::dvec3& b, uint64_t maxVoxels, std::vector<Tile>& tiles)
{
    const uint64_t pixels = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    glm::ivec3 low, high;
    if (CornerBox(x0, y0, x1, y1, width, height, offset, a, b, low, high))
    {
        // Computed in double: a side can reach 2^30 + 1, and the product of three such sides would
        // overflow 64 bits.
        const glm::dvec3 size = glm::dvec3(high) - glm::dvec3(low) + 1.0;
        const double voxels = size.x * size.y * size.z;
        if (voxels <= static_cast<double>(maxVoxels) &&
            (pixels <= k_smallTilePixels || voxels <= static_cast<double>(pixels * k_voxelsPerPixel)))
        {
            Tile tile;
            tile.x0 = x0;
            tile.y0 = y0;
            tile.x1 = x1;
            tile.y1 = y1;
            tile.box.origin = low;
            tile.box.size = high - low + 1;
            tiles.push_back(tile);
            return;
        }
    }
    if (pixels <= 1)
        return; // a pixel out of range, or one voxel over any limit: left at 0
    // More than one pixel remains here, so the longer side is at least 2 and both halves are
    // non-empty, which lets the recursion end.
    if (x1 - x0 >= y1 - y0)
    {
        const int mid = x0 + (x1 - x0) / 2;
        Plan(x0, y0, mid, y1, width, height, offset, a, b, maxVoxels, tiles);
        Plan(mid, y0, x1, y1, width, height, offset, a, b, maxVoxels, tiles);
    }
    else
    {
        const int mid = y0 + (y1 - y0) / 2;
        Plan(x0, y0, x1, mid, width, height, offset, a, b, maxVoxels, tiles);
        Plan(x0, mid, x1, y1, width, height, offset, a, b, maxVoxels, tiles);
    }
}
} // namespace

ServerAddress ParseServer(const std::string& server)
{
    ServerAddress address;
    if (server.empty())
    {
        address.error = "no server address";
        return address;
    }
    for (char c : server)
        if (static_cast<unsigned char>(c) <= 32 || c == 127)
        {
            address.error = "the server address holds a space or control character";
            return address;
        }
    const std::string text = server.find("://") == std::string::npos ? "http://" + server : server;
    UrlHandle url;
    if (!url.url || curl_url_set(url.url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    {
        address.error = "the server address is not a URL";
        return address;
    }
    std::string scheme, part;
    url.Get(CURLUPART_SCHEME, scheme);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https")
    {
        address.error = "the server address is not http or https";
        return address;
    }
    if (url.Get(CURLUPART_USER, part) || url.Get(CURLUPART_PASSWORD, part) || url.Get(CURLUPART_OPTIONS, part))
    {
        address.error = "the server address holds credentials";
        return address;
    }
    // Paths are appended to base, so after a query or fragment they would become part of it
    // instead of the path.
    if (url.Get(CURLUPART_QUERY, part) || url.Get(CURLUPART_FRAGMENT, part))
    {
        address.error = "the server address holds a query or fragment";
        return address;
    }
    std::string host, port;
    if (!url.Get(CURLUPART_HOST, host) || host.empty())
    {
        address.error = "the server address has no host";
        return address;
    }
    address.host = url.Get(CURLUPART_PORT, port) ? host + ":" + port : host;
    if (!url.Get(CURLUPART_URL, address.base))
    {
        address.error = "the server address is not a URL";
        return address;
    }
    while (!address.base.empty() && address.base.back() == '/')
        address.base.pop_back();
    address.valid = true;
    return address;
}

// Escapes a name so that it stays one step of the path: "a/b" becomes "a%2Fb". Escaping leaves
// dots alone, so "." and ".." are refused, as they would change the path. An empty result means
// the name cannot be used.
std::string PathSegment(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return std::string();
    HoldCurl();
    char* escaped = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
    const std::string segment = escaped ? escaped : "";
    curl_free(escaped);
    return segment;
}

// Maps a pixel's centre to the nearest voxel, with offset at the middle of the image. For width 4
// the columns get u = -1.5, -0.5, 0.5, 1.5; with offset.x 10, a.x 1 and b.x 0 that is x = 8.5,
// 9.5, 10.5, 11.5, rounded to 9, 10, 11, 12.
bool PixelVoxel(int i, int j, int width, int height, const glm::ivec3& offset, const glm::dvec3& a,
                const glm::dvec3& b, glm::ivec3& voxel)
{
    const double u = i - width / 2.0 + 0.5;
    const double v = j - height / 2.0 + 0.5;
    const glm::dvec3 p = glm::dvec3(offset) + u * a + v * b;
    for (int k = 0; k < 3; ++k)
    {
        // Halves round upward on both sides of zero; std::round would send -0.5 and 0.5 to -1 and
        // 1 and skip voxel 0.
        const double nearest = std::floor(p[k] + 0.5);
        // The negated comparison also refuses NaN, which the cast to int below could not take.
        if (!(std::fabs(nearest) <= k_maxCoordinate))
            return false;
        voxel[k] = static_cast<int>(nearest);
    }
    return true;
}

std::vector<Tile> PlanTiles(int width, int height, const glm::ivec3& offset, const glm::dvec3& a,
                            const glm::dvec3& b, uint64_t maxVoxels)
{
    std::vector<Tile> tiles;
    // A limit of 0 is raised to 1, so that a single pixel, whose box is one voxel, can still be
    // planned.
    if (width > 0 && height > 0)
        Plan(0, 0, width, height, width, height, offset, a, b, std::max<uint64_t>(maxVoxels, 1), tiles);
    return tiles;
}

// The order matters: a reply cut off by Write also counts as a failed transfer, so its size is
// tested first to give the real cause.
std::string CheckReply(const Reply& reply)
{
    if (reply.received > reply.expected)
        return "the response is larger than the " + std::to_string(reply.expected) + " bytes asked for";
    if (!reply.transferred)
        return Printable(reply.transferError.empty() ? "the transfer failed" : reply.transferError);
    if (reply.status != 200)
        return "HTTP status " + std::to_string(reply.status);
    // A negative length means that none was stated; then the bytes received decide.
    if (reply.contentLength >= 0 && static_cast<uint64_t>(reply.contentLength) != reply.expected)
        return "a content length of " + std::to_string(reply.contentLength) + " bytes, " +
               std::to_string(reply.expected) + " expected";
    if (reply.received < reply.expected)
        return "the response is cut short: " + std::to_string(reply.received) + " of " +
               std::to_string(reply.expected) + " bytes";
    return std::string();
}

ImageService::ImageService(const std::string& server, const std::string& uuid, const std::string& instance,
                           const std::string& user, const Limits& limits)
    : m_user(user), m_limits(limits)
{
    HoldCurl();
    const ServerAddress address = ParseServer(server);
    m_host = address.valid ? address.host : Printable(server);
    const std::string uuidSegment = PathSegment(uuid);
    const std::string instanceSegment = PathSegment(instance);
    if (!address.valid)
        m_error = address.error;
    else if (uuidSegment.empty())
        m_error = "the uuid is not a name";
    else if (instanceSegment.empty())
        m_error = "the data instance is not a name";
    else
    {
        m_base = address.base + "/api/node/" + uuidSegment + "/" + instanceSegment;
        m_valid = true;
    }
}

// A box of size (64, 64, 1) at origin (0, 0, 10) gives a URL ending in
// "/raw/0_1_2/64_64_1/0_0_10".
std::string ImageService::SubvolumeUrl(const Subvolume& box) const
{
    if (!m_valid)
        return std::string();
    return m_base + "/raw/0_1_2/" + std::to_string(box.size.x) + "_" + std::to_string(box.size.y) + "_" +
           std::to_string(box.size.z) + "/" + std::to_string(box.origin.x) + "_" + std::to_string(box.origin.y) +
           "_" + std::to_string(box.origin.z);
}

// Reads one box into voxels, one byte each. Needs a valid service, as the URL is empty otherwise;
// after a failure voxels may be partly filled.
bool ImageService::Fetch(const Subvolume& box, std::vector<uint8_t>& voxels, std::string& reason)
{
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
    {
        reason = "no HTTP handle";
        return false;
    }
    voxels.assign(box.Voxels(), 0);
    Transfer transfer;
    transfer.voxels = &voxels;
    transfer.expected = box.Voxels();
    transfer.aborted = &m_aborted;
    char errorText[CURL_ERROR_SIZE] = {0};
    const std::string url = SubvolumeUrl(box);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/octet-stream");
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, m_limits.connectMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, m_limits.transferMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Orvane");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(h);
    // curl keeps a pointer to the list rather than a copy, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    // Tested before the reply, because an abort makes curl fail with an error that would hide the
    // reason.
    if (m_aborted)
    {
        reason = "aborted";
        return false;
    }
    Reply reply;
    reply.transferred = code == CURLE_OK;
    reply.transferError = errorText[0] ? errorText : curl_easy_strerror(code);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        reply.contentLength = length;
    reply.expected = transfer.expected;
    reply.received = transfer.received;
    reason = CheckReply(reply);
    return reason.empty();
}

// buffer must hold width * height bytes, stored row by row. When a later tile fails, the earlier
// ones stay in it, so it is a complete image only if true is returned.
bool ImageService::GetArbitraryImage(int width, int height, const glm::ivec3& offset, const glm::dvec3& stepA,
                                     const glm::dvec3& stepB, uint8_t* buffer, std::string& reason)
{
    if (!m_valid)
    {
        reason = m_error;
        return false;
    }
    if (width <= 0 || height <= 0 || width > k_maxSide || height > k_maxSide || !buffer)
    {
        reason = "no image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    // Pixels out of range get no tile and keep this 0.
    std::memset(buffer, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint8_t> voxels;
    for (const Tile& tile : PlanTiles(width, height, offset, stepA, stepB, k_maxResponseBytes))
    {
        if (m_aborted)
        {
            reason = "aborted";
            return false;
        }
        if (!Fetch(tile.box, voxels, reason))
            return false;
        const glm::ivec3 size = tile.box.size;
        for (int j = tile.y0; j < tile.y1; ++j)
            for (int i = tile.x0; i < tile.x1; ++i)
            {
                glm::ivec3 v;
                if (!PixelVoxel(i, j, width, height, offset, stepA, stepB, v))
                    continue;
                const glm::ivec3 local = v - tile.box.origin;
                if (glm::any(glm::lessThan(local, glm::ivec3(0))) || glm::any(glm::greaterThanEqual(local, size)))
                    continue;
                // x varies fastest, then y, then z. In a box of (4, 3, 2), local (1, 2, 1) gives
                // (1 * 3 + 2) * 4 + 1 = 21, within 0..23.
                const size_t index = (static_cast<size_t>(local.z) * size.y + local.y) * size.x + local.x;
                buffer[static_cast<size_t>(j) * width + i] = voxels[index];
            }
    }
    reason.clear();
    return true;
}
} // namespace DVID
