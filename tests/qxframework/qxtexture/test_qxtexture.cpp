// Textures from PVR files written by python (makepvr.py) on a real context:
// every level and face reads back as its payload (or, for DXT, as PIL's
// decoding of the same blocks), cut files never read past their end, and the
// texture manager shares live textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxtexture/qxpvrformat.h"
#include "qxframework/qxtexture/qxpvrreader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

using OrvTest::LogCapture;
using QX::Texture;

namespace
{
struct ImageRecord
{
    int level = 0;
    int face = 0;
    int width = 0;
    int height = 0;
    // Counted from the start of the file, header and metadata included, so it can be compared
    // directly with a cut length.
    size_t offset = 0;
    size_t size = 0;
    std::string payload;
    std::string decoded; // empty for uncompressed images
};

// The fixture folder (a resource folder whose Textures/ holds the files) and
// the manifest's images by file name, in file order.
struct Fixtures
{
    // The root, not the Textures folder, becomes the resource search path; the manager's own path
    // "Textures" is then resolved below it.
    std::string root;
    std::string folder;
    std::map<std::string, std::vector<ImageRecord>> images;
};

const Fixtures& GetFixtures()
{
    // Runs once per process. If the script fails, the images stay empty and no search path is
    // added, and SetUp then fails each test that asks for them.
    static const Fixtures s_fixtures = [] {
        Fixtures fixtures;
        fixtures.root = OrvTest::MakeScratchDir("textures");
        fixtures.folder = fixtures.root + "/Textures";
        std::filesystem::create_directories(fixtures.folder);
        const OrvTest::ProcessResult made =
            OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/makepvr.py") +
                                " " + OrvTest::ShellQuote(fixtures.folder));
        if (made.exitCode != 0)
            return fixtures;
        std::istringstream manifest(OrvTest::ReadFile(fixtures.folder + "/manifest.txt"));
        std::string file, payload, decoded;
        ImageRecord image;
        // A record is nine fields separated by white space, so names in the manifest cannot
        // contain spaces. Reading stops at the first record that does not parse.
        while (manifest >> file >> image.level >> image.face >> image.width >> image.height >> image.offset >>
               image.size >> payload >> decoded)
        {
            image.payload = OrvTest::ReadFile(fixtures.folder + "/" + payload);
            // The record is reused from line to line, so "-" has to clear the decoding left by the
            // line before; otherwise an uncompressed image would be checked as a compressed one.
            image.decoded = decoded == "-" ? std::string() : OrvTest::ReadFile(fixtures.folder + "/" + decoded);
            fixtures.images[file].push_back(image);
        }
        QX::FileSystem::AddResourcesSearchPath(fixtures.root);
        return fixtures;
    }();
    return s_fixtures;
}

std::string FixturePath(const std::string& name)
{
    // Going through GetFixtures makes sure the files have been written before a path to them is
    // used.
    return GetFixtures().folder + "/" + name;
}

