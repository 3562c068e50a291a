// The card manager against a real LevelDB store read back by python's plyvel,
// pictures read by PIL and numpy, and card files built by python's struct.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "bindings/csharpcallback.h"
#include "cards/cardmanager.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Counts the notifications the card manager sends after a save. The count is atomic, so it holds
// whichever thread makes the call.
struct CountingCallback : CSharpCallback
{
    std::atomic<int> calls{0};
    void PerformVoidCallback() override { ++calls; }
};

// The folder of the LevelDB store that the card manager opens. The Python scripts get it as an
// argument, so both sides look at the same data.
std::string StorePath()
{
    return (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "cards").string();
}

std::string PicturesRoot()
{
    return QX::FileSystem::GetLocationRoot(QX::Location::UserPictures).string();
}

// Runs the queued saves and their completions as the application loop does.
void DrainTasks()
{
    // The order matters: Wait lets the workers finish, which queues their completions, and Drain
    // then runs those on the calling thread. Draining first could miss the completion of a task
    // that is still running.
    TaskManager* tasks = TaskManager::GetInstance();
    tasks->Wait();
    tasks->Drain();
}

// Empties the store between tests; the manager must be closed.
void ClearStore()
{
    // LevelDB locks a store to one opener, so this script fails while a CardManager still holds
    // it. The assert then returns from this helper, and because SetUp is the caller, gtest does
    // not run the test body. A store that does not exist yet is created, so the first run works
    // too.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import os, plyvel, sys
os.makedirs(sys.argv[1], exist_ok=True)
db = plyvel.DB(sys.argv[1], create_if_missing=True)
for k, _ in db:
    db.delete(k)
db.close()
)",
                                                        {StorePath()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A card with nothing but a title, enough to recognise it when it comes back from the store or a
// file.
CardRecord Named(const std::string& title)
{
    CardRecord card;
    card.m_title = title;
    return card;
}

// Keeps the order in which the map yields its entries, so comparing the result checks the order of
// the cards as well as their presence.
std::vector<std::string> Titles(const ProjectCards& cards)
{
    std::vector<std::string> titles;
    for (const auto& entry : cards)
        titles.push_back(entry.second.m_title);
    return titles;
}

// Header of a record as python's struct reads it: poses, the seven texts,
// the frame and the pose flag.
const char* const kReadStore = R"(
import json, plyvel, re, struct, sys, uuid
db = plyvel.DB(sys.argv[1])
out = []
for key, value in db:
    key = key.decode()
    at = 68
    texts = []
    for _ in range(7):
        (n,) = struct.unpack_from('<i', value, at)
        texts.append(value[at + 4:at + 4 + n])
        at += 4 + n
    frame, pose = struct.unpack_from('<iB', value, at)
    m = re.match(r'^(.*)::([0-9a-f]{32})$', key)
    out.append({'key': key, 'project': m.group(1) if m else None,
                'v4': bool(m) and uuid.UUID(hex=m.group(2)).version == 4,
                'title': texts[0].decode(), 'frame': frame, 'pose': pose,
                'full': texts[5].decode(), 'thumb': texts[6].decode()})
db.close()
)";
} // namespace

class CardManagerTest : public ::testing::Test
{
protected:
    // The store is emptied before a test, not after it, so cards left by an earlier test or an
    // aborted run do not count. Managers are local to the test bodies and so are gone by then.
    void SetUp() override { ClearStore(); }
};

