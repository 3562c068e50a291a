#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/exercise.h"
#include "qxframework/qxfilesystem/filehandle.h"

class MultipleChoiceExercise;
namespace QXSerialisation
{
class Serialiser;
}

// A named, ordered list of exercises; its stored form is the ".ova" file
// (i32 version, name, i32 count, the exercise records). Copies share the
// exercises.
class ORV_API LearningModule
{
public:
    struct ExerciseInfo
    {
        int32_t version = 0;
        int32_t type = 0;
        // Empty after a record of an unknown type.
        IExercisePtr exercise;
    };

    LearningModule() = default;
    explicit LearningModule(const std::string& name) : name(name) {}

    void AddExercise(const ExerciseInfo& info) { exercises.push_back(info); }
    std::vector<ExerciseInfo> GetExercises() const { return exercises; }
    std::string GetName() const { return name; }
    void SetName(const std::string& value) { name = value; }
    int32_t GetVersion() const { return version; }
    // Defined where the exercises play.
    std::vector<MultipleChoiceExercise*> GetMultipleChoiceExercises() const;
    // Distinct, sorted: the projects the exercises need, and the files
    // their captured scenes need.
    std::vector<std::string> GetProjectNames() const;
    std::vector<std::string> GetSupplementalFiles() const;
    // Every exercise completed; an empty module is.
    bool IsCompleted() const;
    // Drops the entries left without an exercise by unknown record types.
    void RemoveEmptyExercises();

    // Writes "narration/<name>.ova" in the program data folder, replacing
    // it; returns that relative path. The name must be one safe file name,
    // else nothing is written and the result is empty.
    std::string WriteFile(const std::string& fileName) const;
    // Writes to a path relative to the program data folder; an absolute
    // path or one with ".." is refused (false).
    bool WriteFile(const boost::filesystem::path& path) const;
    // The module at the handle's position (throws the serialiser's error on
    // data cut short or counts the rest cannot hold).
    static LearningModule Read(const QX::FileHandle& file);
    void Write(QX::FileHandle file) const;

    friend void Serialise(QXSerialisation::Serialiser& s, LearningModule& module);

private:
    int32_t version = k_learningModuleVersion;
    std::string name;
    std::vector<ExerciseInfo> exercises;
};

// i32 version, i32 type, the type's section. An unknown type is reported
// and leaves the exercise empty; nothing more of the entry is read or
// written.
void Serialise(QXSerialisation::Serialiser& s, LearningModule::ExerciseInfo& info);
// A fresh exercise of the type made by its default constructor; empty for
// an unknown type. Modules read their exercises through it. Until the part
// that plays exercises installs its types (UsePlayedExercises), and in a
// program without that part, it makes the records alone.
ORV_API IExercisePtr CreateExercise(int32_t type);
// The record of the type, which plays nothing; empty for an unknown type.
ORV_API IExercisePtr CreateExerciseRecord(int32_t type);
using ExerciseFactory = IExercisePtr (*)(int32_t type);
// Null puts the records back.
ORV_API void SetExerciseFactory(ExerciseFactory factory);
