// Bytes as a DVID source and a reply: the first three pieces are the server,
// uuid and instance strings of a project store, built into an address; the
// fourth is a reply body, checked against a requested size. An address that
// is accepted is http or https, carries no credentials, and its request
// holds no space, control byte or extra path segment; a reply is accepted
// only when it is exactly the size asked for.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/dvid/dvidimageservice.h"

namespace
{
size_t Count(const std::string& text, char c)
{
    size_t n = 0;
    for (char x : text)
        n += x == c;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    pieces.resize(4);
    const std::string& server = pieces[0];
    const std::string& uuid = pieces[1];
    const std::string& instance = pieces[2];
    const std::string& body = pieces[3];

    const DVID::ServerAddress address = DVID::ParseServer(server);
    if (address.valid)
    {
        OrvFuzz::Require(address.base.rfind("http://", 0) == 0 || address.base.rfind("https://", 0) == 0);
        const size_t authority = address.base.find("://") + 3;
        const std::string hostPart = address.base.substr(authority, address.base.find('/', authority) - authority);
        OrvFuzz::Require(hostPart.find('@') == std::string::npos);
        OrvFuzz::Require(!address.host.empty());
    }
    DVID::ImageService service(server, uuid, instance, "anonymous", DVID::ImageService::Limits());
    OrvFuzz::Require(service.IsValid() == (address.valid && !DVID::PathSegment(uuid).empty() &&
                                           !DVID::PathSegment(instance).empty()));
    DVID::Subvolume box;
    box.size = glm::ivec3(static_cast<int>(body.size() % 7) + 1, 2, 1);
    const std::string url = service.SubvolumeUrl(box);
    if (service.IsValid())
    {
        for (char c : url)
            OrvFuzz::Require(static_cast<unsigned char>(c) > 32 && c != 127);
        const std::string tail = url.substr(address.base.size());
        // "/api/node/U/I/raw/0_1_2/S/O": the names add no segment.
        OrvFuzz::Require(Count(tail, '/') == 8);
        OrvFuzz::Require(tail.find('?') == std::string::npos && tail.find('#') == std::string::npos);
    }
    else
        OrvFuzz::Require(url.empty() && !service.GetError().empty());

    DVID::Reply reply;
    reply.transferred = !body.empty() && body[0] != 'x';
    reply.transferError = body;
    reply.status = body.size() > 1 ? static_cast<unsigned char>(body[1]) + 100 : 200;
    reply.expected = box.Voxels();
    reply.received = body.size();
    reply.contentLength = body.size() > 2 && body[2] == 'L' ? static_cast<int64_t>(body.size()) : -1;
    const std::string reason = DVID::CheckReply(reply);
    OrvFuzz::Require(reason.empty() == (reply.transferred && reply.status == 200 && body.size() == box.Voxels()));
    for (char c : reason)
        OrvFuzz::Require(static_cast<unsigned char>(c) >= 32 && c != 127);
    return 0;
}
