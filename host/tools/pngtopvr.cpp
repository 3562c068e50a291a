// orvpvr: PNG pictures into PVR version 3 textures (uncompressed RGBA, 8 bits
// per channel), which the engine's texture manager loads.
//
//   orvpvr [--mips] OUT.pvr IN.png
//   orvpvr [--mips] --cube OUT.pvr +X.png -X.png +Y.png -Y.png +Z.png -Z.png
//   orvpvr --folder SOURCE OUTPUT [--stamp FILE]
//
// --mips adds every smaller level down to 1 x 1: each level is the 2 x 2 mean
// of the one above, per channel, rounded half up ((sum + 2) / 4); an odd last
// column or row is left out, and a side already 1 averages pairs along the
// other side ((sum + 1) / 2). --cube makes a cube map of six square faces of
// one size.
//
// --folder converts a folder tree: SOURCE/a/b.png becomes OUTPUT/a/b.pvr with
// its levels, and a folder SOURCE/a/sky.cube holding posx, negx, posy, negy,
// posz and negz .png becomes the cube map OUTPUT/a/sky.pvr. Only textures
// older than their pictures are written again, and PVR files in OUTPUT that
// no picture makes any more are removed. --stamp FILE is touched when
// anything in OUTPUT changed (or FILE is missing), for the build to repack.
// Files are written beside their final name and renamed into place.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "qxframework/qxtexture/qxpvrformat.h"
#include "toolfiles.h"

namespace fs = boost::filesystem;

namespace
{
struct Picture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Beyond what graphics cards take as a texture side.
constexpr uint32_t kLargestSide = 32768;

bool Fail(const std::string& message)
{
    return OrvTools::Fail("orvpvr", message);
}

// Any PNG as 8-bit RGBA with straight alpha, as libpng's simplified reader
// delivers it: palettes expanded, transparency chunks made alpha, grey made
// RGB, opaque pictures given alpha 255.
bool ReadPNG(const fs::path& path, Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Fail("not a readable PNG: " + path.string() + " (" + image.message + ")");
    image.format = PNG_FORMAT_RGBA;
    if (image.width > kLargestSide || image.height > kLargestSide)
    {
        png_image_free(&image);
        return Fail("larger than any texture: " + path.string());
    }
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
    {
        const std::string message = image.message;
        png_image_free(&image);
        return Fail("not a readable PNG: " + path.string() + " (" + message + ")");
    }
    return true;
}

Picture HalfSize(const Picture& source)
{
    Picture half;
    half.width = std::max(source.width / 2, 1u);
    half.height = std::max(source.height / 2, 1u);
    half.rgba.resize(static_cast<size_t>(half.width) * half.height * 4);
    const uint32_t spanX = source.width > 1 ? 2 : 1;
    const uint32_t spanY = source.height > 1 ? 2 : 1;
    const uint32_t count = spanX * spanY;
    for (uint32_t y = 0; y < half.height; ++y)
        for (uint32_t x = 0; x < half.width; ++x)
            for (uint32_t c = 0; c < 4; ++c)
            {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < spanY; ++dy)
                    for (uint32_t dx = 0; dx < spanX; ++dx)
                        sum += source.rgba[((static_cast<size_t>(y) * spanY + dy) * source.width + x * spanX + dx) * 4 + c];
                half.rgba[(static_cast<size_t>(y) * half.width + x) * 4 + c] =
                    static_cast<uint8_t>((sum + count / 2) / count);
            }
    return half;
}

