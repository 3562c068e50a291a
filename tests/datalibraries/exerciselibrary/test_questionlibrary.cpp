// The question library over its file in a program data folder of its own;
// files written and read by python's json.
#include "exerciselibrarytest.h"

#include "datalibraries/questionlibrary/questionlibrary.h"

using namespace LibraryFileTest;

namespace
{
class QuestionLibraryTest : public Fixture
{
};

std::vector<std::string> Titles(const QuestionLibrary& library)
{
    std::vector<std::string> titles;
    for (const QuestionLibrary::QuestionEntry& entry : library.GetEntries())
        titles.push_back(entry.title);
    return titles;
}

// The questions of a file as python reads them, as "title|question".
std::vector<std::string> FileTitles(const Json::Value& read)
{
    std::vector<std::string> titles;
    for (const Json::Value& question : read["doc"]["Questions"])
        titles.push_back(question["Title"].asString() + "|" + question["Question"].asString());
    return titles;
}
} // namespace

// No file: nothing loads and nothing is written. A file of version "1.1"
// loads nothing and stays as it was through a reload.
TEST_F(QuestionLibraryTest, AnotherVersionLoadsNothingAndIsLeftAsItIs)
{
    QuestionLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_FALSE(Exists(QuestionFile()));

    WriteWithPython(QuestionFile(), R"(doc = {'Version': '1.1', 'Questions': [
    {'Title': 'q', 'Question': 'Why?', 'QuestionType': 2, 'PossibleAnswers': ['a'], 'CorrectAnswers': ['a']}]})");
    const std::string before = OrvTest::ReadFile(QuestionFile());
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(OrvTest::ReadFile(QuestionFile()), before);
}

// A valid file is rewritten at once in the styled layout; questions sharing
// a title both load. AddEntry of that title replaces the first only, in
// place; RemoveEntry removes both.
TEST_F(QuestionLibraryTest, ReloadRewritesAndTitlesAreKeysOfTheFirst)
{
    WriteWithPython(QuestionFile(), R"(doc = {'Questions': [
    {'Title': 'same', 'Question': 'first', 'QuestionType': 4, 'PossibleAnswers': ['x', 'y'], 'CorrectAnswers': ['y']},
    {'Title': 'other', 'Question': 'middle'},
    {'Title': 'same', 'Question': 'second', 'QuestionType': 5, 'PossibleAnswers': [], 'CorrectAnswers': []}],
  'Version': '1.0'})");
    QuestionLibrary library;
    library.ReloadLibrary();
    ASSERT_EQ(Titles(library), (std::vector<std::string>{"same", "other", "same"}));
    const QuestionLibrary::QuestionEntry& first = library.GetEntries()[0];
    EXPECT_EQ(first.question, "first");
    EXPECT_EQ(first.questionType, 4);
    EXPECT_EQ(first.possibleAnswers, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(first.correctAnswers, std::vector<std::string>{"y"});
    // Missing members read as empty.
    EXPECT_EQ(library.GetEntries()[1].questionType, 0);
    EXPECT_TRUE(library.GetEntries()[1].possibleAnswers.empty());

    Json::Value read = ReadWithPython(QuestionFile());
    EXPECT_TRUE(read["sorted"].asBool());
    EXPECT_TRUE(read["indent3"].asBool());
    EXPECT_TRUE(read["newline"].asBool());
    EXPECT_EQ(read["doc"]["Version"].asString(), "1.0");
    EXPECT_EQ(FileTitles(read), (std::vector<std::string>{"same|first", "other|middle", "same|second"}));
    // Every question carries all five members.
    const Json::Value& middle = read["doc"]["Questions"][1];
    EXPECT_EQ(middle.getMemberNames(), (std::vector<std::string>{"CorrectAnswers", "PossibleAnswers", "Question",
                                                                 "QuestionType", "Title"}));
    EXPECT_TRUE(middle["PossibleAnswers"].isArray());
    EXPECT_EQ(middle["QuestionType"].asInt(), 0);

    library.AddEntry("same", "replaced", 7, {"p"}, {"p"});
    read = ReadWithPython(QuestionFile());
    EXPECT_EQ(FileTitles(read), (std::vector<std::string>{"same|replaced", "other|middle", "same|second"}));
    EXPECT_EQ(read["doc"]["Questions"][0]["QuestionType"].asInt(), 7);
    library.RemoveEntry("same");
    EXPECT_EQ(Titles(library), std::vector<std::string>{"other"});
    EXPECT_EQ(FileTitles(ReadWithPython(QuestionFile())), std::vector<std::string>{"other|middle"});
}

// Empty answer lists are written as [] and come back empty; an empty list
// saves null "Questions"; DeleteLibrary removes the file, and the next
// AddEntry writes one question.
TEST_F(QuestionLibraryTest, EmptyListsNullQuestionsAndDeletion)
{
    QuestionLibrary library;
    library.AddEntry("bare", "No answers?", 1, {}, {});
    Json::Value read = ReadWithPython(QuestionFile());
    const Json::Value& bare = read["doc"]["Questions"][0];
    EXPECT_TRUE(bare["PossibleAnswers"].isArray() && bare["PossibleAnswers"].empty());
    EXPECT_TRUE(bare["CorrectAnswers"].isArray() && bare["CorrectAnswers"].empty());
    QuestionLibrary again;
    again.ReloadLibrary();
    ASSERT_EQ(Titles(again), std::vector<std::string>{"bare"});
    EXPECT_TRUE(again.GetEntries()[0].possibleAnswers.empty());
    EXPECT_TRUE(again.GetEntries()[0].correctAnswers.empty());

    again.RemoveEntry("bare");
    read = ReadWithPython(QuestionFile());
    EXPECT_TRUE(read["doc"].isMember("Questions"));
    EXPECT_TRUE(read["doc"]["Questions"].isNull());
    EXPECT_EQ(read["doc"]["Version"].asString(), "1.0");

    again.AddEntry("gone", "?", 0, {"a"}, {"a"});
    again.DeleteLibrary();
    EXPECT_FALSE(Exists(QuestionFile()));
    EXPECT_TRUE(again.GetEntries().empty());
    again.AddEntry("new", "Fresh?", 3, {"yes", "no"}, {"yes"});
    read = ReadWithPython(QuestionFile());
    EXPECT_EQ(FileTitles(read), std::vector<std::string>{"new|Fresh?"});
    EXPECT_EQ(Strings(read["doc"]["Questions"][0]["PossibleAnswers"]), (std::vector<std::string>{"yes", "no"}));
}
