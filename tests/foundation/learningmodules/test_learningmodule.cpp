// Learning modules and exercise records: ".ova" files that python's struct
// builds field by field, read and written back; old versions, unknown
// types, files cut short and counts the file cannot hold; every type's JSON
// read by python's json and the required keys; the detailed results read by
// python's csv; where modules are written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/playedexercises.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "learningmodules/exerciserecorder.h"
#include "statesync/worldstate.h"

namespace
{
// Module files as hex; argv[1] is the hex of a default world-state capture
// (an opaque blob here: its own form is the world state's).
const char* const kForms = R"(
import json, struct, sys
ws = bytes.fromhex(sys.argv[1]) + struct.pack('<Qi', 0, 0)
def i32(v): return struct.pack('<i', v)
def s(b): return i32(len(b)) + b
def strs(*v): return i32(len(v)) + b''.join(s(x) for x in v)
def f32s(*v): return struct.pack('<%df' % len(v), *v)
def vec3s(*v): return i32(len(v)) + b''.join(f32s(*x) for x in v)
def info(t, section, version=5): return i32(version) + i32(t) + section
def module(name, *infos): return i32(1) + s(name) + i32(len(infos)) + b''.join(infos)
menu = info(0, i32(1) + s(b'Open the menu') + s(b'') + i32(3) + i32(2)
            + s(b'open_menu') + s(b'') + s(b'') + s(b'true') + s(b'Press open')
            + s(b'toggle') + s(b'7') + s(b'false') + s(b'false') + s(b'Untick'))
mc = info(1, i32(2) + s(b'Which organ?') + s(b'Why') + strs(b'Heart', b'Lung') + i32(4) + s(b'Heart'))
ctl = info(2, i32(1) + s(b'Press A') + i32(2) + s(b'expl') + i32(2) + i32(1) + i32(1) + b'\x01'
           + i32(1) + i32(4) + b'\x00')
prompt = info(3, i32(1) + s(b'Read this') + s(b'') + i32(0))
mesh = info(4, i32(3) + s(b'Pick') + s(b'') + i32(1) + s(b'Aorta') + s(b'Heart') + ws)
tool = info(5, i32(1) + s(b'Take tools') + s(b'Ruler') + s(b''))
label = info(6, i32(4) + s(b'Drag') + s(b'') + i32(2) + strs(b'A', b'B', b'C')
             + vec3s((1, 2, 3), (4, 5, 6)) + i32(2) + f32s(1, 1) + s(b'Heart') + ws + vec3s((1, 2, 4), (4, 5, 7)))
voice = info(7, i32(1) + s(b'Say it') + s(b'') + i32(2))
survey = info(8, i32(1) + s(b'Rate') + s(b'') + strs(b'Q1', b'Q2') + i32(0))
forms = {
    'every': module(b'Lesson', menu, mc, ctl, prompt, mesh, tool, label, voice, survey),
    'mc1': module(b'Old', info(1, i32(1) + s(b'Q') + s(b'') + strs(b'x', b'y') + s(b'y'))),
    'mc1as2': module(b'Old', info(1, i32(2) + s(b'Q') + s(b'') + strs(b'x', b'y') + i32(1) + s(b'y'))),
    'label3': module(b'Old', info(6, i32(3) + s(b'Drag') + s(b'') + i32(1) + strs(b'A')
                                  + vec3s((1, 2, 3)) + i32(1) + f32s(1) + s(b'Heart') + ws)),
    'unknown': module(b'U', info(9, b''), prompt),
    'empty': module(b'Nothing'),
}
print(json.dumps({k: v.hex() for k, v in forms.items()}))
)";

// Builds the capture once and keeps it, since many tests need it. An empty string means "not built
// yet", which works because a capture is never empty here.
const std::string& WorldStateHex()
{
    static std::string hexText;
    if (!hexText.empty())
        return hexText;
    // Written by the program's own serialiser into memory, so the forms python assembles contain a
    // scene the reader accepts without python knowing its layout.
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ws");
    StateSync::WorldState state;
    state.Reset();
    QXSerialisation::WriteWorldState(file, state);
    std::ostringstream hex;
    // Two digits per byte, high half first: 0xa5 gives "a" and "5", and 0x07 gives "0" and "7",
    // where printing the whole byte would lose the zero. The cast to unsigned char keeps bytes
    // above 0x7f from turning negative.
    for (size_t i = 0; i < file.GetSize(); ++i)
        hex << std::hex << (((unsigned char)file.GetPointerConst()[i]) >> 4)
            << (((unsigned char)file.GetPointerConst()[i]) & 15);
    hexText = hex.str();
    return hexText;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A parse failure is
// reported with the text, and the caller goes on with whatever was read.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << text;
    return value;
}

// Python runs once for all forms and the result is kept. Callers look names up with at(), so a
// form that was not built throws instead of reading as an empty file.
const std::map<std::string, std::string>& Forms()
{
    static std::map<std::string, std::string> forms;
    if (forms.empty())
    {
        const OrvTest::ProcessResult r = OrvTest::RunPython(kForms, {WorldStateHex()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const Json::Value json = ParseJson(r.output);
        for (const std::string& key : json.getMemberNames())
            forms[key] = OrvTest::FromHex(json[key].asString());
    }
    return forms;
}

// The size is passed along because the bytes contain zeros. The memory file looks at the caller's
// string, which outlives the read.
LearningModule FromBytes(const std::string& bytes)
{
    return LearningModule::Read(QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "ova"));
}

// Built from pointer and size, as a zero byte would otherwise end the string.
std::string ToBytes(const LearningModule& module)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "ova");
    module.Write(file);
    return std::string(file.GetPointerConst(), file.GetSize());
}

// Null when the entry is empty or holds another type. The tests also use that to tell a record
// from the type that plays it.
template <class T>
T* As(const LearningModule::ExerciseInfo& info)
{
    return dynamic_cast<T*>(info.exercise.get());
}
} // namespace

