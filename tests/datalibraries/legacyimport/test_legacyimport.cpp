// The legacy database import: a database made by python's sqlite3 with
// pictures made by PIL becomes cards, read back from the card store by
// plyvel and python's struct, json, base64 and PIL; the database and its
// pictures go only after a complete import.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "cards/cardmanager.h"
#include "common/testsupport.h"
#include "datalibraries/legacyimport/legacydatabaseimporter.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// Every test in this file works in this one folder, so what one test leaves there is still present
// when the next starts. It is also the first argument of the python scripts, which keeps them on
// the folder the importer reads.
std::string LocalRoot()
{
    return QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData).string();
}

// Makes localdb.sqlite and media in sys.argv[1], copies of the pictures in
// sys.argv[2].
const char* const kMakeDatabase = R"(
import io, os, shutil, sqlite3, sys
from PIL import Image
root, copies = sys.argv[1], sys.argv[2]
for old in ('cards', 'media'):
    shutil.rmtree(os.path.join(root, old), ignore_errors=True)
if os.path.exists(os.path.join(root, 'localdb.sqlite')):
    os.remove(os.path.join(root, 'localdb.sqlite'))
media = os.path.join(root, 'media')
os.makedirs(media, exist_ok=True)
quad = Image.new('RGB', (1001, 602))
for (x0, y0, colour) in ((0, 0, (255, 0, 0)), (500, 0, (0, 255, 0)), (0, 301, (0, 0, 255)), (500, 301, (255, 255, 255))):
    quad.paste(colour, (x0, y0, x0 + 501, y0 + 301))
quad.save(os.path.join(media, 'quad.png'))
Image.new('RGB', (40, 20), (10, 200, 30)).save(os.path.join(media, 'small.jpg'), quality=95)
Image.new('RGB', (3, 3), (1, 2, 3)).save(os.path.join(media, 'tiny.png'))
open(os.path.join(media, 'broken.png'), 'wb').write(b'\x89PNG\r\n\x1a\n' + b'\0' * 40)
open(os.path.join(root, 'x'), 'wb').write(b'outside')
for name in os.listdir(media):
    shutil.copy(os.path.join(media, name), os.path.join(copies, name))
db = sqlite3.connect(os.path.join(root, 'localdb.sqlite'))
db.execute('CREATE TABLE BrimwellNotebookBackend_volumeattachment (id INTEGER, project TEXT, kind TEXT, scene TEXT, options TEXT, frame INTEGER)')
db.execute('CREATE TABLE BrimwellNotebookBackend_slidertable (id INTEGER, name TEXT, value REAL, attachment INTEGER)')
db.execute('CREATE TABLE BrimwellNotebookBackend_card (id INTEGER, title TEXT, picture TEXT, description TEXT, c4, c5, c6, pose TEXT, c8, c9, key TEXT, c11, attachment INTEGER)')
db.executemany('INSERT INTO BrimwellNotebookBackend_volumeattachment VALUES (?, ?, ?, ?, ?, ?)', [
    (1, 'Heart', 's', '{"position": {"X": 1, "Y": 2, "Z": 3}, "rotation": {"X": 0, "Y": 0, "Z": 0, "W": 1}, '
        '"scale": {"X": 2, "Y": 2, "Z": 2}}', ',Clip,Glow', 5),
    (2, 'Brain', 'm', None, 'Clip,Glow', 0),
    (3, None, 'x', None, None, 2)])
db.executemany('INSERT INTO BrimwellNotebookBackend_slidertable VALUES (?, ?, ?, ?)', [
    (1, 'intensityR', 0.5, 1), (2, 'intensityG', 0.25, 1), (3, 'intensityB', 1.0, 1), (4, 'gamma', 2.0, 1),
    (5, 'intensityR', 0.5, 2)])
