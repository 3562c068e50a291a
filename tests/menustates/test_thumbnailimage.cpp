// The thumbnail decoder without graphics: JPEG pictures that PIL and cjpeg
// write, compared with PIL's decode of the same bytes; damaged, oversized
// and endless ones refused, the oversized before their pixels are made; a
// PNG whose chunk claims more than the file holds refused before stb_image
// makes room for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/allocationwatch.h"
#include "common/testsupport.h"
#include "menustates/thumbnailimage.h"

namespace
{
// Writes NAME.jpg for every picture into sys.argv[1] (the fuzz finding
// from the thumbnail corpus, sys.argv[2], too), and NAME.rgba, PIL's RGBA
// decode, for those PIL decodes. Prints "NAME WIDTH HEIGHT" (PIL's size) or
// "NAME refused", and "NAME whole" or "NAME damaged", whether djpeg -strict
// (every warning an error) reads the picture, and "NAME says MESSAGE",
// djpeg's message, for a damaged one.
const char* const kPictures = R"(
import base64, io, os, re, struct, subprocess, sys
from PIL import Image
out, finding = sys.argv[1], sys.argv[2]
def pattern(w, h):
    image = Image.new('RGB', (w, h))
    image.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 70) % 256, (x * y * 3 + 40) % 256)
                   for y in range(h) for x in range(w)])
    return image
def encoded(image, **options):
    data = io.BytesIO()
    image.save(data, 'JPEG', **options)
    return data.getvalue()
def segments(jpeg):
    # (marker, bytes) after the start, a scan with its coded data.
    at, found = 2, []
    while jpeg[at + 1] != 0xD9:
        end = at + 2 + struct.unpack('>H', jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] == 0xDA:
            while jpeg[end] != 0xFF or jpeg[end + 1] == 0 or 0xD0 <= jpeg[end + 1] <= 0xD7:
                end += 1
        found.append((jpeg[at + 1], jpeg[at:end]))
        at = end
    return found
def joined(kept):
    return b'\xff\xd8' + b''.join(s for m, s in kept) + b'\xff\xd9'
def scans(lines):
    # cjpeg's own progression of a grey picture.
    grey = os.path.join(out, 'grey.pgm')
    pattern(16, 16).convert('L').save(grey)
    script = os.path.join(out, 'scans.txt')
    open(script, 'w').write('\n'.join(lines) + '\n')
    return subprocess.run(['cjpeg', '-scans', script, grey], check=True, capture_output=True).stdout
def refined(first, last):
    # Bands of one AC coefficient, each sent at 11 precisions.
    lines = []
    for k in range(first, last + 1):
        lines += ['0: %d-%d, 0, 10;' % (k, k)] + ['0: %d-%d, %d, %d;' % (k, k, a, a - 1) for a in range(10, 0, -1)]
    return lines
