#include "engine/usage/scrambledlog.h"

#include <boost/filesystem/operations.hpp>
#include <json/writer.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/urlresponse.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

namespace fs = boost::filesystem;
using QX::FileSystem;

ScrambledJsonLog::ScrambledJsonLog(QX::Location::Type location, std::string fileName, std::string key,
                                   std::string kind, const char* sourceName)
    : m_location(location), m_fileName(std::move(fileName)), m_key(std::move(key)), m_kind(std::move(kind)),
      m_sourceName(sourceName)
{
}

void ScrambledJsonLog::Scramble(std::string& bytes) const
{
    if (!bytes.empty())
        QX::KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), m_key.c_str());
}

void ScrambledJsonLog::LogSource(int line) const
{
    PrintFunc("File:%s\nline:%d\n", m_sourceName, line);
}

bool ScrambledJsonLog::Exists() const
{
    return FileSystem::IsFile(m_fileName, m_location);
}

bool ScrambledJsonLog::ReadText(std::string& text) const
{
    if (!Exists())
        return false;
    QX::FileHandle file = FileSystem::OpenFile(m_fileName, QX::IFile::FILE_READ, m_location);
    if (!file.Valid() || !file.ReadAll(text))
        return false;
    Scramble(text);
    return true;
}

bool ScrambledJsonLog::Read(Json::Value& object) const
{
    std::string text;
    if (!ReadText(text))
        return false;
    object = Json::Value(Json::objectValue);
    Json::Value parsed;
    std::string errors;
    if (ParseJson(text, parsed, &errors) && !parsed.isObject())
        errors = "the log is not a JSON object\n";
    if (!errors.empty())
    {
        while (!errors.empty() && errors.back() == '\n')
            errors.pop_back();
        Print(PRINT_WARNING, "Failed to parse log file: %s", errors.c_str());
        LogSource(__LINE__);
        Print(PRINT_WARNING, "Any existing log data has been lost");
        LogSource(__LINE__);
        return true;
    }
    object = parsed;
    return true;
}

bool ScrambledJsonLog::Write(const Json::Value& document) const
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    std::string text = Json::writeString(builder, document) + "\n";
    Scramble(text);

    fs::path root;
    std::string error = "its folder cannot be made";
    boost::system::error_code made;
    if (FileSystem::EnsureLocationRoot(m_location, root) &&
        (fs::create_directories((root / m_fileName).parent_path(), made), !made))
    {
        QX::AtomicFileWriter writer(root / m_fileName, 0600);
        if (writer.Valid() && writer.GetHandle().Write(text.data(), text.size()) && writer.Commit())
            return true;
        error = writer.GetError();
    }
    Print(PRINT_WARNING, "Could not save the %s: %s", m_kind.c_str(), error.c_str());
    LogSource(__LINE__);
    return false;
}

void ScrambledJsonLog::Remove() const
{
    boost::system::error_code error;
    fs::remove(FileSystem::GetLocationRoot(m_location) / m_fileName, error);
}

void ScrambledJsonLog::Send(const std::string& url, const std::string& text, std::function<void()> acknowledged) const
{
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(WebUtils::UrlRequest::POST);
    // The service answers with a word, never more.
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    request.SetHeader("Content-Type", "application/json");
    request.SetData(text);
    const std::string kind = m_kind;
    request.SetFinishedCallback([kind, acknowledged](WebUtils::UrlResponsePtr response) {
        const int status = response ? response->GetStatusCode() : 0;
        if (status != 200)
        {
            Print(PRINT_INFO, "The %s was not acknowledged (status %d); it is sent again at the next start",
                  kind.c_str(), status);
            return;
        }
        acknowledged();
    });
    WebUtils::Service::GetInstance()->AddRequest(request);
}