TEST_F(CardManagerTest, SavesPicturesAndCardsPythonReads)
{
    CountingCallback saved;
    // Red follows x, green follows y and blue mixes both, so a flipped, mirrored or
    // channel-swapped picture differs from the original. A row is 1000 * 3 = 3000 bytes, already a
    // multiple of 4, so the raw dump has no padding and the script can reshape it directly.
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1000, 601, 1));
    for (int y = 0; y < 601; ++y)
        for (int x = 0; x < 1000; ++x)
        {
            unsigned char* p = image.GetScanLinePtr(y, 0) + x * 3;
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x ^ y);
        }
    const std::string scratch = OrvTest::MakeScratchDir("cardsave");
    const std::string raw = scratch + "/raw.bin";
    OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize()));
    std::string first;
    std::string second;
    // Saves the same card with two workers and then with one. The manager is created inside the
    // loop, so it releases the store before the next pass opens it and before Python reads it.
    for (unsigned workers : {2u, 1u})
    {
        SCOPED_TRACE(workers);
        TaskManager::GetInstance()->SetThreadCount(workers);
        CardManager cards;
        ASSERT_TRUE(cards.HasStore());
        cards.SetCardSavedCallback(&saved);
        CardRecord card = Named("view");
        card.m_projectName = "Heart";
        card.m_hasPose = true;
        std::vector<bool> written;
        // The path is returned at once while the work is still queued; the bool arrives later
        // through the callback, when the tasks are drained.
        const std::string path = cards.SaveCard(card, image, [&written](bool ok) { written.push_back(ok); });
        (workers == 2 ? first : second) = path;
        EXPECT_TRUE(std::regex_match(path, std::regex(R"(^Heart/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png$)")))
            << path;
        // The encoded pictures go into the stored record, not into the caller's card, which stays
        // as it was.
        EXPECT_TRUE(card.m_imageDataFull.empty());
        // The counter is shared by both passes, so the second one starts at 1. The save has been
        // queued by now but has not been announced.
        EXPECT_EQ(saved.calls, workers == 2 ? 0 : 1); // only in Update
        EXPECT_TRUE(written.empty());
        DrainTasks();
        EXPECT_EQ(saved.calls, workers == 2 ? 1 : 2);
        // Reported once, after the file is in place.
        EXPECT_EQ(written, std::vector<bool>{true});
        EXPECT_TRUE(QX::FileSystem::IsNonEmptyFile(path, QX::Location::UserPictures)) << path;
    }
    // The thread count belongs to the shared TaskManager, so it is put back for the tests that
    // follow.
    TaskManager::GetInstance()->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    // Both saves can fall into the same second; the optional number at the end of the name is what
    // then keeps them apart.
    EXPECT_NE(first, second);

    // Python decodes the pictures on its own. The raw dump starts with the bottom row, so it is
    // reversed before it is compared with the PNG in the store and the one on disk. The thumbnail
    // is 125 wide, and 601 * 125 / 1000 = 75.1 gives its height of 75. The final 2 is the number
    // of cards in the store.
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kReadStore) + R"(
import base64, io
import numpy as np
from PIL import Image
raw = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(601, 3000)[:, :3000].reshape(601, 1000, 3)
upright = raw[::-1]
for card in out:
    full = np.asarray(Image.open(io.BytesIO(base64.b64decode(card['full']))).convert('RGB'))
    assert (full == upright).all(), 'full picture'
    thumb = Image.open(io.BytesIO(base64.b64decode(card['thumb'])))
    assert thumb.size == (125, 75), thumb.size
    assert card['project'] == 'Heart' and card['v4'] and card['title'] == 'view' and card['pose'] == 1, card['key']
for name in sys.argv[3:]:
    assert (np.asarray(Image.open(name).convert('RGB')) == upright).all(), name
print(len(out))
)",
                                                        {StorePath(), raw, PicturesRoot() + "/" + first,
                                                         PicturesRoot() + "/" + second});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "2\n");
}

// The written report tells the truth: a picture that cannot be written (a
// file stands where its folder goes) is reported false while the card is
// still stored; a picture on its own goes to the top of the pictures folder.
TEST_F(CardManagerTest, ThePictureReportFollowsTheFile)
{
    const std::string blocked = PicturesRoot() + "/Blocked";
    // Removes a folder or file left under this name by an earlier run; otherwise the write below
    // could not put a plain file there.
    boost::filesystem::remove_all(blocked);
    boost::filesystem::create_directories(PicturesRoot());
    OrvTest::WriteFile(blocked, "not a folder");
    ASSERT_TRUE(boost::filesystem::is_regular_file(blocked));
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(16, 9, 1));
    std::vector<std::pair<std::string, bool>> reports;
    std::string alone;
    {
        CardManager cards;
        CardRecord card = Named("lost picture");
        card.m_projectName = "Blocked";
        const std::string path = cards.SaveCard(card, image, [&](bool ok) { reports.emplace_back("card", ok); });
        alone = cards.SavePicture(image, [&](bool ok) { reports.emplace_back("alone", ok); });
        OrvTest::LogCapture log;
        DrainTasks();
        EXPECT_FALSE(QX::FileSystem::IsFile(path, QX::Location::UserPictures));
        // The store and the picture file are independent: the card is listed although its PNG
        // could not be written.
        EXPECT_EQ(Titles(cards.GetProjectCards("Blocked")), std::vector<std::string>{"lost picture"});
        EXPECT_TRUE(std::regex_match(alone, std::regex(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png$)")))
            << alone;
        // Reports for a manager that is gone are dropped.
        cards.SavePicture(image, [&](bool ok) { reports.emplace_back("late", ok); });
        // The manager is still alive while the worker finishes, so the late completion is queued
        // but has not run. The manager is then destroyed, and the Drain after the block meets a
        // completion whose owner is gone; "late" must not show up in the reports.
        TaskManager::GetInstance()->Wait();
    }
    TaskManager::GetInstance()->Drain();
    // The two tasks may finish in either order.
    std::sort(reports.begin(), reports.end());
    const std::vector<std::pair<std::string, bool>> want = {{"alone", true}, {"card", false}};
    EXPECT_EQ(reports, want);
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import sys
from PIL import Image
print(Image.open(sys.argv[1]).size)
)",
                                                        {PicturesRoot() + "/" + alone});
    EXPECT_EQ(r.output, "(16, 9)\n") << r.output;
    // Left in place, this file would keep blocking the picture folder of a project with the same
    // name.
    boost::filesystem::remove(blocked);
}

