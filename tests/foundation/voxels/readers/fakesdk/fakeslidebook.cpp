// A stand-in for the 3i SlideBook library over a JSON description:
//   "captures": [{"name", "comments", "date", "width", "height", "planes",
//     "timepoints", "channels", "positions", "voxel": [x, y, z],
//     "display": [[low, high], ...], "contrast": [...], "channelNames": [...],
//     "fail": [[position, timepoint, plane, channel], ...]}, ...].
// Sample (x, y) of plane z of channel c at time t and position p of capture
// i is (7919 p + 1000 t + 250 c + 31 z + 7 y + x + 5 i) mod 65536.

#include <cstdint>
#include <cstring>
#include <string>

#include "fakecommon.h"
#include "platform/slidebooksdk/slidebooksdk.h"

namespace
{
// Serves captures from a JSON description through the reader interface of the library.
// III_NewSBReadFile parses the description and returns one of these objects, whose getters look up
// their capture afresh on each call. ReadImagePlaneBuf computes a plane from the sample formula
// instead of loading it. Opening, closing, the open check and plane reads go into the call record,
// while the descriptive getters leave no trace there.
class FakeFile : public SlideBookSdk::SBReadFile
{
public:
    explicit FakeFile(const Json::Value& description) : m_d(description) {}

    // Only clears the flag that IsFileOpen reports; the object lives on and its getters keep
    // answering.
    void CloseFile() override
    {
        FakeSdk::Record("CloseFile");
        m_open = false;
    }
    bool IsFileOpen() override
    {
        FakeSdk::Record("IsFileOpen");
        return m_open;
    }
    // The number in such a name is its zero-based place among the overridden methods: CloseFile is
    // 0, IsFileOpen 1 and GetCaptureCount 9.
    void Unused2() override {}
    void Unused3() override {}
    void Unused4() override {}
    void Unused5() override {}
    void Unused6() override {}
    void Unused7() override {}
    void Unused8() override {}
    int GetCaptureCount() override { return static_cast<int>(m_d["captures"].size()); }
    void Unused10() override {}
    // Positions and time points default to 1 when the description leaves them out; width, height,
    // planes and channels read as 0.
    int GetCapturePositionCount(int capture) override { return Capture(capture).get("positions", 1).asInt(); }
    int GetCaptureWidth(int capture) override { return Capture(capture)["width"].asInt(); }
    int GetCaptureHeight(int capture) override { return Capture(capture)["height"].asInt(); }
    int GetCapturePlaneCount(int capture) override { return Capture(capture)["planes"].asInt(); }
    int GetCaptureTimepointCount(int capture) override { return Capture(capture).get("timepoints", 1).asInt(); }
    int GetCaptureChannelCount(int capture) override { return Capture(capture)["channels"].asInt(); }
    void Unused17() override {}
    // Without exactly three entries the outputs are left untouched, so the caller's initial values
    // stand.
    void GetCaptureVoxelSize(int capture, float* x, float* y, float* z) override
    {
        const Json::Value& voxel = Capture(capture)["voxel"];
        if (voxel.size() == 3)
        {
            *x = voxel[0].asFloat();
            *y = voxel[1].asFloat();
            *z = voxel[2].asFloat();
        }
    }
    void Unused19() override {}
    void Unused20() override {}
    void Unused21() override {}
    void Unused22() override {}
    void Unused23() override {}
    void Unused24() override {}
    int GetCaptureChannelName(char* text, int capture, int channel) override
    {
        return Text(text, Capture(capture)["channelNames"][channel].asString());
    }
    uint16_t GetCaptureDisplayLow(int capture, int channel) override
    {
        return static_cast<uint16_t>(Capture(capture)["display"][channel][0].asUInt());
    }
    uint16_t GetCaptureDisplayHigh(int capture, int channel) override
    {
        return static_cast<uint16_t>(Capture(capture)["display"][channel][1].asUInt());
    }
    float GetCaptureChannelContrast(int capture, int channel) override
    {
        return Capture(capture)["contrast"][channel].asFloat();
    }
    void Unused29() override {}
    void Unused30() override {}
    int GetCaptureName(char* text, int capture) override { return Text(text, Capture(capture)["name"].asString()); }
    int GetCaptureComments(char* text, int capture) override
    {
        return Text(text, Capture(capture)["comments"].asString());
    }
    int GetCaptureDate(char* text, int capture) override { return Text(text, Capture(capture)["date"].asString()); }
    void Unused34() override {}
    void Unused35() override {}
    bool ReadImagePlaneBuf(uint16_t* buffer, int capture, int position, int timepoint, uint16_t plane,
                           int channel) override
    {
        FakeSdk::Record("ReadImagePlaneBuf " + std::to_string(capture) + " " + std::to_string(position) + " " +
                        std::to_string(timepoint) + " " + std::to_string(plane) + " " + std::to_string(channel));
        const Json::Value& c = Capture(capture);
        // Each entry is position, time point, plane, channel. The check runs before any write, so
        // a plane listed here leaves the buffer as it was.
        for (const Json::Value& fail : c["fail"])
            if (fail[0].asInt() == position && fail[1].asInt() == timepoint && fail[2].asInt() == plane &&
                fail[3].asInt() == channel)
                return false;
        // The plane number is unsigned and needs only the upper bound.
        if (timepoint < 0 || timepoint >= GetCaptureTimepointCount(capture) || plane >= GetCapturePlaneCount(capture))
            return false;
        const int width = GetCaptureWidth(capture);
        const int height = GetCaptureHeight(capture);
        // Rows are packed, so the buffer must hold width times height samples. The cast wraps the
        // sum at 65536: position 9 alone adds 71271, which is stored as 5735.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                buffer[y * width + x] = static_cast<uint16_t>(7919 * position + 1000 * timepoint + 250 * channel +
                                                              31 * plane + 7 * y + x + 5 * capture);
        return true;
    }

private:
    // An index past the end gives jsoncpp's null value, whose fields read as 0 or as empty text.
    const Json::Value& Capture(int capture) const { return m_d["captures"][capture]; }
    // Returns the length in bytes and copies only when a buffer is given, so callers ask with null
    // first. No terminating zero is written.
    static int Text(char* buffer, const std::string& text)
    {
        if (buffer != nullptr)
            std::memcpy(buffer, text.data(), text.size());
        return static_cast<int>(text.size());
    }

    // A copy of its own, since the description parsed in III_NewSBReadFile ends with that call.
    Json::Value m_d;
    bool m_open = true;
};
} // namespace

// The library owns its objects for the life of the process.
extern "C" __attribute__((visibility("default"))) SlideBookSdk::SBReadFile* III_NewSBReadFile(const char* path,
                                                                                              int flags)
{
    FakeSdk::Record(std::string("III_NewSBReadFile ") + path + " " + std::to_string(flags));
    Json::Value description;
    // The call is already recorded at this point, so a failed open shows up in the record as well.
    if (!FakeSdk::Describe(path, description))
        return nullptr;
    return new FakeFile(description);
}
