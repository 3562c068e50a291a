// SWC text read into graphs and graphs written as text, as tables of edge
// cases; generated files read back by NEURON's SWC reader and by a python
// reader written from the format.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/swcparser/swcparser.h"

namespace
{
// A graph as one line of text: vertices "id:type@x,y,z/r", edges "p>c",
// roots and comment lines.
std::string Describe(const SWCP::Graph& graph)
{
    // Numbers print at the stream's default six significant digits, so 1.0 comes out as "1" and an
    // empty graph as "v=e=r=m=". A vertex left marked visited gets a "!", which no expected text
    // here contains, so a leftover mark fails the comparison.
    std::ostringstream out;
    out << "v=";
    for (const SWCP::Vertex& v : graph.vertices)
        out << v.id << ":" << v.type << "@" << v.x << "," << v.y << "," << v.z << "/" << v.radius
            << (v.visited ? "!" : "") << " ";
    out << "e=";
    for (const SWCP::Edge& e : graph.edges)
        out << e.idParent << ">" << e.idChild << " ";
    out << "r=";
    for (int64_t id : graph.rootIDs)
        out << id << " ";
    out << "m=";
    for (const std::string& line : graph.meta)
        out << "[" << line << "]";
    return out.str();
}

// These four texts follow straight on from Line(n), hence the leading comma, and carry their own
// line end. They are compared character for character with the parser's message.
const char* const k_typeError = ", wrong type. You need to specify a type as an integer value.\n";
const char* const k_coordinateError =
    ", wrong coordinates. You need to specify coordinates as three double values.\n";
const char* const k_radiusError = ", wrong radius. You need to specify a radius as a float value.\n";
const char* const k_parentError =
    ", wrong parent. You need to specify an id of a perent, or -1 if there is no parent.\n";

// The graph is compared for failing reads too: rows completed before the bad symbol stay in it,
// while the row being read is dropped.
struct ReadCase
{
    const char* name;
    std::string text;
    bool ok;
    std::string graph;
    std::string error;
};

// Only the start of a message: the caller adds the rest, including the line end.
std::string Line(int line)
{
    return "Error at line: " + std::to_string(line);
}
} // namespace

