#include "pacs/dicomquery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/scu.h"
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "pacs/movescu.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const kServersVariable = "dicomServerJsonStr";
const char* const kTempFolder = "TempDCM";

// A member as text: strings as they are, numbers and booleans written out;
// anything else (missing, null, arrays, objects) is empty.
std::string MemberText(const Json::Value& object, const char* name)
{
    const Json::Value& member = object[name];
    if (member.isString() || member.isNumeric() || member.isBool())
        return member.asString();
    return std::string();
}

// The whole value of an attribute (every value, backslash-separated); a
// missing attribute reads as "".
std::string ReadText(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return std::string();
    return value.c_str();
}

int DimseTimeout()
{
    return std::max(1, ConfigManager::GetIntVariable("dicomDimseTimeout"));
}
} // namespace

namespace PacsDetail
{
unsigned int ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("port is not a number: " + text);
    const unsigned long port = std::stoul(text);
    if (port == 0 || port > 65535)
        throw std::out_of_range("port out of range: " + text);
    return static_cast<unsigned int>(port);
}
} // namespace PacsDetail

std::vector<DicomServerInfo> DICOMQuery::LoadServers()
{
    return PacsDetail::ParseServers(ConfigManager::GetStringVariable(kServersVariable));
}

void DICOMQuery::SaveServers(std::vector<DicomServerInfo> servers)
{
    ConfigManager::SetStringVariable(kServersVariable, PacsDetail::WriteServers(servers));
}

namespace PacsDetail
{
std::vector<DicomServerInfo> ParseServers(const std::string& text)
{
    std::vector<DicomServerInfo> servers;
    if (text.empty())
        return servers;
    // Deeply nested text is refused rather than walked.
    Json::Value root;
    if (!ParseJson(text, root, nullptr, JsonComments::Kept, 64))
        return servers;
    if (!root.isArray() && !root.isObject())
        return servers;
    for (const Json::Value& element : root)
    {
        // Only an object describes a server.
        if (!element.isObject())
            continue;
        DicomServerInfo server;
        server.name = MemberText(element, "name");
        server.aeTitle = MemberText(element, "aeTitle");
        server.host = MemberText(element, "host");
        server.port = MemberText(element, "port");
        servers.push_back(server);
    }
    return servers;
}

std::string WriteServers(const std::vector<DicomServerInfo>& servers)
{
    Json::Value root(Json::arrayValue);
    for (const DicomServerInfo& server : servers)
    {
        Json::Value object(Json::objectValue);
        object["name"] = server.name;
        object["aeTitle"] = server.aeTitle;
        object["host"] = server.host;
        object["port"] = server.port;
        root.append(object);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(root);
#pragma GCC diagnostic pop
}
} // namespace PacsDetail

std::vector<DicomEntry> DICOMQuery::Query(DicomServerInfo server, const DicomEntry& filter)
{
    std::string failure;
    return Query(std::move(server), filter, failure);
}

std::vector<DicomEntry> DICOMQuery::Query(DicomServerInfo server, const DicomEntry& filter, std::string& failure)
{
    failure.clear();
    DcmDataset identifier;
    identifier.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    identifier.putAndInsertString(DCM_StudyInstanceUID, "");
    identifier.putAndInsertString(DCM_PatientName, filter.name.c_str());
    identifier.putAndInsertString(DCM_PatientID, filter.id.c_str());
    identifier.putAndInsertString(DCM_StudyDate, filter.studyDate.c_str());
    identifier.putAndInsertString(DCM_StudyID, "");
    identifier.putAndInsertString(DCM_StudyDescription, "");
    identifier.putAndInsertString(DCM_ModalitiesInStudy, filter.modality.c_str());
    std::vector<DicomEntry> results;
    QueryImpl(server, identifier, &results, &failure);
    return results;
}

std::string DICOMQuery::TempFolder()
{
    return QX::FileSystem::GetAbsolutePath(kTempFolder, QX::Location::LocalAppData).string();
}

bool DICOMQuery::Load(DicomServerInfo server, const std::string& patientID, const std::string& studyID)
{
    QX::FileSystem::Delete(kTempFolder, QX::Location::LocalAppData);
    boost::filesystem::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::LocalAppData, root);
    // Received studies are patients' data: the folder is the user's alone.
    const std::string folder = TempFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        Print(PRINT_WARNING, "Could not create %s.", folder.c_str());
    ::chmod(folder.c_str(), 0700);
    try
    {
        std::string ownTitle = ConfigManager::GetStringVariable("aeTitle");
        const unsigned int port = PacsDetail::ParsePort(server.port);
        const int storePort = ConfigManager::GetIntVariable("dicomStorePort");
        if (storePort < 0 || storePort > 65535)
            throw std::out_of_range("dicomStorePort out of range");
        return !RetrieveDICOM(server.host, port, server.aeTitle, static_cast<unsigned int>(storePort), ownTitle,
                              patientID, studyID);
    }
    catch (const std::exception&)
    {
        Print(PRINT_WARNING, "Could not load study %s from %s.", studyID.c_str(), server.host.c_str());
        PrintFunc("File:%s\nline:%d\n", "sources\\pacs\\dicomquery", __LINE__);
    }
    return false;
}