QX::FileHandle DiskHandle(const std::string& name)
{
    const std::string path = FixturePath(name);
    return QX::FileHandle(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
}

GLenum FaceTarget(const Texture& texture, int face)
{
    // The six face targets are consecutive values, so face 0 is positive X and face 5 is negative
    // Z. For a 2D texture the face is ignored.
    return texture.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

GLint LevelParameter(const Texture& texture, int face, int level, GLenum parameter)
{
    GLint value = 0;
    // Asks about whatever is bound on the active unit, so the caller must have bound this texture.
    // A level without an image reports width 0, which the tests below use as the sign that nothing
    // was uploaded.
    glGetTexLevelParameteriv(FaceTarget(texture, face), level, parameter, &value);
    return value;
}

GLint TextureParameter(const Texture& texture, GLenum parameter)
{
    GLint value = 0;
    // Filters, wrapping and level limits belong to the whole cube map; a single face's target is
    // not accepted here.
    glGetTexParameteriv(texture.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, parameter, &value);
    return value;
}

std::string CompressedImage(const Texture& texture, int face, int level)
{
    // The GL call below takes no buffer size and writes the whole image, so the string must have
    // its full length beforehand.
    std::string bytes(static_cast<size_t>(LevelParameter(texture, face, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)),
                      '\0');
    glGetCompressedTexImage(FaceTarget(texture, face), level, &bytes[0]);
    return bytes;
}

// The largest difference of RGBA channels first to last - 1.
int LargestDifference(const std::vector<uint8_t>& actual, const std::string& expected, int first, int last)
{
    int largest = 0;
    // The channel is the byte index modulo 4: byte 7 is the alpha of the second pixel. The range 0
    // to 3 covers the colours, 3 to 4 the alpha. The cast matters where char is signed, since a
    // byte of 200 would otherwise count as -56.
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        if (static_cast<int>(i % 4) >= first && static_cast<int>(i % 4) < last)
            largest = std::max(largest, std::abs(actual[i] - static_cast<uint8_t>(expected[i])));
    // Two bytes differ by at most 255, so 256 for unequal sizes exceeds any tolerance a caller can
    // sensibly give.
    return actual.size() == expected.size() ? largest : 256;
}

// Checks the images of the levels a texture should hold against the payloads.
void ExpectImages(const Texture& texture, const std::vector<ImageRecord>& images, int levels)
{
    // The texture must already be bound. Uncompressed images have to match byte for byte; for
    // compressed ones the stored blocks must be identical and only their decoded pixels get a
    // tolerance.
    for (const ImageRecord& image : images)
    {
        // Levels beyond the given count are skipped, not checked for absence; the cut files rely
        // on this to compare just what was whole.
        if (image.level >= levels)
            continue;
        SCOPED_TRACE("level " + std::to_string(image.level) + " face " + std::to_string(image.face));
        EXPECT_EQ(LevelParameter(texture, image.face, image.level, GL_TEXTURE_WIDTH), image.width);
        EXPECT_EQ(LevelParameter(texture, image.face, image.level, GL_TEXTURE_HEIGHT), image.height);
        const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(FaceTarget(texture, image.face), image.level);
        if (image.decoded.empty())
        {
            EXPECT_EQ(std::string(pixels.data.begin(), pixels.data.end()), image.payload);
            continue;
        }
        EXPECT_EQ(CompressedImage(texture, image.face, image.level), image.payload);
        // The two decoders round the interpolated colours and (DXT5) alphas
        // differently. DXT1 here is the RGB format: its alpha reads 1 where
        // PIL's is 0.
        EXPECT_LE(LargestDifference(pixels.data, image.decoded, 0, 3), 1);
        if (texture.pixelFormat == QX::PVR::kFormatDXT5)
        {
            EXPECT_LE(LargestDifference(pixels.data, image.decoded, 3, 4), 2);
        }
    }
}

int LevelsOf(const std::vector<ImageRecord>& images)
{
    // Taken from the highest level number, because a cube map has six records per level: four
    // levels make 24 records but give 4. No records give 0.
    int levels = 0;
    for (const ImageRecord& image : images)
        levels = std::max(levels, image.level + 1);
    return levels;
}

// Whether a report of a failed assertion with this expression was logged.
bool Asserted(const LogCapture& log, const std::string& expression)
{
    // The expression must end the piece, right after ": ", so text that merely contains it does
    // not count. The size test comes first to keep the unsigned subtraction from wrapping: "false"
    // needs a piece of at least 7 characters.
    for (const std::string& piece : log.Pieces())
        if (piece.size() >= expression.size() + 2 &&
            piece.compare(piece.size() - expression.size() - 2, std::string::npos, ": " + expression) == 0)
            return true;
    return false;
}

// A new texture filled from the file (linear), bound on unit 0.
std::shared_ptr<Texture> ReadBound(const QX::FileHandle& file)
{
    std::shared_ptr<Texture> texture = Texture::Create();
    QX::ReadPVR(texture, file, false);
    // The binding is left in place for the caller's queries, and it happens even when the read
    // uploaded nothing.
    texture->Bind(0);
    return texture;
}

class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        // The first test to get here runs the python script; later ones find its result ready.
        ASSERT_FALSE(GetFixtures().images.empty());
        // Clears errors left from before, so that TearDown charges a test only with its own.
        CheckGLError(false);
    }
    void TearDown() override { EXPECT_FALSE(CheckGLError(true)); }
};
} // namespace