TEST(SWCParser, ReadsTextAsTheFormatSays)
{
    const std::vector<ReadCase> cases = {
        {"empty", "", true, "v=e=r=m=", ""},
        {"one row without a line end", "1 1 0 0 0 1 -1", true, "v=1:1@0,0,0/1 e=r=1 m=", ""},
        {"comment, tabs and CR LF, then LF", "# created by x\n1\t2\t3.5\t4\t5\t0.5\t-1\r\n2 2 1 1 1 1 1\n", true,
         "v=1:2@3.5,4,5/0.5 2:2@1,1,1/1 e=1>2 r=1 m=[ created by x]", ""},
        {"hexadecimal and octal ids", "0x10 1 0 0 0 1 -1\n010 1 0 0 0 1 -1\n", true,
         "v=16:1@0,0,0/1 8:1@0,0,0/1 e=r=16 8 m=", ""},
        {"fields run on over a line end", "1 1\n0 0 0 1 -1\n", true, "v=1:1@0,0,0/1 e=r=1 m=", ""},
        {"line numbers count the line ends a row read across", "1 1\n0 0 0 1 -1\nx", false,
         "v=1:1@0,0,0/1 e=r=1 m=", Line(3) + ", unexpected symbol:x\n"},
        {"comment behind a row", "1 1 0 0 0 1 -1 # soma\n", true, "v=1:1@0,0,0/1 e=r=1 m=[ soma]", ""},
        {"two rows on one line", "1 1 0 0 0 1 -1 2 1 0 0 0 1 1", true, "v=1:1@0,0,0/1 2:1@0,0,0/1 e=1>2 r=1 m=",
         ""},
        {"parent -2 is a parent", "1 1 0 0 0 1 -2\n", true, "v=1:1@0,0,0/1 e=-2>1 r=m=", ""},
        {"parent 0 is a parent", "1 1 0 0 0 1 0\n", true, "v=1:1@0,0,0/1 e=0>1 r=m=", ""},
        {"type keeps its low 32 bits", "1 0x100000002 0 0 0 1 -1\n", true, "v=1:2@0,0,0/1 e=r=1 m=", ""},
        {"negative type", "1 -3 0 0 0 1 -1\n", true, "v=1:-3@0,0,0/1 e=r=1 m=", ""},
        {"a bad x", "1 1 a 0 0 1 -1\n", false, "v=e=r=m=",
         Line(1) + k_coordinateError + Line(1) + ", unexpected symbol:a\n"},
        {"a bad type", "1 1 0 0 0 1 -1\n2 t 0 0 0 1 1\n", false, "v=1:1@0,0,0/1 e=r=1 m=",
         Line(2) + k_typeError + Line(2) + ", unexpected symbol:t\n"},
        {"a bad radius", "1 1 0 0 0 r -1", false, "v=e=r=m=",
         Line(1) + k_radiusError + Line(1) + ", unexpected symbol:r\n"},
        {"a last row without its parent", "1 1 0 0 0 1 -1\n2 1 0 0 0 1 1\n3 1 0 0 0 1", false,
         "v=1:1@0,0,0/1 2:1@0,0,0/1 e=1>2 r=1 m=", Line(3) + k_parentError},
        {"only a letter", "x", false, "v=e=r=m=", Line(1) + ", unexpected symbol:x\n"},
        {"CR alone and CR LF end lines", "# a\r\r\n\n q", false, "v=e=r=m=[ a]",
         Line(4) + ", unexpected symbol:q\n"},
        {"blank lines of spaces and tabs", " \t\n\t\n1 1 0 0 0 1 -1\n  \n", true, "v=1:1@0,0,0/1 e=r=1 m=", ""},
        {"an empty comment", "#\n#\r\n", true, "v=e=r=m=[][]", ""},
        {"a row cut after its id", "1", false, "v=e=r=m=", Line(1) + k_typeError},
    };
    for (const ReadCase& c : cases)
    {
        // Names the table row in a failure. The parser has to be new for each case, because its
        // messages add up over reads and the whole message is compared.
        SCOPED_TRACE(c.name);
        SWCP::Parser parser;
        SWCP::Graph graph;
        EXPECT_EQ(parser.ReadSWC(c.text.c_str(), graph), c.ok);
        EXPECT_EQ(Describe(graph), c.graph);
        EXPECT_EQ(parser.GetErrorMessage(), c.error);
    }
}

