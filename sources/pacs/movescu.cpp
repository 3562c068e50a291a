// The retrieve of one study by C-MOVE, with the storage sub-association the
// PACS opens back served on the same thread.
#include "pacs/movescu.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/dicom.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/ofstd/ofstd.h"

#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"

namespace
{
// Shares the logger name of DCMTK's movescu tool, so a log configuration written for that name
// governs these messages too.
OFLogger retrieveLogger = OFLog::getLogger("dcmtk.apps.movescu");

// In seconds. The same limit serves three waits: the TCP connect to the PACS, the association
// negotiation on g_network, and the receipt of the PACS's sub-association request.
const int kAcseTimeout = 30;
// In bytes, and announced on both associations: the one opened to the PACS and the one it opens
// back for the images.
const long kMaxReceivePDU = 16384;

// Transfer syntaxes of sub-associations, most wanted first.
const char* kStoreSyntaxes[] = {
    "1.2.840.10008.1.2.4.91",  "1.2.840.10008.1.2.4.90",  "1.2.840.10008.1.2.4.51",  "1.2.840.10008.1.2.4.50",
    "1.2.840.10008.1.2.4.70",  "1.2.840.10008.1.2.4.81",  "1.2.840.10008.1.2.4.80",  "1.2.840.10008.1.2.5",
    "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.101", "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.103",
    "1.2.840.10008.1.2.4.104", "1.2.840.10008.1.2.4.105", "1.2.840.10008.1.2.4.106", "1.2.840.10008.1.2.4.107",
    "1.2.840.10008.1.2.4.108", "1.2.840.10008.1.2.1.99",  UID_LittleEndianExplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
// Derived from the table, so a syntax added or removed there needs no second edit; the list as it
// stands gives 21.
const int kStoreSyntaxCount = sizeof(kStoreSyntaxes) / sizeof(kStoreSyntaxes[0]);

// The outcome the whole retrieve has reached so far. It only gets worse within one retrieve:
// moveSCU does not let a warning replace a failure.
enum class RetrieveStatus
{
    None,
    Warning,
    Failure
};

// The state of the one retrieve a process runs at a time.
T_ASC_Network* g_network = nullptr;
// The C-MOVE identifier, built by putIdentifierKey and copied by moveSCU. It outlives a retrieve;
// the next one overwrites the same three tags, so a key added for one call only would also be sent
// by later calls.
DcmDataset* g_keys = nullptr;
std::string g_outputDirectory;
RetrieveStatus g_status = RetrieveStatus::None;
// In seconds; RetrieveDICOM replaces this default from the settings before anything waits on it.
int g_dimseTimeout = 60;
// Who may open the sub-association: the PACS's AE title from one of its
// host's addresses.
std::string g_peerTitle;
// Filled once per retrieve from the host name. When the name does not resolve the list is empty,
// and FromPeer then refuses every caller.
std::vector<std::string> g_peerAddresses;
// At most one sub-association is served at a time, and null means the place is free. Whoever ends
// it must set this back to null, because moveUser listens for a new one only then and waits at its
// end until it is null.
T_ASC_Association* g_subAssociation = nullptr;

struct MoveCallbackData
{
    T_ASC_Association* association;
    T_ASC_PresentationContextID context;
};

// What storeSCP hands to storeSCPCallback through DCMTK's untyped pointer. It owns neither the
// file nor the association; both must outlive the DIMSE_storeProvider call.
struct StoreCallbackData
{
    std::string fileName; // empty: the instance is refused
    DcmFileFormat* file;
    T_ASC_Association* association;
};

using Clock = std::chrono::steady_clock;

// Strips the spaces that pad AE titles on the wire, and nothing else. For "  PACS " first is 2 and
// last is 5, so four characters from index 2 remain. Null and all-space text both give an empty
// string.
std::string Trimmed(const char* text)
{
    std::string value = text != nullptr ? text : "";
    const size_t first = value.find_first_not_of(' ');
    const size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// Every numeric address the host name stands for.
std::vector<std::string> Addresses(const std::string& host)
{
    // Both IPv4 and IPv6 are asked for, since the PACS may connect back over either. The stream
    // hint keeps the resolver from listing one address again for each socket type.
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return addresses;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
    {
        // The numeric form is what an incoming association reports as its caller, so the two can
        // be compared as text. An entry that cannot be converted is left out rather than ending
        // the loop.
        char text[NI_MAXHOST];
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.push_back(text);
    }
    freeaddrinfo(list);
    return addresses;
}

// A dual-stack socket reports an IPv4 caller as an IPv6 address with the prefix "::ffff:". Cutting
// those seven characters leaves the dotted form that Addresses lists. The unshortened text is
// tried as well, in case the resolver itself returned the mapped form.
bool FromPeer(const std::string& address)
{
    std::string bare = address;
    if (bare.rfind("::ffff:", 0) == 0)
        bare = bare.substr(7);
    return std::find(g_peerAddresses.begin(), g_peerAddresses.end(), bare) != g_peerAddresses.end() ||
           std::find(g_peerAddresses.begin(), g_peerAddresses.end(), address) != g_peerAddresses.end();
}

// Closes the connection before freeing the association, as the close still needs it. The pointer
// is passed by address so that the caller's copy, usually g_subAssociation, becomes null and frees
// the place for the next one. The association must not be null on entry.
void DropAndDestroy(T_ASC_Association** association)
{
    ASC_dropSCPAssociation(*association);
    ASC_destroyAssociation(association);
    *association = nullptr;
}

// Adds one "key=value" entry to g_keys. The key is either a tag in hexadecimal, as in
// "0010,0020=123", or a dictionary name, as in "PatientID=123". Problems are printed and not
// returned, so the caller cannot tell from the call whether the key was taken.
void putIdentifierKey(const char* key)
{
    unsigned int group = 0xffff;
    unsigned int element = 0xffff;
    OFString dicName;
    OFString valueText;
    // Only the first equals sign separates, so a value may contain further ones.
    const char* equals = std::strchr(key, '=');
    // Two numbers read means the tag form. A name yields fewer: "PatientID" stops at once with 0,
    // and "AccessionNumber" reads its A as a hex digit and then misses the comma, giving 1. Both
    // go on to the dictionary.
    const int read = std::sscanf(key, "%x,%x=", &group, &element);
    if (read != 2)
    {
        dicName = equals != nullptr ? OFString(key, equals - key) : OFString(key);
        if (equals != nullptr)
            valueText = equals + 1;
        // The entry belongs to the dictionary and may be used only under the read lock, so group
        // and element are copied out before the unlock. The branches must not return early, or the
        // lock would stay held.
        const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
        const DcmDictEntry* entry = dictionary.findEntry(dicName.c_str());
        if (entry != nullptr)
        {
            group = entry->getGroup();
            element = entry->getElement();
        }
        else
            std::printf("bad key format or dictionary name not found in dictionary: %s", dicName.c_str());
        dcmDataDict.rdunlock();
    }
    else if (equals != nullptr)
        valueText = equals + 1;
    const DcmTag tag(static_cast<Uint16>(group), static_cast<Uint16>(element));
    if (tag.error() != EC_Normal)
        std::printf("unknown tag: (%04x,%04x)", group, element);
    DcmElement* item = DcmItem::newDicomElement(tag);
    if (item == nullptr)
    {
        std::printf("cannot create element for tag: (%04x,%04x)", group, element);
        return;
    }
    // A key without a value stays in the identifier as a zero-length element.
    if (!valueText.empty() && item->putString(valueText.c_str()).bad())
        std::printf("cannot put tag value: (%04x,%04x)=\"%s\"", group, element, valueText.c_str());
    if (g_keys == nullptr)
        g_keys = new DcmDataset;
    // On success the dataset owns the element. Replacement is switched on because g_keys survives
    // from one retrieve to the next; without it the second retrieve could not put its own study
    // UID in place of the first.
    if (g_keys->insert(item, OFTrue).bad())
        std::printf("cannot insert tag: (%04x,%04x)", group, element);
}

// Offers three uncompressed syntaxes for one query or retrieve class. These contexts carry only
// identifiers; the images travel on the sub-association, which negotiates from kStoreSyntaxes.
OFCondition proposePresentationContext(T_ASC_Parameters* parameters, T_ASC_PresentationContextID id,
                                       const char* abstractSyntax)
{
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    // Puts the explicit syntax of the machine's own byte order first. Implicit little endian stays
    // last, as the common fallback.
    if (gLocalByteOrder != EBO_LittleEndian)
        std::swap(syntaxes[0], syntaxes[1]);
    return ASC_addPresentationContext(parameters, id, abstractSyntax, syntaxes, 3);
}

// Runs for pending responses only and does nothing but log; moveUser treats the final response
// itself.
void moveCallback(void* /*callbackData*/, T_DIMSE_C_MoveRQ* /*request*/, int responseCount,
                  T_DIMSE_C_MoveRSP* response)
{
    if (retrieveLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
    {
        OFString dump;
        OFLOG_INFO(retrieveLogger, "Received Move Response " << responseCount);
        OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, *response, DIMSE_INCOMING));
    }
    else
        OFLOG_INFO(retrieveLogger, "Received Move Response " << responseCount << " ("
                                                             << DU_cmoveStatusString(response->DimseStatus) << ")");
}

// Receives, checks, negotiates and acknowledges one sub-association. On success the association is
// open and ready for subOpSCP. On failure *association is null again, so moveUser can accept
// another attempt.
OFCondition acceptSubAssoc(T_ASC_Network* network, T_ASC_Association** association)
{
    OFCondition cond = ASC_receiveAssociation(network, association, kMaxReceivePDU, nullptr, nullptr, OFFalse,
                                              DUL_NOBLOCK, kAcseTimeout);
    if (cond.good())
    {
        OFLOG_INFO(retrieveLogger, "Sub-Association Received");
        OFString dump;
        OFLOG_DEBUG(retrieveLogger, "Parameters:" << OFendl
                                                  << ASC_dumpParameters(dump, (*association)->params, ASC_ASSOC_RQ));
        // Only the PACS asked may store here.
        const std::string calling = Trimmed((*association)->params->DULparams.callingAPTitle);
        // Both the title and the address must match. The title is merely what the caller says
        // about itself, while the address is taken from the connection. The check stands before
        // the negotiation, so a stranger is turned away without a context being accepted.
        const std::string address = (*association)->params->DULparams.callingPresentationAddress;
        if (calling != g_peerTitle || !FromPeer(address))
        {
            OFLOG_ERROR(retrieveLogger, "Sub-Association refused: calling AE title " << calling.c_str() << " from "
                                                                                     << address.c_str()
                                                                                     << " is not the PACS asked");
            // A wrong title gets the reason DICOM defines for it. A right title from a foreign
            // address has no matching code and is rejected without a reason.
            T_ASC_RejectParameters reject = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                             calling != g_peerTitle ? ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED
                                                                    : ASC_REASON_SU_NOREASON};
            ASC_rejectAssociation(*association, &reject);
            DropAndDestroy(association);
            return DUL_ASSOCIATIONREJECTED;
        }
        const char* verification[] = {UID_VerificationSOPClass};
        // Among the syntaxes the PACS offers for a context, the earliest one in kStoreSyntaxes
        // wins, so the order of that table decides how the images arrive. Verification is accepted
        // too, because subOpSCP answers echo requests on this association.
        cond = ASC_acceptContextsWithPreferredTransferSyntaxes((*association)->params, verification, 1,
                                                               kStoreSyntaxes, kStoreSyntaxCount);
        if (cond.good())
            cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
                (*association)->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
                kStoreSyntaxes, kStoreSyntaxCount);
    }
    if (cond.good())
        cond = ASC_acknowledgeAssociation(*association);
    if (cond.good())
    {
        OFLOG_INFO(retrieveLogger, "Sub-Association Acknowledged (Max Send PDV: " << (*association)->sendPDVLength
                                                                                  << ")");
        if (ASC_countAcceptedPresentationContexts((*association)->params) == 0)
            OFLOG_INFO(retrieveLogger, "    (but no valid presentation contexts)");
        OFString dump;
        OFLOG_DEBUG(retrieveLogger, ASC_dumpParameters(dump, (*association)->params, ASC_ASSOC_AC));
    }
    else
    {
        OFLOG_ERROR(retrieveLogger, cond.text());
        if (*association != nullptr)
            DropAndDestroy(association);
    }
    return cond;
}

