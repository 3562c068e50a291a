// The Python and teleprompter script libraries over real folders: what the
// first reload adopts, the record and script files as python's struct reads
// them, refused names, failed writes and damaged record files.
#include <filesystem>
#include <string>
#include <vector>

#include "common/allocationwatch.h"
#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "recordlibrarytest.h"

using namespace RecordLibraryTest;

namespace
{
// The records of a script record file: count, then fields strings each.
const char* const kReadRecords = R"(
data = open(sys.argv[1], 'rb').read()
fields = int(sys.argv[2])
(count,) = struct.unpack_from('<i', data, 0)
at, records = 4, []
for _ in range(count):
    record = []
    for _ in range(fields):
        value, at = read_text(data, at)
        record.append(value)
    records.append(record)
assert at == len(data), (at, len(data))
print(json.dumps(records))
)";

std::vector<std::string> Names(const std::vector<boost::filesystem::path>& paths)
{
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(path.string());
    return names;
}

class ScriptLibraries : public Fixture
{
protected:
    Json::Value Records(const std::string& file, int fields)
    {
        return RunPythonJson(kReadRecords, {In(file), std::to_string(fields)});
    }
    // Files dated an hour back, so that the listing takes them at once.
    void MakeFiles(const std::vector<std::string>& files)
    {
        std::vector<std::string> args{m_data};
        args.insert(args.end(), files.begin(), files.end());
        RunPythonOk(R"(
import time
for name in sys.argv[2:]:
    path = os.path.join(sys.argv[1], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(text(name))
    os.utime(path, (time.time() - 3600, time.time() - 3600))
)",
                    args);
    }
    std::vector<std::string> Listdir(const std::string& folder, const std::string& extension)
    {
        return Strings(RunPythonJson("print(json.dumps([n for n in os.listdir(sys.argv[1]) if n.endswith(sys.argv[2])]))",
                                     {In(folder), extension}));
    }
};
} // namespace

TEST_F(ScriptLibraries, FirstReloadAdoptsTheFolderInListingOrder)
{
    // No folder yet: it is made, nothing is written, the flag stays.
    PythonScriptLibrary python;
    python.ReloadLibrary();
    EXPECT_TRUE(python.GetScriptNames().empty());
    EXPECT_FALSE(python.GetIsDirty());
    EXPECT_TRUE(Listdir("pythonScripts", "").empty());

    MakeFiles({"pythonScripts/a.py", "pythonScripts/b.py", "pythonScripts/notes.txt", "scripts/talk.txt",
               "scripts/intro.txt"});
    python.ReloadLibrary();
    EXPECT_TRUE(python.GetIsDirty());
    std::vector<std::string> expected;
    for (const std::string& file : Listdir("pythonScripts", ".py"))
        expected.push_back(file.substr(0, file.size() - 3));
    EXPECT_EQ(Names(python.GetScriptNames()), expected);
    Json::Value records = Records("pythonScripts/PythonScriptRecords.bin", 2);
    ASSERT_EQ(records.size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i)
    {
        EXPECT_EQ(records[i][0].asString(), expected[i]);
        EXPECT_EQ(records[i][1].asString(), "pythonScripts/" + expected[i]);
    }

    TeleprompterScriptLibrary teleprompter;
    teleprompter.ReloadLibrary();
    expected.clear();
    for (const std::string& file : Listdir("scripts", ".txt"))
        expected.push_back(file.substr(0, file.size() - 4));
    EXPECT_EQ(Names(teleprompter.GetScriptNames()), expected);
    records = Records("scripts/ScriptRecords.bin", 3);
    ASSERT_EQ(records.size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i)
        EXPECT_EQ(Strings(records[i]), (std::vector<std::string>{expected[i], "scripts/" + expected[i], ""}));

    // From now on the record file is the authority.
    MakeFiles({"pythonScripts/c.py"});
    python.ReloadLibrary();
    EXPECT_EQ(python.GetScriptNames().size(), 2u);
}