TEST(LearningModuleFile, EveryTypeReadsAndWritesBackByteForByte)
{
    const std::string bytes = Forms().at("every");
    const LearningModule module = FromBytes(bytes);
    EXPECT_EQ(module.GetName(), "Lesson");
    const auto infos = module.GetExercises();
    ASSERT_EQ(infos.size(), 9u);
    // The form lists its sections in type order, so the index is also the expected type number.
    for (int type = 0; type < 9; ++type)
    {
        ASSERT_TRUE(infos[type].exercise) << type;
        EXPECT_EQ(infos[type].type, type);
        // The version of the wrapper around each section. The section has a version of its own,
        // such as 1 for the menu and 2 for multiple choice.
        EXPECT_EQ(infos[type].version, 5);
        EXPECT_EQ(static_cast<int>(infos[type].exercise->GetExerciseType()), type);
    }
    const auto* menu = As<MenuExerciseRecord>(infos[0]);
    // The second event has different text in argument and prompt, so swapped fields would show.
    ASSERT_EQ(menu->GetEvents().size(), 2u);
    EXPECT_EQ(menu->GetEvents()[1].argument, "7");
    EXPECT_EQ(menu->GetEvents()[1].prompt, "Untick");
    auto* mc = As<MultipleChoiceExerciseRecord>(infos[1]);
    EXPECT_EQ(mc->GetOptions(), (std::vector<std::string>{"Heart", "Lung"}));
    EXPECT_EQ(mc->GetAnswer(), "Heart");
    EXPECT_EQ(mc->GetPossiblePoints(), 4);
    EXPECT_EQ(mc->GetExplanation(), "Why");
    const auto* ctl = As<ControllerExerciseRecord>(infos[2]);
    ASSERT_EQ(ctl->GetButtonEvents().size(), 2u);
    EXPECT_EQ(ctl->GetButtonEvents()[1].button, 4);
    EXPECT_TRUE(ctl->GetButtonEvents()[0].isTouched);
    // Read through the interface: the points and the explanation belong to the exercise, not only
    // to the concrete record.
    EXPECT_EQ(infos[2].exercise->GetPossiblePoints(), 2);
    EXPECT_EQ(infos[2].exercise->GetExplanation(), "expl");
    // Mesh and project are neighbouring strings in the section; checking both catches a swap.
    EXPECT_EQ(As<MeshSelectionExerciseRecord>(infos[4])->GetMeshName(), "Aorta");
    EXPECT_EQ(infos[4].exercise->GetProjectName(), "Heart");
    EXPECT_EQ(As<ToolSelectionExerciseRecord>(infos[5])->GetTool1(), "Ruler");
    const auto* label = As<LabelDraggingExerciseRecord>(infos[6]);
    // Three texts but two positions: the third text, "C", has no target and serves as a
    // distractor.
    EXPECT_EQ(label->GetLabelTexts().size(), 3u);
    EXPECT_EQ(label->GetSecondPositions()[1], glm::vec3(4, 5, 7));
    EXPECT_EQ(As<SurveyExerciseRecord>(infos[8])->GetOptions(), (std::vector<std::string>{"Q1", "Q2"}));
    // Compared as hex dumps so that a difference can be read in the failure message.
    EXPECT_EQ(OrvTest::HexDump(ToBytes(module)), OrvTest::HexDump(bytes));
    // Both the mesh and the label exercise name "Heart", and it is listed once.
    EXPECT_EQ(module.GetProjectNames(), std::vector<std::string>{"Heart"});
}

TEST(LearningModuleFile, OlderVersionsTakeTheirDefaults)
{
    const LearningModule old = FromBytes(Forms().at("mc1"));
    // The raw pointer stays good because the module still holds the exercise.
    auto* mc = As<MultipleChoiceExerciseRecord>(old.GetExercises().at(0));
    ASSERT_NE(mc, nullptr);
    // Version 1 of this section has no points field, so the reader supplies 1.
    EXPECT_EQ(mc->GetPossiblePoints(), 1);
    EXPECT_EQ(mc->GetAnswer(), "y");
    // Written again in the current version, points included.
    EXPECT_EQ(OrvTest::HexDump(ToBytes(old)), OrvTest::HexDump(Forms().at("mc1as2")));

    const LearningModule label = FromBytes(Forms().at("label3"));
    const auto* dragging = As<LabelDraggingExerciseRecord>(label.GetExercises().at(0));
    ASSERT_NE(dragging, nullptr);
    // Version 3 has no second positions. They are copied from the label positions, so the two
    // lists have the same length.
    EXPECT_EQ(dragging->GetSecondPositions(), dragging->GetLabelPositions());
    EXPECT_EQ(dragging->GetSecondPositions().at(0), glm::vec3(1, 2, 3));
}

// Reading makes the records alone until the types that play are installed,
// then those; either writes the same bytes back.
TEST(LearningModuleFile, ReadsRecordsUntilThePlayedTypesAreInstalled)
{
    const std::string bytes = Forms().at("every");
    // The third pass shows that installing null brings the plain records back. It also leaves no
    // factory installed for whatever test runs next.
    for (bool played : {false, true, false})
    {
        // Has to come before the read: the factory decides what the reader creates, and exercises
        // already made keep their type.
        SetExerciseFactory(played ? &CreatePlayedExercise : nullptr);
        const LearningModule module = FromBytes(bytes);
        const auto infos = module.GetExercises();
        ASSERT_EQ(infos.size(), 9u);
        // Casts to the playing types. They fail for the plain records, so all nine flags must
        // equal played.
        const bool types[] = {
            As<MenuExercise>(infos[0]) != nullptr,          As<MultipleChoiceExercise>(infos[1]) != nullptr,
            As<ControllerExercise>(infos[2]) != nullptr,    As<PromptExercise>(infos[3]) != nullptr,
            As<MeshSelectionExercise>(infos[4]) != nullptr, As<ToolSelectionExercise>(infos[5]) != nullptr,
            As<LabelDraggingExercise>(infos[6]) != nullptr, As<VoiceExercise>(infos[7]) != nullptr,
            As<SurveyExercise>(infos[8]) != nullptr,
        };
        for (int type = 0; type < 9; ++type)
        {
            EXPECT_EQ(types[type], played) << type;
            // Creating by number goes through the same choice, and must give the right type either
            // way.
            const IExercisePtr fresh = CreateExercise(type);
            ASSERT_TRUE(fresh) << type;
            EXPECT_EQ(static_cast<int>(fresh->GetExerciseType()), type);
        }
        // The list holds playing exercises only, so a module read as records has none even though
        // the file contains a question.
        EXPECT_EQ(module.GetMultipleChoiceExercises().size(), played ? 1u : 0u);
        EXPECT_EQ(OrvTest::HexDump(ToBytes(module)), OrvTest::HexDump(bytes)) << played;
    }
    // Numbers 0 to 8 are known; the first one past them gives null, which is how an unknown entry
    // in a file stays empty.
    EXPECT_FALSE(CreateExercise(9));
    // No factory after the last pass, so a new menu exercise is a record again.
    EXPECT_EQ(dynamic_cast<MenuExercise*>(CreateExercise(0).get()), nullptr);
}

