#pragma once

// A loopback test server written in python, in a child process: the script
// prints "PORT <port>" and "READY" and appends one JSON line per request to
// the log file it is given as its first argument.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"

namespace OrvTest
{
class ScriptServer
{
public:
    // Runs `python script LOG args...`.
    ScriptServer(const std::string& script, const std::vector<std::string>& args)
    {
        m_log = MakeScratchDir("scriptserver") + "/requests.jsonl";
        std::vector<std::string> argv = {ORV_PYTHON, script, m_log};
        argv.insert(argv.end(), args.begin(), args.end());
        for (const std::string& port : SpawnServer(m_child, argv))
            m_port = std::atoi(port.c_str());
    }
    ~ScriptServer() { Kill(); }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    void Kill()
    {
        if (m_child.pid > 0)
            ReapChild(m_child, true);
    }
    bool Running() const { return m_port > 0; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // The logged requests, one object each, in order of arrival.
    std::vector<Json::Value> Requests() const
    {
        std::vector<Json::Value> records;
        for (const std::string& line : SplitLines(ReadFile(m_log)))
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
    // Requests whose members "method" (when given) and "path" are these.
    int Count(const std::string& method, const std::string& path) const
    {
        int count = 0;
        for (const Json::Value& record : Requests())
            count += (method.empty() || record["method"].asString() == method) && record["path"].asString() == path;
        return count;
    }

private:
    ChildProcess m_child;
    int m_port = 0;
    std::string m_log;
};
} // namespace OrvTest