TEST_F(TextureTest, EveryLevelAndFaceReadsBack)
{
    for (const auto& file : GetFixtures().images)
        for (bool inMemory : {false, true})
        {
            SCOPED_TRACE(file.first + (inMemory ? " from memory" : " from disk"));
            const std::string bytes = OrvTest::ReadFile(FixturePath(file.first));
            QX::FileHandle handle = inMemory ? QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), file.first)
                                             : DiskHandle(file.first);
            std::shared_ptr<Texture> texture = Texture::Create();
            LogCapture log;
            QX::ReadPVR(texture, handle, inMemory);
            EXPECT_EQ(log.Text(), "");
            const int levels = LevelsOf(file.second);
            const ImageRecord& first = file.second.front();
            EXPECT_EQ(texture->width, static_cast<uint32_t>(first.width));
            EXPECT_EQ(texture->height, static_cast<uint32_t>(first.height));
            EXPECT_EQ(texture->mipCount, static_cast<uint32_t>(levels));
            // Records are in file order, so the last one has face 5 for a cube map and face 0 for
            // a 2D texture.
            EXPECT_EQ(texture->cube, file.second.back().face == 5);
            // A unit other than 0 shows that the texture records the unit it was given.
            texture->Bind(2);
            EXPECT_EQ(texture->unit, 2u);
            ExpectImages(*texture, file.second, levels);

            const GLint internal = LevelParameter(*texture, 0, 0, GL_TEXTURE_INTERNAL_FORMAT);
            // A non-zero high half of the pixel format stands for the uncompressed files. Whatever
            // is neither that nor DXT1 is taken for DXT5, so a fixture in another format needs its
            // own branch here.
            const GLint expected = texture->pixelFormatHigh != 0 ? (inMemory ? GL_SRGB8_ALPHA8 : GL_RGBA8)
                                   : texture->pixelFormat == QX::PVR::kFormatDXT1
                                       ? (inMemory ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
                                       : (inMemory ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
                                                   : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
            EXPECT_EQ(internal, expected);
            EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
            // The limit keeps a chain that stops early usable: with four levels it must be 3, or
            // GL would expect images down to 1 x 1 and treat the texture as incomplete when
            // minifying with mipmaps.
            EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MAX_LEVEL), levels - 1);
            if (texture->cube)
            {
                // Cube maps are expected to minify without mipmaps even when the file holds
                // several levels.
                EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
                for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                    EXPECT_EQ(TextureParameter(*texture, wrap), GL_CLAMP_TO_EDGE);
            }
            else
                EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MIN_FILTER),
                          levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            texture->Unbind();
        }
}

// The image walk against python's layout: the 256 x 256 DXT5 file with nine
// levels ends exactly at the end of the file.
TEST_F(TextureTest, ImageWalkMatchesTheFileLayout)
{
    for (const auto& file : GetFixtures().images)
    {
        SCOPED_TRACE(file.first);
        const std::string bytes = OrvTest::ReadFile(FixturePath(file.first));
        QX::PVR::Header header;
        ASSERT_TRUE(QX::PVR::ParseHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header));
        // The walk counts from the first image byte and the manifest from the start of the file,
        // so this start is added to each walked offset before comparing.
        const size_t start = QX::PVR::kHeaderSize + header.metaDataSize;
        std::vector<QX::PVR::Image> walked;
        const QX::PVR::Walk walk = QX::PVR::WalkImages(header, bytes.size() - start,
                                                       [&](const QX::PVR::Image& image) { walked.push_back(image); });
        EXPECT_FALSE(walk.cutShort);
        EXPECT_EQ(walk.end + start, bytes.size());
        // Fatal, because the loop below indexes both lists by the walked count.
        ASSERT_EQ(walked.size(), file.second.size());
        for (size_t i = 0; i < walked.size(); ++i)
        {
            EXPECT_EQ(walked[i].offset + start, file.second[i].offset) << i;
            EXPECT_EQ(walked[i].size, file.second[i].size) << i;
            EXPECT_EQ(static_cast<int>(walked[i].face), file.second[i].face) << i;
        }
    }
    std::vector<size_t> sizes;
    for (const ImageRecord& image : GetFixtures().images.at("dxt5-256.pvr"))
        sizes.push_back(image.size);
    // DXT5 stores 4 x 4 pixels in 16 bytes: 256 x 256 is 64 * 64 blocks, or 65536 bytes. The
    // levels of 4, 2 and 1 pixels each still take one whole block, hence the three 16s.
    EXPECT_EQ(sizes, (std::vector<size_t>{65536, 16384, 4096, 1024, 256, 64, 16, 16, 16}));
}