pictures = {}
pictures['halved'] = encoded(pattern(7, 5), quality=90)
pictures['full'] = encoded(pattern(9, 4), quality=95, subsampling=0)
pictures['progressive'] = encoded(pattern(11, 6), progressive=True)
pictures['grey'] = encoded(pattern(5, 4).convert('L'))
pictures['cmyk'] = encoded(pattern(6, 3).convert('CMYK'))
pictures['widest'] = encoded(pattern(4096, 1))
# Without the table of its AC codes: libjpeg takes the standard one, as
# motion JPEG frames expect, and this picture was made with it.
pictures['notables'] = joined((m, s) for m, s in segments(pictures['full']) if not (m == 0xC4 and s[4] == 0x10))
# 100 scans (cjpeg's most); then 44 more bands of another file's appended.
dc = ['0: 0-0, 0, 10;'] + ['0: 0-0, %d, %d;' % (a, a - 1) for a in range(10, 0, -1)]
pictures['scans100'] = scans(dc + refined(1, 8) + ['0: 9-9, 0, 0;'])
more = segments(scans(['0: 0-0, 0, 0;'] + refined(10, 13)))
first = [m for m, s in more].index(0xDA)
pictures['scans144'] = joined(segments(pictures['scans100']) + more[first + 1:])
full = pictures['full']
pictures['cut'] = pictures['halved'][:len(pictures['halved']) // 2]
pictures['cutprogressive'] = pictures['progressive'][:len(pictures['progressive']) * 2 // 3]
pictures['noend'] = full[:-2]
# A scan of ones only: no code of the standard tables.
pictures['badcode'] = joined((m, s[:14] + b'\xff\x00' * ((len(s) - 14) // 2) if m == 0xDA else s)
                             for m, s in segments(full))
pictures['wider'] = encoded(pattern(4097, 1))
frame = full.index(b'\xff\xc0')
pictures['huge'] = full[:frame + 5] + struct.pack('>HH', 60000, 60000) + full[frame + 9:]
text = re.match('[A-Za-z0-9+/]*', open(finding).read()).group(0)
pictures['finding'] = base64.b64decode(text[:len(text) // 4 * 4])
for name, data in pictures.items():
    path = os.path.join(out, name + '.jpg')
    open(path, 'wb').write(data)
    strict = subprocess.run(['djpeg', '-strict', '-outfile', os.devnull, path], capture_output=True)
    print(name, 'whole' if strict.returncode == 0 else 'damaged')
    if strict.returncode != 0:
        print(name, "says", strict.stderr.decode().strip())
    try:
        image = Image.open(io.BytesIO(data))
        image.load()
        rgba = (image.convert('RGB') if image.mode == 'CMYK' else image).convert('RGBA')
        open(os.path.join(out, name + '.rgba'), 'wb').write(rgba.tobytes())
        print(name, rgba.size[0], rgba.size[1])
    except Exception:
        print(name, 'refused')
)";

class ThumbnailImage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new std::string(OrvTest::MakeScratchDir("thumbnailimage"));
        const OrvTest::ProcessResult r = OrvTest::RunPython(
            kPictures, {*s_folder, std::string(ORV_THUMBNAIL_CORPUS) + "/regress-huffman-read.jpg.b64"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        s_pil = new std::string(r.output);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        delete s_pil;
    }
    // PIL's size of the picture, or "refused".
    static std::string Pil(const std::string& name) { return Said(name, false); }
    // djpeg -strict's verdict: "whole" or "damaged".
    static std::string Strict(const std::string& name) { return Said(name, true); }
    // djpeg -strict's message about a damaged picture.
    static std::string Djpeg(const std::string& name)
    {
        std::istringstream lines(*s_pil);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.compare(0, name.size() + 6, name + " says ") == 0)
                return line.substr(name.size() + 6);
        }
        return "<not said>";
    }
    static std::string Said(const std::string& name, bool strict)
    {
        std::istringstream lines(*s_pil);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.compare(0, name.size() + 1, name + " ") != 0)
                continue;
            const std::string said = line.substr(name.size() + 1);
            if (said.compare(0, 5, "says ") == 0)
                continue;
            if ((said == "whole" || said == "damaged") == strict)
                return said;
        }
        return "<not written>";
    }
    static std::string Picture(const std::string& name) { return OrvTest::ReadFile(*s_folder + "/" + name + ".jpg"); }
    static std::string Decoded(const std::string& name)
    {
        return OrvTest::ReadFile(*s_folder + "/" + name + ".rgba");
    }

    static std::string* s_folder;
    static std::string* s_pil;
};
std::string* ThumbnailImage::s_folder = nullptr;
std::string* ThumbnailImage::s_pil = nullptr;

// Subsampled and full colour, progressive, grey, Adobe CMYK, the widest
// allowed, one that leaves its AC table to the standard one, one of 100
// scans: each the size and the very pixels PIL decodes (RGBA, rows top
// first).
TEST_F(ThumbnailImage, JpegPicturesDecodeAsPilDecodesThem)
{
    for (const char* name :
         {"halved", "full", "progressive", "grey", "cmyk", "widest", "notables", "scans100"})
    {
        int width = -1;
        int height = -1;
        std::vector<uint8_t> pixels;
        std::string why = "stale";
        ASSERT_TRUE(ThumbnailDecoder::DecodeRGBA(Picture(name), width, height, pixels, ThumbnailDecoder::kMaxSide,
                                                 &why))
            << name;
        EXPECT_EQ(why, "") << name;
        EXPECT_EQ(Strict(name), "whole") << name;
        EXPECT_EQ(std::to_string(width) + " " + std::to_string(height), Pil(name)) << name;
        EXPECT_TRUE(std::string(pixels.begin(), pixels.end()) == Decoded(name)) << name;
    }
}

// Pictures cut in their data (baseline and progressive) or before their
// end, one whose codes are no codes, one over the size limit, one claiming
// 60000 pixels a side, one of more than 128 scans, and the fuzz finding
// that stb_image read out of bounds on: nothing decoded, why said (for the
// damaged ones in djpeg's words), and the oversized ones have nothing of
// their size made for them.
TEST_F(ThumbnailImage, DamagedOversizedAndEndlessJpegsAreRefused)
{
    // Name, bytes, why (empty: djpeg -strict's message after "JPEG: ").
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"cut", Picture("cut"), ""},
        {"cutprogressive", Picture("cutprogressive"), ""},
        {"noend", Picture("noend"), ""},
        {"badcode", Picture("badcode"), ""},
        {"finding", Picture("finding"), ""},
        {"wider", Picture("wider"), "JPEG: 4097 x 1 pixels, more than 4096 a side"},
        {"huge", Picture("huge"), "JPEG: 60000 x 60000 pixels, more than 4096 a side"},
        {"scans144", Picture("scans144"), "JPEG: more than 128 scans"},
        {"signature", std::string("\xff\xd8", 2), "JPEG: Premature end of JPEG file"},
    };
    for (const auto& [name, bytes, expectedWhy] : cases)
    {
        int width = -1;
        int height = -1;
        std::vector<uint8_t> pixels{1, 2, 3};
        std::string why;
        OrvTest::StartWatchingAllocations();
        EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA(bytes, width, height, pixels, ThumbnailDecoder::kMaxSide, &why))
            << name;
        const size_t largest = OrvTest::StopWatchingAllocations();
        EXPECT_EQ(width, 0) << name;
        EXPECT_EQ(height, 0) << name;
        EXPECT_TRUE(pixels.empty()) << name;
        EXPECT_EQ(why, expectedWhy.empty() ? "JPEG: " + Djpeg(name) : expectedWhy) << name;
        if (name == "wider" || name == "huge")
        {
            EXPECT_LT(largest, 4096u * 4) << name;
        }
    }
    // djpeg -strict finds the damage too; the picture of many scans and
    // those over the limit are whole.
    for (const char* name : {"cut", "cutprogressive", "noend", "badcode", "huge", "finding"})
        EXPECT_EQ(Strict(name), "damaged") << name;
    for (const char* name : {"wider", "scans144"})
        EXPECT_EQ(Strict(name), "whole") << name;
    EXPECT_EQ(Pil("scans144"), "16 16");
}