def card(title, picture, key, attachment, description='about',
         pose='{"position": {"X": 4, "Y": 5, "Z": 6}, "rotation": {"X": 0, "Y": 0, "Z": 0, "W": 1}}'):
    return (None, title, picture, description, None, None, None, pose, None, None, key, None, attachment)
db.executemany('INSERT INTO BrimwellNotebookBackend_card VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
    card('Quadrants', 'quad.png', 'k1', 1, description=None),
    card('Unknown', 'small.jpg', 'k2', 99),
    card('Escape', '../x', 'k3', 1),
    card('Missing', 'gone.png', 'k4', 1),
    card('Broken', 'broken.png', 'k5', 3, pose=None),
    card('Tiny', 'tiny.png', 'k6', 1, pose='[1, 2]'),
    card(None, 'quad.png', 'k7', 2)])
db.commit()
db.close()
)";

// Every card of the store: its key, the texts, frame, pose flag and poses by
// struct; the settings by json; the thumbnail's IHDR size by struct and its
// quadrant colours by PIL.
const char* const kReadCards = R"(
import base64, io, json, os, plyvel, struct, sys
from PIL import Image
db = plyvel.DB(os.path.join(sys.argv[1], 'cards'), create_if_missing=False)
copies = sys.argv[2]
out = {}
for key, value in db:
    poses = struct.unpack_from('<3f4f3f4f3f', value, 0)
    at, texts = 68, []
    for _ in range(7):
        (n,) = struct.unpack_from('<i', value, at)
        texts.append(value[at + 4:at + 4 + n])
        at += 4 + n
    frame, pose = struct.unpack_from('<iB', value, at)
    card = {'title': texts[0].decode(), 'description': texts[1].decode(), 'project': texts[2].decode(),
            'settings': json.loads(texts[3]), 'file': texts[4].decode(), 'frame': frame, 'pose': pose,
            'user': list(poses[0:3]), 'scene': list(poses[7:10]), 'scale': list(poses[14:17])}
    full = base64.b64decode(texts[5])
    card['fullSame'] = full == open(os.path.join(copies, card['file']), 'rb').read()
    thumb = base64.b64decode(texts[6])
    if thumb:
        assert thumb[:8] == b'\x89PNG\r\n\x1a\n' and thumb[12:16] == b'IHDR'
        card['thumb'] = list(struct.unpack('>II', thumb[16:24]))
        image = Image.open(io.BytesIO(thumb)).convert('RGB')
        w, h = image.size
        card['corners'] = [list(image.getpixel((x, y))) for (x, y) in ((w // 4, h // 4), (3 * w // 4, h // 4),
                                                                     (w // 4, 3 * h // 4), (3 * w // 4, 3 * h // 4))]
    out[key.decode()] = card
db.close()
print(json.dumps(out))
)";

// Runs a script whose whole output has to be one JSON document. The checks are EXPECT because
// gtest's ASSERT macros need a function that returns void. After a failure the caller still gets a
// value, possibly null, and its own comparisons then fail as well.
Json::Value RunPythonJson(const std::string& script, const std::vector<std::string>& args)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << r.output;
    return value;
}

// Expected values go through the same parser as the scripts' output. jsoncpp compares the type
// before the value, so a float has to be written "4.0" here: "4" parses as an integer and would
// not equal the 4.0 that python prints. The order of an object's members does not matter.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors;
    return value;
}

// True for a file or a folder. Quoting keeps a path with spaces one argument of the shell, and any
// exit code other than 0 counts as absent.
bool Exists(const std::string& path)
{
    return OrvTest::RunCommand("test -e " + OrvTest::ShellQuote(path)).exitCode == 0;
}

// Gives each test a database and pictures of its own. The folder is shared, so kMakeDatabase first
// removes the card store, the media and the database that an earlier test left.
class LegacyDatabaseImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist before the script runs, since the script copies every picture
        // into it. The ASSERT below keeps the test body from running on a half-made database.
        m_copies = OrvTest::MakeScratchDir("pictures");
        const OrvTest::ProcessResult r = OrvTest::RunPython(kMakeDatabase, {LocalRoot(), m_copies});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Second argument of both scripts. An import removes "media", so these copies are what
    // kReadCards compares the stored pictures with, byte for byte.
    std::string m_copies;
};
} // namespace

