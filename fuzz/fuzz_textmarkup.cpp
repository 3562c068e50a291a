// Text as the text engine receives it: strict UTF-8 decoding, the
// replacement of bad sequences, and the markup over the code points,
// without fonts or a graphics context. The replacement must be valid UTF-8
// and leave valid text alone; the markup must hand on only pieces of the
// text, in order, free of tags.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <utf8.h>

#include "fuzzsupport.h"
#include "qxframework/qxtextengine/textmarkup.h"

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class Checker : public QX::TextMarkupSink
{
public:
    void OnText(const std::vector<uint32_t>& codePoints, size_t first, size_t end, bool, bool,
                const glm::ivec4& colour) override
    {
        Require(first >= next && first < end && end < codePoints.size());
        for (size_t i = first; i < end; ++i)
            Require(codePoints[i] != '<' && codePoints[i] != 0);
        for (int c = 0; c < 4; ++c)
            Require(colour[c] >= 0 && colour[c] <= 255);
        next = end;
    }
    void OnLineBreak() override { ++breaks; }
    size_t next = 0;
    size_t breaks = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> codePoints;
    bool valid = true;
    try
    {
        QX::DecodeUtf8(text, codePoints);
    }
    catch (const utf8::exception&)
    {
        valid = false;
    }
    Require(valid == utf8::is_valid(text.begin(), text.end()));
    const std::string replaced = QX::ReplaceInvalidUtf8(text);
    Require(utf8::is_valid(replaced.begin(), replaced.end()));
    Require(valid == (replaced == text));
    QX::DecodeUtf8(replaced, codePoints);
    codePoints.push_back(0);

    Checker checker;
    QX::TextMarkupParser parser;
    parser.Parse(codePoints, false, false, glm::ivec4(255, 255, 255, 255), checker);
    // Every "<n" makes a break, closed or not.
    Require(checker.breaks <= codePoints.size() / 2);
    return 0;
}
