#include "datalibraries/exerciselibrary/exerciselibrary.h"

#include <algorithm>
#include <exception>

#include <boost/filesystem/path.hpp>
#include <json/json.h>

#include "foundation/learningmodules/playedexercises.h"
#include "foundation/learningmodules/questionexercises.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kWhat = "exercise library";
constexpr const char* kVersionMember = "Version";

// What a load left out of the file, for the copy that keeps it.
enum class Loss
{
    None,
    Unread,  // a type or an exercise of a build this one cannot read
    Damaged, // a value of the wrong JSON type
};

void Note(Loss& loss, Loss what)
{
    loss = std::max(loss, what);
}

// False for an exercise that does not describe its type, also when reading
// it throws.
bool Load(IExercise& exercise, const Json::Value& json)
{
    try
    {
        return exercise.LoadFromJson(json);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

void ExerciseLibrary::ReloadLibrary()
{
    m_entries.clear();
    m_unread.Clear();
    const fs::path path = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / k_fileName;
    Json::Value root;
    std::string bytes;
    if (LibraryFiles::ReadVersionedJson(path, k_exerciseLibraryVersion, kWhat, root, bytes, m_unread) !=
        LibraryFiles::JsonFileState::Read)
        return;

    const std::vector<std::string>& names = GetExerciseTypeNames();
    Loss loss = Loss::None;
    for (const std::string& member : root.getMemberNames())
    {
        if (member != kVersionMember && std::find(names.begin(), names.end(), member) == names.end())
        {
            LIBRARY_WARNING("Exercise library: \"%s\" is no exercise type of this build; its exercises are left out.",
                            member.c_str());
            Note(loss, Loss::Unread);
        }
    }
    for (size_t type = 0; type < names.size(); ++type)
    {
        const Json::Value& group = root[names[type]];
        if (group.isNull())
            continue;
        if (!group.isObject())
        {
            LIBRARY_WARNING("Exercise library: \"%s\" holds no exercises by title; it is left out.",
                            names[type].c_str());
            Note(loss, Loss::Damaged);
            continue;
        }
        for (const std::string& title : group.getMemberNames())
        {
            IExercisePtr exercise = CreatePlayedExercise(static_cast<int32_t>(type));
            if (exercise && Load(*exercise, group[title]))
            {
                m_entries.push_back({title, exercise});
                continue;
            }
            LIBRARY_WARNING("Exercise library: the %s exercise \"%s\" cannot be read; it is left out.",
                            names[type].c_str(), title.c_str());
            Note(loss, Loss::Unread);
        }
    }
    if (loss != Loss::None)
        m_unread.Take(path, bytes, loss == Loss::Damaged ? ".corrupt" : ".unread", kWhat);
}

void ExerciseLibrary::SaveLibrary()
{
    const std::vector<std::string>& names = GetExerciseTypeNames();
    Json::Value root(Json::objectValue);
    root[kVersionMember] = k_exerciseLibraryVersion;
    for (const ExerciseEntry& entry : m_entries)
    {
        const int type = entry.exercise->GetExerciseType();
        if (type < 0 || static_cast<size_t>(type) >= names.size())
            continue;
        root[names[static_cast<size_t>(type)]][entry.title] = entry.exercise->GetAsJson();
    }
    const std::string text = Json::StyledWriter().write(root);

    if (!m_unread.Keep(kWhat))
        return;
    LibraryFiles::SaveInProgramData(k_fileName, text, kWhat);
}

void ExerciseLibrary::AddEntry(const ExerciseEntry& entry)
{
    AddEntry(entry.title, entry.exercise);
}

void ExerciseLibrary::AddEntry(const std::string& title, const std::shared_ptr<IExercise>& exercise)
{
    if (!exercise)
    {
        LIBRARY_WARNING("Exercise library: \"%s\" comes without an exercise; nothing is added.", title.c_str());
        return;
    }
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const ExerciseEntry& entry) { return entry.title == title; });
    if (it == m_entries.end())
        m_entries.push_back({title, exercise});
    else
        it->exercise = exercise;
    SaveLibrary();
}

void ExerciseLibrary::RemoveEntry(const std::string& title)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const ExerciseEntry& entry) { return entry.title == title; }),
                    m_entries.end());
    SaveLibrary();
}

bool ExerciseLibrary::HasEntry(const std::string& title) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const ExerciseEntry& entry) { return entry.title == title; });
}

void ExerciseLibrary::ConvertFromQuestionLibrary(const std::vector<QuestionLibrary::QuestionEntry>& questions)
{
    bool added = false;
    for (const QuestionLibrary::QuestionEntry& question : questions)
    {
        if (HasEntry(question.title))
            continue;
        // A question without a right answer has the empty one.
        const std::string answer = question.correctAnswers.empty() ? std::string() : question.correctAnswers.front();
        m_entries.push_back({question.title, std::make_shared<MultipleChoiceExercise>(
                                                 nullptr, question.question, "", 1, question.possibleAnswers, answer)});
        added = true;
    }
    // Every start converts: a file that would come out the same stays
    // untouched.
    if (added)
        SaveLibrary();
}
