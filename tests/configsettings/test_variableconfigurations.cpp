// One store of typed variables: keys, the file form, value texts, name
// collisions and resets from a file, checked against Python's xxhash and XML
// parser.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configtestsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

using ConfigTest::CheckWithPython;
using ConfigTest::Document;
using QX::FileHandle;
using QX::IFile;

namespace
{
// Loads small XML documents held in memory into a store of typed variables, then reads the values
// back through the typed getters or saves them to disk for a separate Python parser to read. The
// fixture supplies both ends of that path: Memory wraps text as a file to load, and Save writes a
// store to a real file and hands back its path. Expected keys and file contents come from Python
// as well as from constants here, so a mistake shared by the store's own reader and writer still
// shows. Tests build their own stores, and a test's saved files go to a folder named after it.
class VariableStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigTest::FreshSetup(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_folder = OrvTest::MakeScratchDir(std::string("store-") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The length comes from size() and not from a terminator. Callers often pass a temporary
    // string, which lives until the end of the full expression, so the load in that same
    // expression finishes before the bytes go away.
    static FileHandle Memory(const std::string& bytes)
    {
        return FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "memory");
    }

    // Saves the store to a file and returns its path.
    std::string Save(const VariableConfigurations& store, const std::string& name = "saved.xml")
    {
        const std::string path = m_folder + "/" + name;
        FileHandle file(new QX::DiskFile(path, IFile::FILE_WRITE), path);
        EXPECT_TRUE(store.SaveToFile(file));
        // Closed before the path is returned, because the callers hand it straight to another
        // process that must see the whole file.
        file.Close();
        return path;
    }

    std::string m_folder;
};
} // namespace

TEST_F(VariableStore, KeysAreXxh32WithTheConfigurationSeed)
{
    // The lengths take different paths through XXH32, which eats 16-byte stripes, then 4-byte
    // words, then single bytes: 0 bytes, 8 (two words), 19 (a stripe and three bytes), 24 (a
    // stripe and two words), 7 (a word and three bytes) and 300 (18 stripes and three words). The
    // non-ASCII literal is split before "e" because a hex escape would take that letter as another
    // digit.
    const std::vector<std::string> names = {"", "demoMode", "assistedTracingCh.L", "voxel_render_target_size",
                                            "gr\xc3\xb6\xc3\x9f" "e", std::string(300, 'n')};
    std::string ours;
    // One decimal number and a line break per name, the form in which Python's print answers, so
    // the two texts compare directly.
    for (const std::string& name : names)
        ours += std::to_string(VariableConfigurations::KeyOf(name.c_str())) + "\n";
    std::vector<std::string> args;
    for (const std::string& name : names)
        args.push_back(name);
    const std::string theirs = CheckWithPython(R"(
for name in sys.argv[1:]:
    print(key(name))
)", args);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(VariableConfigurations::KeyOf(nullptr), VariableConfigurations::KeyOf(""));
}

