// The windowed engine's start with a legacy database in LocalAppData: the
// importer's card store is closed before Core opens its own (LevelDB takes
// one holder), so the cards arrive in Core's store and the database goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cards/cardmanager.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// A database (python's sqlite3) of one card of project Heart with its
// picture (PIL) in "media".
const char* const kDatabase = R"py(
import os, sqlite3, sys
from PIL import Image
root = sys.argv[1]
os.makedirs(os.path.join(root, 'media'), exist_ok=True)
Image.new('RGB', (16, 8), (200, 30, 10)).save(os.path.join(root, 'media', 'pic.png'))
db = sqlite3.connect(os.path.join(root, 'localdb.sqlite'))
db.execute('CREATE TABLE BrimwellNotebookBackend_volumeattachment (id INTEGER, project TEXT, kind TEXT, scene TEXT, options TEXT, frame INTEGER)')
db.execute('CREATE TABLE BrimwellNotebookBackend_slidertable (id INTEGER, name TEXT, value REAL, attachment INTEGER)')
db.execute('CREATE TABLE BrimwellNotebookBackend_card (id INTEGER, title TEXT, picture TEXT, description TEXT, c4, c5, c6, pose TEXT, c8, c9, key TEXT, c11, attachment INTEGER)')
db.execute("INSERT INTO BrimwellNotebookBackend_volumeattachment VALUES (1, 'Heart', 's', NULL, 'Clip', 3)")
db.execute("INSERT INTO BrimwellNotebookBackend_card VALUES (NULL, 'Old view', 'pic.png', 'kept', NULL, NULL, NULL, NULL, NULL, NULL, 'k1', NULL, 1)")
db.commit()
db.close()
)py";
} // namespace

TEST(LegacyStartup, CardsReachTheStoreCoreOpens)
{
    const std::string root = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult made = OrvTest::RunPython(kDatabase, {root});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    CardManager* cards = driver->GetApp()->GetCore()->GetCardManager();
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(cards->HasStore());
    const ProjectCards heart = cards->GetProjectCards("Heart");
    ASSERT_EQ(heart.size(), 1u);
    EXPECT_EQ(heart.begin()->first, "k1");
    EXPECT_EQ(heart.begin()->second.m_title, "Old view");
    EXPECT_EQ(heart.begin()->second.m_imageFilename, "pic.png");
    EXPECT_FALSE(heart.begin()->second.m_imageDataThumbnail.empty());
    EXPECT_NE(OrvTest::RunCommand("test -e " + OrvTest::ShellQuote(root + "/localdb.sqlite")).exitCode, 0);
    EXPECT_NE(OrvTest::RunCommand("test -e " + OrvTest::ShellQuote(root + "/media")).exitCode, 0);
}
