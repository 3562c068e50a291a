#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// A decoded Windows bitmap: uncompressed 1, 4, 8, 24 and 32-bit pictures and
// 16-bit ones with or without bit fields, stored bottom-up. Every problem is
// reported by throwing a standard exception.
class EasyBMP
{
public:
    // Blue, green, red, alpha, as in the file.
    struct Pixel
    {
        uint8_t blue = 255;
        uint8_t green = 255;
        uint8_t red = 255;
        uint8_t alpha = 0;
    };

    // A 24-bit picture of 1 x 1 white pixel.
    EasyBMP();

    // Throws std::runtime_error when the file cannot be opened or read, with
    // the reason nested in it; the picture is then 1 x 1 at 1 bit.
    void ReadFromFile(const std::string& path);
    void ReadFromStream(std::istream& in);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitDepth() const { return m_bitDepth; }
    // Pixels per metre.
    int HorizontalResolution() const { return m_horizontalResolution; }
    int VerticalResolution() const { return m_verticalResolution; }

    // y = 0 is the top row. Throws std::invalid_argument outside the picture.
    const Pixel& GetPixel(int x, int y) const;
    // A white picture of that size.
    void SetSize(int width, int height);
    // 1, 4, 8, 16, 24 or 32; the lower three get a colour table of 2^bits
    // entries.
    void SetBitDepth(int bits);
    Pixel GetColor(int index) const;

private:
    // Back to 1 x 1 at 1 bit, then throws the message.
    [[noreturn]] void Fail(const std::string& message);

    int m_bitDepth = 24;
    int m_width = 1;
    int m_height = 1;
    std::vector<Pixel> m_pixels;
    std::vector<Pixel> m_colors;
    int m_horizontalResolution = 3780;
    int m_verticalResolution = 3780;
};
