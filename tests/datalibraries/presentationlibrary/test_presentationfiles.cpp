// The presentation library's files over real folders: presentations created
// and rewritten (read back by the struct oracle), imported one by one and in
// packages from python's zipfile (with their projects), exported, their
// thumbnails cached as PNG (decoded by PIL) or read from the file, old
// formats found, damaged files refused.
#include <sys/stat.h>

#include <regex>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "presentationlibrarytest.h"

using namespace PresentationTest;
using Path = boost::filesystem::path;

namespace
{
class PresentationFiles : public Fixture
{
protected:
    // The file as the oracle reads it.
    Json::Value ReadPresentation(const std::string& path) const
    {
        return PythonJson(R"(
h = pl.read(open(sys.argv[1], 'rb').read())
h['preview'] = h['preview'].hex()
h['narrations'] = len(h['narrations'])
h['files'] = len(h['files'])
print(json.dumps(h))
)",
                          {path});
    }
};

std::vector<std::string> Names(const PresentationLibrary& library)
{
    std::vector<std::string> names;
    for (const PresentationLibrary::PresentationEntry& entry : library.GetEntries())
        names.push_back(entry.fileName);
    return names;
}
} // namespace

// A title becomes one file name (separators and controls as '_'), the same
// on update; a known title replaces its file where it is listed and adds no
// second entry; titles that make no name write nothing.
TEST_F(PresentationFiles, CreatedAndUpdatedByTitle)
{
    PresentationLibrary library;
    library.ReloadLibrary();
    const Path made = library.CreatePresentationFile("Anatomy", "Dr A", "Bones", 4711, {{"Brain", "h1", "http://x"}},
                                                     {}, {}, {}, {});
    EXPECT_EQ(made, Path("presentation/Anatomy.ovp"));
    Json::Value read = ReadPresentation(In("presentation/Anatomy.ovp"));
    EXPECT_EQ(read["formatVersion"].asInt(), 5);
    EXPECT_EQ(read["minBuildNumber"].asInt(), 4711);
    EXPECT_EQ(read["title"].asString(), "Anatomy");
    EXPECT_EQ(read["author"].asString(), "Dr A");
    EXPECT_EQ(read["description"].asString(), "Bones");
    EXPECT_TRUE(std::regex_match(read["date"].asString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << read["date"];
    EXPECT_EQ(read["preview"].asString(), "");
    EXPECT_EQ(read["projects"][0][0].asString(), "Brain");
    // No preview, so no thumbnail.
    EXPECT_EQ(library.GetEntries()[0].thumbnailString, "");
    EXPECT_FALSE(library.GetThumbnailImage(made).Valid());

    // Again, after the file moved to a folder: replaced there, one entry.
    library.ChangeFileLocation("Anatomy.ovp", "Year 1");
    EXPECT_EQ(library.CreatePresentationFile("Anatomy", "Dr B", "Again", 1, {}, {}, {}, {}, {}),
              Path("presentation/Year 1/Anatomy.ovp"));
    EXPECT_FALSE(Exists(In("presentation/Anatomy.ovp")));
    EXPECT_EQ(ReadPresentation(In("presentation/Year 1/Anatomy.ovp"))["author"].asString(), "Dr B");
    EXPECT_EQ(ReadIndex()["doc"]["Presentations"].size(), 1u);

    // A title with a separator and a line break keeps them in its header.
    EXPECT_EQ(library.CreatePresentationFile("Heart/Lungs\n", "", "", 0, {}, {}, {}, {}, {}),
              Path("presentation/Heart_Lungs_.ovp"));
    PresentationFile heart = library.GetPresentationFile("Heart_Lungs_.ovp");
    EXPECT_EQ(heart.header.title, "Heart/Lungs\n");
    heart.header.description = "changed";
    heart.tags = {"two", "tags"};
    EXPECT_TRUE(library.UpdatePresentationFile(heart));
    read = ReadPresentation(In("presentation/Heart_Lungs_.ovp"));
    EXPECT_EQ(read["description"].asString(), "changed");
    EXPECT_EQ(Strings(read["tags"]), (std::vector<std::string>{"two", "tags"}));

    const std::string before = OrvTest::ReadFile(Index());
    for (const char* title : {"", ".", "..", "C:x"})
    {
        SCOPED_TRACE(title);
        EXPECT_TRUE(library.CreatePresentationFile(title, "", "", 0, {}, {}, {}, {}, {}).empty());
    }
    EXPECT_EQ(OrvTest::ReadFile(Index()), before);
    EXPECT_EQ(Names(library), (std::vector<std::string>{"Anatomy.ovp", "Heart_Lungs_.ovp"}));

    OrvTest::LogCapture log;
    PresentationFile unknown;
    unknown.header.title = "Nowhere";
    EXPECT_FALSE(library.UpdatePresentationFile(unknown));
    EXPECT_TRUE(Contains(log.Text(), "Attempted to update presentation that does not exist: Nowhere.ovp"))
        << log.Text();
    EXPECT_FALSE(Exists(In("presentation/Nowhere.ovp")));
}

// A cached thumbnail is the PNG of the preview, which PIL decodes upright;
// read back it holds the preview's rows in their first order. One that is
// no picture falls back to the file; the first entry of a name answers for
// a file of that name in any folder. Setting a preview rewrites the file
// and keeps the cached picture.
TEST_F(PresentationFiles, ThumbnailsComeFromTheIndexOrTheFile)
{
    const std::string source = m_outside + "/lesson.ovp";
    WritePresentation(source, "pl.presentation(5, 'Lesson', preview=pl.raster(5, 3, 7), tags=['a'])");
    PresentationLibrary library;
    library.ReloadLibrary();
    ASSERT_TRUE(library.ImportFile(source));
    const Json::Value decoded = PythonJson(R"(
from PIL import Image
entry = json.load(open(sys.argv[1]))['Presentations'][0]
picture = Image.open(io.BytesIO(base64.b64decode(entry['Thumbnail'])))
rows = [picture.convert('RGB').crop((0, y, picture.width, y + 1)).tobytes() for y in range(picture.height)]
print(json.dumps({'size': picture.size, 'upright': rows == list(reversed(pl.raster_rows(5, 3, 7)))}))
)",
                                           {Index()});
    EXPECT_EQ(decoded["size"][0].asInt(), 5);
    EXPECT_EQ(decoded["size"][1].asInt(), 3);
    EXPECT_TRUE(decoded["upright"].asBool());

    const Json::Value rows =
        PythonJson("print(json.dumps([r.hex() for r in pl.raster_rows(5, 3, 7)]))");
    std::vector<std::string> expected;
    for (const Json::Value& row : rows)
        expected.push_back(OrvTest::FromHex(row.asString()));
    const Raster cached = library.GetThumbnailImage("presentation/lesson.ovp");
    EXPECT_EQ(cached.GetDataType(), Raster::RGB8);
    EXPECT_EQ(Rows(cached), expected);
    // The cache answers whatever the folder, and without the file.
    const std::string bytes = OrvTest::ReadFile(In("presentation/lesson.ovp"));
    std::remove(In("presentation/lesson.ovp").c_str());
    EXPECT_EQ(Rows(library.GetThumbnailImage("presentation/Other/lesson.ovp")), expected);
    OrvTest::WriteFile(In("presentation/lesson.ovp"), bytes);

    // A PNG with an empty data chunk first decodes as PIL decodes it.
    const Json::Value split = PythonJson(R"(
import zlib
from PIL import Image
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = [bytes([0]) + bytes((7 * y + 3 * k) % 256 for k in range(9)) for y in range(2)]
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', b'') + chunk(b'IDAT', zlib.compress(b''.join(rows))) + chunk(b'IEND', b'')
picture = Image.open(io.BytesIO(png)).convert('RGB')
print(json.dumps({'text': base64.b64encode(png).decode(),
                  'rows': [picture.crop((0, y, 3, y + 1)).tobytes().hex() for y in reversed(range(2))]}))
)");
    WriteIndex(R"({"Version": "2.0", "Presentations": [{"FileName": "lesson.ovp", "Thumbnail": ")" +
               split["text"].asString() + "\"}]}");
    library.ReloadLibrary();
    EXPECT_EQ(Rows(library.GetThumbnailImage("presentation/lesson.ovp")),
              (std::vector<std::string>{OrvTest::FromHex(split["rows"][0].asString()),
                                        OrvTest::FromHex(split["rows"][1].asString())}));

    // A cached text that decodes to no PNG picture: the file's preview.
    // The index holds PNG only: a JPEG that PIL writes is not decoded.
    const std::string jpeg = Python(R"(
from PIL import Image
buffer = io.BytesIO()
Image.new('RGB', (4, 4), (200, 10, 10)).save(buffer, 'JPEG')
sys.stdout.write(base64.b64encode(buffer.getvalue()).decode())
)");
    for (const std::string& junk : {std::string("!!!!"), std::string("iVBORw0KGgo="),
                                   std::string("iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAABBAAAAAAAAAElEQVR4nGOMYoACASafZSsA"
                                               "AAAASUVORK5CYII="),
                                   jpeg, std::string("AAAA")})
    {
        SCOPED_TRACE(junk);
        WriteIndex(std::string(R"({"Version": "2.0", "Presentations": [{"FileName": "lesson.ovp", "Thumbnail": ")") +
                   junk + "\"}]}");
        library.ReloadLibrary();
        const Raster stored = library.GetThumbnailImage("presentation/lesson.ovp");
        EXPECT_EQ(stored.GetDataType(), Raster::RGB8);
        EXPECT_EQ(Rows(stored), expected);
    }

    Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 2, 1));
    for (int i = 0; i < 8; ++i)
        grey.GetScanLinePtr(i / 4, 0)[i % 4] = static_cast<unsigned char>(10 * i + 1);
    library.SetThumbnailImage("presentation/lesson.ovp", grey);
    const Json::Value changed = PythonJson(R"(
h = pl.read(open(sys.argv[1], 'rb').read())
t, w, hh, d, rows = pl.read_raster(h['preview'])
print(json.dumps({'raster': [t, w, hh, d, [r.hex() for r in rows]], 'title': h['title'], 'tags': h['tags']}))
)",
                                           {In("presentation/lesson.ovp")});
    EXPECT_EQ(changed["raster"].toStyledString(),
              Json::Value(PythonJson("print(json.dumps([0, 4, 2, 1, ['010b151f', '29333d47']]))")).toStyledString());
    EXPECT_EQ(changed["title"].asString(), "Lesson");
    EXPECT_EQ(Strings(changed["tags"]), std::vector<std::string>{"a"});
    // The cached picture stays what it was.
    EXPECT_EQ(library.GetEntries()[0].thumbnailString, "AAAA");

    // A file cut inside its preview: no thumbnail, with the reason.
    OrvTest::WriteFile(In("presentation/lesson.ovp"), bytes.substr(0, bytes.size() / 2));
    WriteIndex(R"({"Version": "2.0", "Presentations": [{"FileName": "lesson.ovp"}]})");
    library.ReloadLibrary();
    OrvTest::LogCapture log;
    EXPECT_FALSE(library.GetThumbnailImage("presentation/lesson.ovp").Valid());
    EXPECT_TRUE(Contains(log.Text(), "Ignoring the thumbnail for presentation \"lesson.ovp\" because its file is "
                                     "corrupt: IO Error. Failed on "))
        << log.Text();
    log.Clear();
    library.SetThumbnailImage("presentation/lesson.ovp", grey);
    EXPECT_TRUE(Contains(log.Text(), "Unable to set the thumbnail for presentation \"lesson.ovp\" because the "
                                     "presentation file is corrupt: "))
        << log.Text();
    EXPECT_EQ(OrvTest::ReadFile(In("presentation/lesson.ovp")), bytes.substr(0, bytes.size() / 2));
}