TEST(LearningModuleFile, UnknownTypeLeavesAnEmptyEntryAndReadsOn)
{
    // The unknown entry has a version and a type but no section bytes. The reader takes just those
    // eight bytes, so the prompt behind it is read from the right place.
    const LearningModule module = FromBytes(Forms().at("unknown"));
    const auto infos = module.GetExercises();
    ASSERT_EQ(infos.size(), 2u);
    // The number from the file is kept even though nothing was created for it.
    EXPECT_EQ(infos[0].type, 9);
    EXPECT_FALSE(infos[0].exercise);
    ASSERT_TRUE(infos[1].exercise);
    EXPECT_EQ(infos[1].exercise->GetPrompt(), "Read this");

    // Works on a copy, so the module as read keeps both entries.
    LearningModule prepared = module;
    prepared.RemoveEmptyExercises();
    ASSERT_EQ(prepared.GetExercises().size(), 1u);
    // The entry that remains is the prompt; its type moved up with it.
    EXPECT_EQ(prepared.GetExercises()[0].type, 3);
}

TEST(LearningModuleFile, EmptyModuleIsTwelveBytesAndTheName)
{
    const std::string bytes = Forms().at("empty");
    // Version, name length and exercise count are four bytes each, and "Nothing" adds seven.
    EXPECT_EQ(bytes.size(), 12u + 7u);
    EXPECT_EQ(ToBytes(LearningModule("Nothing")), bytes);
    const LearningModule module = FromBytes(bytes);
    EXPECT_TRUE(module.GetExercises().empty());
    // With no exercises there is nothing left to complete, so an empty module counts as completed.
    EXPECT_TRUE(module.IsCompleted());
}

// Every prefix of a file fails: none reads as a smaller good module.
TEST(LearningModuleFile, FileCutAtAnyOffsetFails)
{
    // Inside the captured scenes (the world state's own form, refused by
    // its reader) every 61st byte is enough; everywhere else every byte.
    const std::string scene = OrvTest::FromHex(WorldStateHex());
    // The forms cover all nine types, an older question, an older label section and a module with
    // no exercises.
    for (const char* name : {"every", "mc1", "label3", "empty"})
    {
        const std::string bytes = Forms().at(name);
        // Marks only the inside of each capture. The cut just before its first byte and the cut
        // that loses only its last byte stay unmarked, so both edges are always tried.
        std::vector<bool> inScene(bytes.size(), false);
        for (size_t at = bytes.find(scene); at != std::string::npos; at = bytes.find(scene, at + 1))
            for (size_t i = at + 1; i + 1 < at + scene.size(); ++i)
                inScene[i] = true;
        // Stops one short of the full length: the whole file is the one prefix that must read, and
        // it is checked after the loop.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            if (!inScene[cut] || cut % 61 == 0)
            {
                EXPECT_THROW(FromBytes(bytes.substr(0, cut)), std::runtime_error) << name << " cut at " << cut;
            }
        EXPECT_NO_THROW(FromBytes(bytes)) << name;
    }
}

