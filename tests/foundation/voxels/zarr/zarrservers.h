/*
 * Runs zarrservers.py as a child process for the lifetime of one object and lets a test look at
 * the requests it caused. The constructor waits for the child's READY line and takes the port from
 * the output collected by then; Url() builds on that port, and the log file, one JSON object per
 * line, is read back on demand. A failed start throws nothing but leaves the port at 0, so
 * Running() has to be checked before Url() is of use.
 */
#pragma once

// The loopback servers of zarrservers.py in a child process, and the requests
// they logged.

#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"

namespace ZarrTest
{
class Server
{
public:
    // mode "http" or "s3"; the folder is served; extra words go to the script.
    Server(const std::string& mode, const std::string& folder, const std::vector<std::string>& extra = {})
    {
        m_log = OrvTest::MakeScratchDir("zarrserver") + "/requests.jsonl";
        std::vector<std::string> argv = {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/zarrservers.py", mode,
                                         folder, m_log};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_child = OrvTest::SpawnChild(argv);
        if (m_child.pid <= 0 || !OrvTest::WaitForLine(m_child, "READY", 30))
            return;
        // "PORT 8123" sets the port to 8123; a line that isn't a word followed by a number, such
        // as READY, is passed over.
        for (const std::string& line : OrvTest::SplitLines(m_child.all))
        {
            std::istringstream words(line);
            std::string keyword;
            int port = 0;
            if (words >> keyword >> port && keyword == "PORT")
                m_port = port;
        }
    }
    // Depends on the pid and not on the port, so a child that started but never became ready is
    // reaped as well.
    ~Server()
    {
        if (m_child.pid > 0)
            OrvTest::ReapChild(m_child, true);
    }
    // A copy would hold the same pid and reap the child a second time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Running() const { return m_port > 0; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Reads the log afresh on each call, so a later call also sees newer requests. Lines that
    // don't parse as JSON are left out without a failure.
    std::vector<Json::Value> Requests() const
    {
        std::vector<Json::Value> records;
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(m_log)))
        {
            Json::Value record;
            Json::CharReaderBuilder builder;
            std::istringstream stream(line);
            std::string errors;
            if (Json::parseFromStream(builder, stream, &record, &errors))
                records.push_back(record);
        }
        return records;
    }
    // Requests whose path is exactly this one.
    int Count(const std::string& method, const std::string& path) const
    {
        int count = 0;
        for (const Json::Value& record : Requests())
            count += record["method"].asString() == method && record["path"].asString() == path;
        return count;
    }

private:
    OrvTest::ChildProcess m_child;
    int m_port = 0;
    std::string m_log;
};
} // namespace ZarrTest
