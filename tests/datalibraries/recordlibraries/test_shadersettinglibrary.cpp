// The shader setting library: looks captured from one project's metadata
// store and stamped onto another's (read back by plyvel from the closed
// project's archive), the record file as python's struct reads and writes
// it, values that do not decode and damaged record files.
#include <memory>
#include <string>
#include <vector>

#include "common/allocationwatch.h"
#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "foundation/voxels/raster/raster.h"
#include "recordlibrarytest.h"

using namespace RecordLibraryTest;

namespace
{
// Shader setting records as python reads them.
const char* const kReadShaderRecords = R"(
def read_records(data):
    (count,) = struct.unpack_from('<i', data, 0)
    at, records = 4, []
    for _ in range(count):
        (version,) = struct.unpack_from('<I', data, at)
        name, at = read_text(data, at + 4)
        renderer, at = read_text(data, at)
        palette, n = struct.unpack_from('<ii', data, at)
        at += 8
        renders = []
        for _ in range(n):
            key, at = read_text(data, at)
            value, at = read_text(data, at)
            renders.append([key, value])
        record = {'version': version, 'name': name, 'renderer': renderer, 'palette': palette, 'renders': renders}
        if version > 1:
            (m,) = struct.unpack_from('<i', data, at)
            record['colorSwitch'] = list(struct.unpack_from('<%di' % m, data, at + 4))
            at += 4 + 4 * m
        records.append(record)
    assert at == len(data), (at, len(data))
    return records
)";

// Every key and value of a closed project's store (its archive unpacked),
// as hex, for the keys under the prefix.
const char* const kReadStore = R"(
import plyvel, tempfile, zipfile
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
db = plyvel.DB(folder, create_if_missing=False)
print(json.dumps({k.decode(): v.hex() for k, v in db.iterator(prefix=sys.argv[2].encode())}))
db.close()
)";

std::string Text(const std::string& value)
{
    const auto n = static_cast<int32_t>(value.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + value;
}

// A new project's store has a look of its own; it goes.
void ClearLook(ProjectIO::DBAccessor db)
{
    for (const char* name : {"activeRenderer", "palette", "colorSwitch::"})
        EXPECT_TRUE(db.Delete(name));
    EXPECT_TRUE(db.DeleteWithRawPrefix(db.GetExperiment() + "::renders::"));
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ShaderSettings : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        m_projects = OrvTest::MakeScratchDir("projects");
    }
    // A project of one 4 x 4 x 4 block written and reopened, under the
    // experiment when one is given. Its store reaches the archive (".ovm")
    // when the project is closed.
    std::unique_ptr<ProjectIO::Project> NewProject(const std::string& name, const std::string& experiment = "")
    {
        {
            ProjectIO::Project made = ProjectIO::CreateProject(m_projects, name);
            made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4), 1, 0);
            Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4));
            for (uint64_t i = 0; i < raster.GetDataSize(); ++i)
                raster.GetData()[i] = static_cast<unsigned char>(i * 4);
            EXPECT_TRUE(made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(1024), false));
            made.FinilizeConversion();
            made.Close();
        }
        auto project = std::make_unique<ProjectIO::Project>(
            ProjectIO::OpenProject(m_projects + "/" + name + "/" + name + ".orv"));
        EXPECT_EQ(project->GetStatus(), ProjectIO::PS_VALID);
        if (!experiment.empty())
        {
            project->AddExperiment(experiment);
            project->SetExperiment(experiment);
        }
        return project;
    }
    std::string Archive(const std::string& name) const { return m_projects + "/" + name + "/" + name + ".ovm"; }
    Json::Value RecordFile()
    {
        return RunPythonJson(std::string(kReadShaderRecords) + "print(json.dumps(read_records(open(sys.argv[1], 'rb').read())))",
                             {In("shaderSettings/ShaderSettingRecords.bin")});
    }

    std::string m_projects;
};
} // namespace