// Loading takes the ten kind tags in document order (a later duplicate wins)
// and ignores anything else; saving orders kinds, then keys, and writes the
// canonical value texts.
TEST_F(VariableStore, LoadsEveryKindAndSavesThemOrderedByKindAndKey)
{
    // Strings stand first and bools near the end, while the saved file has to begin with a bool,
    // so a writer that merely kept document order would fail.
    const std::string fixture = Document({
        "<!-- a comment -->",
        "<string name=\"path\" value=\"a &lt;b&gt; &amp; &quot;c&quot;&#10;&#9;line two\" />",
        "<mat4 name=\"world\" value=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\" />",
        "<mat3 name=\"basis\" value=\"1 0 0 0 0.5 0 0 0 -2\" />",
        "<quat name=\"turn\" value=\"0.5 -0.5 0.25 1\" />",
        "<vec4 name=\"tint\" value=\"0.25 0.5 0.75 1\" />",
        "<vec3 name=\"where\" value=\"1.5 -2 3\" />",
        "<vec2 name=\"offset\" value=\"-0.125 8\" />",
        "<float name=\"gain\" value=\"2.5\" />",
        "<int name=\"count\" value=\"-42\" />",
        "<int name=\"count\" value=\"43\" />",
        "<bool name=\"flag\" value=\"True\" extra=\"ignored\">text is ignored</bool>",
        "<bool name=\"other\" value=\"False\" />",
        "<Bool name=\"wrongCase\" value=\"True\" />",
        "<double name=\"unknown\" value=\"1\" />",
        "<string name=\"noValue\" />",
        "<int name=\"big\" value=\"2147483647\" />",
        "<int name=\"small\" value=\"-2147483648\" />",
    });
    VariableConfigurations store;
    store.LoadFromFile(Memory(fixture));
    // Four int elements give three variables, since the second "count" replaces the first. "Bool"
    // and "double" match no kind tag, which leaves two bools, and a string without a value still
    // counts.
    EXPECT_EQ(store.Count(VariableConfigurations::KindInt), 3u);
    EXPECT_EQ(store.Count(VariableConfigurations::KindBool), 2u);
    EXPECT_EQ(store.Count(VariableConfigurations::KindString), 2u);
    EXPECT_EQ(store.GetIntVariable("count"), 43);
    // The magnitude of this value is one more than INT_MAX, so a conversion that read the digits
    // first and negated afterwards would overflow.
    EXPECT_EQ(store.GetIntVariable("small"), INT_MIN);
    // The line break and tab are written as character references because an XML parser turns
    // literal ones inside an attribute into spaces. The saved file must escape them too, or Python
    // would read back blanks.
    EXPECT_EQ(store.GetStringVariable("path"), "a <b> & \"c\"\n\tline two");
    EXPECT_EQ(store.GetStringVariable("noValue"), "");
    EXPECT_EQ(store.GetVec3Variable("where"), glm::vec3(1.5f, -2.0f, 3.0f));

    const std::string saved = Save(store);
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(saved)).exitCode, 0);
    // Elements become (kind index, key) pairs: equality with the sorted list proves the order, and
    // the set size proves that no pair was written twice. Floats are expected with six decimals,
    // so 2.5 becomes "2.500000". The raw prefix is checked separately since a parser hides the
    // declaration and the indentation.
    CheckWithPython(R"(
got = elements(sys.argv[1])
order = [(KINDS.index(k), key(n)) for k, n, v in got]
assert order == sorted(order), got
assert len(set(order)) == len(order), got
expected = {
    ('bool', 'flag'): 'True', ('bool', 'other'): 'False',
    ('int', 'count'): '43', ('int', 'big'): '2147483647', ('int', 'small'): '-2147483648',
    ('float', 'gain'): '2.500000',
    ('vec2', 'offset'): '-0.125000 8.000000',
    ('vec3', 'where'): '1.500000 -2.000000 3.000000',
    ('vec4', 'tint'): '0.250000 0.500000 0.750000 1.000000',
    ('quat', 'turn'): '0.500000 -0.500000 0.250000 1.000000',
    ('mat3', 'basis'): '1.000000 0.000000 0.000000 0.000000 0.500000 0.000000 0.000000 0.000000 -2.000000',
    ('mat4', 'world'): ' '.join('%f' % v for v in range(1, 17)),
    ('string', 'path'): 'a <b> & "c"\n\tline two', ('string', 'noValue'): '',
}
assert {(k, n): v for k, n, v in got} == expected, got
raw = open(sys.argv[1], encoding='utf-8').read()
assert raw.startswith('<?xml version="1.0"?>\n<config>\n\t<bool name="'), raw[:80]
)", {saved});
}