TEST(SWCParser, ReadsStreamsFilesAndRepeatedReads)
{
    // A stream longer than one 4096-byte piece, with a NUL that ends the text.
    std::string text;
    // Row i has x = i.25 and parent i - 1, so the rows form one chain. The shortest row takes 19
    // characters, so 400 of them pass 4096 with room to spare, and some row is cut by the piece
    // boundary or ends on it.
    for (int i = 1; i <= 400; ++i)
        text += std::to_string(i) + " 3 " + std::to_string(i) + ".25 0 0 0.5 " + std::to_string(i - 1) + "\n";
    ASSERT_GT(text.size(), 4096u);
    // The NUL is added as a one-character string because a literal would end at it. If the reader
    // went on past it, the "g" would be an unexpected symbol and the read would fail.
    std::istringstream stream(text + std::string(1, '\0') + "garbage");
    SWCP::Parser parser;
    SWCP::Graph graph;
    ASSERT_TRUE(parser.ReadSWC(stream, graph));
    // Stops the test here if rows are lost, since the next line indexes the last one. The fraction
    // .25 is exact in binary, so x can be compared with plain equality.
    ASSERT_EQ(graph.vertices.size(), 400u);
    EXPECT_EQ(graph.vertices[399].x, 400.25);
    EXPECT_EQ(graph.edges.size(), 400u); // parent 0 of the first row is a parent

    // A second read replaces the graph, roots included; errors accumulate.
    EXPECT_FALSE(parser.ReadSWC("5 1 0 0 0 1 -1\n?", graph));
    EXPECT_EQ(Describe(graph), "v=5:1@0,0,0/1 e=r=5 m=");
    EXPECT_FALSE(parser.ReadSWC("7 1 0 0 0 1 -1\n!", graph));
    EXPECT_EQ(Describe(graph), "v=7:1@0,0,0/1 e=r=7 m=");
    EXPECT_EQ(parser.GetErrorMessage(), Line(2) + ", unexpected symbol:?\n" + Line(2) + ", unexpected symbol:!\n");

    const std::string folder = OrvTest::MakeScratchDir("swcfiles");
    const std::string missing = folder + "/missing.swc";
    // A parser of its own, so that its message holds nothing from the reads above.
    SWCP::Parser fileParser;
    EXPECT_FALSE(fileParser.ReadSWCFromFile(missing.c_str(), graph));
    // A file that can't be opened leaves the graph as the previous read made it. A file that opens
    // but fails to parse does replace it, as the cut row at the end of this block shows.
    EXPECT_EQ(Describe(graph), "v=7:1@0,0,0/1 e=r=7 m=");
    EXPECT_EQ(fileParser.GetErrorMessage(), "Error: Can not open file: " + missing + "\n");
    const std::string path = folder + "/a.swc";
    OrvTest::WriteFile(path, "#x\n1 1 0 0 0 1 -1\n2 1 1 0 0 1 1\n");
    EXPECT_TRUE(fileParser.ReadSWCFromFile(path.c_str(), graph));
    EXPECT_EQ(Describe(graph), "v=1:1@0,0,0/1 2:1@1,0,0/1 e=1>2 r=1 m=[x]");
    OrvTest::WriteFile(path, "1 1 0 0 0 1");
    EXPECT_FALSE(fileParser.ReadSWCFromFile(path.c_str(), graph));
    EXPECT_EQ(Describe(graph), "v=e=r=m=");

    SWCP::Generator generator;
    // A folder's path can't be opened as a file for writing, which makes the open fail without
    // depending on permissions.
    EXPECT_FALSE(generator.WriteToFile(folder.c_str(), graph));
    EXPECT_EQ(generator.GetErrorMessage(), "Error: Can not open file: " + folder + "\n");
}

namespace
{
SWCP::Graph MakeGraph(const std::vector<SWCP::Vertex>& vertices, const std::vector<SWCP::Edge>& edges,
                      const std::vector<std::string>& meta = {})
{
    // rootIDs stays empty, so a -1 in the expected texts comes from a vertex having no incoming
    // edge, not from a list of roots.
    SWCP::Graph graph;
    graph.vertices = vertices;
    graph.edges = edges;
    graph.meta = meta;
    return graph;
}

std::vector<SWCP::Vertex> Numbered(int count)
{
    // Ids run from 1 without gaps and all other values are equal, so the rows written differ only
    // in id and parent.
    std::vector<SWCP::Vertex> vertices;
    for (int id = 1; id <= count; ++id)
        vertices.emplace_back(id, 1, 0.0, 0.0, 0.0, 1.0f);
    return vertices;
}

// There is no expected result flag: Write returns true for all these cases, even the one that
// reports a loop.
struct WriteCase
{
    const char* name;
    SWCP::Graph graph;
    std::string text;
    std::string error;
};
} // namespace

