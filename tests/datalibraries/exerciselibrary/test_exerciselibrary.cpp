// The exercise library with the real exercise types over its file in a
// program data folder of its own, the questions converted as Core does at
// start, and damaged files of both libraries under a data-only Core; files
// written and read by python's json.
#include "exerciselibrarytest.h"

#include <memory>

#include <glm/vec2.hpp>

#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "datalibraries/questionlibrary/questionlibrary.h"
#include "engine/core.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"

using namespace LibraryFileTest;

namespace
{
class ExerciseLibraryTest : public Fixture
{
};

std::vector<std::string> Titles(const ExerciseLibrary& library)
{
    std::vector<std::string> titles;
    for (const ExerciseLibrary::ExerciseEntry& entry : library.GetEntries())
        titles.push_back(entry.title);
    return titles;
}

std::vector<std::string> TypeNames(const ExerciseLibrary& library)
{
    std::vector<std::string> names;
    for (const ExerciseLibrary::ExerciseEntry& entry : library.GetEntries())
        names.push_back(ExerciseLibrary::GetExerciseTypeNames()[entry.exercise->GetExerciseType()]);
    return names;
}

std::shared_ptr<SurveyExercise> Survey(const std::vector<std::string>& options)
{
    auto survey = std::make_shared<SurveyExercise>();
    survey->SetPrompt("How was it?");
    survey->SetOptions(options);
    return survey;
}

// Python: q(title) a question, prompt and survey exercises as their JSON.
const char* const kPythonPieces = R"(
def q(title, question='?', possible=('a', 'b'), correct=('b',)):
    return {'Title': title, 'Question': question, 'QuestionType': 2,
            'PossibleAnswers': list(possible), 'CorrectAnswers': list(correct)}
prompt = {'version': 1, 'prompt': 'Read this'}
survey = {'version': 1, 'prompt': 'How?', 'options': ['good', 'bad']}
)";
} // namespace

TEST_F(ExerciseLibraryTest, TypeNamesAreTheNineOfTheExercises)
{
    EXPECT_EQ(&ExerciseLibrary::GetExerciseTypeNames(), &k_exerciseTypeNames);
    EXPECT_EQ(ExerciseLibrary::GetExerciseTypeNames(),
              (std::vector<std::string>{"Menu", "Multiple Choice", "Controller", "Prompt", "Surface Selection",
                                        "Tool Selection", "Label Dragging", "Voice", "Survey"}));
}

