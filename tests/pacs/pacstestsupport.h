// A dcmqrscp archive on a free loopback port, filled by storescu with the
// studies pydicom writes, and what the PACS tests share.
#pragma once

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "pacs/dicomquery.h"

namespace PacsTest
{
const char* const kArchiveTitle = "ARCHIVE";
const char* const kOwnTitle = "ORVANE";
// DCMTK's own movescu, known to the archive as another destination.
const char* const kMoverTitle = "MOVER";

struct Study
{
    std::string patient;
    std::string uid;
    int count = 0;
};

// A port nothing listens on right now.
int FreePort();
// Whether a listening socket can be bound to the loopback port now.
bool CanBind(int port);
// Runs the fixture script with the arguments.
OrvTest::ProcessResult Fixture(const std::vector<std::string>& args);

// One archive for the tests of a process; started on first use.
class Archive
{
public:
    static Archive& Get();
    DicomServerInfo Server() const;
    const std::vector<Study>& Studies() const { return m_studies; }
    // The folder of the instances of one study as pydicom wrote them.
    std::string SourceOf(const Study& study) const { return m_sources + "/" + study.uid; }
    int Port() const { return m_port; }
    int MoverPort() const { return m_moverPort; }
    // How many associations the archive has received so far.
    int Associations() const;

    ~Archive();

private:
    Archive();
    int m_port = 0;
    int m_moverPort = 0;
    std::string m_sources;
    std::string m_log;
    std::vector<Study> m_studies;
    OrvTest::ChildProcess m_child;
};

// The port our retrieves listen on in this process, as the archive knows it.
int StorePort();
// Loads the settings once and sets our title, store port and time-out.
void UseSettings(int dimseTimeout = 20, const std::string& ownTitle = kOwnTitle);

// Standard error (where DCMTK's loggers write) into a file until Finish.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    std::string Finish();

private:
    std::string m_path;
    int m_saved = -1;
};
} // namespace PacsTest
