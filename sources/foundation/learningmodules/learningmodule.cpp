/*
 * Reads and writes a learning module as a version, a name and a counted list of exercises, and
 * answers questions about the list as a whole. Reading goes from Read through the module's
 * Serialise to that of each entry, which asks CreateExercise for an object and lets it read its
 * own section. Which class is made depends on one process-wide factory pointer, so a factory has
 * to be installed before the modules that need it are read. Writing takes the same path through
 * the same functions, which keeps the field order equal in both directions.
 */
#include "foundation/learningmodules/learningmodule.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "foundation/learningmodules/exerciserecords.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
// Atomic, so it can be replaced while another thread creates exercises. Its null value is set at
// compile time, so a static initialiser elsewhere can install a factory without being overwritten
// later.
std::atomic<ExerciseFactory> g_exerciseFactory{nullptr};
} // namespace

// Switches on a plain integer, so the compiler gives no warning about an enum value without a
// case: a new type left out here ends in the default and gives null.
IExercisePtr CreateExerciseRecord(int32_t type)
{
    switch (type)
    {
    case IExercise::MENU:
        return std::make_shared<MenuExerciseRecord>();
    case IExercise::MULTIPLE_CHOICE:
        return std::make_shared<MultipleChoiceExerciseRecord>();
    case IExercise::CONTROLLER:
        return std::make_shared<ControllerExerciseRecord>();
    case IExercise::PROMPT:
        return std::make_shared<PromptExerciseRecord>();
    case IExercise::MESH_SELECTION:
        return std::make_shared<MeshSelectionExerciseRecord>();
    case IExercise::TOOL_SELECTION:
        return std::make_shared<ToolSelectionExerciseRecord>();
    case IExercise::LABEL_DRAGGING:
        return std::make_shared<LabelDraggingExerciseRecord>();
    case IExercise::VOICE:
        return std::make_shared<VoiceExerciseRecord>();
    case IExercise::SURVEY:
        return std::make_shared<SurveyExerciseRecord>();
    default:
        return nullptr;
    }
}

IExercisePtr CreateExercise(int32_t type)
{
    // Loaded once, so the test and the call use the same pointer even if SetExerciseFactory runs
    // in between.
    const ExerciseFactory factory = g_exerciseFactory.load();
    return factory ? factory(type) : CreateExerciseRecord(type);
}

// Affects later calls only; exercises that already exist keep their class.
void SetExerciseFactory(ExerciseFactory factory)
{
    g_exerciseFactory.store(factory);
}

void Serialise(QXSerialisation::Serialiser& s, LearningModule::ExerciseInfo& info)
{
    s.Field(info.version);
    s.Field(info.type);
    // The number comes from a file and is signed, so the lower bound is needed too.
    const bool known = info.type >= 0 && info.type < IExercise::NumberOfExerciseTypes;
    if (s.reading)
    {
        info.exercise = CreateExercise(info.type);
        OVASSERT(known, "Attempted to read invalid exercise type");
        // Tests the pointer, not known, as the factory may return null for a number within range.
        // The position then stays just after the type.
        if (info.exercise)
            info.exercise->SerialiseSection(s);
        return;
    }
    // Version and type are already written here, so an entry without an exercise still takes 8
    // bytes.
    OVASSERT(known && info.exercise, "Attempted to write invalid exercise type");
    if (known && info.exercise)
        info.exercise->SerialiseSection(s);
}

void Serialise(QXSerialisation::Serialiser& s, LearningModule& module)
{
    s.Field(module.version);
    s.Field(module.name);
    // Every record holds at least its version and type.
    if (s.writing)
    {
        s.WriteCount(module.exercises.size());
        for (LearningModule::ExerciseInfo& info : module.exercises)
            s.Write(info);
        return;
    }
    // The 8 is the least an entry can take, two 4-byte integers. It lets an impossible count fail
    // before the vector is allocated: with 80 bytes left, 10 entries pass and 11 don't.
    const size_t count = s.ReadCount(QXSerialisation::Detail::Basic<int32_t>::readNumber, 8);
    std::vector<LearningModule::ExerciseInfo> read(count);
    for (LearningModule::ExerciseInfo& info : read)
        s.Read(info);
    // Swapped in only after every entry is read, so an error partway leaves the old list in place,
    // though version and name have been replaced by then.
    module.exercises.swap(read);
}

LearningModule LearningModule::Read(const QX::FileHandle& file)
{
    LearningModule module;
    QXSerialisation::Read(file, module);
    return module;
}

// Serialise takes a non-const module because it also reads, so its writing branch must leave the
// module unchanged.
void LearningModule::Write(QX::FileHandle file) const
{
    QXSerialisation::Write(file, *this);
}

std::vector<std::string> LearningModule::GetProjectNames() const
{
    // The set removes duplicates and sorts: "b", "a", "b" gives "a", "b".
    std::set<std::string> names;
    for (const ExerciseInfo& info : exercises)
        if (info.exercise && info.exercise->RequiresProject() && !info.exercise->GetProjectName().empty())
            names.insert(info.exercise->GetProjectName());
    return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> LearningModule::GetSupplementalFiles() const
{
    std::set<std::string> files;
    for (const ExerciseInfo& info : exercises)
        if (info.exercise && info.exercise->ContainsWorldState())
        {
            const std::string file = info.exercise->GetSupplementalFile();
            if (!file.empty())
                files.insert(file);
        }
    return std::vector<std::string>(files.begin(), files.end());
}

// An entry without an exercise counts as completed, as nobody could ever complete it.
bool LearningModule::IsCompleted() const
{
    return std::all_of(exercises.begin(), exercises.end(),
                       [](const ExerciseInfo& info) { return !info.exercise || info.exercise->GetIsCompleted(); });
}

void LearningModule::RemoveEmptyExercises()
{
    // remove_if moves the kept entries forward in their order, and erase then cuts off the
    // leftover tail.
    exercises.erase(std::remove_if(exercises.begin(), exercises.end(),
                                   [](const ExerciseInfo& info) { return !info.exercise; }),
                    exercises.end());
}

// A string literal converts equally well to std::string and to path, so a caller has to name the
// type to choose an overload.
std::string LearningModule::WriteFile(const std::string& fileName) const
{
    // Module names come from files and hosts: one plain file name only.
    const std::string file = fileName + ".ova";
    // Checked with the extension on, as that is the name to be opened, and before opening, which
    // replaces an existing file. "intro" gives "narration/intro.ova".
    const std::string reason = QX::SafePath::CheckFileName(file);
    if (!reason.empty())
    {
        Print(PRINT_WARNING, "Learning module name refused: %s", reason.c_str());
        return std::string();
    }
    const std::string path = (boost::filesystem::path("narration") / file).generic_string();
    QX::FileHandle handle = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::ProgramData);
    Write(handle);
    return path;
}

// Uses the path as given, adding neither the "narration" folder nor ".ova".
bool LearningModule::WriteFile(const boost::filesystem::path& path) const
{
    const std::string reason = QX::SafePath::CheckRelativePath(path.generic_string());
    if (!reason.empty())
    {
        Print(PRINT_WARNING, "Learning module path refused: %s", reason.c_str());
        return false;
    }
    QX::FileHandle handle = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::ProgramData);
    Write(handle);
    return true;
}