// Each file cut at every length: nothing is read past the cut (the bytes sit
// in an allocation of exactly that size, which AddressSanitizer watches), the
// levels that are whole are uploaded and sampled, the rest is reported.
TEST_F(TextureTest, CutFilesLoadWhatTheyHold)
{
    // Together these cover compressed levels, six faces per level and metadata between header and
    // images.
    for (const char* name : {"dxt1-mips.pvr", "rgba-cube.pvr", "rgba-meta.pvr"})
    {
        const std::string bytes = OrvTest::ReadFile(FixturePath(name));
        const std::vector<ImageRecord>& images = GetFixtures().images.at(name);
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
            // Length 0 still gets a one-byte allocation, while the length handed to the reader
            // stays 0.
            std::unique_ptr<char[]> cut(new char[std::max<size_t>(length, 1)]);
            std::memcpy(cut.get(), bytes.data(), length);
            std::shared_ptr<Texture> texture = Texture::Create();
            LogCapture log;
            OrvTest::StdoutCapture dialogs;
            QX::ReadPVR(texture, QX::FileHandle(new QX::MemoryFileNoCopy(cut.get(), length), name), false);
            // Capturing ends before the checks, so their own failure messages are printed
            // normally.
            dialogs.Finish();
            int whole = 0;
            // Counts the levels that lie wholly before the cut. A level needs all its faces: if
            // five of six fit in level 0, the count is 0. As the last image ends with the file and
            // every cut is shorter, at least one level is lost, so the report expected below is
            // due on each pass.
            while (whole < LevelsOf(images))
            {
                bool fits = true;
                for (const ImageRecord& image : images)
                    if (image.level == whole && image.offset + image.size > length)
                        fits = false;
                if (!fits)
                    break;
                ++whole;
            }
            // Without a full header there is nothing to walk. A cut inside the metadata gets past
            // this point and is reported as ending inside level 0.
            if (length < QX::PVR::kHeaderSize)
            {
                EXPECT_EQ(log.Text().find("W: Error reading texture\n"), 0u) << log.Text();
                continue;
            }
            EXPECT_EQ(texture->mipCount, static_cast<uint32_t>(whole));
            EXPECT_NE(log.Text().find("Texture data ends inside level " + std::to_string(whole)), std::string::npos)
                << log.Text();
            texture->Bind(0);
            ExpectImages(*texture, images, whole);
            // With no whole level the highest level would be -1, so there is no limit to compare.
            if (whole > 0)
            {
                EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MAX_LEVEL), whole - 1);
            }
            texture->Unbind();
        }
    }
}

