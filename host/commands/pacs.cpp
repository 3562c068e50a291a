// `orvane pacs`: the PACS server list, a study query and the retrieve of one
// study into the private folder that `orvane convert` then takes.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pacs/dicomquery.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
struct PacsArguments
{
    std::vector<std::string> words;
    std::string name;
    std::string id;
    std::string date;
    std::string modality;
};

// What a DICOM AE title may hold: 1 to 16 characters of printable ASCII
// without a backslash, not only spaces.
bool IsTitle(const std::string& title)
{
    return !title.empty() && title.size() <= 16 && title.find_first_not_of(' ') != std::string::npos &&
           std::all_of(title.begin(), title.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
}

bool IsPort(const std::string& port)
{
    try
    {
        PacsDetail::ParsePort(port);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The server of that name, or a failure line.
bool FindServer(const std::string& name, DicomServerInfo& server)
{
    DICOMQuery query;
    for (const DicomServerInfo& candidate : query.LoadServers())
        if (candidate.name == name)
        {
            server = candidate;
            return true;
        }
    Fail("no PACS server named %s (`orvane pacs servers` lists them)", name.c_str());
    return false;
}

int Servers(const std::vector<std::string>& words)
{
    DICOMQuery query;
    std::vector<DicomServerInfo> servers = query.LoadServers();
    if (words.size() == 1)
    {
        for (const DicomServerInfo& server : servers)
            Say("%s\t%s\t%s\t%s\n", server.name.c_str(), server.aeTitle.c_str(), server.host.c_str(),
                server.port.c_str());
        return kStatusDone;
    }
    const auto named = [&](const std::string& name) {
        return std::find_if(servers.begin(), servers.end(),
                            [&](const DicomServerInfo& server) { return server.name == name; });
    };
    if (words[1] == "add" && words.size() == 6)
    {
        const DicomServerInfo server{words[2], words[3], words[4], words[5]};
        if (server.name.empty() || std::any_of(server.name.begin(), server.name.end(),
                                               [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            return Fail("a server's name needs at least one character and no control character");
        if (named(server.name) != servers.end())
            return Fail("a PACS server named %s exists already", server.name.c_str());
        if (!IsTitle(server.aeTitle))
            return Fail("%s is no AE title (1 to 16 characters, no backslash)", server.aeTitle.c_str());
        if (server.host.empty())
            return Fail("the host name is empty");
        if (!IsPort(server.port))
            return Fail("%s is no port (1 to 65535)", server.port.c_str());
        servers.push_back(server);
        query.SaveServers(servers);
        return kStatusDone;
    }
    if (words[1] == "remove" && words.size() == 3)
    {
        const auto server = named(words[2]);
        if (server == servers.end())
            return Fail("no PACS server named %s", words[2].c_str());
        servers.erase(server);
        query.SaveServers(servers);
        return kStatusDone;
    }
    return UsageError("pacs", "servers takes nothing, add NAME AE HOST PORT or remove NAME");
}

int Query(const PacsArguments& arguments)
{
    DicomServerInfo server;
    if (!FindServer(arguments.words[1], server))
        return kStatusFailed;
    DicomEntry filter;
    filter.name = arguments.name;
    filter.id = arguments.id;
    filter.studyDate = arguments.date;
    filter.modality = arguments.modality;
    DICOMQuery query;
    std::string failure;
    const std::vector<DicomEntry> rows = query.Query(server, filter, failure);
    if (!failure.empty())
        return Fail("the PACS server %s cannot be asked: %s", arguments.words[1].c_str(), failure.c_str());
    for (const DicomEntry& row : rows)
        Say("%s\t%s\t%s\t%s\t%s\t%s\n", row.id.c_str(), row.name.c_str(), row.studyDate.c_str(), row.studyID.c_str(),
            row.modality.c_str(), row.studyDescription.c_str());
    return kStatusDone;
}

int Load(const std::vector<std::string>& words)
{
    DicomServerInfo server;
    if (!FindServer(words[1], server))
        return kStatusFailed;
    DICOMQuery query;
    if (!query.Load(server, words[2], words[3]))
        return Fail("study %s could not be loaded from %s", words[3].c_str(), server.name.c_str());
    const std::string folder = DICOMQuery::TempFolder();
    std::error_code error;
    if (stdfs::is_empty(folder, error) || error)
        return Fail("no instance of study %s arrived from %s", words[3].c_str(), server.name.c_str());
    Say("%s\n", folder.c_str());
    return kStatusDone;
}

const std::vector<std::string> kPacsVerbs = {"servers", "query", "load"};

int Pacs(const CLI::App* command, const PacsArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    const std::string verb = words.empty() ? std::string() : words[0];
    if (!IsVerb(kPacsVerbs, verb))
        return UsageError("pacs", "unknown verb %s", verb.c_str());
    const bool filters = !OptionNotTaken(command, {}).empty();
    if (verb != "query" && filters)
        return UsageError("pacs", "%s is an option of query", OptionNotTaken(command, {}).c_str());
    if (verb == "servers")
    {
        LoadSettings();
        return Servers(words);
    }
    if (verb == "query")
    {
        if (words.size() != 2)
            return UsageError("pacs", "query takes one server");
        LoadSettings();
        return Query(arguments);
    }
    if (words.size() != 4)
        return UsageError("pacs", "load takes a server, a patient id and a study instance UID");
    LoadSettings();
    return Load(words);
}
} // namespace

Command AddPacs(CLI::App& app)
{
    auto arguments = std::make_shared<PacsArguments>();
    CLI::App* command = app.add_subcommand("pacs", "list PACS servers, find a patient's studies and load one");
    command->add_option("WORDS", arguments->words,
                        "servers [add NAME AE HOST PORT | remove NAME], query SERVER or load SERVER PATIENT STUDY")
        ->required();
    command->add_option("--name", arguments->name, "query: the patient's name (* and ? match any)")
        ->type_name("NAME");
    command->add_option("--id", arguments->id, "query: the patient id")->type_name("ID");
    command->add_option("--date", arguments->date, "query: the study date, YYYYMMDD or a range YYYYMMDD-YYYYMMDD")
        ->type_name("DATE")
        ->check(Accepting(
            [](const std::string& date) {
                return !date.empty() && date.size() <= 17 &&
                       std::all_of(date.begin(), date.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
            },
            "needs YYYYMMDD or YYYYMMDD-YYYYMMDD"));
    command->add_option("--modality", arguments->modality, "query: a modality of the study (CT, MR, ...)")
        ->type_name("M");
    command->footer(
        "pacs servers\n"
        "    list the PACS servers, one a line: name, AE title, host and port.\n"
        "pacs servers add NAME AE HOST PORT | remove NAME\n"
        "    add a server to the list or remove one from it.\n"
        "pacs query SERVER [--name N] [--id ID] [--date D] [--modality M]\n"
        "    the server's studies that match, one a line: patient id, patient's name,\n"
        "    study date, study instance UID, modalities and description, tab-separated.\n"
        "pacs load SERVER PATIENT STUDY\n"
        "    retrieve one study (patient id and study instance UID) into this user's\n"
        "    private DICOM folder and print that folder, which `orvane convert` takes.");
    return {command, [command, arguments] { return Pacs(command, *arguments); }, kPacsVerbs, 0};
}
} // namespace OrvaneHost