void QueryImpl(DicomServerInfo server, DcmDataset identifier, std::vector<DicomEntry>* results,
               std::string* failure)
{
    // The first thing that went wrong, for a caller that must tell "no
    // studies" from "no answer".
    std::string first;
    const auto failed = [&first](const std::string& why) {
        if (first.empty())
            first = why;
    };
    unsigned int port = 0;
    try
    {
        port = PacsDetail::ParsePort(server.port);
    }
    catch (const std::exception& error)
    {
        DCMNET_ERROR("Unable to query " << server.host.c_str() << ": " << error.what());
        if (failure)
            *failure = error.what();
        return;
    }

    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);

    DcmSCU scu;
    scu.setAETitle(ConfigManager::GetStringVariable("aeTitle").c_str());
    scu.setPeerHostName(server.host.c_str());
    scu.setPeerPort(static_cast<Uint16>(port));
    scu.setPeerAETitle(server.aeTitle.c_str());
    scu.setACSETimeout(30);
    // A peer that stops answering must not hold the host forever.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setDIMSETimeout(static_cast<Uint32>(DimseTimeout()));
    scu.setConnectionTimeout(30);
    scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes);
    scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, syntaxes);
    scu.addPresentationContext(UID_MOVEPatientRootQueryRetrieveInformationModel, syntaxes);
    scu.addPresentationContext(UID_VerificationSOPClass, syntaxes);

    OFCondition result = scu.initNetwork();
    if (result.bad())
    {
        DCMNET_ERROR("Unable to set up the network: " << result.text());
        failed(std::string("unable to set up the network: ") + result.text());
    }
    result = scu.negotiateAssociation();
    if (result.bad())
    {
        DCMNET_ERROR("Unable to negotiate association: " << result.text());
        failed(std::string("unable to negotiate association: ") + result.text());
    }
    result = scu.sendECHORequest(0);
    if (result.bad())
        DCMNET_ERROR("Could not process C-ECHO with the server: " << result.text());

    T_ASC_PresentationContextID context = 0;
    for (const char* syntax : {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                               UID_LittleEndianImplicitTransferSyntax})
    {
        if (scu.isConnected())
            context = scu.findPresentationContextID(UID_FINDStudyRootQueryRetrieveInformationModel, syntax);
        if (context != 0)
            break;
    }
    if (context == 0)
    {
        DCMNET_ERROR("There is no uncompressed presentation context for Study Root FIND");
        failed("there is no uncompressed presentation context for Study Root FIND");
    }

    OFList<QRResponse*> responses;
    result = scu.sendFINDRequest(context, &identifier, &responses);
    if (result.good())
        DCMNET_INFO("There are " << responses.size() << " studies available");
    if (result.good())
    {
        // A response that lacks an attribute reads it as empty; the walk goes on.
        for (QRResponse* response : responses)
        {
            if (response == nullptr || response->m_dataset == nullptr)
                continue;
            DcmDataset& data = *response->m_dataset;
            DicomEntry entry;
            entry.studyID = ReadText(data, DCM_StudyInstanceUID);
            entry.name = ReadText(data, DCM_PatientName);
            entry.id = ReadText(data, DCM_PatientID);
            entry.studyDate = ReadText(data, DCM_StudyDate);
            entry.studyDescription = ReadText(data, DCM_StudyDescription);
            entry.modality = ReadText(data, DCM_ModalitiesInStudy);
            results->push_back(entry);
            DCMNET_INFO(entry.name.c_str());
        }
    }
    else
    {
        DCMNET_ERROR("Unable to retrieve all studies: " << result.text());
        failed(std::string("unable to retrieve all studies: ") + result.text());
        if (failure)
            *failure = first;
    }
    while (!responses.empty())
    {
        delete responses.front();
        responses.pop_front();
    }
    if (scu.isConnected())
        scu.releaseAssociation();
    scu.freeNetwork();
}
