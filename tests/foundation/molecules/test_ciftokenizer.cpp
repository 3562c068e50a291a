// The CIF tokenizer: its grammar and error table, category delivery, the
// file mapping, the PDBx fast paths, and the PDBx dictionary against gemmi.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "common/testsupport.h"
#include "foundation/molecules/ciftokenizer.h"
#include "moleculetesting.h"

namespace
{
// Records every delivered row of its categories as "category: a|b|c", or,
// with counting on, only how many values each category gave.
class Recorder : public CifTokenizer
{
public:
    // Each callback holds its own copy of the name, because the loop variable is gone when parsing
    // starts. It also holds this, so a recorder must stay at its address once constructed.
    explicit Recorder(const std::vector<std::string>& names, bool pdbx = false, bool saveFrames = false)
        : allowSaveFrames(saveFrames)
    {
        if (pdbx)
            RegisterPdbxCategories();
        for (const std::string& name : names)
            RegisterCategory(name, [this, name] { Record(name); });
    }
    // The text is copied into a member first, so the characters being parsed outlive the call even
    // when the argument is a temporary.
    void Parse(const std::string& text)
    {
        buffer = text;
        ParseBuffer(buffer.c_str());
    }

    // Grows over callbacks and over parses, as nothing clears it; tests that need a clean slate
    // make a new recorder.
    std::string rows;
    // Outside counting mode, one entry per category occurrence that gave a row: the column offsets
    // after its first row, joined by blanks, or an empty text when there were none.
    std::vector<std::string> offsets;
    bool allowSaveFrames;
    bool counting = false;
    size_t occurrences = 0;
    size_t values = 0;
    // Stops a category after this many rows (0: all).
    size_t rowLimit = 0;
    // When set, Record asks for this column as a required one before it reads any row, which
    // provokes the missing-column error.
    std::string missingColumn;

protected:
    // Doing nothing here lets the parse go on through the frame; handing over to the base class
    // raises the unexpected save_ error.
    void OnSaveFrame(const std::string& name) override
    {
        if (!allowSaveFrames)
            CifTokenizer::OnSaveFrame(name);
    }

private:
    // Runs as the category callback and pulls the rows itself. Errors thrown by GetColumn or
    // ParseRow are not caught here, so they reach the caller of Parse.
    void Record(const std::string& name)
    {
        ++occurrences;
        if (!missingColumn.empty())
            GetColumn(missingColumn, true);
        if (counting)
        {
            // A setter for every column index: each value delivered counts.
            std::vector<ColumnSetter> all;
            // The setters are bound to column indexes, so no item names are needed. A column at
            // index 256 or beyond would go uncounted.
            for (int32_t i = 0; i < 256; ++i)
                all.emplace_back(i, [this](const char*) { ++values; });
            while (ParseRow(all))
            {
            }
            return;
        }
        // The items a, b, c, ... up to the first one the category lacks.
        static const char* const items[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
        std::vector<std::string> row;
        std::vector<ColumnSetter> setters;
        // Stopping at the first gap keeps i below setters.size(), which is also the size given to
        // row, so row[i] stays in range. Values land in item order, not file order: columns B, a
        // with the values 1 2 are recorded as "2 1".
        for (size_t i = 0; i < 8 && GetColumn(items[i], false) >= 0; ++i)
            setters.emplace_back(GetColumn(items[i], false),
                                 [i, &row](const char* s, const char* e) { row[i].assign(s, e); });
        size_t count = 0;
        while ((rowLimit == 0 || count < rowLimit) && (row.assign(setters.size(), "<none>"), ParseRow(setters)))
        {
            ++count;
            rows += name + ":";
            for (const std::string& value : row)
                rows += " " + value;
            rows += "\n";
            // Offsets are taken after the first row, not before it, because the fixed-width layout
            // is measured from that row.
            if (count == 1)
            {
                std::string text;
                for (int32_t offset : GetColumnOffsets())
                    text += (text.empty() ? "" : " ") + std::to_string(offset);
                offsets.push_back(text);
            }
        }
    }
    std::string buffer;
};

// Takes the recorder by reference so the caller can still look at the rows delivered before the
// error.
std::string ErrorOf(Recorder& recorder, const std::string& text)
{
    try
    {
        recorder.Parse(text);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "no error";
}
} // namespace

TEST(CifTokenizer, ErrorTable)
{
    const struct
    {
        const char* input;
        const char* error;
    } cases[] = {
        {"data_x\n_t.a 'abc\n", "unterminated string near line 2"},
        {"data_x\n_t.a 'abc'", "unterminated string near line 2"},
        {"data_\n_t.a\n;text\n;\n", "string outside of data block near line 3"},
        {";x\n;\n", "string outside of data block near line 1"},
        {"data_x\n_t.a\n;line1\nline2\n", "incomplete multiline data value near line 3"},
        {"data_x\nloop_\n1 2\n", "expected data name after loop_, not data value near line 3"},
        {"data_x\nloop_\n", "expected data name after loop_, not End of input near line 3"},
        {"data_x\nloop_ _t.a _u.b\n1 2\n", "loop_ may only be for one category near line 2"},
        {"data_x\nloop_ _t.a _T.b\n1 2\n", "loop_ may only be for one category near line 2"},
        {"data_x\n_t.a\n_t.b 1\n", "expected data value after data name, not data name near line 3"},
        {"data_x\n_t.a loop_\n", "expected data value after data name, not loop_ keyword near line 2"},
        {"data_x\n1\n", "unexpected data value near line 2"},
        {"data_x\n\n stop_\n", "unexpected stop_ keyword near line 3"},
        {"data_x\n[x]\n", "left square bracket is illegal outside of quotes in CIF 1.1 near line 2"},
        {"data_x\n_u.a 1 ]\n", "right square bracket is illegal outside of quotes in CIF 1.1 near line 2"},
        {"data_x\nsave_frame\n", "unexpected save_ keyword near line 2"},
        {"global_\n", "unexpected global_ keyword near line 1"},
        {"data_x\nloop_\n_t.a\n_t.b\n1 2\n3 4\n5\n", "not enough data values, found End of input near line 8"},
        {"data_x\nloop_\n_t.a\n_t.b\n1 2 3\ndata_y\n", "not enough data values, found data_ block near line 6"},
    };
    for (const auto& c : cases)
    {
        Recorder recorder({"t"});
        EXPECT_EQ(ErrorOf(recorder, c.input), c.error) << c.input;
    }
    Recorder missing({"t"});
    missing.missingColumn = "Zz";
        // Single items are delivered at the token after them.
    EXPECT_EQ(ErrorOf(missing, "data_x\n\n_t.a 1\n"), "Missing column 'Zz' near line 4");
}

TEST(CifTokenizer, ValuesAndKeywords)
{
    const struct
    {
        const char* input;
        const char* rows;
    } cases[] = {
        // Quotes, no unescaping; a quote not followed by blank belongs to the value.
        {"data_x _t.a 'it''s' _t.b \"a\"b\"\n", "t: it''s a\"b\n"},
        // Text fields: lines joined by LF, CR LF and lone CR alike.
        {"data_x\n_t.a\n;line1\nline2\n;\n", "t: line1\nline2\n"},
        {"data_x\r\n_t.a\r\n;line1\r\nline2\rline3\r\n;\r\n", "t: line1\nline2\nline3\n"},
        // Keywords in any case; near misses are values.
        {"DATA_x LOOP_ _t.a loop_x global_x stop_x\n", "t: loop_x\nt: global_x\nt: stop_x\n"},
        {"data_x _t.a '[y]' _t.b \"[x]\"\n", "t: [y] [x]\n"},
        {"data_x _t.a a#b # comment\n_t.b ;c\n", "t: a#b ;c\n"},
        // Unregistered categories pass with their text fields.
        {"data_x\n_u.a\n;\n_t.a 5\n;\nloop_ _u.b 1 2 3\n_t.a 7\n", "t: 7\n"},
        // Underscore style: the longest registered prefix is the category.
        {"data_x\n_t_a 1\n_t_b 2\n_t_x_c 3\n", "t: 1 2\n"},
        {"data_x\nloop_\n_t.B\n_t.a\n1 2\n3 4\n", "t: 2 1\nt: 4 3\n"},
    };
    for (const auto& c : cases)
    {
        // Both t and t_x are registered for every case, so _t_x_c goes to t_x. That category has
        // no item a, so Record builds no setters for it and adds no row.
        Recorder recorder({"t", "t_x"});
        const std::string input = c.input;
        EXPECT_EQ(ErrorOf(recorder, input), "no error") << input;
        EXPECT_EQ(recorder.rows, c.rows) << input;
    }
    // A NUL inside the text ends it; an empty data_ name is allowed.
    Recorder nul({"t"});
    // The NUL is appended as a char to make it part of the string. Within a const char* table
    // entry like those above, it would already end the input on conversion to std::string.
    nul.Parse(std::string("data_\n_t.a 1\n") + '\0' + "_t.a 2\n");
    EXPECT_EQ(nul.rows, "t: 1\n");
    EXPECT_EQ(nul.GetBlockName(), "");
    // The third argument allows save frames, and items between the opening and the closing save_
    // are then delivered like those of the block.
    Recorder saves({"t"}, false, true);
    saves.Parse("data_x\nsave_\n_t.a 1\nsave_\n");
    EXPECT_EQ(saves.rows, "t: 1\n");
}

TEST(CifTokenizer, RegistrationAndDeferredCategories)
{
    Recorder recorder({"a"});
    try
    {
        // A dependency has to be registered before the category that names it. Further down, b can
        // name "A" because a already exists and case does not matter.
        recorder.RegisterCategory("B", [] {}, {"C"});
        ADD_FAILURE();
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "Reference to unregistered dependency 'C' in category 'B'");
    }
    // An empty std::function is refused at registration, not later when the category turns up.
    EXPECT_THROW(recorder.RegisterCategory("c", std::function<void()>()), std::runtime_error);
    std::string order;
    recorder.RegisterCategory("b", [&order] { order += "b"; }, {"A"});
    // b comes before a in both blocks, so file order alone would deliver it first. In data_2 its
    // items stand on both sides of a, yet they lead to a single call.
    recorder.Parse("data_1\nloop_ _b.a 1 2\n_a.a 1\ndata_2\n_b.a 1\n_a.a 2\n_b.b 3\n");
    // b waits for a in each block and comes at the block's end, once.
    EXPECT_EQ(recorder.rows, "a: 1\na: 2\n");
    EXPECT_EQ(order, "bb");
    // Once Parse has returned there is no current category, so asking for a column throws even
    // though the column is marked optional.
    EXPECT_THROW(recorder.GetColumn("x", false), std::runtime_error);
    try
    {
        std::vector<ColumnSetter> none;
        recorder.ParseRow(none);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        // rfind with position 0 tests for a prefix, which leaves the line number in the message
        // open.
        EXPECT_EQ(std::string(error.what()).rfind("no values available near line", 0), 0u);
    }
}

TEST(CifTokenizer, ReentryIsRefused)
{
    // The callback starts a second parse on the tokenizer that is calling it. The later parse of
    // data_z holds no item of t, so the callback does not run again there.
    struct Reentrant : CifTokenizer
    {
        Reentrant()
        {
            RegisterCategory("t", [this] { ParseBuffer("data_y\n"); });
        }
    } tokenizer;
    try
    {
        tokenizer.ParseBuffer("data_x\n_t.a 1\n");
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Already parsing near line 3");
    }
    // The tokenizer parses again afterwards.
    EXPECT_NO_THROW(tokenizer.ParseBuffer("data_z\n"));
}

TEST(CifTokenizer, FileMapping)
{
    const std::string folder = OrvTest::MakeScratchDir("cif-files");
    Recorder recorder({"t"});
    OrvTest::WriteFile(folder + "/empty.cif", "");
    // The words after the colon are the Linux texts for EINVAL, ENOENT and ENODEV: a mapping of
    // length zero, a missing file, and a directory, which can be opened for reading but not
    // mapped.
    const struct
    {
        std::string path;
        std::string error;
    } failures[] = {{folder + "/empty.cif", "creating file mapping: Invalid argument"},
                    {folder + "/none.cif", "opening file for reading: No such file or directory"},
                    {folder, "creating file view: No such device"}};
    for (const auto& f : failures)
    {
        try
        {
            recorder.ParseFile(f.path);
            ADD_FAILURE() << f.path;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(error.what(), f.error);
        }
    }
    // Files of whole pages still end in a NUL: the last value is read to its
    // last byte and no further.
    for (size_t size : {size_t(4096), size_t(8192), size_t(4095), size_t(4097)})
    {
        // The head is 12 characters long, so size - 13 times v plus the closing w fills the file
        // exactly: 4083 v's for 4096. With pages of 4096 bytes, the first two sizes leave no zero
        // bytes after the text, 4095 leaves one, and 4097 runs one byte into a new page.
        std::string text = "data_x\n_t.a ";
        text += std::string(size - text.size() - 1, 'v') + "w";
        OrvTest::WriteFile(folder + "/page.cif", text);
        Recorder pages({"t"});
        pages.ParseFile(folder + "/page.cif");
        EXPECT_EQ(pages.rows, "t: " + text.substr(12) + "\n") << size;
    }
}

TEST(CifTokenizer, PdbxDictionaryAgainstGemmi)
{
    const std::string dictionary = "/usr/share/libcifpp/mmcif_pdbx.dic";
    // The default hooks stop at the first save frame.
    const OrvTest::ProcessResult grep = OrvTest::RunCommand("grep -n -m1 '^save_' " + dictionary);
    const std::string firstSave = grep.output.substr(0, grep.output.find(':'));
    {
        // No category is registered here, which shows that the save frame stops the parse even
        // when no data is wanted.
        Recorder recorder({});
        try
        {
            recorder.ParseFile(dictionary);
            ADD_FAILURE();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(error.what(), "unexpected save_ keyword near line " + firstSave);
        }
    }
    // With save frames allowed and every category wanted, the occurrences of
    // categories and their values equal gemmi's reading.
    std::istringstream expected(MolTest::Oracle({"dic-counts", dictionary}));
    std::string counts;
    std::getline(expected, counts);
    std::vector<std::string> names;
    std::string name;
    while (std::getline(expected, name))
        names.push_back(name);
    // Guards against an oracle that printed little or nothing, where the comparison below would
    // prove nothing.
    ASSERT_GT(names.size(), 10u);
    // One more category that never comes keeps every block read to its end.
    names.push_back("never_present");
    Recorder recorder(names, false, true);
    recorder.counting = true;
    recorder.ParseFile(dictionary);
    EXPECT_EQ("counts " + std::to_string(recorder.occurrences) + " " + std::to_string(recorder.values), counts);
}

TEST(CifTokenizer, PdbxStylingSwitches)
{
    // Offsets are the start of each column and then the end of the row: for "1 2" the columns
    // start at 0 and 2 and the row ends at 3, giving "0 2 3".
    const std::string table = "loop_\n_atom_site.a\n_atom_site.b\n1 2\n3 4\n#\n";
    // Through audit_conform, styling needs the dictionary name in exact lower case and a high
    // enough version; 5.0 passes, 4.0 or none does not. A case_sensitive_flag of N takes it away
    // again, while Y or y grants it. With the flag, only tables listed in fixed_width get fixed
    // columns, and the list is matched without regard to case.
    const struct
    {
        std::string head;
        bool styling;
        bool fixedWidth;
    } cases[] = {
        {"_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.0\n#\n", true, true},
        {"_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 4.0\n#\n", false, false},
        {"_audit_conform.dict_name MMCIF_PDBX.DIC\n_audit_conform.dict_version 5.0\n#\n", false, false},
        {"_audit_conform.dict_name mmcif_pdbx.dic\n#\n", false, false},
        {"_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.0\n#\n"
         "_audit_syntax.case_sensitive_flag N\n#\n",
         false, false},
        {"_audit_syntax.case_sensitive_flag Y\n_audit_syntax.fixed_width 'Atom_Site  struct_conn'\n#\n", true, true},
        {"_audit_syntax.case_sensitive_flag y\n_audit_syntax.fixed_width struct_conn\n#\n", true, false},
    };
    for (const auto& c : cases)
    {
        Recorder recorder({"atom_site"}, true);
        recorder.Parse("data_x\n#\n" + c.head + table);
        EXPECT_EQ(recorder.IsPdbxStyling(), c.styling) << c.head;
        // The rows are the same in every case; the switches change how the table is read, not what
        // it yields.
        EXPECT_EQ(recorder.rows, "atom_site: 1 2\natom_site: 3 4\n") << c.head;
        ASSERT_EQ(recorder.offsets.size(), 1u);
        EXPECT_EQ(recorder.offsets[0], c.fixedWidth ? "0 2 3" : "") << c.head;
    }
}

TEST(CifTokenizer, FixedWidthTables)
{
    const std::string head =
        "data_x\n#\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n#\nloop_\n"
        "_atom_site.a\n_atom_site.b\n_atom_site.c\n";
    const struct
    {
        const char* what;
        std::string rows;
        std::string expected;
        std::string offsets;
    } cases[] = {
        {"quoted and padded", "A  \"N\"  1.5  \nB  \"CA\" 2.5  \n#\n", "A N 1.5\nB CA 2.5\n", "0 3 8 13"},
        {"CR LF rows", "A  x  1\r\nB  y  2\r\n#\r\n", "A x 1\nB y 2\n", "0 3 6 8"},
        {"first row split", "A x\n1\nB y 2\n#\n", "A x 1\nB y 2\n", ""},
        {"shorter row read by tokens", "AA xx 11\nB y 2\nCC zz 33\n#\n", "AA xx 11\nB y 2\nCC zz 33\n", "0 3 6 8"},
        {"last row without a line end", "A x 1\nB y 2", "A x 1\nB y 2\n", "0 2 4 5"},
        {"only row without a line end", "A x 1", "A x 1\n", ""},
        {"empty line after a row", "A x 1\n\nB y 2\n", "A x 1\nB y 2\n", "0 2 4 5"},
        {"blank column", "A x 1\nB   2\n#\n", "A x 1\nB  2\n", "0 2 4 5"},
        {"right-aligned values read by tokens", "A   x  1.5\nB  yy -2.5\nC   z  3.5\n#\n", "A x 1.5\nB yy -2.5\nC z 3.5\n",
         "0 4 7 10"},
        {"value after blanks read by tokens", "A xx 1\nB  y 2\nC zz 3\n#\n", "A xx 1\nB y 2\nC zz 3\n", "0 2 5 6"},
        {"quote never closed", "A 'x 1\nB 'yz2\n#\n", "<error>", "0 2 5 6"},
        {"wider value read by tokens", "A x 1\nB yy 2\nC z 3\n#\n", "A x 1\nB yy 2\nC z 3\n", "0 2 4 5"},
        {"longer second row", "A x 1\nB y 2 \nC z 3\n#\n", "A x 1\nB y 2\n<error PDBx/mmCIF styling lost near line 12>",
         "0 2 4 5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recorder recorder({"atom_site"}, true);
        const std::string error = ErrorOf(recorder, head + c.rows);
        std::string rows;
        std::istringstream lines(recorder.rows);
        std::string line;
        // Removes the category prefix that Record puts before each row, so the table above can
        // list bare values.
        while (std::getline(lines, line))
            rows += line.substr(std::string("atom_site: ").size()) + "\n";
        if (c.expected == "<error>")
        {
            EXPECT_NE(error, "no error");
            continue;
        }
        // The error is appended to the rows, so one comparison checks both what was delivered
        // before the failure and the message.
        if (error != "no error")
            rows += "<error " + error + ">";
        EXPECT_EQ(rows, c.expected);
        // Has to hold before offsets[0] is read; a failed ASSERT leaves the test at once.
        ASSERT_FALSE(recorder.offsets.empty());
        EXPECT_EQ(recorder.offsets[0], c.offsets);
    }
}

TEST(CifTokenizer, PdbxSkipping)
{
    const std::string head =
        "data_x\n#\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n#\n";
    // In the text field case, ";more" does not close the field, as its semicolon is followed by
    // text. The field runs on to the lone semicolon, so "_t.a 6" is part of it and only 7 is
    // delivered.
    const struct
    {
        const char* what;
        std::string body;
        std::string rows;
    } cases[] = {
        {"unwanted table up to a tag", "loop_\n_u.a\n_u.b\n1 2\n3 4\n_t.a 5\n#\n", "t: 5\n"},
        {"capital loop keyword is data", "loop_\n_u.a\n1\nLOOP_\n_t.a 5\n", "t: 5\n"},
        {"skipped text field", "loop_\n_u.a\n_u.b\n1\n;\n;more\n_t.a 6\n;\n2\n_t.a 7\n", "t: 7\n"},
    };
    for (const auto& c : cases)
    {
        // The category that does not occur keeps the parser reading after t has been delivered.
        Recorder recorder({"t", "never"}, true);
        EXPECT_EQ(ErrorOf(recorder, head + c.body), "no error") << c.what;
        EXPECT_EQ(recorder.rows, c.rows) << c.what;
    }
    Recorder unterminated({"t", "never"}, true);
    EXPECT_EQ(ErrorOf(unterminated, head + "loop_\n_u.a\n1\n;\ntext\n;more\n"),
              "incomplete multiline data value near line 9");
}