// One file at a time: added once, then "already exists"; a name an entry
// holds in a folder is copied to the top but not listed twice; extensions
// count as written; a file that cannot be read is not reported as added.
// Export copies the listed file whole and refuses paths out of the folder.
TEST_F(PresentationFiles, SingleFilesAreImportedAndExported)
{
    const std::string outside = m_outside + "/";
    WritePresentation(outside + "lesson.ovp", "pl.presentation(4, 'Lesson', narrations=2)");
    WritePresentation(outside + "LOUD.OVP", "pl.presentation(5, 'Loud')");
    WritePresentation(outside + "broken.ovz", "b'PK not a zip'");
    WritePresentation(outside + "notes.txt", "b'notes'");
    PresentationLibrary library;
    library.ReloadLibrary();
    const struct
    {
        std::string source;
        const char* message;
    } cases[] = {
        {outside + "lesson.ovp", "Presentation was successfully added."},
        {outside + "lesson.ovp", "Presentation already exists."},
        {outside + "LOUD.OVP", "File type is not a presentation"},
        {outside + "broken.ovz", "File type is not a presentation"},
        {outside + "missing.zip", "File type is not a presentation"},
        {outside + "notes.txt", "File type is not a presentation"},
        {outside + "missing.ovp", "Presentation could not be added."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library.ImportPresentation(c.source), c.message) << c.source;
    EXPECT_EQ(Names(library), std::vector<std::string>{"lesson.ovp"});
    EXPECT_EQ(ReadPresentation(In("presentation/lesson.ovp"))["narrations"].asInt(), 2);

    PresentationFile read = library.GetPresentationFile("lesson.ovp");
    EXPECT_EQ(read.header.formatVersion, 4);
    EXPECT_EQ(read.header.title, "Lesson");
    ASSERT_EQ(read.narrations.size(), 2u);
    EXPECT_EQ(read.narrations[1].narrationName, "Scene 1");
    EXPECT_EQ(read.narrations[1].narrationDurationSeconds, 11);
    EXPECT_EQ(library.GetPresentationFile("missing.ovp").header.title, "");

    // In a folder, then imported again by its name.
    library.ChangeFileLocation("lesson.ovp", "Kept");
    WritePresentation(outside + "lesson.ovp", "pl.presentation(5, 'Newer')");
    ASSERT_TRUE(library.ImportFile(outside + "lesson.ovp"));
    EXPECT_EQ(ReadPresentation(In("presentation/lesson.ovp"))["title"].asString(), "Newer");
    EXPECT_EQ(Names(library), std::vector<std::string>{"lesson.ovp"});
    EXPECT_EQ(library.GetPathFromFilename("lesson.ovp"), Path("presentation/Kept/lesson.ovp"));
    EXPECT_FALSE(library.ImportFile(outside + ".."));
    EXPECT_FALSE(library.ImportOVPIfNotImported(outside + "lesson.ovp"));

    const std::string target = outside + "exported.ovp";
    ASSERT_TRUE(library.ExportPresentation(library.GetPathFromFilename("lesson.ovp"), target));
    EXPECT_EQ(OrvTest::ReadFile(target), OrvTest::ReadFile(In("presentation/Kept/lesson.ovp")));
    EXPECT_EQ(ReadIndex()["doc"]["Presentations"].size(), 1u);
    for (const char* refused : {"presentationLibrary.json", "presentation/../presentationLibrary.json", "/etc/passwd"})
    {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(library.ExportPresentation(refused, outside + "leak"));
        EXPECT_FALSE(Exists(outside + "leak"));
    }
}

// A package unpacks beside itself into a folder of its name: a presentation
// already listed makes "Presentation already exists.", a new one joins, and
// its project joins the volume library given; entries that would land out
// of that folder write nothing.
TEST_F(PresentationFiles, PackagesBringTheirPresentationsAndProjects)
{
    const std::string folder = m_outside + "/carry";
    Python(R"(
folder = sys.argv[1]
os.makedirs(folder)
open(os.path.join(folder, 'known.ovp'), 'wb').write(pl.presentation(5, 'Known'))
for name, members in (('lesson.ovz', ['known.ovp', 'fresh.ovp', 'brain.orv', '../evil.ovp', '/abs-evil.ovp']),
                      ('second.zip', ['other.ovp', 'heart.orv', 'sub/deep.ovp']),
                      ('odd.zip', ['folder.ovp/inner.ovp'])):
    with zipfile.ZipFile(os.path.join(folder, name), 'w') as z:
        for member in members:
            data = b'orva project' if member.endswith('.orv') else pl.presentation(5, member)
            z.writestr(zipfile.ZipInfo(member), data)
)",
           {folder});
    VolumeLibrary volumes;
    volumes.ReloadLibrary();
    PresentationLibrary library(&volumes);
    library.ReloadLibrary();
    ASSERT_EQ(library.ImportPresentation(folder + "/known.ovp"), "Presentation was successfully added.");
    EXPECT_EQ(library.ImportPresentation(folder + "/lesson.ovz"), "Presentation already exists.");
    EXPECT_EQ(library.ImportPresentation(Path(folder + "/second.zip")), "Presentation successfully added.");
    // A presentation's name on a folder: nothing to copy, not reported as added.
    EXPECT_EQ(library.ImportPresentation(folder + "/odd.zip"), "Presentation could not be added.");
    EXPECT_EQ(Names(library), (std::vector<std::string>{"known.ovp", "fresh.ovp", "other.ovp"}));
    EXPECT_EQ(ReadPresentation(In("presentation/fresh.ovp"))["title"].asString(), "fresh.ovp");
    EXPECT_TRUE(volumes.HasEntry("brain"));
    EXPECT_EQ(volumes.GetEntry("brain").path, folder + "/lesson/brain.orv");
    EXPECT_TRUE(volumes.HasEntry("heart"));
    // The folder stays with what the package held, and nothing left it.
    EXPECT_TRUE(Exists(folder + "/lesson/fresh.ovp"));
    EXPECT_TRUE(Exists(folder + "/second/sub/deep.ovp"));
    EXPECT_FALSE(library.HasFile("deep.ovp"));
    EXPECT_FALSE(Exists(folder + "/evil.ovp"));
    EXPECT_FALSE(Exists(m_outside + "/evil.ovp"));
    EXPECT_FALSE(Exists("/abs-evil.ovp"));
    EXPECT_FALSE(Exists(folder + "/lesson/abs-evil.ovp"));

    // Without a volume library of the caller's, the library file gets it.
    Python(R"(
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('kidney.orv', b'orva project')
)",
           {folder + "/third.ovz"});
    PresentationLibrary alone;
    alone.ReloadLibrary();
    EXPECT_EQ(alone.ImportPresentation(folder + "/third.ovz"), "Presentation successfully added.");
    const Json::Value projects = PythonJson("print(json.dumps(sorted(json.load(open(sys.argv[1]))['Projects'])))",
                                            {In("OrvaneProjectsLibrary.json")});
    EXPECT_NE(std::find(projects.begin(), projects.end(), Json::Value("kidney")), projects.end())
        << projects.toStyledString();
}