// Answers with success without further checks, since reaching this point already proves the
// connection works. The message ID for the answer comes from the request itself.
OFCondition echoSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context)
{
    if (retrieveLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
    {
        OFString dump;
        OFLOG_INFO(retrieveLogger, "Received Echo Request");
        OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, message->msg.CEchoRQ, DIMSE_INCOMING, nullptr, context));
    }
    else
        OFLOG_INFO(retrieveLogger, "Received Echo Request (MsgID " << message->msg.CEchoRQ.MessageID << ")");
    const OFCondition cond =
        DIMSE_sendEchoResponse(association, context, &message->msg.CEchoRQ, STATUS_Success, nullptr);
    if (cond.bad())
        OFLOG_ERROR(retrieveLogger, "Echo SCP Failed: " << cond.text());
    return cond;
}

// DCMTK calls this repeatedly while an instance arrives and once more at the end. The earlier
// calls only show progress; the last one writes the file and sets the status that goes back to the
// PACS. By then the complete data set is in memory.
void storeSCPCallback(void* callbackData, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* request,
                      char* /*fileName*/, DcmDataset** dataSet, T_DIMSE_C_StoreRSP* response,
                      DcmDataset** statusDetail)
{
    // A child of the retrieve logger, so it inherits that level unless configured on its own. The
    // dots appear only when the level is exactly INFO; at DEBUG they would be mixed into the
    // message dumps.
    static const OFLogger progressLogger = OFLog::getLogger("dcmtk.apps.movescu.progress");
    if (progressLogger.getChainedLogLevel() == OFLogger::INFO_LOG_LEVEL)
    {
        switch (progress->state)
        {
        case DIMSE_StoreBegin:
            std::printf("RECV: ");
            break;
        case DIMSE_StoreEnd:
            std::printf("\n");
            break;
        default:
            std::printf(".");
            break;
        }
        std::fflush(stdout);
    }
    if (progress->state != DIMSE_StoreEnd)
        return;

    *statusDetail = nullptr;
    StoreCallbackData* data = static_cast<StoreCallbackData*>(callbackData);
    // A UID that could not be a file's name is not written anywhere.
    if (data->fileName.empty())
    {
        // The PACS learns that this one instance was refused and can count it as a failed
        // sub-operation, while the association stays usable for the following ones.
        response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        return;
    }
    if (dataSet == nullptr || *dataSet == nullptr)
        return;
    // For the output folder "/x/TempDCM" and the name "CT.1.2.3" the data goes to
    // "/x/TempDCM/CT.1.2.3.part" first. Both names lie in the same folder, so the rename never has
    // to cross a file system.
    const std::string path =
        g_outputDirectory.empty() ? data->fileName : g_outputDirectory + "/" + data->fileName;
    // Saved under a name no instance can have, then renamed: a file of the
    // instance's name is always whole.
    const std::string partial = path + ".part";
    if (OFStandard::fileExists(path.c_str()))
        OFLOG_WARN(retrieveLogger, "DICOM file already exists, overwriting: " << path.c_str());
    // Writing in the syntax of arrival keeps compressed pixel data as it was sent; no codec is
    // needed here.
    const E_TransferSyntax syntax = (*dataSet)->getOriginalXfer();
    OFCondition cond = data->file->saveFile(partial.c_str(), syntax, EET_UndefinedLength, EGL_recalcGL,
                                            EPD_withoutPadding, 0, 0, EWM_fileformat);
    // On POSIX systems rename replaces an existing target in one step, so a repeated instance
    // takes the place of the earlier file and a reader sees either the old or the new one.
    if (cond.good() && std::rename(partial.c_str(), path.c_str()) != 0)
        cond = EC_InternalError;
    if (cond.bad())
    {
        OFLOG_ERROR(retrieveLogger, "cannot write DICOM file: " << path.c_str());
        // Reported as lack of resources, because the fault lies with the local disk and not with
        // the instance. The partial file is removed so that it is not left among the images.
        response->DimseStatus = STATUS_STORE_Refused_OutOfResources;
        OFStandard::deleteFile(partial.c_str());
        return;
    }
    if (response->DimseStatus != STATUS_Success)
        return;
    // The file was named after the UID in the request, so the data set must carry the same class
    // and instance UIDs. Missing ones and differing ones are reported to the PACS with different
    // statuses.
    OFString sopClass;
    OFString sopInstance;
    if ((*dataSet)->findAndGetOFStringArray(DCM_SOPClassUID, sopClass).bad() || sopClass.empty() ||
        (*dataSet)->findAndGetOFStringArray(DCM_SOPInstanceUID, sopInstance).bad() || sopInstance.empty())
    {
        OFLOG_FATAL(retrieveLogger, "bad DICOM file: " << path.c_str());
        response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    }
    else if (sopClass != request->AffectedSOPClassUID || sopInstance != request->AffectedSOPInstanceUID)
        response->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
}

