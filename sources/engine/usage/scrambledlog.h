#pragma once

#include <functional>
#include <string>

#include <json/value.h>

#include "qxframework/qxfilesystem/filesystem.h"

// A JSON document the engine keeps in a file of its own, scrambled with a
// key (the usage log, the voice command log), and sends to the usage
// service. Not locked: its owners hold their own lock around it.
class ScrambledJsonLog
{
public:
    // The file name below a location root; the key; what the log is called
    // in its warnings ("usage log"); the source named after them.
    ScrambledJsonLog(QX::Location::Type location, std::string fileName, std::string key, std::string kind,
                     const char* sourceName);

    // Whether the file is there.
    bool Exists() const;
    // The file's text unscrambled; false when there is none or it cannot be
    // read.
    bool ReadText(std::string& text) const;
    // The file's JSON object into object. A text that is no JSON object is
    // warned about and gives an empty object (its entries are lost). False,
    // object untouched, when there is no file.
    bool Read(Json::Value& object) const;
    // Writes the document whole, scrambled, readable by this user only; a
    // failure is warned about.
    bool Write(const Json::Value& document) const;
    void Remove() const;

    // Posts text (the file's, unscrambled) to url; acknowledged runs on the
    // answer's thread when the service acknowledges it (status 200). Any
    // other answer is logged and the file stays, to be sent at the next
    // start.
    void Send(const std::string& url, const std::string& text, std::function<void()> acknowledged) const;

private:
    void Scramble(std::string& bytes) const;
    void LogSource(int line) const;

    QX::Location::Type m_location;
    std::string m_fileName;
    std::string m_key;
    std::string m_kind;
    const char* m_sourceName;
};