// Value texts: bools also as 1 and 0 (anything else asserts and reads
// false), the leading number of an int, missing vector components as 0.
TEST_F(VariableStore, ReadsValueTextsAsTheParameterConversionsSay)
{
    // Capturing has to start before the load, as the message about the bad bool is looked for
    // after it.
    OrvTest::LogCapture log;
    VariableConfigurations store;
    store.LoadFromFile(Memory(Document({
        "<bool name=\"one\" value=\"1\" />",
        "<bool name=\"zero\" value=\"0\" />",
        "<bool name=\"yes\" value=\"yes\" />",
        "<int name=\"lead\" value=\"-12abc\" />",
        "<int name=\"none\" value=\"abc\" />",
        "<float name=\"exp\" value=\"1e3\" />",
        "<vec3 name=\"short\" value=\"4 5\" />",
    })));
    EXPECT_TRUE(store.GetBoolVariable("one"));
    EXPECT_FALSE(store.GetBoolVariable("zero"));
    EXPECT_FALSE(store.GetBoolVariable("yes"));
    // The value false alone would not tell "yes" from a proper "0", so the logged text is what
    // shows that the wrong value was noticed.
    EXPECT_NE(log.Text().find("Wrong string value for Bool variable. Got yes"), std::string::npos) << log.Text();
    // Conversion stops at the first character that does not fit: "-12abc" gives -12, and "abc" has
    // no leading number and gives 0.
    EXPECT_EQ(store.GetIntVariable("lead"), -12);
    EXPECT_EQ(store.GetIntVariable("none"), 0);
    EXPECT_EQ(store.GetFloatVariable("exp"), 1000.0f);
    EXPECT_EQ(store.GetVec3Variable("short"), glm::vec3(4.0f, 5.0f, 0.0f));
}

TEST_F(VariableStore, MalformedOrForeignFilesLoadNothing)
{
    // The third text is cut off after a complete int element, so it shows that nothing read before
    // the error is kept. The fourth is well-formed, and its root element alone rules it out.
    const std::vector<std::string> bad = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?>\n<config>\n\t<int name=\"cut\" value=\"1\" />\n",
        "<?xml version=\"1.0\"?>\n<settings><int name=\"x\" value=\"1\" /></settings>\n",
    };
    for (const std::string& text : bad)
    {
        VariableConfigurations store;
        store.LoadFromFile(Memory(text));
        for (int kind = 0; kind < VariableConfigurations::KindCount; ++kind)
            EXPECT_EQ(store.Count(static_cast<VariableConfigurations::Kind>(kind)), 0u) << text;
    }
    VariableConfigurations store;
    // A default-made handle has no file behind it: loading from it leaves the store empty, and
    // saving to it returns false.
    store.LoadFromFile(FileHandle());
    EXPECT_EQ(store.Count(VariableConfigurations::KindInt), 0u);
    FileHandle none;
    EXPECT_FALSE(store.SaveToFile(none));
}

// The same name keeps a separate value per kind; two names with one key are
// one variable of a kind, saved under the name loaded last.
TEST_F(VariableStore, KindsAreSeparateAndEqualKeysShareAValue)
{
    const std::string a = "collide47018";
    const std::string b = "collide236217";
    CheckWithPython("assert key(sys.argv[1]) == key(sys.argv[2])\n", {a, b});
    // Fatal on failure, because the rest of the test means nothing unless the two names really
    // collide.
    ASSERT_EQ(VariableConfigurations::KeyOf(a.c_str()), VariableConfigurations::KeyOf(b.c_str()));

    VariableConfigurations store;
    store.SetIntVariable("both", 5);
    store.SetFloatVariable("both", 0.25f);
    EXPECT_EQ(store.GetIntVariable("both"), 5);
    EXPECT_EQ(store.GetFloatVariable("both"), 0.25f);

    // Loading adds to what the store holds: both variables named "both" were set before it and
    // still turn up in the saved file. Of the colliding pair the second element wins, giving value
    // 2 under the second name.
    store.LoadFromFile(Memory(Document({"<int name=\"" + a + "\" value=\"1\" />",
                                        "<int name=\"" + b + "\" value=\"2\" />"})));
    EXPECT_EQ(store.GetIntVariable(a.c_str()), 2);
    store.SetIntVariable(a.c_str(), 3);
    EXPECT_EQ(store.GetIntVariable(b.c_str()), 3);
    const std::string saved = Save(store);
    // Either order of the two ints is accepted, since it depends on their hashed keys; the last
    // assertion then settles which one is right. The float follows both, as kinds are ordered
    // before keys.
    CheckWithPython(R"(
got = elements(sys.argv[1])
assert got == [('int', 'both', '5'), ('int', sys.argv[2], '3'), ('float', 'both', '0.250000')] or \
       got == [('int', sys.argv[2], '3'), ('int', 'both', '5'), ('float', 'both', '0.250000')], got
order = [(KINDS.index(k), key(n)) for k, n, v in got]
assert order == sorted(order), got
)", {saved, b});
}