// Takes one C-STORE: builds the file name, receives the data set into memory and leaves the
// writing to storeSCPCallback. The returned condition concerns the network exchange; a refused or
// unwritable instance is reported to the PACS through the response status instead.
OFCondition storeSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context)
{
    T_DIMSE_C_StoreRQ* request = &message->msg.CStoreRQ;
    // A short modality prefix for the file name, with "OT" for classes DCMTK does not know. A CT
    // image with the UID 1.2.3 becomes "CT.1.2.3".
    const char* code = dcmSOPClassUIDToModality(request->AffectedSOPClassUID, "OT");
    StoreCallbackData data;
    data.association = association;
    // The UID comes from the network and becomes part of a path, so it is checked first. A refused
    // instance is still received in full below; otherwise its data would remain on the connection
    // and be taken for the next command.
    if (PacsDetail::IsSafeInstanceUID(request->AffectedSOPInstanceUID))
        data.fileName = std::string(code) + "." + request->AffectedSOPInstanceUID;
    else
        OFLOG_ERROR(retrieveLogger, "refusing an instance whose SOP Instance UID is not a UID");

    if (retrieveLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
    {
        OFString dump;
        OFLOG_INFO(retrieveLogger, "Received Store Request");
        OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, *request, DIMSE_INCOMING, nullptr, context));
    }
    else
        OFLOG_INFO(retrieveLogger, "Received Store Request (MsgID " << request->MessageID << ", " << code << ")");

    DcmFileFormat file;
    data.file = &file;
    // Records in the file's meta header which AE title sent the instance.
    if (association != nullptr && association->params != nullptr)
        file.getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle,
                                               association->params->DULparams.callingAPTitle);
    DcmDataset* dataSet = file.getDataset();
    // Without a file name and with a data set pointer, DCMTK collects the instance in memory. The
    // data set belongs to file, which lives on this stack frame, so the callback can save header
    // and data together.
    const OFCondition cond = DIMSE_storeProvider(association, context, request, nullptr, OFTrue, &dataSet,
                                                 storeSCPCallback, &data, DIMSE_NONBLOCKING, g_dimseTimeout);
    if (cond.bad())
    {
        OFLOG_ERROR(retrieveLogger, "Store SCP Failed: " << cond.text());
        // Nothing of this instance arrived whole.
        if (!data.fileName.empty())
            OFStandard::deleteFile((g_outputDirectory + "/" + data.fileName + ".part").c_str());
    }
    return cond;
}