// Counts and lengths beyond the bytes left fail before anything grows.
TEST(LearningModuleFile, CountsTheFileCannotHoldFail)
{
    const std::string every = Forms().at("every");
    // Takes the bytes by value, so each case starts from the intact file and patches one number
    // only.
    const auto patched = [](std::string bytes, size_t at, int32_t value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    // Offsets: module count after version and "Lesson"; the menu's name
    // length after the info header and its version; its event count.
    const size_t moduleCount = 4 + 4 + 6;
    // 14 for the module count, plus 4 for the count itself, 8 for the entry's version and type,
    // and 4 for the section version: 30.
    const size_t menuPrompt = moduleCount + 4 + 8 + 4;
    // 30 plus 4 and 13 for "Open the menu", 4 for the empty explanation's length and 4 for the
    // points: 55. Changing the menu in the form moves this offset.
    const size_t menuEvents = menuPrompt + 4 + 13 + 4 + 4;
    struct Case
    {
        const char* what;
        size_t at;
        int32_t value;
    };
    // "One more" claims ten exercises where nine follow, so the tenth runs off the end. An event
    // holds five strings, at least 20 bytes, so 0x10000000 of them would need 5 GiB, a product
    // that no longer fits in 32 bits. Negative counts must fail too and not be read as large or
    // empty ones.
    const Case cases[] = {
        {"module count", moduleCount, 0x7fffffff},
        {"module count negative", moduleCount, -1},
        {"module count one more", moduleCount, 10},
        {"name length", 4, 0x7ffffff0},
        {"prompt length", menuPrompt, 0x40000000},
        {"event count", menuEvents, 0x10000000},
        {"event count negative", menuEvents, -5},
    };
    for (const Case& c : cases)
        EXPECT_THROW(FromBytes(patched(every, c.at, c.value)), std::runtime_error) << c.what;
    // The offsets are where the fields are: the unpatched values read.
    EXPECT_EQ(FromBytes(patched(every, moduleCount, 9)).GetExercises().size(), 9u);
    // Writes the true event count of 2. If the offset were wrong, this would damage another field
    // and the cases above could fail for the wrong reason.
    EXPECT_EQ(FromBytes(patched(every, menuEvents, 2)).GetExercises().size(), 9u);
}

TEST(LearningModuleFile, ProjectAndSupplementalListsAreDistinctAndSorted)
{
    LearningModule module("m");
    // Takes the type by hand next to the exercise; the two must agree, as nothing here derives one
    // from the other.
    const auto add = [&module](int type, const IExercisePtr& exercise) {
        module.AddExercise({1, type, exercise});
    };
    auto mesh = std::make_shared<MeshSelectionExercise>();
    mesh->SetProjectName("Zebra");
    auto label = std::make_shared<LabelDraggingExercise>();
    label->SetProjectName("Heart");
    auto label2 = std::make_shared<LabelDraggingExercise>();
    label2->SetProjectName("Heart");
    auto prompt = std::make_shared<PromptExercise>("p");
    prompt->SetProjectName("Brain"); // does not require a project
    // Added with "Zebra" first and "Heart" twice, so the expected list needs both the sorting and
    // the removal of repeats.
    add(4, mesh);
    add(6, label);
    add(6, label2);
    add(3, prompt);
    EXPECT_EQ(module.GetProjectNames(), (std::vector<std::string>{"Heart", "Zebra"}));
    // Default captures carry no supplemental file.
    EXPECT_TRUE(module.GetSupplementalFiles().empty());
    EXPECT_EQ(module.GetMultipleChoiceExercises().size(), 0u);
}

TEST(LearningModuleFile, WrittenUnderTheNarrationFolderOnlyByPlainNames)
{
    LearningModule module("Lesson");
    module.AddExercise({1, 3, std::make_shared<PromptExercise>("Read")});
    // The std::string is spelled out because WriteFile also takes a path, and a literal would
    // convert to either. This form builds "narration/<name>.ova" and returns it, or returns an
    // empty string when it refuses.
    EXPECT_EQ(module.WriteFile(std::string("Lesson")), "narration/Lesson.ova");
    const boost::filesystem::path written =
        QX::FileSystem::GetAbsolutePath("narration/Lesson.ova", QX::Location::ProgramData);
    // Kept for the comparison at the end, because the file itself is replaced below.
    const std::string first = OrvTest::ReadFile(written.string());
    EXPECT_EQ(first, ToBytes(module));
    // Replaced by a second write of the same name.
    LearningModule other("Lesson");
    // The second module has no exercises and is shorter, so equality also shows that no bytes of
    // the longer file remain.
    EXPECT_EQ(other.WriteFile(std::string("Lesson")), "narration/Lesson.ova");
    EXPECT_EQ(OrvTest::ReadFile(written.string()), ToBytes(other));

    for (const char* bad : {"../escape", "a/b", "a\\b"})
        EXPECT_EQ(module.WriteFile(std::string(bad)), "") << bad;
    // From the narration folder "../escape" would land one level up, which is the parent of the
    // written file's folder.
    EXPECT_FALSE(boost::filesystem::exists(written.parent_path().parent_path() / "escape.ova"));
    // The path form wants a relative path that stays under narration. The second case begins with
    // the right folder but climbs out of it, so looking at the first component alone would not be
    // enough.
    for (const char* bad : {"/tmp/abs.ova", "narration/../../x.ova", "../x.ova"})
        EXPECT_FALSE(module.WriteFile(boost::filesystem::path(bad))) << bad;
    EXPECT_FALSE(boost::filesystem::exists("/tmp/abs.ova"));
    // A subfolder is allowed, and the test does not create it beforehand.
    EXPECT_TRUE(module.WriteFile(boost::filesystem::path("narration/sub/Lesson2.ova")));
    EXPECT_EQ(OrvTest::ReadFile(
                  QX::FileSystem::GetAbsolutePath("narration/sub/Lesson2.ova", QX::Location::ProgramData).string()),
              first);
}

// --- JSON -------------------------------------------------------------------

namespace
{
// worldState is taken out and checked first: the capture must be followed by exactly a zero file
// offset and a zero stroke count. What remains is compared as whole objects, so an extra key fails
// just like a missing one. Label "C" has no target, which is written as null for 'pos', 'size' and
// 'pos2'.
const char* const kJsonCheck = R"(
import base64, json, struct, sys
objects = json.loads(sys.stdin.read())
ws = bytes.fromhex(sys.argv[1])
# The captured scene: the world state, then u64 file offset 0 and no strokes.
for name in ('mesh', 'label'):
    blob = base64.b64decode(objects[name].pop('worldState'), validate=True)
    if blob[:len(ws)] != ws or struct.unpack('<Qi', blob[len(ws):]) != (0, 0):
        print(name, 'worldState', blob[len(ws):].hex()); sys.exit(1)
expected = {
    'ctl': {'version': 1, 'prompt': 'Press A', 'buttons': [1, 4]},
    'mesh': {'version': 3, 'prompt': 'Pick', 'project': 'Heart', 'mesh': 'Aorta'},
    'label': {'version': 4, 'prompt': 'Drag', 'project': 'Heart', 'labels': [
        {'label': 'A', 'pos': {'x': 1, 'y': 2, 'z': 3}, 'size': 1, 'pos2': {'x': 1, 'y': 2, 'z': 4}},
        {'label': 'B', 'pos': {'x': 4, 'y': 5, 'z': 6}, 'size': 1, 'pos2': {'x': 4, 'y': 5, 'z': 7}},
        {'label': 'C', 'pos': None, 'size': None, 'pos2': None}]},
    'menu': {'version': 1, 'events': [{'action': 'open_menu', 'argument': '', 'checked': '', 'pressed': 'true',
                                       'prompt': 'Press open'},
                                      {'action': 'toggle', 'argument': '7', 'checked': 'false',
                                       'pressed': 'false', 'prompt': 'Untick'}]},
    'mc': {'version': 2, 'prompt': 'Which organ?', 'type': 1, 'options': ['Heart', 'Lung'], 'answer': 'Heart'},
    'prompt': {'version': 1, 'prompt': 'Read this'},
    'tool': {'version': 1, 'prompt': 'Take tools', 'tool1': 'Ruler', 'tool2': ''},
    'voice': {'version': 1, 'prompt': 'Say it'},
    'survey': {'version': 1, 'prompt': 'Rate', 'options': ['Q1', 'Q2']},
}
for name, want in expected.items():
    if objects[name] != want:
        print(name, objects[name]); sys.exit(1)
print('ok')
)";

// No indentation, so a value becomes one line. Object members are kept sorted by key, so equal
// objects give equal text whatever order they were filled in.
std::string Dump(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}
} // namespace

