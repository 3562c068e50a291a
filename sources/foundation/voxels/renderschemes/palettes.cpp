// Palettes: the built-in colour maps, the PNG colour maps of the user's
// folder, the custom palette and the selection of the current one.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kPalettesSourceName = "foundation/voxels/renderschemes/palettes";
constexpr int kBuiltInMaps = 16;
constexpr int kPaletteRows = 255;

// A colour map as 8-bit RGB or RGBA rows, top row first, without padding.
struct ColorMapImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
};

struct PNGErrorState
{
    std::string message;
};

void OnError(png_structp png, png_const_charp message)
{
    static_cast<PNGErrorState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Runs libpng over an open file. Everything that outlives an error's jump
// back here lives in the caller's frame.
bool DecodeInto(png_structp png, png_infop info, FILE* file, uint32_t largest, ColorMapImage& image,
                std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > largest || height > largest)
        png_error(png, "larger than a texture can be");
    // Palettes, grey and fewer than 8 bits become 8-bit RGB (with alpha
    // where the file has any); 16-bit samples keep their high bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.channels = png_get_channels(png, info);
    if ((image.channels != 3 && image.channels != 4) || png_get_bit_depth(png, info) != 8)
        png_error(png, "not convertible to 8-bit RGB");
    image.width = width;
    image.height = height;
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(image.channels);
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row length");
    image.pixels.resize(stride * height);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = image.pixels.data() + stride * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool DecodeColorMap(const fs::path& path, uint32_t largest, ColorMapImage& image, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        error = std::strerror(errno);
        return false;
    }
    PNGErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool decoded = false;
    if (info != nullptr)
    {
        std::vector<png_bytep> rows;
        try
        {
            decoded = DecodeInto(png, info, file, largest, image, rows);
        }
        catch (const std::bad_alloc&)
        {
            state.message = "out of memory";
        }
    }
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    if (!decoded)
        error = state.message.empty() ? "not a PNG file" : state.message;
    return decoded;
}

uint32_t LargestTexture()
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return static_cast<uint32_t>(std::max(largest, 1));
}

// Level 0 of a 2-D texture read back as RGBA8; empty for a texture without
// an image.
Raster ReadBack(QX::Texture& texture)
{
    if (texture.width == 0 || texture.height == 0)
        return Raster();
    Raster raster = Raster::ConstructEmpty(
        Raster::RGBA8, glm::ivec3(static_cast<int>(texture.width), static_cast<int>(texture.height), 1));
    texture.Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, raster.GetData());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    texture.Unbind();
    return raster;
}

void LoadBuiltInMaps()
{
    for (int n = 1; n <= kBuiltInMaps; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "ColorMap_%d.pvr", n);
        std::shared_ptr<QX::Texture> texture = QX::TextureManager::GetInstance()->GetTexture(name, false);
        const Raster pixels = texture ? ReadBack(*texture) : Raster();
        if (!pixels.Valid())
        {
            Print(PRINT_WARNING, "Colour map %s has no image; left out", name);
            PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
            continue;
        }
        const std::string id = sha256(pixels.GetData(), pixels.GetDataSize());
        GetPalettes().emplace(id, texture);
        GetOldPalettes().emplace(n - 1, id);
    }
}

void LoadUserMap(const fs::path& path, uint32_t largest)
{
    ColorMapImage image;
    std::string error;
    if (!DecodeColorMap(path, largest, image, error))
    {
        Print(PRINT_WARNING, "Colour map %s cannot be read (%s); left out", path.string().c_str(), error.c_str());
        PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
        return;
    }
    const bool alpha = image.channels == 4;
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(0);
    // Rows of the decoded image are not padded (an RGB strip one texel wide
    // has 3-byte rows).
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    texture->Unbind();
    texture->width = image.width;
    texture->height = image.height;

    const std::string id = sha256(image.pixels.data(), image.pixels.size());
    GetPalettes().emplace(id, texture);

    const glm::ivec3 size(static_cast<int>(image.width), static_cast<int>(image.height), 1);
    Raster raster = Raster::ConstructEmpty(alpha ? Raster::RGBA8 : Raster::RGB8, size);
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(raster.GetScanLinePtr(static_cast<int>(y), 0), image.pixels.data() + stride * y, stride);
    GetPaletteRaster().emplace(id, raster.Resize(glm::ivec3(1, kPaletteRows, 1)));
}

void LoadUserMaps()
{
    const fs::path folder = QX::FileSystem::GetAbsolutePath("OrvaneColorMaps", QX::Location::UserPictures);
    fs::path pictures;
    boost::system::error_code code;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::UserPictures, pictures) ||
        (!fs::is_directory(folder, code) && !QX::FileSystem::MkDir(folder)))
    {
        Print(PRINT_WARNING, "Colour-map folder %s cannot be made", folder.string().c_str());
        PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
        return;
    }
    // In name order, so that of two maps with the same pixels the same one
    // is kept every time.
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code))
    {
        std::string extension = entry->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".png" && fs::is_regular_file(entry->path(), code))
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    const uint32_t largest = LargestTexture();
    for (const fs::path& file : files)
        LoadUserMap(file, largest);
}
} // namespace

std::map<std::string, std::shared_ptr<QX::Texture>>& GetPalettes()
{
    static std::map<std::string, std::shared_ptr<QX::Texture>> palettes;
    return palettes;
}

std::map<int, std::string>& GetOldPalettes()
{
    static std::map<int, std::string> palettes;
    return palettes;
}