// Handles one message on the open sub-association. After a normal message the association stays
// open; after a release, an abort or an error it is destroyed and the caller's pointer is null.
// Callers therefore must look at the pointer again after each call.
OFCondition subOpSCP(T_ASC_Association** subAssociation)
{
    // A look without waiting. With nothing to read the association is left untouched, and the
    // condition returned is no failure of it.
    if (!ASC_dataWaiting(*subAssociation, 0))
        return DIMSE_NODATAAVAILABLE;
    T_DIMSE_Message message;
    T_ASC_PresentationContextID context = 0;
    OFCondition cond =
        DIMSE_receiveCommand(*subAssociation, DIMSE_NONBLOCKING, g_dimseTimeout, &context, &message, nullptr);
    if (cond == EC_Normal)
    {
        switch (message.CommandField)
        {
        case DIMSE_C_STORE_RQ:
            cond = storeSCP(*subAssociation, &message, context);
            break;
        case DIMSE_C_ECHO_RQ:
            cond = echoSCP(*subAssociation, &message, context);
            break;
        default:
        {
            // This condition leads to the error branch below, so an unexpected command ends the
            // sub-association. Its data set, if there is one, is never read, and the stream could
            // not be continued reliably.
            cond = DIMSE_BADCOMMANDTYPE;
            char field[8];
            std::snprintf(field, sizeof(field), "%04x", static_cast<unsigned>(message.CommandField) & 0xffff);
            OFLOG_ERROR(retrieveLogger, "Expected C-ECHO or C-STORE request but received DIMSE command 0x" << field);
            OFString dump;
            OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, message, DIMSE_INCOMING, nullptr, context));
            break;
        }
        }
    }
    // DCMTK reports a release request as a condition of the receive call. This is the regular end
    // of a sub-association: it is acknowledged first and closed afterwards, and the result of the
    // acknowledgement is returned.
    if (cond == DUL_PEERREQUESTEDRELEASE)
    {
        cond = ASC_acknowledgeRelease(*subAssociation);
        ASC_dropSCPAssociation(*subAssociation, 180);
        ASC_destroyAssociation(subAssociation);
        *subAssociation = nullptr;
        return cond;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION)
    {
        DropAndDestroy(subAssociation);
    }
    else if (cond != EC_Normal)
    {
        OFLOG_ERROR(retrieveLogger, "DIMSE failure (aborting sub-association): " << cond.text());
        // Gone at once, aborted or not: the next sub-association of this
        // move must find the place free.
        ASC_abortAssociation(*subAssociation);
        DropAndDestroy(subAssociation);
    }
    return cond;
}