TEST(SWCGenerator, WritesOneParentPerVertex)
{
    // A row has room for one parent, so a second edge into a vertex is turned round. With 1>2,
    // 3>4, 4>2, vertex 2 keeps parent 1, 4 goes under 2, and 4's former parent 3 goes under 4.
    // With 1>2, 2>3, 3>4, 4>2 the same turning leads from 4 through 3 back to 2, which is the loop
    // reported. The plain cycle 1>2>3>1 gives every vertex one parent, so it is written as it
    // stands without a message. Parent 9 is written though it has no vertex, while the edge to the
    // missing 7 produces no row.
    const std::vector<WriteCase> cases = {
        {"two rows", MakeGraph({{1, 1, 0, 0, 0, 1}, {2, 3, 1, 2, 3, 0.25f}}, {{1, 2}}),
         " 1 1 0 0 0 1 -1\n 2 3 1 2 3 0.25 1\n", ""},
        {"comments first", MakeGraph({{1, 1, 0, 0, 0, 1}}, {}, {" a", "b"}), "# a\n#b\n 1 1 0 0 0 1 -1\n", ""},
        {"a conflict hangs its parent under the child", MakeGraph(Numbered(4), {{1, 2}, {3, 4}, {4, 2}}),
         " 1 1 0 0 0 1 -1\n 2 1 0 0 0 1 1\n 3 1 0 0 0 1 4\n 4 1 0 0 0 1 2\n", ""},
        {"a conflict closing a loop", MakeGraph(Numbered(4), {{1, 2}, {2, 3}, {3, 4}, {4, 2}}),
         " 1 1 0 0 0 1 -1\n 2 1 0 0 0 1 1\n 3 1 0 0 0 1 4\n 4 1 0 0 0 1 2\n", "Loop detected!\n"},
        {"a cycle without conflict", MakeGraph(Numbered(3), {{1, 2}, {2, 3}, {3, 1}}),
         " 1 1 0 0 0 1 3\n 2 1 0 0 0 1 1\n 3 1 0 0 0 1 2\n", ""},
        {"float radius and double coordinate", MakeGraph({{1, 1, 0.1, 1e-20, 123456789.125, 0.1f}}, {}),
         " 1 1 0.1 1e-20 123456789.125 0.1 -1\n", ""},
        {"missing ends", MakeGraph({{5, 2, 0, 0, 0, 1}}, {{9, 5}, {5, 7}}), " 5 2 0 0 0 1 9\n", ""},
        {"large ids", MakeGraph({{4294967296LL, 1, 0, 0, 0, 1}, {-7, 1, 0, 0, 0, 1}}, {{-7, 4294967296LL}}),
         " 4294967296 1 0 0 0 1 -7\n -7 1 0 0 0 1 -1\n", ""},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SWCP::Generator generator;
        // Old content shows that Write replaces the string instead of appending to it.
        std::string text = "stale";
        EXPECT_TRUE(generator.Write(text, c.graph));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(generator.GetErrorMessage(), c.error);
        // What is written reads back as the same vertices.
        SWCP::Parser parser;
        SWCP::Graph back;
        // The parser accepts cycles, parents that don't exist and children listed before their
        // parents, so all the written cases can be read back.
        EXPECT_TRUE(parser.ReadSWC(text.c_str(), back));
        ASSERT_EQ(back.vertices.size(), c.graph.vertices.size());
        for (size_t i = 0; i < back.vertices.size(); ++i)
        {
            // Exact equality: the writer has to print enough digits to restore a double coordinate
            // and a float radius, 123456789.125 and 0.1f among them.
            EXPECT_EQ(back.vertices[i].x, c.graph.vertices[i].x);
            EXPECT_EQ(back.vertices[i].radius, c.graph.vertices[i].radius);
        }
    }
}

namespace
{
// Lines "row id type x y z diameter parent" among what NEURON prints.
std::vector<std::vector<double>> ReadRows(const std::string& output)
{
    std::vector<std::vector<double>> rows;
    for (const std::string& line : OrvTest::SplitLines(output))
    {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The prefix's four characters are cut off below before the words are converted; a
        // word that isn't a number makes std::stod throw.
        if (line.rfind("row ", 0) != 0)
            continue;
        std::vector<double> row;
        for (const std::string& word : OrvTest::Words(line.substr(4)))
            row.push_back(std::stod(word));
        rows.push_back(row);
    }
    return rows;
}

// A three-level tree of 13 points, parents before children, ids 1 to 13.
SWCP::Graph Tree()
{
    SWCP::Graph graph;
    graph.meta = {" written by the engine's test"};
    // Steps of 1.5, 0.25 and 0.125 are exact in binary, so the values survive the trip through
    // text and the doubling of the radius without rounding. Types cycle through 1 to 4.
    for (int id = 1; id <= 13; ++id)
        graph.vertices.emplace_back(id, 1 + id % 4, id * 1.5, -id * 0.25, 3.0 + id / 8.0, 0.5f + 0.125f * id);
    // Integer division gives each parent three children: ids 2 to 4 get parent 1, 5 to 7 get 2, 8
    // to 10 get 3 and 11 to 13 get 4. Vertex 1 has no edge and is the root.
    for (int id = 2; id <= 13; ++id)
        graph.edges.emplace_back((id - 2) / 3 + 1, id);
    return graph;
}
} // namespace

