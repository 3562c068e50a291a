#pragma once

#include <string>

// Moves one study from a PACS into "TempDCM": a Patient Root C-MOVE at study
// level to the PACS (host, port, AE title) with this application's AE title
// as the move destination, while the storage sub-association the PACS opens
// back is accepted on storePort (0: none). Only a sub-association from the
// PACS itself is accepted: its AE title, from one of the host's addresses.
// Every wait for a DIMSE message ends after "dicomDimseTimeout" seconds.
// True when setting up failed, the wait timed out or the final response was
// a warning or a failure; false when the retrieve ran through. Throws
// nothing of its own; one retrieve at a time per process.
bool RetrieveDICOM(const std::string& peerHost, unsigned int peerPort, std::string& peerTitle, unsigned int storePort,
                   const std::string& ownTitle, const std::string& patientID, const std::string& studyID);

namespace PacsDetail
{
// Whether a SOP Instance UID may become part of a file name: 1 to 64
// characters, digits and dots only.
bool IsSafeInstanceUID(const std::string& uid);
} // namespace PacsDetail