// Chooses by the state of the pointer: a free place accepts an association, an occupied one serves
// its next message. The result is not passed on; moveUser reads it from whether the pointer is
// null.
void subOpHandler(T_ASC_Network* network, T_ASC_Association** subAssociation)
{
    if (network == nullptr)
        return;
    if (*subAssociation == nullptr)
        acceptSubAssoc(network, subAssociation);
    else
        subOpSCP(subAssociation);
}

// Sends the C-MOVE and serves responses and sub-operations until the final
// response. No wait lasts longer than the DIMSE time-out without a message
// from the PACS; then DIMSE_NODATAAVAILABLE comes back.
OFCondition moveUser(T_ASC_Association* association, T_ASC_PresentationContextID context,
                     T_DIMSE_C_MoveRQ* request, DcmDataset* identifier, MoveCallbackData* callbackData,
                     T_DIMSE_C_MoveRSP* response, DcmDataset** statusDetail, DcmDataset** responseIds)
{
    // Cleared first, because the message is a union with optional fields and flags that must not
    // hold leftovers.
    T_DIMSE_Message message;
    std::memset(&message, 0, sizeof(message));
    message.CommandField = DIMSE_C_MOVE_RQ;
    request->DataSetType = DIMSE_DATASET_PRESENT;
    message.msg.CMoveRQ = *request;
    OFCondition cond =
        DIMSE_sendMessageUsingMemoryData(association, context, &message, nullptr, identifier, nullptr, nullptr);
    if (cond.bad())
        return cond;

    // Measured on a steady clock, so a change of the system time neither shortens nor stretches
    // the wait. Each message restarts it: with 60 seconds, a study may take an hour as long as no
    // gap reaches 60 seconds.
    const auto timeout = std::chrono::seconds(g_dimseTimeout);
    auto lastHeard = Clock::now();
    int responseCount = 0;
    Uint16 status = STATUS_Pending;
    while (cond.good() && status == STATUS_Pending)
    {
        // Looks for a new sub-association only while the place is free, and before blocking below,
        // because the select call watches open associations and not the listening port.
        if (g_subAssociation == nullptr && ASC_associationWaiting(g_network, 0))
        {
            subOpHandler(g_network, &g_subAssociation);
            // A refused or failed attempt does not restart the time-out; otherwise a stranger who
            // keeps connecting could hold the retrieve open without the PACS sending anything.
            if (g_subAssociation != nullptr)
                lastHeard = Clock::now();
            continue;
        }
        // Waits at most one second, so that the loop regularly returns to look for a new
        // sub-association and to check the time-out. DCMTK sets the entries that have nothing to
        // read to null.
        T_ASC_Association* readable[2] = {association, g_subAssociation};
        if (!ASC_selectReadableAssociation(readable, g_subAssociation != nullptr ? 2 : 1, 1))
        {
            if (Clock::now() - lastHeard >= timeout)
                return DIMSE_NODATAAVAILABLE;
            continue;
        }
        // Something was readable and it was not the main association, so it is the
        // sub-association. When both are readable the C-MOVE response goes first, and the store
        // request is found on a later pass.
        if (readable[0] == nullptr)
        {
            subOpHandler(g_network, &g_subAssociation);
            // Taken after the work, so the time spent receiving and writing a large instance does
            // not count as silence of the PACS.
            lastHeard = Clock::now();
            continue;
        }
        T_DIMSE_Message reply;
        std::memset(&reply, 0, sizeof(reply));
        T_ASC_PresentationContextID replyContext = context;
        cond = DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, g_dimseTimeout, &replyContext, &reply,
                                    statusDetail);
        if (cond.bad())
            return cond;
        lastHeard = Clock::now();
        // The command is tested first, since the C-MOVE member of the union has a meaning only for
        // that command. The message ID ties the response to this request.
        if (reply.CommandField != DIMSE_C_MOVE_RSP ||
            reply.msg.CMoveRSP.MessageIDBeingRespondedTo != request->MessageID)
            return makeDcmnetCondition(DIMSEC_UNEXPECTEDRESPONSE, OF_error, "DIMSE: Unexpected Response");
        *response = reply.msg.CMoveRSP;
        // Every status other than pending ends the loop, whether it means success, warning,
        // failure or cancel; moveSCU tells them apart.
        status = response->DimseStatus;
        ++responseCount;
        if (status == STATUS_Pending)
        {
            // Data sets of pending responses are not used.
            if (*statusDetail != nullptr)
            {
                // DCMTK may allocate a new detail for each response. Freeing it here keeps the
                // pointer from being overwritten; the detail of the final response is left for
                // moveSCU.
                delete *statusDetail;
                *statusDetail = nullptr;
            }
            moveCallback(callbackData, request, responseCount, response);
        }
        else if (response->DataSetType != DIMSE_DATASET_NULL)
        {
            // A final response can bring a data set, such as the list of instances that failed. It
            // has to be read off the association before the release that follows.
            cond = DIMSE_receiveDataSetInMemory(association, DIMSE_NONBLOCKING, g_dimseTimeout, &replyContext,
                                                responseIds, nullptr, nullptr);
            if (cond.bad())
                return cond;
        }
    }
    // The final response may come before the PACS closes its sub-association.
    while (g_subAssociation != nullptr)
    {
        // Serves the rest in steps of one second. The loop ends when subOpSCP sees the release, an
        // abort or an error, each of which clears the pointer, or when the time-out below is
        // reached.
        if (ASC_dataWaiting(g_subAssociation, 1))
        {
            subOpSCP(&g_subAssociation);
            lastHeard = Clock::now();
        }
        else if (Clock::now() - lastHeard >= timeout)
        {
            ASC_abortAssociation(g_subAssociation);
            DropAndDestroy(&g_subAssociation);
        }
    }
    return cond;
}

