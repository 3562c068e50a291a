// The text form of shared geometry without OpenGL: parsing (good, bad and
// hostile texts, the bounds), the sink, and the number format against
// python's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"

using OrvTest::LogCapture;

namespace
{
// Feeds texts to the static parser with bare renderers and compares the vertex and index lists,
// the log and the remaining vertex budget with what each text should give. The helpers build long
// texts, count log messages and supply a fresh budget, while the bounds test calls the parser
// directly to share one budget between texts. The last test goes the other way: it writes vertices
// as text, has python format the same bytes, and parses the text back.
size_t Count(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Each call starts with a full frame's budget, so vertices from earlier calls do not count against
// it. Tests of the budget itself must call ParseUserGeometry with a variable of their own.
void Parse(GeometryRenderer& renderer, const std::string& text)
{
    size_t budget = UserGeometrySync::k_maxVerticesPerFrame;
    UserGeometrySync::ParseUserGeometry(text, renderer, budget);
}

// Reserves the full length first, so the 60,000 appends below do not reallocate.
std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}
} // namespace

TEST(UserGeometryText, ParsesRecordsIntoTheirLists)
{
    struct Case
    {
        const char* name;
        std::string text;
        size_t vertices;
        // Indices into the vertex list. Points and spheres hold one per vertex; lines and
        // cylinders hold a pair per segment, so cylinder vertices 3, 4, 5 give {3, 4, 4, 5}.
        std::vector<int32_t> points, lines, cylinders, spheres;
        // How many bad vertex messages the text must log. A bad vertex ends its group, so a group
        // logs at most one: ":::;;" holds two empty vertices but logs once.
        int badVertices;
    };
    const std::string v0 = "0.000,0.000,0.000,0.100,9,9,9,255;";
    const std::string v1 = "1.000,0.000,0.000,0.100,9,9,9,255;";
    const std::string v2 = "2.000,0.000,0.000,0.100,9,9,9,255;";
    // Vertices read before a bad one are kept and those after it in the group are skipped: v0, a
    // seven-part vertex and v1 before "p:" leave just v0. The next group parses normally. An
    // unknown kind closes nothing, so its vertices stay pending and join the next known kind, or
    // are dropped when the text ends.
    const Case cases[] = {
        {"empty", "", 0, {}, {}, {}, {}, 0},
        {"one red point", "1.000,2.000,3.000,0.010,255,0,0,255;p:", 1, {0}, {}, {}, {}, 0},
        {"every kind", v0 + v1 + "l:" + v0 + "p:" + v0 + v1 + v2 + "c:" + v2 + "s:", 7, {2}, {0, 1}, {3, 4, 4, 5},
         {6}, 0},
        {"second vertex of seven parts", v0 + "1,1,1,0.1,1,2,3;" + v1 + "p:", 1, {0}, {}, {}, {}, 1},
        {"unknown kind joins the next strip", v0 + v1 + "x:" + v2 + "l:", 3, {}, {0, 1, 1, 2}, {}, {}, 0},
        {"kind after the last colon", v0 + v1 + "l", 2, {}, {0, 1}, {}, {}, 0},
        {"vertices never closed are dropped", v0 + v1 + "l:" + v2 + "q:" + v0, 2, {}, {0, 1}, {}, {}, 0},
        {"leading numbers", "1.5abc,2,3e0,0.1x,1,2z,3,4;p:", 1, {0}, {}, {}, {}, 0},
        {"nine parts", "0,0,0,0.1,1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"not a number", "nan,0,0,0.1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"infinite", "0,inf,0,0.1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"beyond float", "0,0,1e40,0.1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"size not a number", "0,0,0,-nan,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"channel above 255", "0,0,0,0.1,256,0,0,0;p:", 0, {}, {}, {}, {}, 1},
        {"negative channel", "0,0,0,0.1,0,-1,0,0;p:", 0, {}, {}, {}, {}, 1},
        {"channel beyond long", "0,0,0,0.1,0,0,0,99999999999999999999999;p:", 0, {}, {}, {}, {}, 1},
        {"no digits", "x,0,0,0.1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"empty part", "0,,0,0.1,1,1,1,1;p:", 0, {}, {}, {}, {}, 1},
        {"empty vertex text", ";p:", 0, {}, {}, {}, {}, 1},
        {"bad vertex in one group only", "0,0;" + v1 + "l:" + v1 + v2 + "l:", 2, {}, {0, 1}, {}, {}, 1},
        {"separators only", ":::;;", 0, {}, {}, {}, {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new renderer for each case makes its indices start at 0, as the table expects.
        GeometryRenderer renderer(0);
        LogCapture log;
        Parse(renderer, c.text);
        EXPECT_EQ(renderer.GetVertices().size(), c.vertices);
        // The mark equal to the vertex count means that no vertex is left pending after a text,
        // even when the text never closed its last ones.
        EXPECT_EQ(renderer.GetVertexMark(), renderer.GetVertices().size());
        EXPECT_EQ(renderer.GetPoints(), c.points);
        EXPECT_EQ(renderer.GetGlowLines(), c.lines);
        EXPECT_EQ(renderer.GetGlowCylinders(), c.cylinders);
        EXPECT_EQ(renderer.GetSpheres(), c.spheres);
        EXPECT_EQ(static_cast<int>(Count(log.Text(), "E: Bad vertex while parsing user geometry string.\n")),
                  c.badVertices)
            << log.Text();
        // The location line is counted too, so each message must carry its source position.
        EXPECT_EQ(static_cast<int>(Count(log.Text(), "File:sources/geometryrenderer/usergeometrysync\nline:")),
                  c.badVertices);
    }

    // The table checks only counts and indices; this part checks the values themselves.
    GeometryRenderer renderer(0);
    Parse(renderer, "1.000,2.000,3.000,0.010,255,0,0,255;p:1.5abc,2,3e0,0.1x,1,2z,3,4;p:");
    ASSERT_EQ(renderer.GetVertices().size(), 2u);
    EXPECT_EQ(renderer.GetVertices()[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(renderer.GetVertices()[0].size, 0.01f);
    EXPECT_EQ(renderer.GetVertices()[0].color, glm::u8vec4(255, 0, 0, 255));
    // Numbers are read up to the first character that does not fit: "1.5abc" gives 1.5 and "3e0"
    // gives 3. The colour part "2z" gives 2 in the same way.
    EXPECT_EQ(renderer.GetVertices()[1].position, glm::vec3(1.5f, 2.0f, 3.0f));
    EXPECT_EQ(renderer.GetVertices()[1].color, glm::u8vec4(1, 2, 3, 4));
}

TEST(UserGeometryText, LocalPendingVerticesSurviveAText)
{
    // A peer's text that leaves vertices unclosed must not hand them to the
    // next strip the local user closes.
    GeometryRenderer renderer(0);
    // Left pending on purpose: it stands for a strip the local user is still drawing when the text
    // arrives.
    renderer.AddVertex(glm::vec3(5.0f), 0.1f, glm::ivec4(1));
    Parse(renderer, "1,1,1,0.1,1,1,1,1;2,2,2,0.1,1,1,1,1;");
    // Both of the peer's vertices are gone again, while the local one keeps its place and its
    // pending state.
    ASSERT_EQ(renderer.GetVertices().size(), 1u);
    EXPECT_EQ(renderer.GetVertices()[0].position, glm::vec3(5.0f));
    renderer.AddVertex(glm::vec3(6.0f), 0.1f, glm::ivec4(1));
    renderer.EndLineStrip();
    // The strip joins 5 to 6 as indices 0 and 1. A leftover peer vertex would push the second
    // local one further back and add segments.
    EXPECT_EQ(renderer.GetGlowLines(), (std::vector<int32_t>{0, 1}));
}

TEST(UserGeometryText, TextsBeyondTheBoundsAreDropped)
{
    const std::string vertex = "0,0,0,0,0,0,0,0;";
    const std::string point = "1.000,2.000,3.000,0.010,255,0,0,255;p:";
    {
        SCOPED_TRACE("1 MiB");
        // Padding with colons reaches the exact byte limit without adding vertices, since empty
        // groups draw and log nothing. The limit itself is still accepted.
        std::string limit = point + std::string(UserGeometrySync::k_maxTextBytes - point.size(), ':');
        GeometryRenderer renderer(0);
        LogCapture log;
        Parse(renderer, limit);
        EXPECT_EQ(renderer.GetPoints().size(), 1u);
        EXPECT_EQ(log.Text(), "");
        // One byte more, 1,048,577 in all, and the whole text is dropped, including its valid
        // point.
        limit += ':';
        GeometryRenderer over(0);
        Parse(over, limit);
        EXPECT_TRUE(over.GetVertices().empty());
        EXPECT_EQ(log.Pieces().size(), 3u) << log.Text(); // prefix, line, line break
        EXPECT_NE(log.Text().find("W: User geometry text of 1048577 bytes dropped"), std::string::npos) << log.Text();
    }
    {
        SCOPED_TRACE("100,000 vertices in a frame");
        // A vertex takes 16 bytes, so 60,000 of them and "p:" come to 960,002 bytes, below the
        // text limit. All 100,000 in one text would be 1,600,000 bytes and be dropped for size,
        // never reaching the vertex bound.
        const std::string sixty = Repeat(vertex, 60000) + "p:";
        const std::string forty = Repeat(vertex, 40000) + "p:";
        GeometryRenderer renderer(0);
        // Passed by reference and kept across the three calls, as for several texts arriving in
        // one frame.
        size_t budget = UserGeometrySync::k_maxVerticesPerFrame;
        LogCapture log;
        UserGeometrySync::ParseUserGeometry(sixty, renderer, budget);
        EXPECT_EQ(renderer.GetPoints().size(), 60000u);
        EXPECT_EQ(budget, 40000u);
        // 60,000 do not fit in the remaining 40,000. The text is dropped whole, not cut to fit,
        // and leaves the budget unchanged.
        UserGeometrySync::ParseUserGeometry(sixty, renderer, budget);
        EXPECT_EQ(renderer.GetPoints().size(), 60000u);
        EXPECT_EQ(budget, 40000u);
        EXPECT_EQ(Count(log.Text(), "W: User geometry of 60000 vertices dropped"), 1u) << log.Text();
        // After the refusal a smaller text is still taken; 40,000 fits exactly and brings the
        // budget to 0.
        UserGeometrySync::ParseUserGeometry(forty, renderer, budget);
        EXPECT_EQ(renderer.GetPoints().size(), 100000u);
        EXPECT_EQ(budget, 0u);
    }
}

TEST(UserGeometryText, TheSinkWritesKindsOnly)
{
    // Built without a Core, it has no renderer to take pending vertices from, so each call leaves
    // only its letter and a colon.
    UserGeometrySync sink;
    sink.AddLineStrip();
    sink.AddLineStrip();
    sink.AddLineStrip();
    EXPECT_EQ(sink.GetText(), "l:l:l:");
    sink.AddPoints();
    sink.AddCylinderStrip();
    sink.AddSpheres();
    // With no pending vertices to read, this leaves the text as it is.
    sink.AppendPendingVertices();
    EXPECT_EQ(sink.GetText(), "l:l:l:p:c:s:");
    sink.Flush();
    EXPECT_EQ(sink.GetText(), "");
    // Nothing to parse into without a Core.
    sink.ParseUserGeometry("1,2,3,4,5,6,7,8;p:");
    sink.ApplyRemoteUserGeometry();
}

TEST(UserGeometryText, NumbersAreWrittenAsPrintfWritesThem)
{
    // Awkward values: halves at the third decimal, tiny and negative ones,
    // large ones, and random ones; python's "%.3f" of the same float32
    // values is the oracle.
    std::vector<GeometryRenderer::Vertex> vertices;
    // What counts is the stored float, not the literal: 0.0005f lies just above the half and gives
    // 0.001, while 1.0005f lies just below and gives 1.000. -0.0004f and -0.0f must keep their
    // sign, as "-0.000".
    const float awkward[] = {0.0005f, -0.0004f, 0.0f, -0.0f, 2.5e-4f, 1.0005f, -7.9995f, 123456.789f, 1e-9f, 255.5f};
    for (float value : awkward)
        vertices.push_back(GeometryRenderer::Vertex{glm::vec3(value, -value, value * 3.0f), value,
                                                    glm::u8vec4(0, 127, 200, 255)});
    // The fixed seed repeats the same values from run to run, so a failure can be reproduced.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> uniform(-50.0f, 50.0f);
    for (int i = 0; i < 200; ++i)
        vertices.push_back(GeometryRenderer::Vertex{glm::vec3(uniform(random), uniform(random), uniform(random)),
                                                    std::abs(uniform(random)) * 0.01f,
                                                    glm::u8vec4(random() % 256, random() % 256, random() % 256,
                                                                random() % 256)});
    std::string text = "keep:";
    // Appends from index 0 on and must leave the text already there alone; "keep:" is the witness,
    // and its five characters are cut off again below.
    UserGeometrySync::AppendVertices(text, vertices, 0);
    ASSERT_EQ(text.compare(0, 5, "keep:"), 0);

    std::string raw;
    // The raw bytes must match the numpy record in the script: three floats, one float and four
    // bytes, 20 in all with no padding. A change to Vertex needs the same change there.
    for (const GeometryRenderer::Vertex& v : vertices)
        raw.append(reinterpret_cast<const char*>(&v), sizeof(v));
    const std::string rawPath = OrvTest::ScratchRoot() + "/vertices.bin";
    const std::string textPath = OrvTest::ScratchRoot() + "/vertices.txt";
    OrvTest::WriteFile(rawPath, raw);
    OrvTest::WriteFile(textPath, text.substr(5));
    // Python widens each float32 to a double without loss, so "%.3f" rounds exactly the value the
    // C++ code had. On a mismatch the script prints the first vertex that differs and exits with
    // 1.
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
import numpy as np
record = np.dtype([('pos', '<f4', 3), ('size', '<f4'), ('color', 'u1', 4)])
vertices = np.fromfile(sys.argv[1], dtype=record)
expected = ''.join('%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%d;' % (tuple(float(x) for x in v['pos']) + (float(v['size']),) +
                   tuple(int(c) for c in v['color'])) for v in vertices)
actual = open(sys.argv[2]).read()
if actual != expected:
    for i, (a, e) in enumerate(zip(actual.split(';'), expected.split(';'))):
        if a != e:
            print('vertex %d: %r, expected %r' % (i, a, e))
            break
    sys.exit(1)
)",
                                                              {rawPath, textPath});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // Read back, every vertex lands within the rounding of three decimals.
    GeometryRenderer renderer(0);
    // AppendVertices writes no kind, so "p:" is added here; without it the parser would drop all
    // the vertices as unclosed.
    Parse(renderer, text.substr(5) + "p:");
    ASSERT_EQ(renderer.GetVertices().size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        // Half a unit of the third decimal, plus a relative part for the coarser steps of large
        // floats: near 123456.789 the allowance is about 0.124.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(renderer.GetVertices()[i].position[axis], vertices[i].position[axis],
                        0.0005 + std::abs(vertices[i].position[axis]) * 1e-6)
                << i;
        // Colours are written as whole numbers, so they must come back exactly.
        EXPECT_EQ(renderer.GetVertices()[i].color, vertices[i].color) << i;
    }
}