// Checks two directions: python reads what the exercises write, then fresh exercises load it and
// write the same again.
TEST(ExerciseJson, EveryTypeWritesWhatPythonReads)
{
    const auto infos = FromBytes(Forms().at("every")).GetExercises();
    Json::Value all(Json::objectValue);
    all["menu"] = infos[0].exercise->GetAsJson();
    all["mc"] = infos[1].exercise->GetAsJson();
    all["prompt"] = infos[3].exercise->GetAsJson();
    all["tool"] = infos[5].exercise->GetAsJson();
    all["voice"] = infos[7].exercise->GetAsJson();
    all["survey"] = infos[8].exercise->GetAsJson();
    all["ctl"] = infos[2].exercise->GetAsJson();
    all["mesh"] = infos[4].exercise->GetAsJson();
    all["label"] = infos[6].exercise->GetAsJson();
    const std::string path = OrvTest::MakeScratchDir("json") + "/all.json";
    // The objects go through a file and standard input, leaving the command line for the script
    // and the hex capture.
    OrvTest::WriteFile(path, Dump(all));
    const OrvTest::ProcessResult r = OrvTest::RunCommand("/usr/bin/python3 -c " + OrvTest::ShellQuote(kJsonCheck) +
                                                         " " + WorldStateHex() + " < " + path);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "ok\n");

    // And each reads back into a fresh exercise of its type.
    for (int type = 0; type < 9; ++type)
    {
        IExercisePtr fresh = CreateExercise(type);
        // Taken from the exercise that was read from bytes, so the fresh one has no other source
        // for its values.
        const Json::Value json = infos[type].exercise->GetAsJson();
        ASSERT_TRUE(fresh->LoadFromJson(json)) << type;
        // Compares JSON with JSON, so it covers what the JSON holds. Fields it leaves out, such as
        // the points of the question, are not checked here.
        EXPECT_EQ(Dump(fresh->GetAsJson()), Dump(json)) << type;
    }
}

// A required key absent, null or an empty array refuses the object and
// changes nothing; an empty string is present.
TEST(ExerciseJson, RequiredKeys)
{
    const auto infos = FromBytes(Forms().at("every")).GetExercises();
    struct Type
    {
        int type;
        // Keys without which the object is refused. A prompt is required for some types only, and
        // the menu's JSON has none at all.
        std::vector<const char*> required;
        std::vector<const char*> strings; // required keys that hold text
    };
    const Type types[] = {
        {0, {"version", "events"}, {}},
        {1, {"version", "options", "answer"}, {"answer"}},
        {3, {"version", "prompt"}, {"prompt"}},
        {5, {"version", "prompt", "tool1", "tool2"}, {"prompt", "tool1", "tool2"}},
        {7, {"version", "prompt"}, {"prompt"}},
        {8, {"version", "options"}, {}},
        {2, {"version", "buttons"}, {}},
        {4, {"version", "mesh"}, {"mesh"}},
        {6, {"version", "labels"}, {}},
    };
    for (const Type& t : types)
    {
        const Json::Value good = infos[t.type].exercise->GetAsJson();
        for (const char* key : t.required)
        {
            // Three ways for a key to be missing in effect. Each starts from the good object, so
            // exactly one thing is wrong with it.
            Json::Value absent = good, null = good, empty = good;
            absent.removeMember(key);
            null[key] = Json::Value();
            empty[key] = Json::Value(Json::arrayValue);
            for (const Json::Value* bad : {&absent, &null, &empty})
            {
                // Filled with the good object first. An untouched exercise could not show whether
                // a refused load had already overwritten something.
                IExercisePtr target = CreateExercise(t.type);
                ASSERT_TRUE(target->LoadFromJson(good));
                Json::Value changed = *bad;
                // A different prompt makes a half-finished load visible in the comparison below.
                // It is left alone when the prompt is the broken key, since setting it would
                // repair the object.
                if (changed.isMember("prompt") && std::string(key) != "prompt")
                    changed["prompt"] = "changed";
                EXPECT_FALSE(target->LoadFromJson(changed)) << t.type << " " << key;
                EXPECT_EQ(Dump(target->GetAsJson()), Dump(good)) << t.type << " " << key;
            }
        }
        // A list given as anything but an array is refused too: it would
        // read as an empty list and write an object that does not read.
        for (const char* key : t.required)
        {
            // Only the list keys are of interest here: events, options, buttons and labels.
            if (!good[key].isArray())
                continue;
            Json::Value notList = good;
            notList[key] = Json::Value(Json::objectValue);
            // The object gets a member so that it is not empty, and the refusal has to come from
            // its being no array.
            notList[key]["a"] = 1;
            IExercisePtr target = CreateExercise(t.type);
            ASSERT_TRUE(target->LoadFromJson(good));
            EXPECT_FALSE(target->LoadFromJson(notList)) << t.type << " " << key;
            EXPECT_EQ(Dump(target->GetAsJson()), Dump(good)) << t.type << " " << key;
        }
        for (const char* key : t.strings)
        {
            // An empty string counts as present, in contrast to the empty array above.
            Json::Value blank = good;
            blank[key] = "";
            IExercisePtr target = CreateExercise(t.type);
            EXPECT_TRUE(target->LoadFromJson(blank)) << t.type << " " << key;
        }
    }
}

// --- results ----------------------------------------------------------------

TEST(ExerciseResults, FreshResultsAndResetFlags)
{
    for (int type = 0; type < 9; ++type)
    {
        // Nothing has been started or answered, so these are the values a results page shows for
        // an exercise nobody reached.
        IExercisePtr exercise = CreateExercise(type);
        const IExercise::Results r = exercise->GetResults();
        EXPECT_EQ(r.explanation, "N/A");
        EXPECT_EQ(r.elapsedTimeSeconds, 0.0f);
        EXPECT_EQ(r.earnedPoints, 0);
        EXPECT_EQ(r.possiblePoints, 1);
        EXPECT_EQ(r.selectedAnswer, "N/A");
        EXPECT_EQ(r.correctAnswer, "N/A");
        // Types 1 and 6, the question and label dragging, are left out because they may have
        // detail rows of their own.
        if (type != 1 && type != 6)
        {
            EXPECT_EQ(exercise->GetDetailedResults(1), "") << type;
        }
        exercise->Start();
        exercise->Complete();
        EXPECT_TRUE(exercise->GetIsCompleted());
        // Must undo both flags; Start and Complete have just run, so leaving either one set would
        // show.
        exercise->Reset();
        EXPECT_FALSE(exercise->GetIsCompleted());
        EXPECT_FALSE(exercise->GetIsStarted());
    }
    // The table is indexed by type number, so a type added without a name would make lookups run
    // past the end.
    EXPECT_EQ(k_exerciseTypeNames.size(), static_cast<size_t>(IExercise::NumberOfExerciseTypes));
    EXPECT_EQ(k_exerciseTypeNames[4], "Surface Selection");
}