// Prepares the C-MOVE request, lets moveUser carry it out and turns the final status into
// g_status. The condition returned speaks only of the exchange itself: a PACS that answers
// properly with a failure status gives a good condition and RetrieveStatus::Failure.
OFCondition moveSCU(T_ASC_Association* association)
{
    const DIC_US messageId = association->nextMsgID++;
    DcmDataset identifier;
    if (g_keys != nullptr)
        identifier.copyFrom(*g_keys);

    // DCMTK returns 0 when the PACS did not accept the class; valid context IDs are odd and start
    // at 1.
    const T_ASC_PresentationContextID context =
        ASC_findAcceptedPresentationContextID(association, UID_MOVEPatientRootQueryRetrieveInformationModel);
    if (context == 0)
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;

    T_DIMSE_C_MoveRQ request;
    std::memset(&request, 0, sizeof(request));
    request.MessageID = messageId;
    OFStandard::strlcpy(request.AffectedSOPClassUID, UID_MOVEPatientRootQueryRetrieveInformationModel,
                        sizeof(request.AffectedSOPClassUID));
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    request.DataSetType = DIMSE_DATASET_PRESENT;
    // The PACS is told to send the images to our own AE title. DICOM passes only this name, so the
    // PACS must have the title registered with this machine's host and the store port.
    OFStandard::strlcpy(request.MoveDestination, association->params->DULparams.callingAPTitle,
                        sizeof(request.MoveDestination));

    if (retrieveLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
    {
        OFString dump;
        OFLOG_INFO(retrieveLogger, "Sending Move Request");
        OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, request, DIMSE_OUTGOING, nullptr, context));
    }
    else
        OFLOG_INFO(retrieveLogger, "Sending Move Request (MsgID " << messageId << ")");
    OFLOG_INFO(retrieveLogger, "Request Identifiers:" << OFendl << DcmObject::PrintHelper(identifier));

    MoveCallbackData callbackData = {association, context};
    T_DIMSE_C_MoveRSP response;
    std::memset(&response, 0, sizeof(response));
    DcmDataset* statusDetail = nullptr;
    DcmDataset* responseIds = nullptr;
    const OFCondition cond = moveUser(association, context, &request, &identifier, &callbackData, &response,
                                      &statusDetail, &responseIds);
    if (cond.bad())
    {
        OFLOG_ERROR(retrieveLogger, "Move Request Failed: " << cond.text());
        if (cond == DIMSE_NODATAAVAILABLE)
            g_status = RetrieveStatus::Failure;
    }
    else
    {
        const Uint16 status = response.DimseStatus;
        // Some sub-operations failed and others succeeded, so part of the study may be on disk. It
        // counts as a warning, and a failure already recorded stays.
        if (status == STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures)
        {
            if (g_status != RetrieveStatus::Failure)
                g_status = RetrieveStatus::Warning;
            OFLOG_WARN(retrieveLogger, "Move response with warning status (" << DU_cmoveStatusString(status) << ")");
        }
        else if (status != STATUS_Success && status != STATUS_MOVE_Cancel_SubOperationsTerminatedDueToCancelIndication)
        {
            g_status = RetrieveStatus::Failure;
            OFLOG_WARN(retrieveLogger, "Move response with error status (" << DU_cmoveStatusString(status) << ")");
        }
        if (retrieveLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
        {
            OFString dump;
            OFLOG_INFO(retrieveLogger, "Received Final Move Response");
            OFLOG_DEBUG(retrieveLogger, DIMSE_dumpMessage(dump, response, DIMSE_INCOMING));
            if (responseIds != nullptr)
                OFLOG_DEBUG(retrieveLogger, "Response Identifiers:" << OFendl << DcmObject::PrintHelper(*responseIds));
        }
        else
            OFLOG_INFO(retrieveLogger, "Received Final Move Response (" << DU_cmoveStatusString(status) << ")");
    }
    if (statusDetail != nullptr)
        OFLOG_DEBUG(retrieveLogger, "Status Detail:" << OFendl << DcmObject::PrintHelper(*statusDetail));
    // Both were allocated by DCMTK during moveUser and belong to this function; either may still
    // be null, which delete accepts.
    delete statusDetail;
    delete responseIds;
    return cond;
}
} // namespace