TEST_F(LegacyDatabaseImport, EveryViewBecomesACardOnce)
{
    {
        // The import runs in the constructor, and Completed() only reports how it ended. The block
        // ends the importer before python reads the store, because LevelDB lets one process at a
        // time open a database.
        LegacyDatabaseImporter importer;
        EXPECT_TRUE(importer.Completed());
    }
    EXPECT_FALSE(Exists(LocalRoot() + "/localdb.sqlite"));
    EXPECT_FALSE(Exists(LocalRoot() + "/media"));
    // Card k3 names "../x", which from "media" is this file. It must be neither imported nor
    // removed along with the pictures.
    EXPECT_EQ(OrvTest::ReadFile(LocalRoot() + "/x"), "outside");

    // A key is the project, "::" and the card's key. The project is empty for k2, whose attachment
    // 99 does not exist, and for k5, whose attachment has a NULL project. Of seven rows five
    // remain, listed in byte order, where ':' comes before the letters.
    const Json::Value cards = RunPythonJson(kReadCards, {LocalRoot(), m_copies});
    // The picture outside "media" and the missing one are skipped.
    EXPECT_EQ(cards.getMemberNames(),
              (std::vector<std::string>{"::k2", "::k5", "Brain::k7", "Heart::k1", "Heart::k6"}));

    const Json::Value& quad = cards["Heart::k1"];
    EXPECT_EQ(quad["title"].asString(), "Quadrants");
    // A NULL description in the database becomes an empty text.
    EXPECT_EQ(quad["description"].asString(), "");
    EXPECT_EQ(quad["project"].asString(), "Heart");
    EXPECT_EQ(quad["file"].asString(), "quad.png");
    EXPECT_EQ(quad["frame"].asInt(), 5);
    EXPECT_EQ(quad["pose"].asInt(), 1);
    EXPECT_TRUE(quad["fullSame"].asBool());
    // "user" comes from the pose in the card's own row, "scene" and "scale" from the attachment's
    // scene.
    EXPECT_EQ(quad["user"], Parse("[4.0, 5.0, 6.0]"));
    EXPECT_EQ(quad["scene"], Parse("[1.0, 2.0, 3.0]"));
    EXPECT_EQ(quad["scale"], Parse("[2.0, 2.0, 2.0]"));
    // A quarter of each side, rounded down: 1001 / 4 gives 250 and 602 / 4 gives 150.
    EXPECT_EQ(quad["thumb"], Parse("[250, 150]"));
    // The script samples x at 62 and 187 and y at 37 and 112, about 248, 748, 148 and 448 in the
    // picture. The colours meet at 500 and 301, so no sample lies near a border and the values are
    // exact. A flipped picture or swapped colour channels would show here.
    EXPECT_EQ(quad["corners"], Parse("[[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]]"));

    // The settings of each kind of attachment, as json reads them.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"Heart::k1", R"({"ActiveRenderer": "Surface", "Renders": {"Surface": {"EnabledOptions": ["Clip", "Glow"],
            "Sliders": {"u_gamma": 2.0, "u_intensity_rgb": "0.500000 0.250000 1.000000"}}}})"},
        {"Brain::k7", R"({"ActiveRenderer": "MultipurposeShader", "Renders": {"MultipurposeShader":
            {"EnabledOptions": ["Glow"], "Sliders": {"u_intensity_rgb": "0.500000 "}}}})"},
        {"::k5", R"({"ActiveRenderer": "MultipurposeShader", "Renders": {"MultipurposeShader":
            {"EnabledOptions": [], "Sliders": {"u_intensity_rgb": ""}}}})"},
        {"::k2", R"({"ActiveRenderer": "", "Renders": {"": {"EnabledOptions": [], "Sliders": {"u_intensity_rgb": ""}}}})"},
    };
    // Kind 's' gives "Surface"; 'm' and 'x' both give "MultipurposeShader"; no attachment gives an
    // empty name. Text before the first comma of the options does not reach EnabledOptions:
    // ",Clip,Glow" keeps both, "Clip,Glow" keeps Glow. The intensities are joined as one text with
    // six decimals, so a single slider leaves "0.500000 " with its trailing space and none leaves
    // "", while gamma stays a number.
    for (const auto& entry : settings)
        EXPECT_EQ(cards[entry.first]["settings"], Parse(entry.second)) << entry.first;

    // A JPEG gives its quarter; a picture that does not decode, or one under
    // 4 pixels a side, gives a card without thumbnail.
    EXPECT_EQ(cards["::k2"]["thumb"], Parse("[10, 5]"));
    // There is no attachment 99 to take a frame from, so it is 0.
    EXPECT_EQ(cards["::k2"]["frame"].asInt(), 0);
    for (const char* key : {"::k5", "Heart::k6"})
    {
        // kReadCards sets "thumb" only when the stored thumbnail is not empty. The full picture is
        // still stored unchanged, even when it cannot be decoded.
        EXPECT_FALSE(cards[key].isMember("thumb")) << key;
        EXPECT_TRUE(cards[key]["fullSame"].asBool()) << key;
    }
    EXPECT_EQ(cards["Brain::k7"]["title"].asString(), "");
    // Attachment 3 has NULL project, scene and options, yet its frame is still used.
    EXPECT_EQ(cards["::k5"]["frame"].asInt(), 2);

    // Nothing is left to import a second time.
    LegacyDatabaseImporter again;
    // Without a database Completed() is false, so false does not by itself mean that an import
    // failed.
    EXPECT_FALSE(again.Completed());
    // The importer above is still alive here, so this read also needs it not to be holding the
    // store.
    EXPECT_EQ(RunPythonJson(kReadCards, {LocalRoot(), m_copies}).size(), 5u);
}