TEST_F(CardManagerTest, ListsEachProjectsCardsInIdOrder)
{
    {
        CardManager cards;
        ASSERT_TRUE(cards.HasStore());
        // The names are prefixes of one another and one contains a colon, so a listing that
        // matched only the start of a key would mix projects: Bra would also collect the cards of
        // Brain and BrainA. The ids are saved out of order to show that the listing sorts them.
        for (const char* project : {"MyProject", "MyProject2", "Brain", "BrainA", "Bra", "a:b", "a"})
            for (const char* id : {"b2", "a1", "c3"})
                ASSERT_TRUE(cards.SaveCardToDB(project, id, Named(std::string(project) + "/" + id)));
        EXPECT_TRUE(cards.SaveCardToDB("Brain", "x:y", Named("Brain/x:y")));
    }
    // A value that holds no whole record, put there behind the engine's back.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import plyvel, sys
db = plyvel.DB(sys.argv[1])
db.put(b'MyProject::b5', b'\x00' * 40)
db.close()
)",
                                                        {StorePath()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    CardManager cards;
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"MyProject", {"MyProject/a1", "MyProject/b2", "MyProject/c3"}},
        {"MyProject2", {"MyProject2/a1", "MyProject2/b2", "MyProject2/c3"}},
        {"Brain", {"Brain/a1", "Brain/b2", "Brain/c3", "Brain/x:y"}},
        {"BrainA", {"BrainA/a1", "BrainA/b2", "BrainA/c3"}},
        {"Bra", {"Bra/a1", "Bra/b2", "Bra/c3"}},
        {"a:b", {"a:b/a1", "a:b/b2", "a:b/c3"}},
        {"a", {"a/a1", "a/b2", "a/c3"}},
        {"Nothing", {}},
    };
    // The damaged b5 would sort between b2 and c3 of MyProject. It is left out of the list and
    // does not end it, since c3 still follows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Titles(cards.GetProjectCards(c.first)), c.second);
    }
    // The card saved under the id x:y is listed under the map key y, the part after the last colon
    // of Brain::x:y.
    EXPECT_EQ(cards.GetProjectCards("Brain").count("y"), 1u);
    EXPECT_EQ(cards.GetCard("a:b", "c3").m_title, "a:b/c3");
    // A damaged record and a missing one give the same answer, a card with no title and frame -1,
    // so a caller cannot tell the two apart.
    const CardRecord damaged = cards.GetCard("MyProject", "b5");
    EXPECT_EQ(damaged.m_title, "");
    EXPECT_EQ(damaged.m_currentFrame, -1);
    EXPECT_EQ(cards.GetCard("MyProject", "never").m_currentFrame, -1);
    EXPECT_TRUE(cards.DeleteCard("MyProject", "a1"));
    // Deleting an id that was never stored also succeeds, so true means that the card is not there
    // now, not that one was removed.
    EXPECT_TRUE(cards.DeleteCard("MyProject", "never"));
    EXPECT_EQ(Titles(cards.GetProjectCards("MyProject")), (std::vector<std::string>{"MyProject/b2", "MyProject/c3"}));
}

