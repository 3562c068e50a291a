#pragma once

#include <string>
#include <vector>

#include "qxframework/qxexport.h"

class DcmDataset;

// One PACS server of the user's list. The port stays decimal text, as the
// list stores it, and is checked where it is used.
struct ORV_API DicomServerInfo
{
    std::string name;
    std::string aeTitle;
    std::string host;
    std::string port;
};

// One study: a query's filter (name, id, studyDate, modality) or one of its
// rows. studyID holds the Study Instance UID, the key a retrieve needs.
struct ORV_API DicomEntry
{
    std::string name;
    std::string id;
    std::string studyDate;
    std::string studyID;
    std::string studyDescription;
    std::string modality;
};

// The host's client for a PACS: the server list in the settings
// ("dicomServerJsonStr"), a Study Root query and the retrieve of one study
// into the private folder "TempDCM" of the local data folder. No state;
// every call opens and closes its own association and blocks its caller.
class ORV_API DICOMQuery
{
public:
    // The stored list; empty when nothing valid is stored.
    std::vector<DicomServerInfo> LoadServers();
    // Replaces the stored list.
    void SaveServers(std::vector<DicomServerInfo> servers);
    // The studies of one server that match the filter, in the server's order;
    // empty (with the reason in the network log) when the server cannot be
    // asked.
    std::vector<DicomEntry> Query(DicomServerInfo server, const DicomEntry& filter);
    // The same, with why the server could not be asked (empty when it
    // answered, with or without studies).
    std::vector<DicomEntry> Query(DicomServerInfo server, const DicomEntry& filter, std::string& failure);
    // Empties "TempDCM" and retrieves one study (patient key, Study Instance
    // UID) into it. Failures are logged, never thrown; true when the study
    // arrived whole (the final response reported neither warning nor failure).
    bool Load(DicomServerInfo server, const std::string& patientID, const std::string& studyID);

    // The absolute path of "TempDCM".
    static std::string TempFolder();
};

// The association, echo, find and reading of the responses of Query.
// The association, echo, find and reading of the responses of Query; failure
// (when given) receives why the server could not be asked.
void QueryImpl(DicomServerInfo server, DcmDataset identifier, std::vector<DicomEntry>* results,
               std::string* failure = nullptr);

namespace PacsDetail
{
// A TCP port written in decimal digits only, 1 to 65535; throws
// std::invalid_argument or std::out_of_range otherwise.
ORV_API unsigned int ParsePort(const std::string& text);
// The server list's stored text read (what does not parse, or is no array
// or object of objects, gives no server) and written (styled JSON).
std::vector<DicomServerInfo> ParseServers(const std::string& text);
std::string WriteServers(const std::vector<DicomServerInfo>& servers);
} // namespace PacsDetail
