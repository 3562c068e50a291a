#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace Registration
{
struct SharedState;
} // namespace Registration

// Registers up to three image series onto a first, fixed one with the elastix
// program and writes every series, the fixed one included, as a multi-page
// unsigned 16-bit TIFF stretched to the whole 16-bit range.
//
// Hosts add two to four series, start the writing with one target path per
// series (same order) and poll GetProgress until it returns 1. The writing
// runs as one task on the engine's task pool and keeps what it needs alive
// itself, so the object may be destroyed while it runs. A moving image that
// elastix cannot register is left unwritten, with the reason in the log; the
// run still ends at 1.
class ORV_API ElastixRegistration
{
public:
    ElastixRegistration();
    ~ElastixRegistration();
    ElastixRegistration(const ElastixRegistration&) = delete;
    ElastixRegistration& operator=(const ElastixRegistration&) = delete;

    // Reads the files as one volume and holds it; the first series added is
    // the fixed image. False, with the reason logged and nothing new held,
    // when four are held already or the files cannot be read as one volume.
    bool AddImageSeries(std::vector<std::string> fileNames);
    // Queues the writing: true when queued. Refused (false, logged) when the
    // number of paths is not the number of images or a path does not end in
    // .tif or .tiff.
    bool WriteRegisteredFiles(std::vector<std::string> targetPaths);
    // The last run's progress, 0 to 1.
    float GetProgress();

private:
    std::shared_ptr<Registration::SharedState> m_state;
};