// An empty library saves "Version" alone; entries come back grouped by type
// in type order, by title within a type, and "Version" sorts among the type
// names by its bytes.
TEST_F(ExerciseLibraryTest, SavedByTypeAndTitleAndReloadedInTypeOrder)
{
    ExerciseLibrary library;
    library.SaveLibrary();
    Json::Value read = ReadWithPython(ExerciseFile());
    EXPECT_EQ(Strings(read["keys"]), std::vector<std::string>{"Version"});
    EXPECT_EQ(read["doc"]["Version"].asString(), "1.0");

    library.AddEntry("b", std::make_shared<PromptExercise>("second"));
    library.AddEntry("a", Survey({"yes", "no"}));
    library.AddEntry("c", std::make_shared<PromptExercise>("third"));
    library.AddEntry({"t", std::make_shared<ToolSelectionExercise>("Take them", "CutPlaneTool", "")});
    library.AddEntry("v", std::make_shared<VoiceExercise>("Say it"));
    EXPECT_EQ(Titles(library), (std::vector<std::string>{"b", "a", "c", "t", "v"}));

    read = ReadWithPython(ExerciseFile());
    EXPECT_TRUE(read["sorted"].asBool());
    EXPECT_TRUE(read["indent3"].asBool());
    EXPECT_EQ(Strings(read["keys"]),
              (std::vector<std::string>{"Prompt", "Survey", "Tool Selection", "Version", "Voice"}));
    const Json::Value& doc = read["doc"];
    EXPECT_EQ(doc["Prompt"].getMemberNames(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(doc["Prompt"]["b"]["prompt"].asString(), "second");
    EXPECT_EQ(Strings(doc["Survey"]["a"]["options"]), (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(doc["Tool Selection"]["t"]["tool1"].asString(), "CutPlaneTool");

    ExerciseLibrary again;
    again.ReloadLibrary();
    EXPECT_EQ(Titles(again), (std::vector<std::string>{"b", "c", "t", "v", "a"}));
    EXPECT_EQ(TypeNames(again), (std::vector<std::string>{"Prompt", "Prompt", "Tool Selection", "Voice", "Survey"}));
    auto survey = std::dynamic_pointer_cast<SurveyExercise>(again.GetEntries().back().exercise);
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->GetOptions(), (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(again.GetEntries()[0].exercise->GetPrompt(), "second");
}

// AddEntry of a title held under another type keeps the entry's place and
// files it under the new type; titles empty or with spaces are members like
// any other; RemoveEntry takes the title from every type.
TEST_F(ExerciseLibraryTest, TitlesAreKeysAcrossTypes)
{
    ExerciseLibrary library;
    library.AddEntry("x", std::make_shared<PromptExercise>("first"));
    library.AddEntry("", std::make_shared<PromptExercise>("untitled"));
    library.AddEntry("a  b c", std::make_shared<PromptExercise>("spaced"));
    library.AddEntry("x", Survey({"o"}));
    EXPECT_EQ(Titles(library), (std::vector<std::string>{"x", "", "a  b c"}));
    EXPECT_EQ(TypeNames(library), (std::vector<std::string>{"Survey", "Prompt", "Prompt"}));
    EXPECT_TRUE(library.HasEntry(""));
    EXPECT_FALSE(library.HasEntry("X"));
    // A null exercise would leave an entry that cannot be saved.
    library.AddEntry("null", nullptr);
    EXPECT_FALSE(library.HasEntry("null"));

    const Json::Value doc = ReadWithPython(ExerciseFile())["doc"];
    EXPECT_EQ(doc["Prompt"].getMemberNames(), (std::vector<std::string>{"", "a  b c"}));
    EXPECT_EQ(doc["Survey"].getMemberNames(), std::vector<std::string>{"x"});
    EXPECT_EQ(doc["Prompt"]["a  b c"]["prompt"].asString(), "spaced");

    ExerciseLibrary again;
    again.ReloadLibrary();
    EXPECT_EQ(Titles(again), (std::vector<std::string>{"", "a  b c", "x"}));
    EXPECT_EQ(again.GetEntries()[0].exercise->GetPrompt(), "untitled");
    EXPECT_EQ(TypeNames(again).back(), "Survey");
    again.RemoveEntry("x");
    EXPECT_FALSE(ReadWithPython(ExerciseFile())["doc"].isMember("Survey"));
}

// A file of version "1.1" loads nothing; the next AddEntry writes a file of
// that one entry, and the old file is kept beside it as it was.
TEST_F(ExerciseLibraryTest, AnotherVersionIsKeptBeforeTheFirstSave)
{
    WriteWithPython(ExerciseFile(), std::string(kPythonPieces) + "doc = {'Version': '1.1', 'Prompt': {'p': prompt}}");
    const std::string before = OrvTest::ReadFile(ExerciseFile());
    ExerciseLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(OrvTest::ReadFile(ExerciseFile()), before);

    library.AddEntry("only", std::make_shared<PromptExercise>("new"));
    const Json::Value read = ReadWithPython(ExerciseFile());
    EXPECT_EQ(Strings(read["keys"]), (std::vector<std::string>{"Prompt", "Version"}));
    EXPECT_EQ(read["doc"]["Prompt"].getMemberNames(), std::vector<std::string>{"only"});
    ASSERT_TRUE(Exists(ExerciseFile() + ".unread"));
    EXPECT_EQ(OrvTest::ReadFile(ExerciseFile() + ".unread"), before);
}

// As Core starts: every question whose title is new becomes a multiple-
// choice exercise of type 1 with its options and first correct answer (""
// without one); the first of equal titles wins, a title the library holds
// is skipped, and a second start adds nothing and leaves the file as it is
// (python's compact copy stays byte for byte). The data-only Core does not
// convert.
TEST_F(ExerciseLibraryTest, CoreOffersEveryQuestionAsMultipleChoice)
{
    WriteWithPython(QuestionFile(), std::string(kPythonPieces) + R"(
doc = {'Version': '1.0', 'Questions': [
    q('twice', 'Which one?', ('a', 'b', 'c'), ('c', 'a')), q('twice', 'Not this'), q('held', 'Skipped'),
    q('open', 'Anything?', ('x', 'y'), ())]})");
    WriteWithPython(ExerciseFile(), std::string(kPythonPieces) + "doc = {'Version': '1.0', 'Prompt': {'held': prompt}}");
    {
        Core data;
        EXPECT_EQ(Titles(*data.GetExerciseLibrary()), std::vector<std::string>{"held"});
        EXPECT_EQ(data.GetQuestionLibrary()->GetEntries().size(), 4u);
    }
    EXPECT_EQ(ReadWithPython(ExerciseFile())["doc"].getMemberNames(), (std::vector<std::string>{"Prompt", "Version"}));

    std::string compact;
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        if (start == 1)
        {
            const OrvTest::ProcessResult r = OrvTest::RunPython(
                "import json, sys\ndoc = json.load(open(sys.argv[1]))\n"
                "open(sys.argv[1], 'w').write(json.dumps(doc, separators=(',', ':')))\n",
                {ExerciseFile()});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            compact = OrvTest::ReadFile(ExerciseFile());
        }
        Core core(glm::ivec2(96, 96), false);
        if (start == 1)
        {
            EXPECT_EQ(OrvTest::ReadFile(ExerciseFile()), compact);
        }
        ExerciseLibrary* library = core.GetExerciseLibrary();
        ASSERT_NE(library, nullptr);
        ASSERT_NE(core.GetQuestionLibrary(), nullptr);
        EXPECT_EQ(core.GetQuestionLibrary()->GetEntries().size(), 4u);
        // The converted ones come after the loaded one; a restart reads them
        // back in type order.
        EXPECT_EQ(Titles(*library), start == 0 ? (std::vector<std::string>{"held", "twice", "open"})
                                               : (std::vector<std::string>{"open", "twice", "held"}));
        const Json::Value doc = ReadWithPython(ExerciseFile())["doc"];
        EXPECT_EQ(doc["Prompt"]["held"]["prompt"].asString(), "Read this");
        const Json::Value& choices = doc["Multiple Choice"];
        EXPECT_EQ(choices.getMemberNames(), (std::vector<std::string>{"open", "twice"}));
        EXPECT_EQ(choices["twice"]["prompt"].asString(), "Which one?");
        EXPECT_EQ(choices["twice"]["type"].asInt(), 1);
        EXPECT_EQ(Strings(choices["twice"]["options"]), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(choices["twice"]["answer"].asString(), "c");
        EXPECT_TRUE(choices["open"]["answer"].isString());
        EXPECT_EQ(choices["open"]["answer"].asString(), "");
        EXPECT_EQ(Strings(choices["open"]["options"]), (std::vector<std::string>{"x", "y"}));
    }
    auto converted = std::dynamic_pointer_cast<MultipleChoiceExercise>(
        [&] {
            ExerciseLibrary library;
            library.ReloadLibrary();
            return library.GetEntries().at(1).exercise;
        }());
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->GetPossiblePoints(), 1);
    EXPECT_EQ(converted->GetAnswer(), "c");
    EXPECT_EQ(converted->GetQuestionType(), 1);
    EXPECT_EQ(converted->GetExplanation(), "");
    // The questions stay, duplicates included.
    EXPECT_EQ(ReadWithPython(QuestionFile())["doc"]["Questions"].size(), 4u);
}

// Damaged files of both libraries under a data-only Core: nothing throws;
// what a load cannot take whole is kept as a copy byte for byte (".corrupt"
// for damage, ".unread" for another version or what this build does not
// know) before anything replaces it; a file that does not parse is neither
// loaded nor rewritten. The next save goes ahead.
TEST_F(ExerciseLibraryTest, DamagedFilesLoseNothing)
{
    struct Case
    {
        const char* what;
        bool questions; // else the exercise file
        const char* text; // python: the file's text
        const char* copy; // suffix of the kept copy; "" for none
        std::vector<std::string> titles;
        bool rewritten; // the reload itself replaced the file
    };
    const Case cases[] = {
        {"questions cut in half",
         true,
         "t = json.dumps({'Version': '1.0', 'Questions': [q('a'), q('b')]})\ntext = t[:len(t) // 2]",
         ".corrupt",
         {},
         false},
        {"question version 3", true, "text = json.dumps({'Version': 3, 'Questions': [q('a')]})", ".unread", {}, false},
        {"questions an empty object", true, "text = json.dumps({'Version': '1.0', 'Questions': {}})", ".corrupt", {},
         true},
        {"answers of wrong types",
         true,
         "text = json.dumps({'Version': '1.0', 'Questions': [q('a', possible=(1, {}))]})",
         ".corrupt",
         {"a"},
         true},
        {"a root member this build does not read",
         true,
         "text = json.dumps({'Version': '1.0', 'Questions': [q('a')], 'Author': 'me'})",
         ".unread",
         {"a"},
         true},
        {"a question member this build does not read",
         true,
         "x = q('a')\nx['Hint'] = 'look left'\ntext = json.dumps({'Version': '1.0', 'Questions': [x, q('b')]})",
         ".unread",
         {"a", "b"},
         true},
        {"members of wrong types",
         true,
         "text = json.dumps({'Version': '1.0', 'Questions': [{'Title': {'x': 1}, 'QuestionType': 'three', "
         "'CorrectAnswers': 'a'}, 7, q('b')]})",
         ".corrupt",
         {"", "", "b"},
         true},
        {"exercises cut in half",
         false,
         "t = json.dumps({'Version': '1.0', 'Prompt': {'a': prompt, 'b': prompt}})\ntext = t[:len(t) // 2]",
         ".corrupt",
         {},
         false},
        {"exercise version 3", false, "text = json.dumps({'Version': 3, 'Prompt': {'a': prompt}})", ".unread", {}, false},
        {"a type holding a number",
         false,
         "text = json.dumps({'Version': '1.0', 'Prompt': 5, 'Survey': {'s': survey}})",
         ".corrupt",
         {"s"},
         false},
        {"an exercise that is a number",
         false,
         "text = json.dumps({'Version': '1.0', 'Prompt': {'n': 5, 'ok': prompt}})",
         ".unread",
         {"ok"},
         false},
        {"a type name not among the nine",
         false,
         "text = json.dumps({'Version': '1.0', 'Quiz': {'q': prompt}, 'Prompt': {'ok': prompt}})",
         ".unread",
         {"ok"},
         false},
        {"a question member in the exercises",
         false,
         "text = json.dumps({'Version': '1.0', 'Questions': {}, 'Prompt': {'ok': prompt}})",
         ".unread",
         {"ok"},
         false},
        {"a type holding an empty list",
         false,
         "text = json.dumps({'Version': '1.0', 'Voice': [], 'Prompt': {'ok': prompt}})",
         ".corrupt",
         {"ok"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string file = c.questions ? QuestionFile() : ExerciseFile();
        const OrvTest::ProcessResult written = OrvTest::RunPython(
            std::string("import json, sys\n") + kPythonPieces + c.text + "\nopen(sys.argv[1], 'w').write(text)\n",
            {file});
        ASSERT_EQ(written.exitCode, 0) << written.output;
        const std::string before = OrvTest::ReadFile(file);

        std::unique_ptr<Core> core;
        ASSERT_NO_THROW(core.reset(new Core()));
        std::vector<std::string> titles;
        if (c.questions)
            for (const QuestionLibrary::QuestionEntry& entry : core->GetQuestionLibrary()->GetEntries())
                titles.push_back(entry.title);
        else
            titles = Titles(*core->GetExerciseLibrary());
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(OrvTest::ReadFile(file) != before, c.rewritten);
        for (const char* suffix : {".corrupt", ".unread"})
        {
            const bool kept = std::string(c.copy) == suffix;
            EXPECT_EQ(Exists(file + suffix), kept) << suffix;
            if (kept)
            {
                EXPECT_EQ(OrvTest::ReadFile(file + suffix), before);
            }
        }
        if (c.rewritten)
        {
            EXPECT_EQ(ReadWithPython(file)["doc"]["Questions"].size(), c.titles.size());
        }

        if (c.questions)
            core->GetQuestionLibrary()->AddEntry("new", "?", 1, {"a"}, {"a"});
        else
            core->GetExerciseLibrary()->AddEntry("new", std::make_shared<PromptExercise>("new"));
        const Json::Value doc = ReadWithPython(file)["doc"];
        EXPECT_EQ(doc["Version"].asString(), "1.0");
        Json::ArrayIndex saved = 0;
        for (const std::string& member : doc.getMemberNames())
            saved += member == "Version" ? 0 : doc[member].size();
        EXPECT_EQ(saved, c.titles.size() + 1);
        if (*c.copy)
        {
            EXPECT_EQ(OrvTest::ReadFile(file + c.copy), before);
        }
    }
}

// Answers of the wrong type read as text where the JSON library converts
// them, else as empty.
TEST_F(ExerciseLibraryTest, QuestionValuesOfWrongTypesReadAsEmpty)
{
    WriteWithPython(QuestionFile(), std::string(kPythonPieces) + R"(
doc = {'Version': '1.0', 'Questions': [
    {'Title': 5, 'Question': ['x'], 'QuestionType': 2.0, 'PossibleAnswers': [1, {}, True, None],
     'CorrectAnswers': 'a'},
    {'Title': 'big', 'QuestionType': 2 ** 40, 'PossibleAnswers': {}}]})");
    QuestionLibrary library;
    library.ReloadLibrary();
    ASSERT_EQ(library.GetEntries().size(), 2u);
    const QuestionLibrary::QuestionEntry& first = library.GetEntries()[0];
    EXPECT_EQ(first.title, "5");
    EXPECT_EQ(first.question, "");
    EXPECT_EQ(first.questionType, 2);
    EXPECT_EQ(first.possibleAnswers, (std::vector<std::string>{"1", "", "true", ""}));
    EXPECT_TRUE(first.correctAnswers.empty());
    EXPECT_EQ(library.GetEntries()[1].questionType, 0);
    EXPECT_TRUE(library.GetEntries()[1].possibleAnswers.empty());
    EXPECT_TRUE(Exists(QuestionFile() + ".corrupt"));
}