TEST_F(CardManagerTest, WithoutAStoreAnswersEmptyAndStillKeepsThePicture)
{
    // This manager holds the store's lock for the whole test, which is what leaves the second one
    // without a store. It also serves at the end to look at what the store really contains.
    CardManager owner;
    ASSERT_TRUE(owner.HasStore());
    ASSERT_TRUE(owner.SaveCardToDB("Heart", "a1", Named("kept")));
    // Has to exist before the second manager, because the message is logged while that one is
    // being constructed.
    OrvTest::LogCapture log;
    CardManager second; // the store is locked by the first
    EXPECT_FALSE(second.HasStore());
    EXPECT_NE(log.Text().find("The card store cannot be opened"), std::string::npos) << log.Text();
    EXPECT_FALSE(second.SaveCardToDB("Heart", "a2", Named("lost")));
    EXPECT_FALSE(second.DeleteCard("Heart", "a1"));
    EXPECT_TRUE(second.GetProjectCards("Heart").empty());
    EXPECT_EQ(second.GetCard("Heart", "a1").m_title, "");

    CountingCallback saved;
    second.SetCardSavedCallback(&saved);
    Raster image = Raster::ConstructEmpty(Raster::R8, glm::ivec3(7, 5, 1));
    CardRecord card;
    card.m_projectName = "../Heart";
    const std::string path = second.SaveCard(card, image);
    // Exactly the same card again, usually within the same second, so the name has to be made
    // unique or the second picture would overwrite the first.
    const std::string again = second.SaveCard(card, image);
    // The slash in the project name becomes an underscore, so ../Heart turns into the single
    // folder .._Heart. The ten characters compared are those eight, the separator and the first
    // digit of the year.
    EXPECT_EQ(path.substr(0, 10), ".._Heart/2") << path; // no way out of the pictures folder
    EXPECT_NE(again, path);
    // A second round also runs any work that the completions of the first one queue.
    DrainTasks();
    DrainTasks();
    // The callback is told about both saves even though no card could be stored.
    EXPECT_EQ(saved.calls, 2);
    EXPECT_TRUE(QX::FileSystem::IsFile(path, QX::Location::UserPictures));
    EXPECT_TRUE(QX::FileSystem::IsFile(again, QX::Location::UserPictures));
    // Read through the manager that owns the store: the refused save of a2 and the refused
    // deletion of a1 have left it unchanged.
    EXPECT_EQ(Titles(owner.GetProjectCards("Heart")), (std::vector<std::string>{"kept"}));

    // Names a peer may send: each stays one folder below the pictures.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "line\nbreak"})
    {
        card.m_projectName = name;
        const std::string picture = second.SaveCard(card, image);
        const std::string folder = picture.substr(0, picture.find('/'));
        EXPECT_TRUE(QX::SafePath::IsSafeFileName(folder)) << picture;
        EXPECT_EQ(picture.find('/', folder.size() + 1), std::string::npos) << picture;
    }
    // Finishes the queued saves while the callback object is still alive, since the manager was
    // given a pointer to it, and leaves no tasks behind for the next test.
    DrainTasks();
    DrainTasks();
}

TEST_F(CardManagerTest, CreateCardWithoutAProjectIsLoggedAndDefault)
{
    CardManager cards;
    OrvTest::LogCapture log;
    const CardRecord card = cards.CreateCard();
    // Comparing the serialized bytes covers every field that is written to a record, not just the
    // title.
    EXPECT_EQ(CardRecords::ToBytes(card), CardRecords::ToBytes(CardRecord()));
    EXPECT_NE(log.Text().find("A card needs an open project."), std::string::npos) << log.Text();
}

TEST_F(CardManagerTest, CardFiles)
{
    const std::string dir = OrvTest::MakeScratchDir("ovc");
    // The fields are set away from the plain card so that the round trip has something to lose,
    // including the second project name that goes with m_has_2.
    CardRecord card = Named("file");
    card.m_hasPose = true;
    card.m_has_2 = true;
    card.m_projectName_2 = "Brain";
    card.m_currentFrame = 3;
    ASSERT_TRUE(CardManager::SaveCardToFile(card, dir + "/a.ovc"));
    const CardRecord back = CardManager::GetSupplementalCard(dir + "/a.ovc");
    EXPECT_EQ(CardRecords::ToBytes(back), CardRecords::ToBytes(card));
    EXPECT_EQ(back.m_projectName_2, "Brain");

    // Builds a file by hand from the layout: 17 floats (68 bytes), seven texts that each follow a
    // 4-byte length, then the frame and a one-byte pose flag. It ends there, with nothing for the
    // second project, and must still load. The first three floats are the position checked below.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import struct, sys
def text(b): return struct.pack('<i', len(b)) + b
data = struct.pack('<17f', 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1)
data += text(b'python') + text(b'd') + text(b'Heart') + text(b'') + text(b'') + text(b'') + text(b'')
data += struct.pack('<iB', 9, 0)
open(sys.argv[1], 'wb').write(data)
)",
                                                        {dir + "/python.ovc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const CardRecord made = CardManager::GetSupplementalCard(dir + "/python.ovc");
    EXPECT_EQ(made.m_title, "python");
    EXPECT_EQ(made.m_projectName, "Heart");
    EXPECT_EQ(made.m_currentFrame, 9);
    EXPECT_EQ(made.m_user_position, glm::vec3(1, 2, 3));

    // Saving does not create missing folders; it reports false.
    EXPECT_FALSE(CardManager::SaveCardToFile(card, dir + "/missing/folder/a.ovc"));
    EXPECT_EQ(CardManager::GetSupplementalCard(dir + "/none.ovc").m_title, "");
    // 50 bytes end inside the 68 bytes of poses. The reader must give back an empty card, just as
    // for a file that does not exist.
    OrvTest::WriteFile(dir + "/cut.ovc", OrvTest::ReadFile(dir + "/a.ovc").substr(0, 50));
    EXPECT_EQ(CardManager::GetSupplementalCard(dir + "/cut.ovc").m_title, "");
}
