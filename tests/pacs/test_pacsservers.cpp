// The server list as the settings keep it: written by the styled writer,
// read back by python's json, and whatever text is stored read without harm.

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "pacstestsupport.h"

namespace
{
TEST(PacsServers, AServerRoundTripsAsFourStringMembers)
{
    PacsTest::UseSettings();
    DICOMQuery query;
    query.SaveServers({DicomServerInfo{"PACS", "ARCHIVE", "pacshost", "104"},
                       DicomServerInfo{"second", "SCP2", "10.0.0.7", "11112"}});
    const std::string text = ConfigManager::GetStringVariable("dicomServerJsonStr");
    // The eight characters are the bracket, a newline, three spaces, the brace, a newline and the
    // first space of the next indent, so a compact writer fails here.
    EXPECT_EQ(text.substr(0, 8), "[\n   {\n ") << text;
    EXPECT_EQ(text.back(), '\n');
    const std::string path = OrvTest::MakeScratchDir("servers") + "/list.json";
    OrvTest::WriteFile(path, text);
    // A port written as a JSON number would still parse, but fails the isinstance check and makes
    // the exit code nonzero.
    const OrvTest::ProcessResult read = OrvTest::RunPython(
        "import json, sys\n"
        "for server in json.load(open(sys.argv[1])):\n"
        "    assert sorted(server) == ['aeTitle', 'host', 'name', 'port'], server\n"
        "    assert all(isinstance(v, str) for v in server.values()), server\n"
        "    print(server['name'], server['aeTitle'], server['host'], server['port'])\n",
        {path});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    // The lines come out in array order, so this also holds the saved order of the servers.
    EXPECT_EQ(read.output, "PACS ARCHIVE pacshost 104\nsecond SCP2 10.0.0.7 11112\n");

    const std::vector<DicomServerInfo> servers = query.LoadServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "PACS");
    EXPECT_EQ(servers[0].aeTitle, "ARCHIVE");
    EXPECT_EQ(servers[0].host, "pacshost");
    EXPECT_EQ(servers[0].port, "104");
    EXPECT_EQ(servers[1].port, "11112");

    // Saving an empty list has to replace the two servers stored above; a save that skipped empty
    // input would leave them to be read back.
    query.SaveServers({});
    EXPECT_TRUE(query.LoadServers().empty());
}

TEST(PacsServers, StoredTextIsReadWithoutHarm)
{
    PacsTest::UseSettings();
    struct Case
    {
        const char* text;
        // Each server as "name|aeTitle|host|port".
        std::vector<std::string> servers;
    };
    // A numeric port reads back as the string 104, and a leading // line does not spoil the list.
    // A top-level object is walked like an array: its member "one" gives a server and the key is
    // dropped. Deeply nested brackets give an empty list.
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"[{\"name\": \"cut", {}},
        {"42", {}},
        {"// the list\n[{\"name\": \"A\", \"aeTitle\": \"T\", \"host\": \"h\", \"port\": 104}]", {"A|T|h|104"}},
        // Members of the wrong kind read as empty; elements that are no
        // object describe no server.
        {"[1, \"x\", null, {\"name\": [1], \"aeTitle\": {\"a\": 1}, \"host\": null}]", {"|||"}},
        {"[{\"port\": \"104\"}, {\"name\": \"B\"}]", {"|||104", "B|||"}},
        {"{\"one\": {\"name\": \"C\", \"port\": \"1\"}}", {"C|||1"}},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
         "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         {}},
    };
    // One query object serves every case, so a list kept from an earlier text would show up as a
    // mismatch in the next.
    DICOMQuery query;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ConfigManager::SetStringVariable("dicomServerJsonStr", c.text);
        std::vector<std::string> got;
        for (const DicomServerInfo& server : query.LoadServers())
            got.push_back(server.name + "|" + server.aeTitle + "|" + server.host + "|" + server.port);
        // The whole list is compared, so a server with four empty members ("|||") differs from no
        // server. A mismatch does not stop the later cases.
        EXPECT_EQ(got, c.servers);
    }
}
} // namespace
