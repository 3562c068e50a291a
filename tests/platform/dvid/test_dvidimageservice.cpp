// The DVID image service without a server: which addresses and names it
// accepts and how they end up in a request, how a plane is cut into
// requests, and which replies count as an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dvid/dvidimageservice.h"

using namespace DVID;

TEST(DVIDAddress, ServersAreHttpOrHttpsWithoutCredentials)
{
    struct Case
    {
        const char* server;
        const char* base; // null: refused
        const char* host;
    };
    const Case cases[] = {
        {"127.0.0.1:8000", "http://127.0.0.1:8000", "127.0.0.1:8000"},
        {"example.org", "http://example.org", "example.org"},
        {"https://example.org/dvid/", "https://example.org/dvid", "example.org"},
        {"HTTP://example.org:81", "http://example.org:81", "example.org:81"},
        {"file:///etc/passwd", nullptr, nullptr},
        {"ftp://example.org", nullptr, nullptr},
        {"gopher://example.org", nullptr, nullptr},
        {"http://user:secret@example.org", nullptr, nullptr},
        {"http://example.org/?q=1", nullptr, nullptr},
        {"http://example.org/#x", nullptr, nullptr},
        {"http://exa mple.org", nullptr, nullptr},
        {"http://example.org\r\nX: y", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"http://", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.server);
        const ServerAddress address = ParseServer(c.server);
        EXPECT_EQ(address.valid, c.base != nullptr) << address.error;
        if (c.base)
        {
            EXPECT_EQ(address.base, c.base);
            EXPECT_EQ(address.host, c.host);
        }
        else
            EXPECT_FALSE(address.error.empty());
    }
}

TEST(DVIDAddress, NamesAreSinglePathSegments)
{
    EXPECT_EQ(PathSegment("a1b2c3"), "a1b2c3");
    EXPECT_EQ(PathSegment("../x"), "..%2Fx");
    EXPECT_EQ(PathSegment("a b/c?d#e"), "a%20b%2Fc%3Fd%23e");
    EXPECT_EQ(PathSegment(std::string("a\0b", 3)), "a%00b");
    for (const char* refused : {"", ".", ".."})
        EXPECT_EQ(PathSegment(refused), "") << refused;

    const ImageService service("https://example.org/dvid", "../x", "gray scale", "anonymous",
                               ImageService::Limits());
    ASSERT_TRUE(service.IsValid()) << service.GetError();
    EXPECT_EQ(service.GetHost(), "example.org");
    EXPECT_EQ(service.GetUser(), "anonymous");
    Subvolume box;
    box.origin = glm::ivec3(-3, 0, 7);
    box.size = glm::ivec3(5, 1, 2);
    EXPECT_EQ(service.SubvolumeUrl(box),
              "https://example.org/dvid/api/node/..%2Fx/gray%20scale/raw/0_1_2/5_1_2/-3_0_7");
    for (const char* uuid : {"", ".."})
    {
        const ImageService refused("example.org", uuid, "gray", "anonymous", ImageService::Limits());
        EXPECT_FALSE(refused.IsValid());
        EXPECT_EQ(refused.SubvolumeUrl(box), "");
    }
}

TEST(DVIDPlane, TilesCoverEveryPixelOnceWithinTheirBoxAndTheLimit)
{
    struct Case
    {
        int width, height;
        glm::dvec3 a, b;
        uint64_t limit;
    };
    const Case cases[] = {
        {256, 160, {1, 0, 0}, {0, 1, 0}, ImageService::k_maxResponseBytes},
        {255, 97, {0.75, 0.5, 0.25}, {0.5, -0.25, -1.0}, ImageService::k_maxResponseBytes},
        {300, 300, {40, 7, 3}, {-5, 30, 11}, 4096},
        {1, 1, {0, 0, 0}, {0, 0, 0}, 1},
        {9, 4, {1e12, 0, 0}, {0, 1, 0}, ImageService::k_maxResponseBytes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const glm::ivec3 offset(10, -4, 3);
        std::vector<int> covered(static_cast<size_t>(c.width) * c.height, 0);
        const std::vector<Tile> tiles = PlanTiles(c.width, c.height, offset, c.a, c.b, c.limit);
        for (const Tile& tile : tiles)
        {
            EXPECT_LE(tile.box.Voxels(), c.limit);
            for (int j = tile.y0; j < tile.y1; ++j)
                for (int i = tile.x0; i < tile.x1; ++i)
                {
                    ++covered[static_cast<size_t>(j) * c.width + i];
                    glm::ivec3 v;
                    ASSERT_TRUE(PixelVoxel(i, j, c.width, c.height, offset, c.a, c.b, v));
                    EXPECT_TRUE(glm::all(glm::greaterThanEqual(v, tile.box.origin)) &&
                                glm::all(glm::lessThan(v, tile.box.origin + tile.box.size)));
                }
        }
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i)
            {
                glm::ivec3 v;
                const bool inRange = PixelVoxel(i, j, c.width, c.height, offset, c.a, c.b, v);
                EXPECT_EQ(covered[static_cast<size_t>(j) * c.width + i], inRange ? 1 : 0) << i << ", " << j;
            }
    }
    // An axis-aligned plane is one request.
    EXPECT_EQ(PlanTiles(256, 160, glm::ivec3(0), {1, 0, 0}, {0, 1, 0}, ImageService::k_maxResponseBytes).size(), 1u);
}

TEST(DVIDReply, OnlyAWholeImageOfTheAskedSizeCounts)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* reason; // empty: accepted
    };
    auto make = [](bool transferred, long status, uint64_t received, int64_t length) {
        Reply reply;
        reply.transferred = transferred;
        reply.transferError = transferred ? "" : "Couldn't connect to server\n";
        reply.status = status;
        reply.expected = 100;
        reply.received = received;
        reply.contentLength = length;
        return reply;
    };
    const Case cases[] = {
        {"whole", make(true, 200, 100, 100), ""},
        {"whole without a length", make(true, 200, 100, -1), ""},
        {"not connected", make(false, 0, 0, -1), "Couldn't connect to server?"},
        {"not found", make(true, 404, 12, 12), "HTTP status 404"},
        {"server error", make(true, 500, 0, 0), "HTTP status 500"},
        {"short", make(true, 200, 60, -1), "cut short: 60 of 100"},
        {"short with its length", make(true, 200, 60, 60), "content length of 60"},
        {"long, cut off", make(false, 200, 164, -1), "larger than the 100 bytes"},
        {"long length announced", make(true, 200, 100, 164), "content length of 164"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string reason = CheckReply(c.reply);
        if (!*c.reason)
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(DVIDImage, RefusesSizesOutsideTheLimitsAndInvalidServices)
{
    ImageService service("127.0.0.1:9", "a1", "gray", "anonymous", ImageService::Limits());
    std::vector<uint8_t> buffer(16, 7);
    std::string reason;
    for (const glm::ivec2 size : {glm::ivec2(0, 4), glm::ivec2(4, -1), glm::ivec2(8193, 1)})
    {
        EXPECT_FALSE(service.GetArbitraryImage(size.x, size.y, glm::ivec3(0), {1, 0, 0}, {0, 1, 0}, buffer.data(),
                                               reason));
        EXPECT_FALSE(reason.empty());
    }
    ImageService invalid("ftp://127.0.0.1", "a1", "gray", "anonymous", ImageService::Limits());
    EXPECT_FALSE(invalid.GetArbitraryImage(4, 4, glm::ivec3(0), {1, 0, 0}, {0, 1, 0}, buffer.data(), reason));
    EXPECT_EQ(reason, invalid.GetError());
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 7));
}