namespace PacsDetail
{
// Accepts 1 to 64 characters, the DICOM limit, made of digits and dots only. "1.2.840" passes,
// while "1.2/3" and an empty text do not. As no slash can pass, a file name built from the UID
// cannot name another folder. The order of the dots is not examined.
bool IsSafeInstanceUID(const std::string& uid)
{
    return !uid.empty() && uid.size() <= 64 &&
           std::all_of(uid.begin(), uid.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}
} // namespace PacsDetail

// Runs a complete retrieve and blocks until it ends. True means trouble: a warning or failure was
// recorded or the setup stopped early; false means that neither was recorded. The state lies in
// globals, so two calls must not overlap. A store port of 0 opens no listening port.
bool RetrieveDICOM(const std::string& peerHost, unsigned int peerPort, std::string& peerTitle, unsigned int storePort,
                   const std::string& ownTitle, const std::string& patientID, const std::string& studyID)
{
    g_status = RetrieveStatus::None;
    // At least one second: a setting of 0 or less would make the receive calls give up at once. 0
    // becomes 1, and 45 stays 45.
    g_dimseTimeout = std::max(1, ConfigManager::GetIntVariable("dicomDimseTimeout"));
    g_peerTitle = Trimmed(peerTitle.c_str());
    g_peerAddresses = Addresses(peerHost);
    g_subAssociation = nullptr;
    // Peers are known by their numeric address; no name look-up waits.
    dcmDisableGethostbyaddr.set(OFTrue);
    // Bounds the TCP connect itself, which could otherwise last as long as the operating system
    // allows when the host does not answer.
    dcmConnectionTimeout.set(kAcseTimeout);

    T_ASC_Association* association = nullptr;
    T_ASC_Parameters* parameters = nullptr;
    OFCondition cond;
    // The common exit for a setup that fails. The association goes before the network it runs on,
    // and the socket layer goes last. It does not free the association parameters; where these are
    // still separate, the failing branch does so before coming here.
    auto endWithTrue = [&]() {
        if (association != nullptr)
            ASC_destroyAssociation(&association);
        if (g_network != nullptr)
            ASC_dropNetwork(&g_network);
        OFStandard::shutdownNetwork();
        return true;
    };

    OFStandard::initializeNetwork();
    // A study is asked for at study level by its Study Instance UID.
    putIdentifierKey("QueryRetrieveLevel=STUDY");
    // The keys are passed as "name=value" and split at the first equals sign, so an ID containing
    // one arrives unchanged.
    putIdentifierKey(("PatientID=" + patientID).c_str());
    putIdentifierKey(("StudyInstanceUID=" + studyID).c_str());
    g_outputDirectory = DICOMQuery::TempFolder();

    if (!dcmDataDict.isDictionaryLoaded())
        OFLOG_WARN(retrieveLogger, "no data dictionary loaded, check environment variable: " << DCM_DICT_ENVIRONMENT_VARIABLE);
    // The folder is needed only when images are received here. Testing it before connecting avoids
    // asking the PACS for a study that could not be stored.
    if (storePort != 0)
    {
        if (!OFStandard::dirExists(g_outputDirectory.c_str()))
        {
            OFLOG_FATAL(retrieveLogger, "specified output directory does not exist");
            return endWithTrue();
        }
        if (!OFStandard::isWriteable(g_outputDirectory.c_str()))
        {
            OFLOG_FATAL(retrieveLogger, "specified output directory is not writeable");
            return endWithTrue();
        }
    }

    // With a store port the network both listens and connects, which the sub-association requires;
    // without one it can only connect.
    cond = ASC_initializeNetwork(storePort != 0 ? NET_ACCEPTORREQUESTOR : NET_REQUESTOR, static_cast<int>(storePort),
                                 kAcseTimeout, &g_network);
    if (cond.bad())
    {
        OFLOG_FATAL(retrieveLogger, "cannot create network: " << cond.text());
        return endWithTrue();
    }
    cond = ASC_createAssociationParameters(&parameters, kMaxReceivePDU);
    if (cond.bad())
    {
        OFLOG_FATAL(retrieveLogger, cond.text());
        return endWithTrue();
    }
    // Our title goes in as the calling one, and moveSCU later reads it back from the association
    // as the move destination.
    ASC_setAPTitles(parameters, ownTitle.c_str(), peerTitle.c_str(), nullptr);
    // The zeroed buffer and the size less one guarantee a terminated name even when the host name
    // is cut.
    char ownHost[256] = {0};
    gethostname(ownHost, sizeof(ownHost) - 1);
    char peerAddress[512];
    // DCMTK expects host and port in one text, for example "pacs:104".
    std::snprintf(peerAddress, sizeof(peerAddress), "%s:%d", peerHost.c_str(), static_cast<int>(peerPort));
    ASC_setPresentationAddresses(parameters, ownHost, peerAddress);

    // DICOM requires odd context IDs, hence 1 and 3. The retrieve itself runs on the second one,
    // which moveSCU looks up by its class.
    proposePresentationContext(parameters, 1, UID_FINDPatientRootQueryRetrieveInformationModel);
    cond = proposePresentationContext(parameters, 3, UID_MOVEPatientRootQueryRetrieveInformationModel);
    if (cond.bad())
    {
        OFLOG_FATAL(retrieveLogger, cond.text());
        ASC_destroyAssociationParameters(&parameters);
        return endWithTrue();
    }
    OFString dump;
    OFLOG_DEBUG(retrieveLogger, "Request Parameters:" << OFendl << ASC_dumpParameters(dump, parameters, ASC_ASSOC_RQ));

    OFLOG_INFO(retrieveLogger, "Requesting Association");
    cond = ASC_requestAssociation(g_network, parameters, &association);
    if (cond.bad())
    {
        if (cond == DUL_ASSOCIATIONREJECTED)
        {
            T_ASC_RejectParameters reject;
            ASC_getRejectParameters(parameters, &reject);
            OFLOG_FATAL(retrieveLogger, "Association Rejected:");
            OFLOG_FATAL(retrieveLogger, ASC_printRejectParameters(dump, &reject));
        }
        else
        {
            OFLOG_FATAL(retrieveLogger, "Association Request Failed:");
            OFLOG_FATAL(retrieveLogger, cond.text());
        }
        // Once an association exists it owns the parameters, and endWithTrue destroys them with
        // it. Without one they still belong to this function. Freeing them in both cases would
        // free them twice.
        if (association == nullptr)
            ASC_destroyAssociationParameters(&parameters);
        return endWithTrue();
    }
    OFLOG_DEBUG(retrieveLogger, "Association Parameters Negotiated:"
                                    << OFendl << ASC_dumpParameters(dump, association->params, ASC_ASSOC_AC));
    // The PACS can accept the association and yet refuse every context in it; then there is
    // nothing to send a request on.
    if (ASC_countAcceptedPresentationContexts(association->params) == 0)
    {
        OFLOG_FATAL(retrieveLogger, "No Acceptable Presentation Contexts");
        return endWithTrue();
    }
    OFLOG_INFO(retrieveLogger, "Association Accepted (Max Send PDV: " << association->sendPDVLength << ")");

    cond = moveSCU(association);
    // How the association ends depends on how the move ended. Only a clean exchange is released in
    // the orderly way. After a protocol error it is aborted, and when the PACS has aborted already
    // nothing more is sent.
    if (cond == EC_Normal)
    {
        OFLOG_INFO(retrieveLogger, "Releasing Association");
        cond = ASC_releaseAssociation(association);
        if (cond.bad())
        {
            OFLOG_FATAL(retrieveLogger, "Association Release Failed:");
            OFLOG_FATAL(retrieveLogger, cond.text());
        }
    }
    else if (cond == DUL_PEERREQUESTEDRELEASE)
    {
        OFLOG_ERROR(retrieveLogger, "Protocol Error: Peer requested release (Aborting)");
        OFLOG_INFO(retrieveLogger, "Aborting Association");
        cond = ASC_abortAssociation(association);
        if (cond.bad())
            OFLOG_FATAL(retrieveLogger, "Association Abort Failed: " << cond.text());
    }
    else if (cond == DUL_PEERABORTEDASSOCIATION)
        OFLOG_INFO(retrieveLogger, "Peer Aborted Association");
    else
    {
        OFLOG_ERROR(retrieveLogger, "Move SCU Failed: " << cond.text());
        OFLOG_INFO(retrieveLogger, "Aborting Association");
        cond = ASC_abortAssociation(association);
        if (cond.bad())
            OFLOG_FATAL(retrieveLogger, "Association Abort Failed: " << cond.text());
    }
    // A sub-association still open after a time-out goes with the rest.
    if (g_subAssociation != nullptr)
    {
        // moveUser returns early on a time-out or error without closing the sub-association. It
        // has to go before the network is dropped below.
        ASC_abortAssociation(g_subAssociation);
        DropAndDestroy(&g_subAssociation);
    }
    // Destroying the association frees its parameters as well. From here the order is the same as
    // in endWithTrue: association, network, socket layer.
    cond = ASC_destroyAssociation(&association);
    if (cond.bad())
        OFLOG_FATAL(retrieveLogger, cond.text());
    cond = ASC_dropNetwork(&g_network);
    if (cond.bad())
        OFLOG_FATAL(retrieveLogger, cond.text());
    OFStandard::shutdownNetwork();
    // Errors while releasing or closing are only logged; the result depends on what was recorded
    // during the move.
    return g_status != RetrieveStatus::None;
}