TEST(SWCGenerator, WrittenFilesLoadInNeuron)
{
    const std::string folder = OrvTest::MakeScratchDir("swcneuron");
    const std::string path = folder + "/tree.swc";
    SWCP::Generator generator;
    const SWCP::Graph graph = Tree();
    ASSERT_TRUE(generator.WriteToFile(path.c_str(), graph));
    const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/neuronread.py");
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::vector<double>> rows = ReadRows(r.output);
    // The loops below pair rows and vertices by index, so the counts must agree first.
    ASSERT_EQ(rows.size(), graph.vertices.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const SWCP::Vertex& v = graph.vertices[i];
        ASSERT_EQ(rows[i].size(), 7u);
        EXPECT_EQ(rows[i][1], v.type);
        EXPECT_DOUBLE_EQ(rows[i][2], v.x);
        EXPECT_DOUBLE_EQ(rows[i][3], v.y);
        EXPECT_DOUBLE_EQ(rows[i][4], v.z);
        // The column holds a diameter: the first vertex's radius 0.625 must come back as 1.25.
        EXPECT_DOUBLE_EQ(rows[i][5], 2.0 * v.radius);
    }
    EXPECT_EQ(rows[0][6], -1);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i][0], static_cast<double>(graph.vertices[i].id));
        // The root is checked above and must be left out: for id 1 the formula from Tree() gives
        // parent 1, not -1.
        if (i > 0)
        {
            EXPECT_EQ(rows[i][6], static_cast<double>((graph.vertices[i].id - 2) / 3 + 1)) << i;
        }
    }
}

TEST(SWCGenerator, WrittenFilesReadByAnIndependentReader)
{
    const std::string folder = OrvTest::MakeScratchDir("swcpython");
    const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/swcreader.py");
    // Parents after their children, large and negative ids.
    SWCP::Graph graph = MakeGraph(Numbered(4), {{1, 2}, {3, 4}, {4, 2}}, {"a", " b"});
    // The cast comes before the shift because 1 << 40 doesn't fit an int. The id, 1099511627776,
    // needs more than 32 bits all through writing and reading.
    graph.vertices.emplace_back(int64_t(1) << 40, -2, -0.5, 1e-7, 2e10, 0.1f);
    graph.edges.emplace_back(4, int64_t(1) << 40);
    const std::string path = folder + "/conflict.swc";
    SWCP::Generator generator;
    ASSERT_TRUE(generator.WriteToFile(path.c_str(), graph));
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0);
    // The numbers are in python's float notation, so 1e-7 shows as 1e-07 and 2e10 as
    // 20000000000.0. The radius reads 0.1 only if the file holds the short form, not the float
    // widened to a double. Vertices 3 and 4 show the turned edges of the conflict, and the comment
    // lines leave no trace in the output.
    EXPECT_EQ(r.output, "1 1 0.0 0.0 0.0 1.0 -1\n"
                        "2 1 0.0 0.0 0.0 1.0 1\n"
                        "3 1 0.0 0.0 0.0 1.0 4\n"
                        "4 1 0.0 0.0 0.0 1.0 2\n"
                        "1099511627776 -2 -0.5 1e-07 20000000000.0 0.1 4\n");
}