TEST_F(ShaderSettings, LookTravelsFromOneProjectToAnother)
{
    ShaderSettingLibrary library;
    library.ReloadLibrary();
    {
        auto a = NewProject("a");
        ProjectIO::DBAccessor db = a->GetDBAccessor();
        ASSERT_EQ(db.GetExperiment(), "default");
        ClearLook(db);
        ASSERT_TRUE(db.Put("default::activeRenderer", std::string("Surface")));
        ASSERT_TRUE(db.PutRaw("default::palette", std::string("\x07\x01\0\0", 4)));
        ASSERT_TRUE(db.Put("default::renders::Surface::u_gamma", std::string("1.5")));
        ASSERT_TRUE(db.Put("default::renders::Surface::clip", std::string("on")));
        ASSERT_TRUE(db.PutRaw("default::renders::Surface::empty", ""));
        ASSERT_TRUE(db.Put("default::colorSwitch::", std::vector<int32_t>{1, 0, 1}));
        ASSERT_TRUE(db.Put("other::renders::Surface::u_gamma", std::string("not this experiment")));
        ASSERT_TRUE(library.AddShaderSetting("look", *a));
        // An empty project gives the empty look.
        auto empty = NewProject("empty");
        ClearLook(empty->GetDBAccessor());
        ASSERT_TRUE(library.AddShaderSetting("blank", *empty));
    }
    const Json::Value records = RecordFile();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["version"].asInt(), 2);
    EXPECT_EQ(records[0]["name"].asString(), "look");
    EXPECT_EQ(records[0]["renderer"].asString(), "Surface");
    EXPECT_EQ(records[0]["palette"].asInt(), 0x107);
    ASSERT_EQ(records[0]["renders"].size(), 2u);
    EXPECT_EQ(Strings(records[0]["renders"][0]),
              (std::vector<std::string>{"default::renders::Surface::clip", "on"}));
    EXPECT_EQ(Strings(records[0]["renders"][1]),
              (std::vector<std::string>{"default::renders::Surface::u_gamma", "1.5"}));
    EXPECT_EQ(records[0]["colorSwitch"].size(), 3u);
    EXPECT_EQ(records[1]["renderer"].asString(), "");
    EXPECT_EQ(records[1]["palette"].asInt(), 0);
    EXPECT_EQ(records[1]["renders"].size(), 0u);
    EXPECT_EQ(records[1]["colorSwitch"].size(), 0u);

    // Reloaded, and applied to a project of another experiment.
    ShaderSettingLibrary again;
    again.ReloadLibrary();
    EXPECT_EQ(again.GetShaderSettingNames(), (std::vector<std::string>{"look", "blank"}));
    {
        auto b = NewProject("b", "other");
        ASSERT_TRUE(b->GetDBAccessor().Put("other::renders::Surface::kept", std::string("mine")));
        again.LoadShaderSetting("look", *b);
        auto c = NewProject("c");
        again.LoadShaderSetting("blank", *c);
    }
    const Json::Value b = RunPythonJson(kReadStore, {Archive("b"), "other::"});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"other::activeRenderer", Text("Surface")},
        {"other::palette", std::string("\x07\x01\0\0", 4)},
        {"other::renders::Surface::u_gamma", Text("1.5")},
        {"other::renders::Surface::clip", Text("on")},
        {"other::renders::Surface::kept", Text("mine")},
        {"other::colorSwitch::", std::string("\x03\0\0\0\x01\0\0\0\0\0\0\0\x01\0\0\0", 16)},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(b[entry.first].asString(), Hex(entry.second)) << entry.first;
    EXPECT_FALSE(b.isMember("other::renders::Surface::empty"));
    const Json::Value c = RunPythonJson(kReadStore, {Archive("c"), "default::"});
    EXPECT_EQ(c["default::activeRenderer"].asString(), Hex(Text("")));
    EXPECT_EQ(c["default::palette"].asString(), "00000000");
    EXPECT_EQ(c["default::colorSwitch::"].asString(), "00000000");
}

// Records python wrote: a version 1 record has no colour switches, leaves
// the target's alone and is written back as it was; render keys are cut
// after their experiment, whatever the experiment's name holds.
TEST_F(ShaderSettings, PythonRecordsAreReadAndWrittenBack)
{
    const std::string write = std::string(kReadShaderRecords) + R"(
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
v1 = struct.pack('<I', 1) + text('old') + text('Cinematic') + struct.pack('<ii', 3, 3) + \
     text('myrenders::renders::Cinematic::u_gamma') + text('2') + \
     text('default::palette') + text('x') + text('nocolons') + text('y')
v2 = struct.pack('<I', 2) + text('new') + text('Surface') + struct.pack('<ii', 0, 0) + struct.pack('<ii', 1, 5)
open(sys.argv[1], 'wb').write(struct.pack('<i', 2) + v1 + v2)
open(sys.argv[2], 'wb').write(struct.pack('<i', 2) + v2 + v1)
)";
    RunPythonOk(write, {In("shaderSettings/ShaderSettingRecords.bin"), In("swapped.bin")});
    ShaderSettingLibrary library;
    ASSERT_NO_THROW(library.ReloadLibrary());
    ASSERT_EQ(library.GetRecords().size(), 2u);
    EXPECT_EQ(library.GetRecords()[0].version, 1u);
    {
        auto p = NewProject("p", "exp");
        ASSERT_TRUE(p->GetDBAccessor().Put("exp::colorSwitch::", std::vector<int32_t>{7}));
        EXPECT_NO_THROW(library.LoadShaderSetting("old", *p));
    }
    const Json::Value p = RunPythonJson(kReadStore, {Archive("p"), "exp::"});
    EXPECT_EQ(p["exp::renders::Cinematic::u_gamma"].asString(), Hex(Text("2")));
    EXPECT_EQ(p["exp::palette"].asString(), "03000000");
    EXPECT_EQ(p["exp::colorSwitch::"].asString(), "0100000007000000");
    EXPECT_EQ(p["exp::activeRenderer"].asString(), Hex(Text("Cinematic")));
    // Cut after the experiment, not at the "renders" inside its name; the
    // other two keys are no render keys and are skipped.
    for (const std::string& key : p.getMemberNames())
        EXPECT_EQ(key.find("renders::renders"), std::string::npos) << key;

    library.IncreasePosition("old");
    EXPECT_EQ(OrvTest::ReadFile(In("shaderSettings/ShaderSettingRecords.bin")), OrvTest::ReadFile(In("swapped.bin")));
    EXPECT_EQ(library.GetShaderSettingNames(), (std::vector<std::string>{"new", "old"}));
    library.RemoveShaderSetting("old");
    EXPECT_EQ(RecordFile().size(), 1u);
}

