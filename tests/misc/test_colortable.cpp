#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "misc/colortable.h"

TEST(ColorTable, AnnotationColours)
{
    ASSERT_EQ(k_colorNames.size(), 7u);
    ASSERT_EQ(k_colors.size(), 7u);
    EXPECT_EQ(k_colorNames.front(), "Red");
    EXPECT_EQ(k_colorNames.back(), "Violet");
    // Byte values divided by 255, as the nearest floats.
    EXPECT_EQ(k_colors[0], glm::vec4(0.78431374f, 0.039215688f, 0.039215688f, 1.0f));
    EXPECT_EQ(k_colors[3], glm::vec4(0.15686275f, 0.627451f, 0.15686275f, 1.0f));
    EXPECT_EQ(k_colors[4], glm::vec4(0.0f, 0.5882353f, 0.78431374f, 1.0f));
    EXPECT_EQ(k_colors[6], glm::vec4(0.54901963f, 0.3137255f, 0.84313726f, 1.0f));
}

TEST(ColorTable, Palettes)
{
    ASSERT_EQ(k_red.size(), 24u);
    ASSERT_EQ(k_green.size(), 24u);
    ASSERT_EQ(k_blue.size(), 24u);
    EXPECT_EQ((std::vector<int>{k_red[0], k_green[0], k_blue[0]}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ((std::vector<int>{k_red[23], k_green[23], k_blue[23]}), (std::vector<int>{255, 127, 159}));
    EXPECT_EQ((std::vector<int>{k_red[12], k_green[12], k_blue[12]}), (std::vector<int>{255, 191, 0}));

    ASSERT_EQ(k_hexcolors.size(), 253u);
    EXPECT_EQ(k_hexcolors[0], 0xFFFFFFFFu);
    EXPECT_EQ(k_hexcolors[1], 0xFF00FF00u);
    EXPECT_EQ(k_hexcolors[128], 0xFFD3E7C9u);
    EXPECT_EQ(k_hexcolors[252], 0xFFBD7565u);
    std::set<unsigned int> distinct(k_hexcolors.begin(), k_hexcolors.end());
    EXPECT_EQ(distinct.size(), 253u);
    for (unsigned int colour : k_hexcolors)
        EXPECT_EQ(colour >> 24, 0xFFu);
}

namespace
{
// Colours as "RRGGBB" words, read independently of the tables under test.
std::vector<unsigned int> HexWords(const std::vector<const char*>& rows)
{
    std::vector<unsigned int> words;
    for (const char* row : rows)
    {
        std::istringstream in(row);
        unsigned int word;
        while (in >> std::hex >> word)
            words.push_back(word);
    }
    return words;
}
} // namespace

// Every entry against the published listing, not just a few.
TEST(ColorTable, EveryEntryAsPublished)
{
    const std::vector<unsigned int> hex = HexWords({
        "FFFFFF 00FF00 FF00B6 005300 FFD300 009FFF 9A4D42 00FFBE 783FC1 1F9698 FFACFD B1CC71 F1085C FE8F42 DD00FF 201A01", // 0-15
        "720055 766C95 02AD24 C8FF00 886C00 FFB79F 858567 A10300 14F9FF 00479E DC5E93 93D4FF 004CFF 004250 39A76A EE70FE", // 16-31
        "000064 ABF5CC A192FF A4FF73 FFCE71 470015 D4ADC5 FB766F ABBC00 7500D7 A6009A 0073FE A55DAE 628402 0079A8 00FF83", // 32-47
        "563500 9F003F 422D42 FFF2BB 005D43 FCFF7C 9FBFBA A75413 4A276C 0010A6 914E6D CF9500 C3BBFF FD4440 424E20 6A0100", // 48-63
        "B58354 84E993 60D900 FF6FD3 664B3F FE6400 E4037F 11C7AE D2818B 5B767C 203B6A B454FF E208D2 000114 5D8444 A6FAFF", // 64-79
        "617BC9 62007A 7EBE3A 003CB7 FFFD00 07C5E2 B4A739 94BA8A CCBBA0 370031 002801 967A81 278826 CE82B4 96A4C4 B42080", // 80-95
        "6E56B4 9300B9 C7303D 7366FF 0FBBFD ACA464 B675FA D8DCFE 578D71 D85522 00C467 F3A569 D8FFB6 0118DB 344236 FF9A00", // 96-111
        "575F01 C6F14F FF5F85 7BACF0 786431 A285CC 69FFDC C65264 791A40 00EE46 E7CF45 D980E9 FFD3D1 D1FF8D 240003 57A3C1", // 112-127
        "D3E7C9 CB6F4F 3E1800 0075DF 70B058 D11800 001E6B 69C8C5 FFCBFF E9C289 BF812E 452A91 AB4CC2 0E753D 001E19 76497F", // 128-143
        "FFA9C8 5E37D9 EEE68A 9F3621 500094 BD9080 006D7E 58DF60 475067 015D9F 63303C 02CE94 8B5325 AB00FF 8D2A87 555394", // 144-159
        "96FF00 00987B FF8ACB DE45C8 6B6DE6 1E0044 AD4C8A FF86A1 00233C 8ACD00 6FCA9D E14BFD FFB04D E5E839 7210FF 6F5265", // 160-175
        "868930 632650 692620 C86E00 D1A4FF C6D256 4F674D AEA5A6 AA2D65 C751AF FF59AC 92664E 6686B8 6F98FF 5CFF9F AC89B2", // 176-191
        "D22262 C7CF93 FFB91E FA948D 31224E FE5161 FE8D64 443617 C9A254 C7E8F0 449800 93AC3A 164B1C 085479 742D00 683CFF", // 192-207
        "402926 A471D7 CF009B 760123 530058 0052E8 2B5C57 A0D992 B01AE5 1D0324 7A3A9F D6D1CF A06469 6A9DA0 99DB71 C038CF", // 208-223
        "7DFF59 950022 D5A2DF 1683CC A6F945 6D6961 56BC4E FF6D51 FF03F8 FF0049 CA0023 436D12 EAAAAD BFA500 262C33 55B902", // 224-239
        "79B69E FEECD4 8BA559 8DFEC1 003C2B 3F1128 FFDDF6 111A92 9A4254 959DEE 7E8248 3A0665 BD7565", // 240-252
    });
    ASSERT_EQ(hex.size(), 253u);
    ASSERT_EQ(k_hexcolors.size(), hex.size());
    for (size_t i = 0; i < hex.size(); ++i)
        EXPECT_EQ(k_hexcolors[i], 0xFF000000u | hex[i]) << "k_hexcolors[" << i << "]";

    const std::vector<unsigned int> palette = HexWords({
        "FF0000 7FFF00 00FFFF 7F00FF FF6F3F 6FFF3F 3FCFFF CF3FFF FFBF7F 7FFF7F 7FBFFF FF7FFF",
        "FFBF00 00FF3F 003FFF FF00BF FFFF3F 3FFF9F 3F3FFF FF3F9F DFFF7F 7FFFDF 9F7FFF FF7F9F",
    });
    ASSERT_EQ(palette.size(), 24u);
    ASSERT_EQ(k_red.size(), 24u);
    for (size_t i = 0; i < palette.size(); ++i)
    {
        EXPECT_EQ(k_red[i], static_cast<int>(palette[i] >> 16)) << "colour " << i;
        EXPECT_EQ(k_green[i], static_cast<int>((palette[i] >> 8) & 0xFF)) << "colour " << i;
        EXPECT_EQ(k_blue[i], static_cast<int>(palette[i] & 0xFF)) << "colour " << i;
    }

    const std::vector<std::string> names = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"};
    const std::vector<glm::vec4> colours = {
        {0.78431374f, 0.039215688f, 0.039215688f, 1.0f}, {0.84313726f, 0.47058824f, 0.23529412f, 1.0f},
        {0.78431374f, 0.78431374f, 0.039215688f, 1.0f},  {0.15686275f, 0.627451f, 0.15686275f, 1.0f},
        {0.0f, 0.5882353f, 0.78431374f, 1.0f},           {0.11764706f, 0.11764706f, 0.5882353f, 1.0f},
        {0.54901963f, 0.3137255f, 0.84313726f, 1.0f},
    };
    EXPECT_EQ(k_colorNames, names);
    EXPECT_EQ(k_colors, colours);
}