TEST(ExerciseResults, MultipleChoiceDetailedResultsAreCsv)
{
    // The comma in the question is deliberate: unquoted, it would split the cell and shift every
    // later column. The arguments end with two possible points, the options and the right answer.
    MultipleChoiceExercise question(nullptr, "Which, organ?", "", 2, {"Heart", "Lung", "Liver"}, "Heart");
    question.Init(nullptr);
    question.SetSequence(1);
    question.SetTotalSequenceCount(1);
    // A wrong answer, which gives 0 of 2 points and keeps the chosen and the correct answer apart
    // in the row.
    question.OnAnswer("Lung");
    // No options and never answered: both cells stay empty, but the exercise must still produce
    // its one row.
    MultipleChoiceExercise bare(nullptr, "Empty", "", 1, {}, "x");
    bare.Init(nullptr);
    const std::string text = question.GetDetailedResultsHeader() + question.GetDetailedResults(3) +
                             bare.GetDetailedResults(4);
    const std::string path = OrvTest::MakeScratchDir("csv") + "/results.csv";
    OrvTest::WriteFile(path, text);
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import csv, json, sys
print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))
)",
                                                        {path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Json::Value rows = ParseJson(r.output);
    // The empty line at the start, the header, three lines for the question and one for the bare
    // exercise.
    ASSERT_EQ(rows.size(), 6u) << r.output;
    EXPECT_EQ(rows[0].size(), 0u); // the leading line break
    const std::vector<std::string> header = {"Multiple Choice Questions", "Question Number", "Question",
                                             "Earned Points", "Possible Points", "Options", "Chosen Answer",
                                             "Correct Answer"};
    // Turns one parsed line into strings, so lines of different length compare directly with a
    // list.
    const auto row = [&rows](int i) {
        std::vector<std::string> out;
        for (const Json::Value& cell : rows[i])
            out.push_back(cell.asString());
        return out;
    };
    EXPECT_EQ(row(1), header);
    // The quoted question is one cell, comma and all.
    EXPECT_EQ(row(2), (std::vector<std::string>{"", "3", "Which, organ?", "0", "2", "Heart", "Lung", "Heart"}))
        << r.output;
    // The first option shares the line with the question. Each further one gets its own line, with
    // five empty cells that put it in the Options column.
    EXPECT_EQ(row(3), (std::vector<std::string>{"", "", "", "", "", "Lung"}));
    EXPECT_EQ(row(4), (std::vector<std::string>{"", "", "", "", "", "Liver"}));
    // The question number is the argument passed in, 4, not a count of the rows.
    EXPECT_EQ(row(5), (std::vector<std::string>{"", "4", "Empty", "0", "1", "", "", "x"}));
}

