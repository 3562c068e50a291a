#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/dialogrecorder.h"
#include "common/testsupport.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "storefixture.h"

namespace
{
// What python reads from the store after the import, or "absent".
std::string Stored(const std::string& dir, const std::string& name)
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/mvdrecord.py"),
                           {dir, "default", name});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

struct Import
{
    bool ok = false;
    std::string stored;
    std::vector<std::string> boxes;
    std::string log;
};

Import Ingest(const std::string& fileName, const std::string& contents, bool header = true)
{
    const std::string dir = OrvTest::MakeScratchDir("mvdloader");
    const std::string path = dir + "/" + fileName;
    OrvTest::WriteFile(path, contents);
    Import out;
    {
        auto db = std::make_shared<ProjectIO::DBAccessor>(StoreTest::OpenStore(dir + "/store"));
        OrvTest::ScopedDialogRecorder boxes;
        OrvTest::LogCapture log;
        out.ok = MVD::Loader::IngestFromCSV(db, path, header);
        out.boxes = boxes->Boxes();
        out.log = log.Text();
    }
    const size_t dot = fileName.rfind('.');
    out.stored = Stored(dir + "/store", fileName.substr(0, dot));
    return out;
}
} // namespace

// Each table as the loader must store it, decoded by python from the bytes.
TEST(MVDLoader, TablesAreStoredAsTheirRowsSay)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::string csv;
        bool header;
        std::string stored; // python's reading, after "count=" and "set="
    };
    const std::string big(41, '9');
    const std::vector<Case> cases{
        // The line after the last line end is no row.
        {"the example", "cells.csv", "id,size,label\n1,2.5,a\n2,3,b\n", true,
         "count=2\nset=cells\nid|FLOAT|1;2|2|1|\nsize|FLOAT|2.5;3|3|2.5|\nlabel|TEXT|a;b|1|0|a=0;b=0\n"},
        {"CRLF", "cells.csv", "id,size,label\r\n1,2.5,a\r\n\r\n2,3,b\r\n", true,
         "count=2\nset=cells\nid|FLOAT|1;2|2|1|\nsize|FLOAT|2.5;3|3|2.5|\nlabel|TEXT|a;b|1|0|a=0;b=0\n"},
        // Rows of another width than the table's are refused whole: stored,
        // their values would stand under other columns.
        {"too many fields", "t.csv", "a,b,c\n1,2,3\n1,2,3,4\n5,6,7", true, "absent\n"},
        {"too few fields", "t.csv", "1,2,3\n4,5", false, "absent\n"},
        {"header longer", "t.csv", "a,b,c,d\n1,2,x", true, "absent\n"},
        {"header shorter", "t.csv", " a \n1,2,3", true, "absent\n"},
        {"three fields", "t.csv", "7,8,9", false,
         "count=1\nset=t\n|FLOAT|7|7|7|\n|FLOAT|8|8|8|\n|FLOAT|9|9|9|\n"},
        {"exponents", "t.csv", "1e-5,1e5,x\n2,1e5,y", false,
         "count=2\nset=t\n|TEXT|1e-5;2|1|0|1e-5=0;2=0\n|FLOAT|lowest;lowest|lowest|3.40282e+38|\n|TEXT|x;y|1|0|x=0;y=0\n"},
        // A lone "e" passes the typing pattern but not the float rule.
        {"quoted comma", "q.csv", "\"a,b\",c,d,e", false,
         "count=1\nset=q\n|TEXT|\"a|0|0|\"a=0\n|TEXT|b\"|0|0|b\"=0\n|TEXT|c|0|0|c=0\n|TEXT|d|0|0|d=0\n"
         "|FLOAT|lowest|lowest|3.40282e+38|\n"},
        {"stem of a dotted name", "cells.part.csv", "1,2,3", false,
         "count=1\nset=cells.part\n|FLOAT|1|1|1|\n|FLOAT|2|2|2|\n|FLOAT|3|3|3|\n"},
        // A table without rows would replace a stored one with nothing.
        {"header only", "h.csv", "a,b,c", true, "absent\n"},
        {"empty file with a header", "e.csv", "", true, "absent\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Import got = Ingest(c.file, c.csv, c.header);
        EXPECT_EQ(got.ok, c.stored != "absent\n") << got.log;
        EXPECT_EQ(got.stored, c.stored);
        EXPECT_TRUE(got.boxes.empty());
    }
}

// A refused table leaves no record, no count and no partial import.
TEST(MVDLoader, RefusedTablesStoreNothing)
{
    struct Case
    {
        const char* what;
        std::string csv;
        bool header;
        const char* box; // the notification, or "" for a log line
        const char* logged;
    };
    const std::vector<Case> cases{
        {"two fields", "7,8\n1,2,3", false, "Notification: CSV must contain at least 3 columns, delimited by commas.", ""},
        {"a header and a line feed", "a,b,c\n", true, "", "holds no rows"},
        {"a number too large", "a,b,c\n1,2,3\n4,5," + std::string(41, '9'), true, "", "line 3, column 3"},
        {"a short row", "a,b,c\n1,2,3\n\n4,5\n", true, "", "line 4 has 2 fields where the table has 3 columns"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Import got = Ingest("bad.csv", c.csv, c.header);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.stored, "absent\n");
        if (*c.box)
        {
            EXPECT_EQ(got.boxes, std::vector<std::string>{c.box});
        }
        EXPECT_NE(got.log.find(c.logged), std::string::npos) << got.log;
    }

    const std::string dir = OrvTest::MakeScratchDir("mvdmissing");
    auto db = std::make_shared<ProjectIO::DBAccessor>(StoreTest::OpenStore(dir + "/store"));
    OrvTest::LogCapture log;
    EXPECT_FALSE(MVD::Loader::IngestFromCSV(db, dir + "/nothing.csv", true));
    EXPECT_NE(log.Text().find("could not be used to open file"), std::string::npos) << log.Text();
}

// The column kinds follow the typing pattern, which python's re agrees with.
TEST(MVDLoader, ColumnKindsFollowTheTypingPattern)
{
    const std::vector<std::string> texts{"", "+", "-", ".", "1.", "-.5", "+3", "1e+5", "1E5", "1e5", "1e-5",
                                         " 7 ", "abc", "1.2.3", "++1", "e", "5e", "0x1F", "1,5"};
    std::string rows;
    std::string pyTexts = "[";
    for (const std::string& t : texts)
    {
        if (t.find(',') != std::string::npos)
            continue;
        rows += t + ",x,y\n";
        pyTexts += "'" + t + "',";
    }
    pyTexts += "]";
    // Only the first data row decides; one file per text.
    std::string kinds;
    for (const std::string& t : texts)
    {
        if (t.find(',') != std::string::npos)
            continue;
        const Import got = Ingest("k.csv", t + ",x,y", false);
        ASSERT_TRUE(got.ok);
        const std::vector<std::string> lines = OrvTest::SplitLines(got.stored);
        ASSERT_GE(lines.size(), 3u);
        kinds += lines[2].substr(1, lines[2].find('|', 1) - 1) + "\n";
    }
    const OrvTest::ProcessResult expected = OrvTest::RunPython(
        "import re\nfor t in " + pyTexts +
        ":\n    print('FLOAT' if re.fullmatch(r'^[-+]?[0-9]*\\.?[0-9]*[eE]?\\+?[0-9]*', t.strip()) else 'TEXT')\n");
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    EXPECT_EQ(kinds, expected.output);
}