TEST_F(TextureTest, DamagedHeaders)
{
    {
        // Not PVR: one message, no assertion, no image.
        LogCapture log;
        std::shared_ptr<Texture> texture = ReadBound(DiskHandle("bad-version.pvr"));
        const std::vector<std::string> pieces = log.Pieces();
        // Fatal, since pieces up to index 3 are read next. Prefix and message are separate pieces
        // here, while Text() shows them joined, as the cut files' check expects.
        ASSERT_EQ(pieces.size(), 4u) << log.Text();
        EXPECT_EQ(pieces[0], "W: ");
        EXPECT_EQ(pieces[1], "Error reading texture\n");
        EXPECT_EQ(pieces[3].find("File:qxframework/qxtexture/qxpvrreader\nline:"), 0u);
        EXPECT_EQ(LevelParameter(*texture, 0, 0, GL_TEXTURE_WIDTH), 0);
    }
    {
        // A failed check is reported and the image still loads.
        LogCapture log;
        std::shared_ptr<Texture> texture = ReadBound(DiskHandle("flags1.pvr"));
        EXPECT_TRUE(Asserted(log, "flags == 0 || flags == 2")) << log.Text();
        // The depth check must stay silent, which shows that the report belongs to the flags
        // alone.
        EXPECT_FALSE(Asserted(log, "depth == 1"));
        EXPECT_EQ(LevelParameter(*texture, 0, 0, GL_TEXTURE_WIDTH), 4);
    }
    {
        LogCapture log;
        std::shared_ptr<Texture> texture = ReadBound(DiskHandle("unknown-format.pvr"));
        // The report for an unknown format carries the bare expression "false". Unlike the bad
        // flags above, it leaves the texture without any level.
        EXPECT_TRUE(Asserted(log, "false")) << log.Text();
        EXPECT_EQ(texture->mipCount, 0u);
        EXPECT_EQ(LevelParameter(*texture, 0, 0, GL_TEXTURE_WIDTH), 0);
    }
    {
        // A texture one pixel wide has one level whatever the header says.
        LogCapture log;
        std::shared_ptr<Texture> texture = ReadBound(DiskHandle("width1.pvr"));
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(texture->mipCount, 1u);
        // Level 1 has no image, which confirms the single level on the GL side and not just in the
        // texture's own count.
        EXPECT_EQ(LevelParameter(*texture, 0, 1, GL_TEXTURE_WIDTH), 0);
        EXPECT_EQ(TextureParameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
        EXPECT_EQ(std::string(pixels.data.begin(), pixels.data.end()),
                  OrvTest::ReadFile(FixturePath("width1.payload")));
    }
    {
        // No file: nothing happens.
        LogCapture log;
        // An empty handle is silent, whereas a file too short for its header gives a warning.
        ReadBound(QX::FileHandle());
        EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(TextureTest, ManagerSharesLiveTextures)
{
    QX::TextureManager* manager = QX::TextureManager::GetInstance();
    manager->SetPath("Textures");
    // Watches the texture without holding it; a shared pointer here would keep it alive and defeat
    // the reload below.
    std::weak_ptr<Texture> released;
    {
        std::shared_ptr<Texture> linear = manager->GetTexture("rgba-mips.pvr", false);
        ASSERT_TRUE(linear);
        // While it lives an sRGB request gets the same, linear texture.
        std::shared_ptr<Texture> again = manager->GetTexture("rgba-mips.pvr", true);
        EXPECT_EQ(again, linear);
        linear->Bind(0);
        EXPECT_EQ(LevelParameter(*linear, 0, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
        released = linear;
        // LoadTexture gives a separate texture even while a shared one lives. The result is
        // dropped at the end of the statement, so it does not outlast the block.
        EXPECT_NE(manager->LoadTexture("rgba-mips.pvr", false), linear);
    }
    // After the last holder let go the next request loads anew.
    EXPECT_TRUE(released.expired());
    // Asking for sRGB this time tells a real reload from a reused texture: the earlier one was
    // linear and its format would show.
    std::shared_ptr<Texture> reloaded = manager->GetTexture("rgba-mips.pvr", true);
    reloaded->Bind(0);
    EXPECT_EQ(LevelParameter(*reloaded, 0, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
    EXPECT_EQ(reloaded->mipCount, 4u);
    // Copied because the object is gone after the reset. GL counts a name as a texture once it has
    // been bound, which the Bind above took care of.
    const GLuint name = reloaded->name;
    EXPECT_TRUE(glIsTexture(name));
    reloaded.reset();
    EXPECT_FALSE(glIsTexture(name));

    // A missing file is reported and still gives a texture, without image.
    LogCapture log;
    std::shared_ptr<Texture> missing = manager->GetTexture("absent.pvr", false);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(Asserted(log, "file.Valid()")) << log.Text();
    EXPECT_NE(log.Text().find("W: Texture 'absent.pvr' can not be found.\n"), std::string::npos) << log.Text();
    EXPECT_NE(missing->name, 0xFFFFFFFFu);
    // The imageless texture is shared like any other while someone holds it.
    EXPECT_EQ(manager->GetTexture("absent.pvr", false), missing);
}

// A texture still held when its context ends belongs to that context: the
// next one gets the file loaded anew, and letting the old one go deletes
// nothing, for its name means nothing (or another texture) now. The shared
// context stands in for both: only its number changes at the end.
TEST_F(TextureTest, AnEndedContextsTexturesAreNeverHandedOn)
{
    QX::TextureManager* manager = QX::TextureManager::GetInstance();
    manager->SetPath("Textures");
    std::shared_ptr<Texture> held = manager->GetTexture("rgba-mips.pvr", false);
    ASSERT_TRUE(held);
    const GLuint oldName = held->name;
    QX::EndCurrentGLContext();
    std::shared_ptr<Texture> fresh = manager->GetTexture("rgba-mips.pvr", false);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, held);
    // The old texture still exists in GL, so its name cannot have been given out again.
    EXPECT_NE(fresh->name, oldName);
    EXPECT_EQ(fresh->mipCount, 4u);
    EXPECT_EQ(manager->GetTexture("rgba-mips.pvr", false), fresh);
    // Released after the fresh one was loaded, so a deletion by the old name would show in the
    // checks that follow.
    held.reset();
    EXPECT_TRUE(glIsTexture(oldName)) << "released after its context ended: not deleted";
    EXPECT_TRUE(glIsTexture(fresh->name));
    // No object owns the old name any more, so the test deletes it by hand to keep the shared
    // context free of leftovers.
    glDeleteTextures(1, &oldName);
}
