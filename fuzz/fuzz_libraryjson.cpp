// The content libraries' files: the input as "OrvaneProjectsLibrary.json",
// "supplementalLibrary.json", "narrationLibrary.json", "questionLibrary.json"
// and "exerciseLibrary.json" in a program data folder of its own (with a few
// entries in the supplemental and narration folders), each library reloaded
// (which saves what it could read, or what it found in its folder) and
// reloaded again from what was saved. The questions and exercises read must
// come back the same from their own save; then the questions are converted.
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/questionlibrary/questionlibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    const std::string folder = OrvFuzz::FreshFolder("programdata");
    if (setenv("ORVANE_PROGRAM_DATA", folder.c_str(), 1) != 0)
        std::abort();
    return 0;
}

template <typename Library>
void ReloadTwice()
{
    {
        Library library;
        library.ReloadLibrary();
    }
    Library again;
    again.ReloadLibrary();
}

// Every field of the questions, one text per question.
std::vector<std::string> Questions(const QuestionLibrary& library)
{
    std::vector<std::string> out;
    for (const QuestionLibrary::QuestionEntry& entry : library.GetEntries())
    {
        std::string text = std::to_string(entry.questionType) + "|" + entry.title + "|" + entry.question;
        for (const auto* list : {&entry.possibleAnswers, &entry.correctAnswers})
        {
            text += "|" + std::to_string(list->size());
            for (const std::string& answer : *list)
                text += ":" + answer;
        }
        out.push_back(text);
    }
    return out;
}

// Each exercise by type, title and JSON object.
std::vector<std::string> Exercises(const ExerciseLibrary& library)
{
    std::vector<std::string> out;
    for (const ExerciseLibrary::ExerciseEntry& entry : library.GetEntries())
        out.push_back(std::to_string(entry.exercise->GetExerciseType()) + "|" + entry.title + "|" +
                      entry.exercise->GetAsJson().toStyledString());
    return out;
}

void CheckQuestionsAndExercises()
{
    QuestionLibrary questions;
    questions.ReloadLibrary();
    QuestionLibrary savedQuestions;
    savedQuestions.ReloadLibrary();
    OrvFuzz::Require(Questions(savedQuestions) == Questions(questions));

    ExerciseLibrary exercises;
    exercises.ReloadLibrary();
    exercises.SaveLibrary();
    ExerciseLibrary savedExercises;
    savedExercises.ReloadLibrary();
    // Saved in type and title order, so read back in that order.
    std::vector<std::string> before = Exercises(exercises);
    std::vector<std::string> after = Exercises(savedExercises);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    OrvFuzz::Require(after == before);
    // A question without options converts to an exercise that does not read
    // back, so the conversion is only run here.
    savedExercises.ConvertFromQuestionLibrary(questions.GetEntries());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copies of unreadable files would pile up across inputs.
    OrvFuzz::FreshFolder("programdata");
    for (const char* name : {"OrvaneProjectsLibrary.json", "supplementalLibrary.json", "narrationLibrary.json",
                             "questionLibrary.json", "exerciseLibrary.json"})
        OrvFuzz::WriteFile(std::string("programdata/") + name, data, size);
    OrvFuzz::FreshFolder("programdata/supplemental/show");
    OrvFuzz::WriteFile("programdata/supplemental/show/a.png", "slide");
    OrvFuzz::FreshFolder("programdata/narration/sub");
    OrvFuzz::WriteFile("programdata/narration/sub/a.ovn", "narration");
    // Listings wait for files written just now to settle.
    for (const char* file : {"programdata/supplemental/show/a.png", "programdata/narration/sub/a.ovn"})
    {
        std::error_code ec;
        std::filesystem::last_write_time(OrvFuzz::Scratch() + "/" + file,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    }
    ReloadTwice<VolumeLibrary>();
    ReloadTwice<SupplementalLibrary>();
    ReloadTwice<NarrationLibrary>();
    CheckQuestionsAndExercises();
    return 0;
}
