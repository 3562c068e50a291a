#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/splash/splashscreen.h"

namespace
{
struct MemoryReader
{
    const std::string* bytes;
    size_t position;
};

int ReadGif(GifFileType* gif, GifByteType* destination, int count)
{
    MemoryReader* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t left = reader->bytes->size() - reader->position;
    const size_t n = std::min(left, static_cast<size_t>(std::max(count, 0)));
    std::memcpy(destination, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

// Frames as a viewer shows them: each drawn over what the previous one left
// (its disposal applied), with its transparent index left out.
bool DecodeGif(const std::string& bytes, std::vector<SplashScreen::Frame>& frames)
{
    MemoryReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
    if (!gif)
        return false;
    if (DGifSlurp(gif) != GIF_OK || gif->SWidth <= 0 || gif->SHeight <= 0 || gif->ImageCount <= 0)
    {
        DGifCloseFile(gif, &error);
        return false;
    }
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i)
    {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& desc = image.ImageDesc;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control;
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        const std::vector<uint8_t> before = canvas;
        if (colours && image.RasterBits)
            for (int y = 0; y < desc.Height; ++y)
                for (int x = 0; x < desc.Width; ++x)
                {
                    const int cx = desc.Left + x;
                    const int cy = desc.Top + y;
                    if (cx < 0 || cy < 0 || cx >= width || cy >= height)
                        continue;
                    const int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                    if (index == control.TransparentColor || index >= colours->ColorCount)
                        continue;
                    uint8_t* pixel = &canvas[(static_cast<size_t>(cy) * width + cx) * 4];
                    pixel[0] = colours->Colors[index].Red;
                    pixel[1] = colours->Colors[index].Green;
                    pixel[2] = colours->Colors[index].Blue;
                    pixel[3] = 255;
                }
        frames.push_back(SplashScreen::Frame{width, height, canvas});
        if (control.DisposalMode == DISPOSE_BACKGROUND)
        {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x)
                    std::memset(&canvas[(static_cast<size_t>(y) * width + x) * 4], 0, 4);
        }
        else if (control.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
    }
    DGifCloseFile(gif, &error);
    return !frames.empty();
}

struct TiffMemory
{
    const std::string* bytes;
    toff_t position;
};

tsize_t TiffRead(thandle_t handle, tdata_t destination, tsize_t size)
{
    TiffMemory* memory = static_cast<TiffMemory*>(handle);
    const toff_t total = memory->bytes->size();
    const toff_t n = memory->position >= total ? 0 : std::min<toff_t>(total - memory->position, size);
    std::memcpy(destination, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    TiffMemory* memory = static_cast<TiffMemory*>(handle);
    if (whence == SEEK_SET)
        memory->position = offset;
    else if (whence == SEEK_CUR)
        memory->position += offset;
    else
        memory->position = memory->bytes->size() + offset;
    return memory->position;
}
int TiffClose(thandle_t)
{
    return 0;
}
toff_t TiffSize(thandle_t handle)
{
    return static_cast<TiffMemory*>(handle)->bytes->size();
}
int TiffMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void TiffUnmap(thandle_t, tdata_t, toff_t)
{
}
void TiffQuiet(const char*, const char*, va_list)
{
}

bool DecodeTiff(const std::string& bytes, std::vector<SplashScreen::Frame>& frames)
{
    TIFFErrorHandler oldError = TIFFSetErrorHandler(TiffQuiet);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(TiffQuiet);
    TiffMemory memory{&bytes, 0};
    TIFF* tiff = TIFFClientOpen("SplashScreen", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap);
    if (tiff)
    {
        do
        {
            uint32_t width = 0, height = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            if (width == 0 || height == 0 || width > 16384 || height > 16384)
                break;
            std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
            if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
                break;
            SplashScreen::Frame frame{static_cast<int>(width), static_cast<int>(height), {}};
            frame.rgba.resize(raster.size() * 4);
            // libtiff hands out colours premultiplied by alpha; frames are
            // kept straight.
            for (size_t i = 0; i < raster.size(); ++i)
            {
                const uint32_t alpha = TIFFGetA(raster[i]);
                const uint32_t rgb[3] = {TIFFGetR(raster[i]), TIFFGetG(raster[i]), TIFFGetB(raster[i])};
                for (int c = 0; c < 3; ++c)
                    frame.rgba[i * 4 + c] = static_cast<uint8_t>(
                        alpha == 0 ? 0 : std::min<uint32_t>(255, (rgb[c] * 255 + alpha / 2) / alpha));
                frame.rgba[i * 4 + 3] = static_cast<uint8_t>(alpha);
            }
            frames.push_back(std::move(frame));
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return !frames.empty();
}

bool DecodePng(const std::string& bytes, std::vector<SplashScreen::Frame>& frames)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    SplashScreen::Frame frame{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    frame.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, frame.rgba.data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    frames.push_back(std::move(frame));
    return true;
}
} // namespace

bool SplashScreen::DecodeFrames(const std::string& bytes, std::vector<Frame>& frames)
{
    frames.clear();
    if (bytes.compare(0, 3, "GIF") == 0)
        return DecodeGif(bytes, frames);
    if (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0)
        return DecodeTiff(bytes, frames);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        return DecodePng(bytes, frames);
    return false;
}

float SplashScreen::Brightness(int step)
{
    return 0.2f * (1.0f + std::sin(0.05f * static_cast<float>(step)));
}

std::vector<uint32_t> SplashScreen::ComposeStep(const std::vector<Frame>& frames, int step)
{
    if (frames.empty())
        return {};
    const Frame& first = frames.front();
    const Frame& frame = frames[static_cast<size_t>(step) % frames.size()];
    const float offset = Brightness(step) * 255.0f;
    std::vector<uint32_t> pixels(static_cast<size_t>(first.width) * first.height, 0);
    // Every frame is drawn at the first one's place; a larger one is cut.
    const int width = std::min(first.width, frame.width);
    const int height = std::min(first.height, frame.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* in = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
            const float alpha = in[3] / 255.0f;
            uint32_t out = static_cast<uint32_t>(in[3]) << 24;
            for (int c = 0; c < 3; ++c)
            {
                const float lit = std::min(255.0f, in[c] + offset);
                out |= static_cast<uint32_t>(std::lround(lit * alpha)) << (16 - 8 * c);
            }
            pixels[static_cast<size_t>(y) * first.width + x] = out;
        }
    return pixels;
}
