// The rooms service's replies: any text, parsed as JSON, read as rooms,
// one room, schedules and codes in use.
#include <memory>
#include <string>

#include <json/reader.h>

#include "fuzzsupport.h"
#include "multiplayer/serversecretaryrelay.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value reply;
    std::string errors;
    if (!reader->parse(text, text + size, &reply, &errors))
        return 0;
    const std::vector<ServerInfo> rooms = RoomsReplies::ReadRooms(reply);
    OrvFuzz::Require(rooms.size() <= reply.size());
    RoomsReplies::ReadRoom(reply);
    OrvFuzz::Require(RoomsReplies::ReadSchedules(reply).size() <= reply.size());
    OrvFuzz::Require(RoomsReplies::ReadCodes(reply).size() <= reply.size());
    return 0;
}