// A stored value that does not decode stops the capture; nothing is added.
TEST_F(ShaderSettings, UndecodableValuesAreNotCaptured)
{
    ShaderSettingLibrary library;
    library.ReloadLibrary();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"default::activeRenderer", std::string("\x09\0\0\0ab", 6)},
        {"default::renders::Surface::u_gamma", std::string("\x02\0", 2)},
        {"default::colorSwitch::", std::string("\x02\0\0\0\x01\0\0\0", 8)},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.first);
        auto project = NewProject("bad" + std::to_string(&entry - cases.data()));
        ASSERT_TRUE(project->GetDBAccessor().PutRaw(entry.first, entry.second));
        EXPECT_FALSE(library.AddShaderSetting("bad", *project));
        EXPECT_TRUE(library.GetShaderSettingNames().empty());
    }
    // A palette under four bytes reads as 0.
    auto project = NewProject("shortpalette");
    ASSERT_TRUE(project->GetDBAccessor().PutRaw("default::palette", std::string("\x05\x05", 2)));
    EXPECT_TRUE(library.AddShaderSetting("short", *project));
    EXPECT_EQ(library.GetRecords().at(0).palette, 0);
    // A record file that cannot be put in place fails the capture.
    RunPythonOk("import shutil\nos.remove(sys.argv[1])\nos.makedirs(sys.argv[1] + '/block')",
                {In("shaderSettings/ShaderSettingRecords.bin")});
    EXPECT_FALSE(library.AddShaderSetting("unsaved", *project));
    EXPECT_EQ(library.GetShaderSettingNames(), (std::vector<std::string>{"short"}));
}

// Damaged record files reload without throwing and without asking for
// memory that the counts, not the bytes, would need: the whole records
// before the damage are kept and the file is kept byte for byte as
// ".corrupt".
TEST_F(ShaderSettings, DamagedRecordFilesKeepTheirWholeRecords)
{
    struct Case
    {
        const char* what;
        const char* python; // the bytes after one whole record
        size_t whole;
    };
    const Case cases[] = {
        {"cut in a record", "struct.pack('<I', 2) + text('second')[:5]", 1},
        {"count 2^31-1", "b''", 1},
        {"text past the end", "struct.pack('<I', 2) + struct.pack('<i', 1000) + b'ab'", 1},
        {"pair count past the end", "struct.pack('<I', 1) + text('x') + text('') + struct.pack('<ii', 0, 2**31 - 1)", 1},
        {"switch count past the end", "struct.pack('<I', 2) + text('x') + text('') + struct.pack('<iii', 0, 0, 2**30)", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string file = In("shaderSettings/ShaderSettingRecords.bin");
        RunPythonOk(std::string(R"(
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
first = struct.pack('<I', 2) + text('first') + text('Surface') + struct.pack('<iii', 4, 0, 0)
count = 2**31 - 1 if sys.argv[2] == 'count 2^31-1' else 2
open(sys.argv[1], 'wb').write(struct.pack('<i', count) + first + )") + c.python + ")",
                    {file, c.what});
        const std::string original = OrvTest::ReadFile(file);
        ShaderSettingLibrary library;
        OrvTest::StartWatchingAllocations();
        ASSERT_NO_THROW(library.ReloadLibrary());
        EXPECT_LT(OrvTest::StopWatchingAllocations(), kLargestReloadAllocation);
        EXPECT_EQ(library.GetShaderSettingNames(), (std::vector<std::string>{"first"}));
        EXPECT_EQ(library.GetRecords()[0].palette, 4);
        EXPECT_EQ(OrvTest::ReadFile(file + ".corrupt"), original);
    }
    // A negative count keeps nothing.
    OrvTest::WriteFile(In("shaderSettings/ShaderSettingRecords.bin"), std::string("\xff\xff\xff\xff", 4));
    ShaderSettingLibrary library;
    ASSERT_NO_THROW(library.ReloadLibrary());
    EXPECT_TRUE(library.GetShaderSettingNames().empty());
}