// faces: one picture, or six for a cube map; all of one size.
bool WritePVR(const fs::path& output, const std::vector<Picture>& faces, bool mips)
{
    QX::PVR::Header header;
    header.version = QX::PVR::kVersion;
    header.pixelFormatLow = QX::PVR::kRGBA8888Low;
    header.pixelFormatHigh = QX::PVR::kRGBA8888High;
    header.width = faces[0].width;
    header.height = faces[0].height;
    header.depth = 1;
    header.numSurfaces = 1;
    header.numFaces = static_cast<uint32_t>(faces.size());
    header.mipMapCount = 1;
    if (mips)
        for (uint32_t side = std::max(header.width, header.height); side > 1; side >>= 1)
            ++header.mipMapCount;

    std::string bytes(QX::PVR::kHeaderSize, '\0');
    QX::PVR::WriteHeader(header, reinterpret_cast<uint8_t*>(&bytes[0]));
    std::vector<Picture> level = faces;
    for (uint32_t i = 0; i < header.mipMapCount; ++i)
    {
        if (i > 0)
            for (Picture& face : level)
                face = HalfSize(face);
        for (const Picture& face : level)
            bytes.append(reinterpret_cast<const char*>(face.rgba.data()), face.rgba.size());
    }

    return OrvTools::WriteFileAtomically("orvpvr", output, bytes);
}

bool Convert(const fs::path& output, const std::vector<fs::path>& inputs, bool cube, bool mips)
{
    std::vector<Picture> faces(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        if (!ReadPNG(inputs[i], faces[i]))
            return false;
        if (faces[i].width == 0 || faces[i].height == 0)
            return Fail("empty picture: " + inputs[i].string());
        if (faces[i].width != faces[0].width || faces[i].height != faces[0].height)
            return Fail("the faces of a cube map differ in size: " + inputs[i].string());
    }
    if (cube && faces[0].width != faces[0].height)
        return Fail("the faces of a cube map must be square: " + inputs[0].string());
    return WritePVR(output, faces, mips);
}

const char* const kCubeFaces[] = {"posx.png", "negx.png", "posy.png", "negy.png", "posz.png", "negz.png"};

bool ConvertFolder(const fs::path& source, const fs::path& output, const fs::path& stamp)
{
    boost::system::error_code error;
    bool changed = false;
    std::set<fs::path> made;
    if (fs::is_directory(source, error))
    {
        for (fs::recursive_directory_iterator it(source, error), end; it != end; it.increment(error))
        {
            if (error)
                return Fail("cannot list " + source.string() + ": " + error.message());
            const fs::path relative = fs::relative(it->path(), source);
            std::vector<fs::path> inputs;
            bool cube = false;
            if (fs::is_directory(it->status()) && it->path().extension() == ".cube")
            {
                for (const char* face : kCubeFaces)
                    inputs.push_back(it->path() / face);
                cube = true;
                it.disable_recursion_pending();
            }
            else if (fs::is_regular_file(it->status()) && it->path().extension() == ".png")
                inputs.push_back(it->path());
            else
                continue;
            const fs::path target = (output / relative).replace_extension(".pvr");
            if (!made.insert(target).second)
                return Fail("two pictures make " + target.string());
            if (!OrvTools::IsStale(target, inputs))
                continue;
            if (!Convert(target, inputs, cube, !cube))
                return false;
            changed = true;
        }
    }
    // Textures whose pictures are gone.
    if (OrvTools::RemoveOthers(output, ".pvr", made))
        changed = true;
    return OrvTools::TouchStamp("orvpvr", stamp, changed);
}

int Usage()
{
    std::fprintf(stderr, "usage: orvpvr [--mips] OUT.pvr IN.png\n"
                         "       orvpvr [--mips] --cube OUT.pvr +X.png -X.png +Y.png -Y.png +Z.png -Z.png\n"
                         "       orvpvr --folder SOURCE OUTPUT [--stamp FILE]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const int folderMode = OrvTools::RunFolderMode(args, ConvertFolder, Usage);
    if (folderMode >= 0)
        return folderMode;
    bool mips = false;
    bool cube = false;
    std::vector<std::string> paths;
    for (const std::string& arg : args)
    {
        if (arg == "--mips")
            mips = true;
        else if (arg == "--cube")
            cube = true;
        else
            paths.push_back(arg);
    }
    if (paths.size() != (cube ? 7u : 2u))
        return Usage();
    return Convert(paths[0], std::vector<fs::path>(paths.begin() + 1, paths.end()), cube, mips) ? 0 : 1;
}