// The caller's limit holds for JPEG as for the other kinds.
TEST_F(ThumbnailImage, ASmallerLimitRefusesWhatItExceeds)
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(ThumbnailDecoder::DecodeRGBA(Picture("halved"), width, height, pixels, 7));
    EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA(Picture("halved"), width, height, pixels, 6));
    EXPECT_TRUE(pixels.empty());
    EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA(Picture("halved"), width, height, pixels, 0));
}

// PIL's PNG with its data chunk claiming 1.6 GB, the fuzz finding that
// made stb_image ask malloc for 2 GiB for its 96 bytes, and PIL's PNG cut
// in its last check value: refused for the chunk before stb_image sees them
// (without that check stb_image makes the room, then says "Corrupt PNG"). The same PNG with bytes after its end,
// which are never read, still gives PIL's pixels.
TEST_F(ThumbnailImage, APngChunkClaimingMoreThanTheFileIsRefusedBeforeItsRoomIsMade)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import io, os, struct, sys
from PIL import Image
image = Image.new('RGBA', (6, 5))
image.putdata([(x * 40, y * 50, x * y * 9, 255 - x) for y in range(5) for x in range(6)])
data = io.BytesIO()
image.save(data, 'PNG')
png = data.getvalue()
at = png.index(b'IDAT') - 4
open(os.path.join(sys.argv[1], 'claiming.png'), 'wb').write(png[:at] + struct.pack('>I', 0x60000010) + png[at + 4:])
open(os.path.join(sys.argv[1], 'checkcut.png'), 'wb').write(png[:-2])
open(os.path.join(sys.argv[1], 'trailing.png'), 'wb').write(png + struct.pack('>I', 0x7fffffff) + b'IDATjunk')
open(os.path.join(sys.argv[1], 'png.rgba'), 'wb').write(Image.open(io.BytesIO(png)).tobytes())
)",
                                                        {*s_folder});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string finding =
        OrvTest::ReadFile(std::string(ORV_THUMBNAIL_CORPUS) + "/../legacypicture/regress-idat-past-end.png");
    ASSERT_EQ(finding.size(), 96u);
    for (const std::string& bytes :
         {OrvTest::ReadFile(*s_folder + "/claiming.png"), finding, OrvTest::ReadFile(*s_folder + "/checkcut.png")})
    {
        int width = -1;
        int height = -1;
        std::vector<uint8_t> pixels;
        std::string why;
        EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA(bytes, width, height, pixels, ThumbnailDecoder::kMaxSide, &why));
        EXPECT_EQ(why, "PNG: a chunk runs past the end of the file");
        EXPECT_TRUE(pixels.empty());
    }
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ThumbnailDecoder::DecodeRGBA(OrvTest::ReadFile(*s_folder + "/trailing.png"), width, height, pixels));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 5);
    EXPECT_TRUE(std::string(pixels.begin(), pixels.end()) == OrvTest::ReadFile(*s_folder + "/png.rgba"));
}
} // namespace