TEST_F(ScriptLibraries, PythonScriptsKeepTheUsersOrder)
{
    PythonScriptLibrary library;
    library.ReloadLibrary();
    library.ReloadLibrary();
    library.SetIsDirty(false);
    MakeFiles({"pythonScripts/twice.py"});
    EXPECT_TRUE(library.AddScript("twice", "host/one"));
    EXPECT_TRUE(library.AddScript("last", "host/two"));
    EXPECT_TRUE(library.AddScript("twice", "host/three"));
    EXPECT_TRUE(library.GetIsDirty());
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"twice", "last", "twice"}));

    // At either end nothing moves, nothing is saved, the flag stays clear.
    library.SetIsDirty(false);
    library.DecreasePosition("twice");
    library.IncreasePosition("missing");
    EXPECT_FALSE(library.GetIsDirty());
    library.IncreasePosition("last");
    EXPECT_TRUE(library.GetIsDirty());
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"twice", "twice", "last"}));
    library.SetIsDirty(false);
    library.IncreasePosition("last");
    EXPECT_FALSE(library.GetIsDirty());

    // Only the first record of the name goes, with the one shared file.
    library.RemoveScript("twice");
    EXPECT_TRUE(Listdir("pythonScripts", ".py").empty());
    const Json::Value records = Records("pythonScripts/PythonScriptRecords.bin", 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Strings(records[0]), (std::vector<std::string>{"twice", "host/three"}));
    EXPECT_EQ(Strings(records[1]), (std::vector<std::string>{"last", "host/two"}));
}

TEST_F(ScriptLibraries, TeleprompterScriptFilesHoldOneText)
{
    TeleprompterScriptLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.CreateScript("talk", "Hello\nthere"));
    EXPECT_TRUE(library.CreateScript("second", ""));
    // A known name: the text is rewritten, no record is added.
    EXPECT_FALSE(library.CreateScript("talk", "Welcome"));
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"talk", "second"}));
    const std::string read = R"(
data = open(sys.argv[1], 'rb').read()
value, at = read_text(data, 0)
assert at == len(data)
print(json.dumps(value))
)";
    EXPECT_EQ(RunPythonJson(read, {In("scripts/talk.txt")}).asString(), "Welcome");
    EXPECT_EQ(library.GetScript("talk"), "Welcome");
    library.ReplaceScriptText("second", "Body");
    EXPECT_EQ(RunPythonJson(read, {In("scripts/second.txt")}).asString(), "Body");

    // A rename keeps the place and the old path text; onto another
    // script's file it changes nothing.
    library.RenameScript("talk", "speech");
    library.RenameScript("second", "speech");
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"speech", "second"}));
    EXPECT_EQ(library.GetScript("speech"), "Welcome");
    EXPECT_EQ(library.GetScript("second"), "Body");
    Json::Value records = Records("scripts/ScriptRecords.bin", 3);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Strings(records[0]), (std::vector<std::string>{"speech", "scripts/talk.txt", ""}));
    EXPECT_EQ(Strings(records[1]), (std::vector<std::string>{"second", "scripts/second.txt", ""}));
    // A file the system refuses to rename (its new name too long for the
    // folder): the record keeps its name, in memory and in its file, and the
    // text stays with it.
    library.RenameScript("speech", std::string(300, 'x'));
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"speech", "second"}));
    EXPECT_EQ(library.GetScript("speech"), "Welcome");
    EXPECT_EQ(Strings(Records("scripts/ScriptRecords.bin", 3)[0]),
              (std::vector<std::string>{"speech", "scripts/talk.txt", ""}));

    // Missing, cut short or over-long files read as empty.
    EXPECT_EQ(library.GetScript("nothing"), "");
    for (const std::string& bytes :
         {std::string("\x05\0\0\0abc", 7), std::string("\xff\xff\xff\x7f", 4), std::string("\x01\0", 2)})
    {
        OrvTest::WriteFile(In("scripts/speech.txt"), bytes);
        EXPECT_EQ(library.GetScript("speech"), "") << OrvTest::HexDump(bytes);
    }
    library.RemoveScript("speech");
    EXPECT_EQ(Listdir("scripts", ".txt"), (std::vector<std::string>{"second.txt"}));

    // A record file that cannot be replaced (a folder in its place): the
    // renamed file gets its name back and the record keeps its own.
    std::filesystem::remove(In("scripts/ScriptRecords.bin"));
    std::filesystem::create_directories(In("scripts/ScriptRecords.bin/held"));
    library.RenameScript("second", "third");
    EXPECT_EQ(Names(library.GetScriptNames()), (std::vector<std::string>{"second"}));
    EXPECT_EQ(Listdir("scripts", ".txt"), (std::vector<std::string>{"second.txt"}));
}

