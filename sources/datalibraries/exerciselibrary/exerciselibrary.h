#pragma once

// The teachers' stock of exercises, from which learning modules and
// presentations are built: "exerciseLibrary.json" of the program data
// folder, one object per exercise type name, each keyed by title. Titles are
// the keys, compared as exact bytes. Used by one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/questionlibrary/questionlibrary.h"
#include "foundation/learningmodules/exercise.h"
#include "qxframework/qxexport.h"

constexpr const char* k_exerciseLibraryVersion = "1.0";

class ORV_API ExerciseLibrary
{
public:
    static constexpr const char* k_fileName = "exerciseLibrary.json";

    struct ExerciseEntry
    {
        std::string title;
        // Shared with whoever else holds it: a change reaches the file at
        // the next save.
        std::shared_ptr<IExercise> exercise;
    };

    // Replaces the entries by the file's: grouped by type in type order,
    // by title within a type. A damaged file or one of another version
    // loads nothing and is left as it is; an exercise, a type or a type
    // name this build cannot read is left out. Either way the file is kept
    // as a copy before the next save replaces it.
    void ReloadLibrary();
    void SaveLibrary();
    // The first entry of that title keeps its place and takes the exercise
    // (of whatever type), else it is appended; then saves. A null exercise
    // changes nothing.
    void AddEntry(const ExerciseEntry& entry);
    void AddEntry(const std::string& title, const std::shared_ptr<IExercise>& exercise);
    // Every entry of that title; saves even when none matched.
    void RemoveEntry(const std::string& title);
    // Of any type.
    bool HasEntry(const std::string& title) const;
    const std::vector<ExerciseEntry>& GetEntries() const { return m_entries; }
    // The type names by type value: the file's keys.
    static const std::vector<std::string>& GetExerciseTypeNames() { return k_exerciseTypeNames; }
    // A multiple-choice exercise for every question whose title no entry
    // has yet (the first of equal titles), then one save when any was added.
    void ConvertFromQuestionLibrary(const std::vector<QuestionLibrary::QuestionEntry>& questions);

private:
    std::vector<ExerciseEntry> m_entries;
    // A file this build could not take whole, kept before it is replaced.
    LibraryFiles::PendingCopy m_unread;
};