// Format versions by the stored value: unencrypted files before 5 are old;
// an encrypted 4 is not, nor are short files or damaged headers, which are
// skipped with a message. Supplementary files by extension.
TEST_F(PresentationFiles, OldFormatsAndFileKinds)
{
    const struct
    {
        const char* expression;
        bool old;
    } files[] = {
        {"pl.presentation(5, 'New')", false},
        {"pl.presentation(0x8004, 'Scrambled four')", false},
        {"pl.presentation(4, 'Four')", true},
        {"pl.presentation(2, 'Two')", true},
    };
    std::string index = R"({"Version": "2.0", "Presentations": [{"FileName": "short.ovp"}, {"FileName": "bad.ovp"})";
    WritePresentation(In("presentation/short.ovp"), "b'\\x04\\x00' + b'\\x00' * 19");
    WritePresentation(In("presentation/bad.ovp"), "b'\\x04\\x00\\x00\\x00\\x00\\x00\\xff\\xff\\xff\\x7f' + b'x' * 20");
    for (size_t i = 0; i < 4; ++i)
    {
        const std::string name = "p" + std::to_string(i) + ".ovp";
        WritePresentation(In("presentation/" + name), files[i].expression);
        index += ", {\"FileName\": \"" + name + "\"}";
        WriteIndex(index + "]}");
        PresentationLibrary library;
        library.ReloadLibrary();
        OrvTest::LogCapture log;
        EXPECT_EQ(library.DoOldFormatPresentationsExist(), files[i].old) << files[i].expression;
        EXPECT_TRUE(Contains(log.Text(), "Skipping version check for corrupted presentation file: bad.ovp."))
            << log.Text();
        EXPECT_FALSE(Contains(log.Text(), "short.ovp")) << log.Text();
        std::remove(In("presentation/" + name).c_str());
    }

    const struct
    {
        const char* path;
        PresentationFile::SupplementaryFileFormat format;
    } kinds[] = {
        {"a/slide.png", PresentationFile::PNG}, {"SLIDE.PnG", PresentationFile::PNG},
        {"photo.jpg", PresentationFile::JPEG},  {"photo.jpeg", PresentationFile::Unknown},
        {"notes.pdf", PresentationFile::PDF},   {"set.ovc", PresentationFile::OVC},
        {"film.MP4", PresentationFile::MP4},    {"README", PresentationFile::Unknown},
    };
    for (const auto& kind : kinds)
        EXPECT_EQ(PresentationLibrary::GetFileFormat(kind.path), kind.format) << kind.path;
}