std::map<std::string, Raster>& GetPaletteRaster()
{
    static std::map<std::string, Raster> rasters;
    return rasters;
}

void LoadPalettes()
{
    LoadBuiltInMaps();
    LoadUserMaps();
}

void RenderSchemes::Free()
{
    GetPalettes().clear();
}

int RenderSchemes::GetCurrentPaletteIDint() const
{
    for (const auto& entry : m_oldPalettes)
        if (entry.second == m_currentPaletteID)
            return entry.first;
    return 0;
}

bool RenderSchemes::HasPalette(int index) const
{
    const auto entry = m_oldPalettes.find(index);
    return entry != m_oldPalettes.end() && m_palettes.count(entry->second) != 0;
}

bool RenderSchemes::HasPalette(const std::string& id) const
{
    return id == k_transferFunctionPaletteID || m_palettes.count(id) != 0;
}

std::shared_ptr<QX::Texture> RenderSchemes::GetCurrentPalette() const
{
    const auto palette = m_palettes.find(m_currentPaletteID);
    return palette == m_palettes.end() ? nullptr : palette->second;
}

void RenderSchemes::NextPalette()
{
    auto palette = m_palettes.find(m_currentPaletteID);
    if (palette == m_palettes.end())
        return;
    ++palette;
    m_currentPaletteID = palette == m_palettes.end() ? m_palettes.begin()->first : palette->first;
}

void RenderSchemes::PreviousePalette()
{
    auto palette = m_palettes.find(m_currentPaletteID);
    if (palette == m_palettes.end())
        return;
    m_currentPaletteID = palette == m_palettes.begin() ? m_palettes.rbegin()->first : std::prev(palette)->first;
}

void RenderSchemes::SetCurrentPalette(int index)
{
    const auto entry = m_oldPalettes.find(index);
    if (index < 0 || entry == m_oldPalettes.end() || m_palettes.count(entry->second) == 0)
        return;
    m_currentPaletteID = entry->second;
}

void RenderSchemes::SetCurrentPalette(const std::string& id)
{
    const bool known = id.empty() || id == k_transferFunctionPaletteID || m_palettes.count(id) != 0;
    if (!known)
    {
        Print(PRINT_WARNING, "Palette %s is not loaded; the current palette stays", id.c_str());
        PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
        return;
    }
    m_currentPaletteID = id;
    const auto colors = m_paletteRasters.find(id);
    m_paletteRaster = colors != m_paletteRasters.end() ? colors->second : Raster();
}

void RenderSchemes::SelectStoredPalette(const std::string& id)
{
    const auto palette = m_palettes.find(id);
    if (palette == m_palettes.end() || !palette->second)
    {
        Print(PRINT_WARNING, "Palette %s is not loaded; the current palette stays", id.c_str());
        PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
        return;
    }
    m_currentPaletteID = id;
    m_paletteRaster = ReadBack(*palette->second);
}

bool RenderSchemes::AddPalette(const std::string& name, const Raster& raster)
{
    const glm::ivec3 size = raster.GetSize();
    const bool rgb = raster.GetDataType() == Raster::RGB8;
    const uint32_t largest = LargestTexture();
    if ((!rgb && raster.GetDataType() != Raster::RGBA8) || !raster.Valid() || size.x <= 0 || size.y <= 0 ||
        static_cast<uint32_t>(size.x) > largest || static_cast<uint32_t>(size.y) > largest)
    {
        Print(PRINT_WARNING, "Palette %s refused: an RGB8 or RGBA8 picture of at most %u texels a side is needed",
              name.c_str(), largest);
        PrintFunc("File:%s\nline:%d\n", kPalettesSourceName, __LINE__);
        return false;
    }
    if (!m_customPaletteFrameBuffer)
    {
        m_customPaletteFrameBuffer = std::make_shared<QX::FrameBuffer>();
        m_customPaletteFrameBuffer->Create(size.x, size.y, false, true, true, true);
    }
    else
        m_customPaletteFrameBuffer->Resize(size.x, size.y);
    std::shared_ptr<QX::Texture> texture = m_customPaletteFrameBuffer->GetColorTexture();
    texture->Bind(0);
    // Raster rows are padded to 4 bytes.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB8 : GL_RGBA8, size.x, size.y, 0, rgb ? GL_RGB : GL_RGBA,
                 GL_UNSIGNED_BYTE, raster.GetData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    texture->Unbind();
    texture->width = static_cast<uint32_t>(size.x);
    texture->height = static_cast<uint32_t>(size.y);

    m_currentPaletteID = name;
    m_paletteRaster = raster;
    // The previous custom palette leaves the table; a palette of the process
    // that it had covered comes back.
    if (!m_customPaletteName.empty())
    {
        const auto loaded = GetPalettes().find(m_customPaletteName);
        if (loaded != GetPalettes().end())
            m_palettes[m_customPaletteName] = loaded->second;
        else
            m_palettes.erase(m_customPaletteName);
    }
    m_palettes[name] = texture;
    m_customPaletteName = name;
    return true;
}

void RenderSchemes::ApplyCurrentPalette()
{
    if (m_currentPaletteID == k_transferFunctionPaletteID)
    {
        m_transferFunction.Bind();
        return;
    }
    if (m_currentPaletteID.empty())
        return;
    const auto palette = m_palettes.find(m_currentPaletteID);
    if (palette == m_palettes.end() || !palette->second)
        return;
    palette->second->Bind(5);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
}