// Names become paths only as one plain file name.
TEST_F(ScriptLibraries, NamesThatAreNoFileNameAreRefused)
{
    PythonScriptLibrary python;
    python.ReloadLibrary();
    TeleprompterScriptLibrary teleprompter;
    teleprompter.ReloadLibrary();
    MakeFiles({"victim.py", "victim.txt", "scripts/plain.txt"});
    for (const std::string& name : {std::string("../victim"), std::string("a/b"), std::string(""),
                                    std::string(".."), std::string("x\\y"), std::string("/tmp/x")})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(python.AddScript(name, "p"));
        EXPECT_FALSE(teleprompter.CreateScript(name, "text"));
        EXPECT_EQ(teleprompter.GetScript(name), "");
    }
    EXPECT_TRUE(python.GetScriptNames().empty());
    EXPECT_TRUE(teleprompter.GetScriptNames().empty());
    EXPECT_TRUE(teleprompter.CreateScript("plain", "kept"));
    teleprompter.RenameScript("plain", "../victim");
    EXPECT_EQ(Names(teleprompter.GetScriptNames()), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(teleprompter.GetScript("plain"), "kept");

    // A record file that names one: removing it leaves the disk alone.
    RunPythonOk(R"(
open(os.path.join(sys.argv[1], 'pythonScripts/PythonScriptRecords.bin'), 'wb').write(
    struct.pack('<i', 2) + text('../victim') + text('p') + text('ok') + text('q'))
open(os.path.join(sys.argv[1], 'scripts/ScriptRecords.bin'), 'wb').write(
    struct.pack('<i', 1) + text('../victim') + text('p') + text(''))
)",
                {m_data});
    python.ReloadLibrary();
    teleprompter.ReloadLibrary();
    python.RemoveScript("../victim");
    teleprompter.RemoveScript("../victim");
    EXPECT_EQ(Names(python.GetScriptNames()), (std::vector<std::string>{"ok"}));
    EXPECT_TRUE(teleprompter.GetScriptNames().empty());
    EXPECT_EQ(OrvTest::ReadFile(In("victim.py")).size(), 13u);
    EXPECT_EQ(OrvTest::ReadFile(In("victim.txt")).size(), 14u);
}

// A record file or script file that cannot be put in place (here a folder
// holds its name) fails the call and changes nothing.
TEST_F(ScriptLibraries, FailedWritesAreReported)
{
    MakeFiles({"pythonScripts/PythonScriptRecords.bin/block", "scripts/ScriptRecords.bin/block",
               "scripts/blocked.txt/block"});
    PythonScriptLibrary python;
    python.ReloadLibrary();
    EXPECT_FALSE(python.AddScript("a", "p"));
    EXPECT_TRUE(python.GetScriptNames().empty());
    TeleprompterScriptLibrary teleprompter;
    teleprompter.ReloadLibrary();
    const size_t before = teleprompter.GetScriptNames().size();
    EXPECT_FALSE(teleprompter.CreateScript("a", "text"));
    EXPECT_FALSE(teleprompter.CreateScript("blocked", "text"));
    EXPECT_EQ(teleprompter.GetScriptNames().size(), before);
}

// Damaged record files reload without throwing and without asking for
// memory that the count, not the bytes, would need: the bytes are kept as
// ".corrupt" and the folder is scanned again.
TEST_F(ScriptLibraries, DamagedRecordFilesFallBackToTheScan)
{
    struct Case
    {
        const char* what;
        const char* python; // the record file's bytes
    };
    const Case cases[] = {
        {"cut in a record", "struct.pack('<i', 2) + text('a') + text('p') + text('b')[:3]"},
        {"count 2^31-1", "struct.pack('<i', 2**31 - 1) + text('a') + text('p')"},
        {"count -1", "struct.pack('<i', -1) + text('a') + text('p')"},
        {"text past the end", "struct.pack('<i', 1) + text('a') + struct.pack('<i', 1000) + b'pp'"},
        {"count cut short", "b'\\x01\\x00'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        MakeFiles({"pythonScripts/one.py", "scripts/one.txt"});
        for (const char* file : {"pythonScripts/PythonScriptRecords.bin", "scripts/ScriptRecords.bin"})
            RunPythonOk(std::string("open(sys.argv[1], 'wb').write(") + c.python + ")", {In(file)});
        const std::string original = OrvTest::ReadFile(In("scripts/ScriptRecords.bin"));
        PythonScriptLibrary python;
        TeleprompterScriptLibrary teleprompter;
        OrvTest::StartWatchingAllocations();
        EXPECT_NO_THROW(python.ReloadLibrary());
        EXPECT_NO_THROW(teleprompter.ReloadLibrary());
        EXPECT_LT(OrvTest::StopWatchingAllocations(), kLargestReloadAllocation);
        EXPECT_EQ(Names(python.GetScriptNames()), (std::vector<std::string>{"one"}));
        EXPECT_EQ(Names(teleprompter.GetScriptNames()), (std::vector<std::string>{"one"}));
        EXPECT_EQ(OrvTest::ReadFile(In("pythonScripts/PythonScriptRecords.bin.corrupt")), original);
        EXPECT_EQ(OrvTest::ReadFile(In("scripts/ScriptRecords.bin.corrupt")), original);
        EXPECT_EQ(Records("scripts/ScriptRecords.bin", 3).size(), 1u);
    }
}