// The captured scene behind "worldState": an old record without it reads as
// version 2; text that is not one whole capture refuses the object.
TEST(ExerciseJson, WorldStateAndSecondPositions)
{
    const auto infos = FromBytes(Forms().at("every")).GetExercises();
    for (int type : {4, 6})
    {
        const Json::Value good = infos[type].exercise->GetAsJson();
        const std::string text = good["worldState"].asString();
        // An object as written before captures existed: everything else stays the same.
        Json::Value without = good;
        without.removeMember("worldState");
        IExercisePtr old = CreateExercise(type);
        ASSERT_TRUE(old->LoadFromJson(without)) << type;
        // The good object says 3 or 4, but without a capture the exercise takes version 2 and
        // writes neither the key nor the higher number.
        EXPECT_EQ(old->GetAsJson()["version"].asInt(), 2) << type;
        EXPECT_FALSE(old->GetAsJson().isMember("worldState")) << type;

        // Text that is not base64, captures cut in the middle or just before the end, and captures
        // with something after them. A reader that stops once it has enough would accept the last
        // kind.
        const std::string bad[] = {"%%%%", text.substr(0, text.size() / 2), text + "AAAA", text + "!",
                                   text.substr(0, text.size() - 8)};
        for (const std::string& value : bad)
        {
            IExercisePtr target = CreateExercise(type);
            ASSERT_TRUE(target->LoadFromJson(good));
            Json::Value changed = good;
            changed["worldState"] = value;
            // The changed prompt would show in the comparison if the exercise were altered before
            // the capture had been checked.
            changed["prompt"] = "changed";
            EXPECT_FALSE(target->LoadFromJson(changed)) << type << " " << value.size();
            EXPECT_EQ(Dump(target->GetAsJson()), Dump(good)) << type;
        }
    }

    // A distractor first; pos2 missing reads as the origin in version 4 and
    // as the target itself in version 3.
    Json::Value labels(Json::arrayValue);
    labels.append(Json::Value(Json::objectValue));
    // Only a text and no "pos", which makes this entry a distractor.
    labels[0]["label"] = "A";
    labels.append(Json::Value(Json::objectValue));
    labels[1]["label"] = "B";
    // 1.5, 2, -3 and 0.5 have exact float forms, so the checks can use ==. "pos2" is left out on
    // purpose.
    labels[1]["pos"]["x"] = 1.5;
    labels[1]["pos"]["y"] = 2;
    labels[1]["pos"]["z"] = -3;
    labels[1]["size"] = 0.5;
    for (int version : {4, 3})
    {
        Json::Value json(Json::objectValue);
        json["version"] = version;
        json["labels"] = labels;
        json["project"] = "Heart";
        LabelDraggingExercise exercise;
        ASSERT_TRUE(exercise.LoadFromJson(json));
        // Only "B" has a target, so position 0 belongs to text 1. Positions and texts cannot be
        // matched by index when a distractor comes first.
        ASSERT_EQ(exercise.GetLabelPositions().size(), 1u);
        EXPECT_EQ(exercise.GetLabelTexts(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(exercise.GetLabelPositions()[0], glm::vec3(1.5f, 2.0f, -3.0f));
        EXPECT_EQ(exercise.GetLabelPositionSizes(), std::vector<float>{0.5f});
        // The same missing key gives (0, 0, 0) in version 4 and the target's own place in version
        // 3, so the version decides what absence means.
        EXPECT_EQ(exercise.GetSecondPositions()[0], version == 4 ? glm::vec3(0.0f) : glm::vec3(1.5f, 2.0f, -3.0f));
        EXPECT_EQ(exercise.GetPossiblePoints(), 1);
        EXPECT_EQ(exercise.GetProjectName(), "Heart");
    }
}

// --- the controller exercise and its recorder -----------------------------------

namespace
{
// A hand whose button words the test sets: bit 0 touched, bit 1 pressed.
class Hand : public QX::VR::IHandController
{
public:
    // Five words, one for each button code from 0 (menu) to 4 (trigger), with nothing touched or
    // pressed.
    Hand() : IHandController("hand", 0) { buttons.assign(5, 0); }
    std::vector<std::pair<float, float>> GetAxes() const override { return {}; }
    std::vector<int> GetButtons() const override { return buttons; }
    void Vibrate(float, int) override {}
    // Indexed by button code: 2 is pressed, 1 only touched, 3 both. Public so that a test can set
    // what the hand holds at the moment of an event.
    std::vector<int> buttons;
};

// Builds an exercise worth 3 points from button codes and initialises it without a scene, so
// presses can be fed to it directly.
std::shared_ptr<ControllerExercise> Combination(const std::vector<int>& codes)
{
    std::vector<ControllerExercise::ButtonEvent> events;
    for (int code : codes)
        events.push_back({1, code, false});
    auto exercise = std::make_shared<ControllerExercise>(nullptr, "Controller Exercise", "", 3, events);
    exercise->Init(nullptr);
    return exercise;
}
} // namespace

TEST(ControllerExercise, NamesAndPrompt)
{
    // Codes outside 0 to 4, negative ones included, give an empty name and do not fail.
    const std::pair<int, const char*> names[] = {{0, "Menu"}, {1, "A/X"}, {2, "Grip"}, {3, "Touchpad"},
                                                 {4, "Trigger"}, {5, ""}, {7, ""}, {-1, ""}};
    for (const auto& n : names)
        EXPECT_EQ(ControllerExercise::GetButtonName(n.first), n.second) << n.first;
    // The whole model text has to match: another last digit or a trailing blank is already a
    // different controller.
    EXPECT_TRUE(ControllerExercise::IsWindowsMixedRealityModel("WindowsMR: 0x045E/0x066A/0/2"));
    EXPECT_FALSE(ControllerExercise::IsWindowsMixedRealityModel("WindowsMR: 0x045E/0x066A/0/3"));
    EXPECT_FALSE(ControllerExercise::IsWindowsMixedRealityModel("WindowsMR: 0x045E/0x066A/0/1 "));

    // Init clears the recorded prompt; Start builds it (without a headset
    // of either kind code 1 is the grip).
    auto exercise = Combination({4, 2, 1, 9, 0});
    EXPECT_EQ(exercise->GetPrompt(), "");
    // The text given as prompt survives as the explanation in the results, in quotes, although the
    // prompt itself is now empty.
    EXPECT_EQ(exercise->GetResults().explanation, "\"Controller Exercise\"");
    EXPECT_EQ(exercise->GetResults().possiblePoints, 3);
    exercise->Start();
    // Without a scene Start builds the prompt but does not mark the exercise as started.
    EXPECT_FALSE(exercise->GetIsStarted());
    // Order and repeats are kept. Code 9 has no name, which leaves the two blanks between plus
    // signs, and code 1 reads "Grip" here although its own name is "A/X".
    EXPECT_EQ(exercise->GetPrompt(), "Press Trigger + Grip + Grip +  + Menu");
}

// Each case: the combination, what each hand holds, whether the press
// completes it.
TEST(ControllerExercise, OneHandHoldingEveryButtonCompletes)
{
    struct Case
    {
        const char* what;
        std::vector<int> codes;
        std::vector<int> hand;
        std::vector<int> other;
        bool done;
    };
    // The hand lists are indexed by button code, so {0, 0, 2, 0, 2} holds grip and trigger.
    // Touching is not enough, and the buttons must be held by one hand, whichever it is. With code
    // 1 read as the grip, word 2 counts and word 1 does not. An empty combination is complete at
    // the first press.
    const Case cases[] = {
        {"grip while trigger held", {4, 2}, {0, 0, 2, 0, 2}, {0, 0, 0, 0, 0}, true},
        {"pressed and touched", {4, 2}, {0, 0, 3, 0, 3}, {0, 0, 0, 0, 0}, true},
        {"trigger only", {4, 2}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 0}, false},
        {"grip touched", {4, 2}, {0, 0, 1, 0, 2}, {0, 0, 0, 0, 0}, false},
        {"split across hands", {4, 2}, {0, 0, 0, 0, 2}, {0, 0, 2, 0, 0}, false},
        {"other hand holds both", {4, 2}, {0, 0, 0, 0, 0}, {0, 0, 2, 0, 2}, true},
        {"code 1 is the grip", {1}, {0, 0, 2, 0, 0}, {0, 0, 0, 0, 0}, true},
        {"code 1 not its own button", {1}, {0, 2, 0, 0, 0}, {0, 0, 0, 0, 0}, false},
        {"no events", {}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        auto exercise = Combination(c.codes);
        auto hand = std::make_shared<Hand>();
        auto other = std::make_shared<Hand>();
        hand->buttons = c.hand;
        other->buttons = c.other;
        // The return value is false whether or not the press completes the exercise, so completion
        // must be read from the flag.
        EXPECT_FALSE(exercise->OnPress(hand, other, 2)) << c.what;
        EXPECT_EQ(exercise->GetIsCompleted(), c.done) << c.what;
        // All or nothing: 3 points when complete and 0 otherwise.
        EXPECT_EQ(exercise->GetResults().earnedPoints, c.done ? 3 : 0) << c.what;
        // Releasing never completes.
        auto released = Combination(c.codes);
        // Uses a new exercise with the same buttons held, so only the kind of event differs.
        released->OnUnpress(hand, other, 2);
        EXPECT_FALSE(released->GetIsCompleted()) << c.what;
    }
    // Without the other hand only the pressing one counts.
    auto exercise = Combination({4});
    auto hand = std::make_shared<Hand>();
    // The event names code 4, but the hand's words are all zero. What is held decides, not the
    // code in the event, and a null other hand is accepted.
    exercise->OnPress(hand, nullptr, 4);
    EXPECT_FALSE(exercise->GetIsCompleted());
}

TEST(ControllerExerciseRecorder, FirstReleaseCompletesWithFirstPressOrder)
{
    ControllerExerciseRecorder recorder;
    recorder.Init(nullptr);
    recorder.Start();
    auto hand = std::make_shared<Hand>();
    // 4 and 2 come twice. Repeats must neither add a button nor move it, so the recording is 4, 2,
    // 0.
    for (int code : {4, 2, 4, 0, 2})
        EXPECT_FALSE(recorder.OnPress(hand, nullptr, code));
    EXPECT_FALSE(recorder.GetIsCompleted());
    // There is no exercise to fetch until a release has ended the recording.
    EXPECT_FALSE(recorder.GetExercise());
    // One release is enough, even though the other buttons were not released. Like the presses, it
    // returns false.
    EXPECT_FALSE(recorder.OnUnpress(hand, nullptr, 2));
    EXPECT_TRUE(recorder.GetIsCompleted());
    EXPECT_FALSE(recorder.GetIsCancelled());
    auto exercise = std::dynamic_pointer_cast<ControllerExercise>(recorder.GetExercise());
    ASSERT_TRUE(exercise);
    std::vector<int> codes;
    for (const ControllerExercise::ButtonEvent& event : exercise->GetButtonEvents())
    {
        codes.push_back(event.button);
        EXPECT_EQ(event.version, 1);
    }
    EXPECT_EQ(codes, (std::vector<int>{4, 2, 0}));
    // The values a recorded exercise starts with: 100 points, and the same text for prompt and
    // explanation.
    EXPECT_EQ(exercise->GetPossiblePoints(), 100);
    EXPECT_EQ(exercise->GetPrompt(), "Controller Exercise");
    EXPECT_EQ(exercise->GetExplanation(), "Controller Exercise");
    EXPECT_EQ(exercise->GetAsJson()["buttons"].size(), 3u);
}

// A recorder button following the head frame, against scipy's slerp.
TEST(ExerciseRecorderButtons, FollowTheHead)
{
    // glm passes matrices column by column and numpy fills rows, hence the transpose. The fraction
    // turned per frame is 5 * dt limited to 0..1: 0.01 gives 0.05, 0.1 gives 0.5, 0.2 gives 1, and
    // 0.5 would give 2.5 and is cut to 1. The result starts as an identity, so it carries no
    // translation.
    const char* const script = R"(
import sys, numpy as np
from scipy.spatial.transform import Rotation, Slerp
v = [float(x) for x in sys.argv[1:]]
cur, head, dt = np.array(v[0:16]).reshape(4, 4).T, np.array(v[16:32]).reshape(4, 4).T, v[32]
t = min(max(5 * dt, 0.0), 1.0)
rots = Rotation.from_matrix([cur[:3, :3], head[:3, :3]])
out = np.eye(4)
out[:3, :3] = Slerp([0, 1], rots)([t]).as_matrix()[0]
print(' '.join('%.6f' % x for x in out.T.flatten()))
)";
    // Has a translation, so the checks can tell the full head frame from a pure rotation.
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1.6f, -0.2f)) *
                           glm::rotate(glm::mat4(1.0f), 1.1f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
    // Must differ from the identity, which stands for a button that was never placed and would
    // take the head frame at once.
    const glm::mat4 placed = glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(0.0f, 1.0f, 0.0f));

    // Never placed: the whole head frame at once, translation included;
    // likewise every frame without a headset.
    EXPECT_EQ(IExerciseRecorder::FollowRotation(glm::mat4(1.0f), head, true, 0.01f), head);
    EXPECT_EQ(IExerciseRecorder::FollowRotation(placed, head, false, 0.01f), head);

    // The first value must not move the button, and the last two must both end exactly at the
    // head's rotation.
    for (float dt : {0.0f, 0.01f, 0.1f, 0.2f, 0.5f})
    {
        const glm::mat4 got = IExerciseRecorder::FollowRotation(placed, head, true, dt);
        std::vector<std::string> args;
        for (const glm::mat4* m : {&placed, &head})
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    args.push_back(std::to_string((*m)[c][r]));
        // to_string keeps six decimals, so the inputs python sees are slightly rounded; the
        // tolerance of 1e-4 below allows for that.
        args.push_back(std::to_string(dt));
        const OrvTest::ProcessResult r = OrvTest::RunPython(script, args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                float want = 0.0f;
                in >> want;
                EXPECT_NEAR(got[c][row], want, 1e-4f) << dt << " " << c << row;
            }
    }
}