// An import that cannot finish keeps the database and the pictures.
TEST_F(LegacyDatabaseImport, IncompleteImportsKeepTheDatabase)
{
    // The card store held by another process.
    OrvTest::ChildProcess holder = OrvTest::SpawnChild(
        {"/usr/bin/python3", "-c",
         "import plyvel, sys\ndb = plyvel.DB(sys.argv[1], create_if_missing=True)\nprint('held', flush=True)\n"
         "import time\ntime.sleep(300)",
         LocalRoot() + "/cards"});
    // The child prints "held" only after it has opened the store. Without the wait the importer
    // could get there first and complete.
    ASSERT_TRUE(OrvTest::WaitForLine(holder, "held", 30)) << holder.all;
    {
        LegacyDatabaseImporter importer;
        EXPECT_FALSE(importer.Completed());
    }
    // The child would otherwise sleep for 300 seconds with the store open, and the next part needs
    // a store that opens.
    OrvTest::ReapChild(holder, true);
    EXPECT_TRUE(Exists(LocalRoot() + "/localdb.sqlite"));
    EXPECT_TRUE(Exists(LocalRoot() + "/media/quad.png"));

    // A store that opens but refuses the cards: in a child process whose
    // files may not grow past 4 KiB, the store's own small files are made
    // and the first card (its picture alone is larger) is not written.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child leaves by _exit on every path. Returning would run the rest of the tests a second
    // time in the copied process, and a gtest failure recorded here would never reach the parent,
    // so the result travels in the exit code.
    if (child == 0)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the import can handle.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        // The limit holds for this child only; the parent's later writes are not affected.
        setrlimit(RLIMIT_FSIZE, &limit);
        // Tells a store that refuses cards from one that never opened, which would also leave the
        // import incomplete. The temporary manager is destroyed at the end of the condition,
        // before the importer is made.
        if (!CardManager(nullptr).HasStore())
            _exit(2);
        LegacyDatabaseImporter importer;
        // Inverted on purpose: an import that did not complete is the expected result and exits
        // with 0.
        _exit(importer.Completed() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal has to
    // stop the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the store did not open, 1: the import completed";
    EXPECT_TRUE(Exists(LocalRoot() + "/localdb.sqlite"));
    EXPECT_TRUE(Exists(LocalRoot() + "/media/quad.png"));

    // A file that is no database: the queries fail.
    OrvTest::WriteFile(LocalRoot() + "/localdb.sqlite", std::string(4096, 'x'));
    {
        // SQLite looks at a file's header when it is first used, not when it is opened, so the
        // failure appears in the queries.
        LegacyDatabaseImporter importer;
        EXPECT_FALSE(importer.Completed());
    }
    EXPECT_TRUE(Exists(LocalRoot() + "/localdb.sqlite"));
    EXPECT_TRUE(Exists(LocalRoot() + "/media/quad.png"));
}

// Tables the database does not have give no rows: the import is complete.
TEST_F(LegacyDatabaseImport, MissingTablesGiveNoRows)
{
    // Replaces the database from SetUp by one that has the card table alone. The pictures from
    // SetUp stay, so quad.png is there for the card to use.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"PY(
import os, sqlite3, sys
path = os.path.join(sys.argv[1], 'localdb.sqlite')
os.remove(path)
db = sqlite3.connect(path)
db.execute('CREATE TABLE BrimwellNotebookBackend_card (id, title, picture, description, c4, c5, c6, pose, c8, c9, key, c11, attachment)')
db.execute("INSERT INTO BrimwellNotebookBackend_card VALUES (1, 'Alone', 'quad.png', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'k', NULL, 4)")
db.commit()
db.close()
)PY",
                                                        {LocalRoot()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    {
        LegacyDatabaseImporter importer;
        // A missing table counts as an empty one, unlike the failing queries of the test above, so
        // the database may go.
        EXPECT_TRUE(importer.Completed());
    }
    EXPECT_FALSE(Exists(LocalRoot() + "/localdb.sqlite"));
    const Json::Value cards = RunPythonJson(kReadCards, {LocalRoot(), m_copies});
    // The row names attachment 4, but with no attachment table the project stays empty.
    EXPECT_EQ(cards.getMemberNames(), std::vector<std::string>{"::k"});
    EXPECT_EQ(cards["::k"]["title"].asString(), "Alone");
}

// Thumbnails alone, for pictures at the edges of what decodes; each
// refusal says why (a damaged JPEG in djpeg's words).
TEST(LegacyThumbnail, EdgesOfThePicture)
{
    std::string png;
    std::string why;
    EXPECT_FALSE(LegacyImport::MakeThumbnail("", png, &why));
    EXPECT_EQ(why, "neither PNG nor JPEG");
    // The eight signature bytes with no data after them. The reason is an optional argument, left
    // out here.
    EXPECT_FALSE(LegacyImport::MakeThumbnail("\x89PNG\r\n\x1a\n", png));
    EXPECT_TRUE(png.empty());
    const std::string folder = OrvTest::MakeScratchDir("thumbs");
    // Each "cut" file is the first half of a good one. With -strict djpeg treats warnings as
    // errors, so a damaged JPEG prints a line of its name, 1 and the message, which is the wording
    // expected below.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import os, shutil, subprocess, sys
from PIL import Image
Image.new('RGB', (4, 4), (9, 9, 9)).save(os.path.join(sys.argv[1], 'four.png'))
Image.new('RGB', (4097, 4)).save(os.path.join(sys.argv[1], 'wide.png'))
Image.new('RGB', (4096, 4)).save(os.path.join(sys.argv[1], 'widest.jpg'))
Image.new('RGB', (4, 4097)).save(os.path.join(sys.argv[1], 'wide.jpg'))
Image.new('RGB', (40, 20)).save(os.path.join(sys.argv[1], 'photo.jpg'))
Image.new('RGB', (3, 8)).save(os.path.join(sys.argv[1], 'narrow.jpg'))
Image.new('RGB', (8, 8)).save(os.path.join(sys.argv[1], 'bmp.bmp'))
shutil.copy(sys.argv[2], os.path.join(sys.argv[1], 'finding.jpg'))
for name in ('four.png', 'photo.jpg'):
    data = open(os.path.join(sys.argv[1], name), 'rb').read()
    open(os.path.join(sys.argv[1], 'cut' + name[-4:]), 'wb').write(data[:len(data) // 2])
for name in ('cut.jpg', 'finding.jpg'):
    strict = subprocess.run(['djpeg', '-strict', '-outfile', os.devnull, os.path.join(sys.argv[1], name)],
                            capture_output=True)
    print(name, strict.returncode, strict.stderr.decode().strip())
)",
                                                        {folder, std::string(ORV_LEGACY_PICTURE_CORPUS) +
                                                                     "/regress-huffman-read.jpg"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The smallest picture accepted: 4 x 4 becomes 1 x 1.
    EXPECT_TRUE(LegacyImport::MakeThumbnail(OrvTest::ReadFile(folder + "/four.png"), png));
    // A PNG has its width and height at bytes 16 to 23, high byte first, after the signature and
    // the length and type of the IHDR chunk. The explicit length 8 keeps the zero bytes in the
    // expected string.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x01\0\0\0\x01", 8));
    // Up to the menus' limit, 4096 a side.
    why = "stale";
    EXPECT_TRUE(LegacyImport::MakeThumbnail(OrvTest::ReadFile(folder + "/widest.jpg"), png, &why));
    // 4096 / 4 is 1024, or 0x0400, and 4 / 4 is 1.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x04\0\0\0\0\x01", 8));
    // Success clears a reason left from an earlier call.
    EXPECT_EQ(why, "");
    const std::string djpeg = r.output;
    // Cuts djpeg's message out of its line: for "cut.jpg 1 message" it skips the name and three
    // more characters, then reads up to the line's end. A file that djpeg accepted gives a text
    // that matches no reason, so the comparison below fails visibly.
    const auto said = [&djpeg](const std::string& name) {
        const size_t at = djpeg.find(name + " 1 ");
        return at == std::string::npos ? std::string("<not damaged>")
                                       : djpeg.substr(at + name.size() + 3,
                                                      djpeg.find('\n', at) - at - name.size() - 3);
    };
    // The two "wide" files are one pixel over the limit, one in width and the other in height, so
    // both sides are checked. At 3 pixels a quarter would round down to 0.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"wide.png", "PNG: 4097 x 4 pixels, more than 4096 a side"},
        {"wide.jpg", "JPEG: 4 x 4097 pixels, more than 4096 a side"},
        {"narrow.jpg", "3 x 8 pixels, under 4 a side"},
        {"bmp.bmp", "neither PNG nor JPEG"},
        {"cut.png", "PNG: "},
        {"cut.jpg", "JPEG: " + said("cut.jpg")},
        {"finding.jpg", "JPEG: " + said("finding.jpg")},
    };
    for (const auto& [name, expected] : refused)
    {
        // Cleared so that the reason checked is this picture's and not the previous one's.
        why.clear();
        EXPECT_FALSE(LegacyImport::MakeThumbnail(OrvTest::ReadFile(folder + "/" + name), png, &why)) << name;
        // When the loop starts, png still holds the thumbnail of widest.jpg, so the first refusal
        // has to empty it.
        EXPECT_TRUE(png.empty()) << name;
        // stb_image's words for the cut PNG are its own.
        if (name == "cut.png")
        {
            // Compares only the five characters of "PNG: ".
            EXPECT_EQ(why.substr(0, 5), expected) << why;
        }
        else
        {
            EXPECT_EQ(why, expected) << name;
        }
    }
}
