#include "datalibraries/questionlibrary/questionlibrary.h"

#include <algorithm>
#include <iterator>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kWhat = "question library";
const std::string kQuestionMembers[] = {"Title", "Question", "QuestionType", "PossibleAnswers", "CorrectAnswers"};

fs::path LibraryPath()
{
    return QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / QuestionLibrary::k_fileName;
}

// Reads values as the JSON library converts them (numbers and booleans as
// text too); a value it cannot convert reads as empty and is noted: the
// rewrite would lose it.
class EntryReader
{
public:
    bool lossy = false;

    std::string Text(const Json::Value& value, const char* member, size_t index)
    {
        if (value.isConvertibleTo(Json::stringValue))
            return value.asString();
        Lose(member, index, "text");
        return std::string();
    }

    int32_t Int(const Json::Value& value, const char* member, size_t index)
    {
        if (value.isConvertibleTo(Json::intValue))
            return value.asInt();
        Lose(member, index, "whole number");
        return 0;
    }

    std::vector<std::string> Texts(const Json::Value& value, const char* member, size_t index)
    {
        std::vector<std::string> texts;
        if (value.isNull())
            return texts;
        if (!value.isArray())
        {
            Lose(member, index, "list");
            return texts;
        }
        for (const Json::Value& element : value)
            texts.push_back(Text(element, member, index));
        return texts;
    }

    QuestionLibrary::QuestionEntry Entry(const Json::Value& value, size_t index)
    {
        QuestionLibrary::QuestionEntry entry;
        if (!value.isObject())
        {
            // The file's own null reads as an empty question, as before.
            if (!value.isNull())
                Lose("the question", index, "object");
            return entry;
        }
        for (const std::string& member : value.getMemberNames())
            if (std::find(std::begin(kQuestionMembers), std::end(kQuestionMembers), member) ==
                std::end(kQuestionMembers))
                Unknown(("\"" + member + "\" of question " + std::to_string(index + 1)).c_str());
        entry.title = Text(value["Title"], "\"Title\"", index);
        entry.question = Text(value["Question"], "\"Question\"", index);
        entry.questionType = Int(value["QuestionType"], "\"QuestionType\"", index);
        entry.possibleAnswers = Texts(value["PossibleAnswers"], "\"PossibleAnswers\"", index);
        entry.correctAnswers = Texts(value["CorrectAnswers"], "\"CorrectAnswers\"", index);
        return entry;
    }

    // A member this build does not read: the rewrite would drop it.
    void Unknown(const char* what)
    {
        LIBRARY_WARNING("Question library: %s is not read by this build; the rewrite leaves it out.", what);
        unread = true;
    }

    bool unread = false;

private:
    void Lose(const char* member, size_t index, const char* kind)
    {
        LIBRARY_WARNING("Question library: %s of question %zu is no %s; it reads as empty.", member, index + 1, kind);
        lossy = true;
    }
};

using LibraryFiles::TextArray;
} // namespace

void QuestionLibrary::ReloadLibrary()
{
    m_entries.clear();
    m_unread.Clear();
    const fs::path path = LibraryPath();
    Json::Value root;
    std::string bytes;
    if (LibraryFiles::ReadVersionedJson(path, k_version, kWhat, root, bytes, m_unread) !=
        LibraryFiles::JsonFileState::Read)
        return;

    EntryReader reader;
    for (const std::string& member : root.getMemberNames())
        if (member != "Questions" && member != "Version")
            reader.Unknown(("\"" + member + "\"").c_str());
    const Json::Value& questions = root["Questions"];
    if (questions.isArray())
    {
        for (Json::ArrayIndex i = 0; i < questions.size(); ++i)
            m_entries.push_back(reader.Entry(questions[i], i));
    }
    else if (!questions.isNull())
    {
        LIBRARY_WARNING("Question library: \"Questions\" is no list; no question is read.");
        reader.lossy = true;
    }
    // What the rewrite would lose is kept first; without that copy the file
    // stays as it is.
    if ((reader.lossy || reader.unread) && !m_unread.Take(path, bytes, reader.lossy ? ".corrupt" : ".unread", kWhat))
        return;
    SaveLibrary();
}

void QuestionLibrary::SaveLibrary()
{
    Json::Value root(Json::objectValue);
    Json::Value& questions = root["Questions"];
    for (const QuestionEntry& entry : m_entries)
    {
        Json::Value question(Json::objectValue);
        question["Title"] = entry.title;
        question["Question"] = entry.question;
        question["QuestionType"] = entry.questionType;
        question["PossibleAnswers"] = TextArray(entry.possibleAnswers);
        question["CorrectAnswers"] = TextArray(entry.correctAnswers);
        questions.append(question);
    }
    root["Version"] = k_version;
    const std::string text = Json::StyledWriter().write(root);

    if (!m_unread.Keep(kWhat))
        return;
    LibraryFiles::SaveInProgramData(k_fileName, text, kWhat);
}

void QuestionLibrary::AddEntry(const QuestionEntry& entry)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const QuestionEntry& held) { return held.title == entry.title; });
    if (it == m_entries.end())
        m_entries.push_back(entry);
    else
        *it = entry;
    SaveLibrary();
}

void QuestionLibrary::AddEntry(const std::string& title, const std::string& question, int32_t questionType,
                               const std::vector<std::string>& possibleAnswers,
                               const std::vector<std::string>& correctAnswers)
{
    QuestionEntry entry;
    entry.questionType = questionType;
    entry.title = title;
    entry.question = question;
    entry.possibleAnswers = possibleAnswers;
    entry.correctAnswers = correctAnswers;
    AddEntry(entry);
}

void QuestionLibrary::RemoveEntry(const std::string& title)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const QuestionEntry& entry) { return entry.title == title; }),
                    m_entries.end());
    SaveLibrary();
}

void QuestionLibrary::DeleteLibrary()
{
    // Questions this build never loaded go only by their copy.
    if (!m_unread.Keep(kWhat))
        return;
    const fs::path path = LibraryPath();
    if (QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
    {
        boost::system::error_code ec;
        if (!fs::remove(path, ec) && ec)
            Print(PRINT_ERROR, "The question library %s cannot be deleted: %s", path.c_str(), ec.message().c_str());
    }
    m_entries.clear();
}