// The Continue button's centre, against numpy; |c2| counts all four
// components of the column.
TEST(ExerciseSceneButton, CentreInFrontOfTheHead)
{
    // Works on the columns of the head matrix: twice the position column, less shares of the up
    // and depth columns, and a further 0.4 along the depth column at unit length. The pivot is
    // added, and only the first three components count.
    const char* const script = R"(
import sys, numpy as np
v = np.array([float(x) for x in sys.argv[1:]])
p, H = v[0:3], v[3:19].reshape(4, 4).T
c1, c2, c3 = H[:, 1], H[:, 2], H[:, 3]
out = p + (2 * c3 - 0.05 * c2 - 0.16 * c1 - 0.4 * c2 / np.linalg.norm(c2))[:3]
print(' '.join('%.6f' % x for x in out))
)";
    // The scale of 1.5 matters: with unit columns, dividing by the length would change nothing and
    // a missing division would go unnoticed.
    glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.5f, -0.7f)) *
                     glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) *
                     glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
    // The length becomes sqrt(1.5 * 1.5 + 0.5 * 0.5), about 1.58 instead of 1.5. That moves the
    // centre by about 0.02, far more than the tolerance, so a three-component length fails.
    head[2][3] = 0.5f; // a fourth component the length must count
    const glm::vec3 pivot(1.0f, -2.0f, 0.25f);
    std::vector<std::string> args = {std::to_string(pivot.x), std::to_string(pivot.y), std::to_string(pivot.z)};
    // Column by column, the order in which the script's reshape and transpose put the matrix back
    // together.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            args.push_back(std::to_string(head[c][r]));
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    const glm::vec3 got = IExercise::SceneButtonCentre(pivot, head);
    for (int i = 0; i < 3; ++i)
    {
        float want = 0.0f;
        in >> want;
        EXPECT_NEAR(got[i], want, 1e-4f) << i;
    }
}
