#include "foundation/voxels/readers/bmp/easybmp.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace
{
// Little-endian fields; false at the end of the stream.
bool Read16(std::istream& in, uint16_t& value)
{
    unsigned char bytes[2];
    if (!in.read(reinterpret_cast<char*>(bytes), 2))
        return false;
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool Read32(std::istream& in, uint32_t& value)
{
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool Skip(std::istream& in, uint64_t count)
{
    char buffer[256];
    while (count > 0)
    {
        const std::streamsize n = static_cast<std::streamsize>(std::min<uint64_t>(count, sizeof(buffer)));
        if (!in.read(buffer, n))
            return false;
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

// Bytes left in a seekable stream; -1 when it cannot tell.
int64_t Remaining(std::istream& in)
{
    const std::streampos here = in.tellg();
    if (here < 0)
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end < 0 || !in)
    {
        in.clear();
        return -1;
    }
    return static_cast<int64_t>(end - here);
}

// Right shifts that bring the mask to 31 or less.
int MaskShift(uint32_t mask)
{
    int shift = 0;
    while (mask > 31)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

EasyBMP::EasyBMP()
{
    m_pixels.assign(1, Pixel());
}

const EasyBMP::Pixel& EasyBMP::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        throw std::invalid_argument("EasyBMP: attempted to access non-existent pixel");
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void EasyBMP::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Pixel());
}

void EasyBMP::SetBitDepth(int bits)
{
    m_bitDepth = bits;
    if (bits == 1 || bits == 4 || bits == 8)
        m_colors.assign(size_t(1) << bits, Pixel());
    else
        m_colors.clear();
}

EasyBMP::Pixel EasyBMP::GetColor(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_colors.size())
        return Pixel();
    return m_colors[static_cast<size_t>(index)];
}

void EasyBMP::Fail(const std::string& message)
{
    SetBitDepth(1);
    SetSize(1, 1);
    throw std::runtime_error(message);
}

void EasyBMP::ReadFromFile(const std::string& path)
{
    try
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("EasyBMP::ReadFromFile: cannot open file " + path + " for input.");
        ReadFromStream(in);
    }
    catch (const std::exception&)
    {
        SetBitDepth(1);
        SetSize(1, 1);
        std::throw_with_nested(std::runtime_error("EasyBMP::ReadFromFile: failed to read file '" + path + "'"));
    }
}

void EasyBMP::ReadFromStream(std::istream& in)
{
    uint16_t type = 0;
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t dataOffset = 0;
    if (!Read16(in, type))
        Fail("EasyBMP::ReadFromStream: file is corrupted");
    if (type != 0x4D42)
        Fail("EasyBMP::ReadFromStream: not a Windows BMP file");
    uint32_t headerSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    uint32_t horizontal = 0;
    uint32_t vertical = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
    if (!Read32(in, fileSize) || !Read16(in, reserved1) || !Read16(in, reserved2) || !Read32(in, dataOffset) ||
        !Read32(in, headerSize) || !Read32(in, width) || !Read32(in, height) || !Read16(in, planes) ||
        !Read16(in, bits) || !Read32(in, compression) || !Read32(in, imageSize) || !Read32(in, horizontal) ||
        !Read32(in, vertical) || !Read32(in, colorsUsed) || !Read32(in, colorsImportant))
        Fail("EasyBMP::ReadFromStream: file is corrupted");
    m_horizontalResolution = static_cast<int32_t>(horizontal);
    m_verticalResolution = static_cast<int32_t>(vertical);

    if (compression == 1 || compression == 2)
        Fail("EasyBMP::ReadFromStream: file is (RLE) compressed. EasyBMP does not support compression.");
    if (compression > 3)
        Fail("EasyBMP::ReadFromStream: file is an unsupported format.(bmih.biCompression = " +
             std::to_string(compression) + "). The file may be an old OS2 bitmap or corrupted.");
    if (compression == 3 && bits != 16)
        Fail("EasyBMP::ReadFromStream: file uses bit fields and is not a 16-bit file. This is not supported.");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Fail("EasyBMP::ReadFromStream: unrecognized bit depth.");

    SetBitDepth(bits);
    const int32_t signedWidth = static_cast<int32_t>(width);
    const int32_t signedHeight = static_cast<int32_t>(height);
    if (signedWidth < 1 || signedHeight < 1)
        Fail("EasyBMP::ReadFromStream: negative width or height parameter.");

    // Newer information headers (BITMAPV4, V5) are longer; the colour table
    // follows the whole header.
    uint64_t position = 54;
    if (headerSize > 40)
    {
        if (!Skip(in, headerSize - 40))
            Fail("EasyBMP::ReadFromStream: file is corrupted");
        position = 14 + static_cast<uint64_t>(headerSize);
    }

    const uint64_t rowBytes =
        bits == 16 ? 2 * static_cast<uint64_t>(signedWidth) + (4 - (2 * static_cast<uint64_t>(signedWidth)) % 4) % 4
                   : ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(signedWidth) + 7) / 8 + 3) / 4 * 4;
    // A header that promises more rows than the file holds is refused before
    // the picture is allocated.
    const int64_t remaining = Remaining(in);
    if (remaining >= 0 && static_cast<uint64_t>(remaining) < rowBytes * static_cast<uint64_t>(signedHeight))
        Fail("EasyBMP::ReadFromStream: could not read proper amount of data.");
    SetSize(signedWidth, signedHeight);

    if (bits <= 8)
    {
        const uint64_t available = dataOffset > position ? (dataOffset - position) / 4 : 0;
        const uint64_t needed = uint64_t(1) << bits;
        if (std::min(available, needed) < needed)
            Fail("EasyBMP::ReadFromStream: color table under-specified");
        for (Pixel& color : m_colors)
        {
            unsigned char entry[4];
            if (!in.read(reinterpret_cast<char*>(entry), 4))
                Fail("EasyBMP::ReadFromStream: file is corrupted");
            color.blue = entry[0];
            color.green = entry[1];
            color.red = entry[2];
            color.alpha = entry[3];
        }
        position += 4 * needed;
    }

    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 16 && compression == 3)
    {
        for (uint32_t& mask : masks)
        {
            if (!Read32(in, mask))
                Fail("EasyBMP::ReadFromStream: file is corrupted");
            mask &= 0xFFFF;
        }
        position += 12;
    }
    if (dataOffset > position && !Skip(in, dataOffset - position))
        Fail("EasyBMP::ReadFromStream: could not read proper amount of data.");

    std::vector<unsigned char> row(rowBytes);
    const int shifts[3] = {MaskShift(masks[0]), MaskShift(masks[1]), MaskShift(masks[2])};
    for (int y = m_height - 1; y >= 0; --y)
    {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes)))
            Fail("EasyBMP::ReadFromStream: could not read proper amount of data.");
        Pixel* out = &m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width)];
        for (int x = 0; x < m_width; ++x)
        {
            Pixel& pixel = out[x];
            switch (bits)
            {
                case 1: pixel = m_colors[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: pixel = m_colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: pixel = m_colors[row[x]]; break;
                case 16:
                {
                    const uint32_t value = row[2 * x] | static_cast<uint32_t>(row[2 * x + 1]) << 8;
                    pixel.red = static_cast<uint8_t>(((value & masks[0]) >> shifts[0]) << 3);
                    pixel.green = static_cast<uint8_t>(((value & masks[1]) >> shifts[1]) << 3);
                    pixel.blue = static_cast<uint8_t>(((value & masks[2]) >> shifts[2]) << 3);
                    break;
                }
                case 24:
                    pixel.blue = row[3 * x];
                    pixel.green = row[3 * x + 1];
                    pixel.red = row[3 * x + 2];
                    break;
                default:
                    pixel.blue = row[4 * x];
                    pixel.green = row[4 * x + 1];
                    pixel.red = row[4 * x + 2];
                    pixel.alpha = row[4 * x + 3];
                    break;
            }
        }
    }
}