// A setter records the name of a key that has none, so the variable is saved
// under its name; it does not rename a key that a file named.
TEST_F(VariableStore, SettersRecordNamesThatNoFileGave)
{
    const std::string a = "collide47018";
    const std::string b = "collide236217";
    VariableConfigurations store;
    store.SetStringVariable("fresh", "value");
    store.SetVec2Variable("pair", glm::vec2(1.0f, -1.0f));
    store.LoadFromFile(Memory(Document({"<bool name=\"" + a + "\" value=\"True\" />"})));
    // Reaches the bool through the colliding name: the value turns false, yet the file is expected
    // to keep the name that the load gave it. A second load would have renamed it, a setter does
    // not.
    store.SetBoolVariable(b.c_str(), false);
    const std::string saved = Save(store);
    CheckWithPython(R"(
assert values(sys.argv[1]) == {('string', 'fresh'): 'value', ('vec2', 'pair'): '1.000000 -1.000000',
                               ('bool', sys.argv[2]): 'False'}, elements(sys.argv[1])
)", {saved, a});
}

// A reset applies the first element of the name, whatever its kind, and
// tells whether that changed the store.
TEST_F(VariableStore, ResetFromFileAppliesTheFirstElementOfTheName)
{
    const std::string defaults = Document({
        "<int name=\"dup\" value=\"1\" />",
        "<int name=\"dup\" value=\"2\" />",
        "<float name=\"mixed\" value=\"0.5\" />",
        "<int name=\"mixed\" value=\"9\" />",
    });
    VariableConfigurations store;
    // The store starts empty, so adding "dup" with value 1 is a change. Repeating the reset finds
    // 1 already there and returns false, and after the setter's 7 it is a change again.
    EXPECT_TRUE(store.ResetVariableFromFile(Memory(defaults), "dup"));
    EXPECT_EQ(store.GetIntVariable("dup"), 1);
    EXPECT_FALSE(store.ResetVariableFromFile(Memory(defaults), "dup"));
    store.SetIntVariable("dup", 7);
    EXPECT_TRUE(store.ResetVariableFromFile(Memory(defaults), "dup"));
    EXPECT_EQ(store.GetIntVariable("dup"), 1);

    // The float stands before the int of the same name, so the reset creates a float of 0.5 and
    // the later 9 is passed over.
    EXPECT_TRUE(store.ResetVariableFromFile(Memory(defaults), "mixed"));
    EXPECT_EQ(store.Count(VariableConfigurations::KindFloat), 1u);
    EXPECT_EQ(store.GetFloatVariable("mixed"), 0.5f);
    EXPECT_FALSE(store.ResetVariableFromFile(Memory(defaults), "absent"));
    EXPECT_FALSE(store.ResetVariableFromFile(Memory("garbage"), "dup"));
    EXPECT_FALSE(store.ResetVariableFromFile(FileHandle(), "dup"));

    // A full load of the same document lets the last duplicate win, so "dup" goes from 1 to 2, the
    // opposite of what a reset picks.
    store.LoadFromFile(Memory(defaults));
    EXPECT_EQ(store.GetIntVariable("dup"), 2);
}

// Saving reports a write that did not reach the file.
TEST_F(VariableStore, SavingToAFullDeviceFails)
{
    VariableConfigurations store;
    store.SetStringVariable("big", std::string(1 << 16, 'x'));
    // On Linux this device opens normally and refuses writes for lack of space. The handle must
    // therefore be valid first, or the save would fail for another reason.
    FileHandle full(new QX::DiskFile("/dev/full", IFile::FILE_WRITE), "/dev/full");
    ASSERT_TRUE(full.Valid());
    bool saved = store.SaveToFile(full);
    full.Flush();
    // The failure may come from the save itself or appear once buffered bytes are flushed, so an
    // empty write afterwards asks the handle again. Either report is enough for the test.
    saved = saved && full.Write("", 0);
    EXPECT_FALSE(saved);
}
