// Learning modules as students and hosts hand them over: the input as an
// ".ova" module file and as the JSON object of each exercise type. A module
// that reads must write back to bytes that read and write the same.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <json/reader.h>

#include "foundation/learningmodules/learningmodule.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
std::string Bytes(const LearningModule& module)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ova");
    module.Write(file);
    return std::string(file.GetPointerConst(), file.GetSize());
}

LearningModule Module(const std::string& bytes)
{
    LearningModule module = LearningModule::Read(QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "ova"));
    // Entries of unknown types are not written back.
    module.RemoveEmptyExercises();
    return module;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    OrvFuzz::RequireStableRoundTrip(input, Module, Bytes);

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string error;
    if (!reader->parse(input.data(), input.data() + input.size(), &parsed, &error))
        return 0;
    for (int type = 0; type < IExercise::NumberOfExerciseTypes; ++type)
    {
        IExercisePtr exercise = CreateExercise(type);
        try
        {
            if (!exercise->LoadFromJson(parsed))
                continue;
        }
        catch (const std::exception&)
        {
            // A captured scene that does not decode.
            continue;
        }
        IExercisePtr again = CreateExercise(type);
        OrvFuzz::Require(again->LoadFromJson(exercise->GetAsJson()) || type == IExercise::CONTROLLER ||
                         type == IExercise::MESH_SELECTION || type == IExercise::LABEL_DRAGGING);
    }
    return 0;
}
