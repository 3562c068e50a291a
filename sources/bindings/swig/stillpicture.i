// The engine in the manual mode and a project drawn into a picture off
// screen, as `orvane render` draws it (needs a display).
%{
#include "capture/imagewriters/imagewriters.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/stillpicture/stillpicture.h"
%}

// Initialize once, then one Update per frame on the same thread.
class ExecutionDriver
{
public:
    ExecutionDriver();
    ~ExecutionDriver();
    int Initialize(bool crashDumps = true, bool torchMode = false);
    void Update();
    void SetShowSplash(bool show);
    bool IsGoingToExit();
    ovApplication* GetApp();
};

// The application the driver owns: pictures of the current view.
%nodefaultctor ovApplication;
%nodefaultdtor ovApplication;
class ovApplication
{
public:
    Raster OffScreenRender(const glm::ivec2& size, bool withAlpha, float fieldOfView, bool anaglyph);
    Core* GetCore() const;
};

%rename(StillLook) StillPicture::LookRequest;
%rename(StillRequest) StillPicture::Request;
%rename(StillResult) StillPicture::Result;
%rename(StillOutcome) StillPicture::Outcome;
%rename(StillSideNames) StillPicture::SideNames;
%rename(DrawStill) StillPicture::Draw;
%naturalvar StillPicture::LookRequest::options;
%naturalvar StillPicture::Request::size;
namespace StillPicture
{
struct LookRequest
{
    bool autoWindow;
    bool autoThreshold;
    std::vector<std::string> options;
};
struct Request
{
    glm::ivec2 size;
    int scheme;
    long long frames;
    long long waitSeconds;
    bool scaleBar;
    int level;
    std::string side;
    LookRequest look;
};
enum class Outcome
{
    Drawn = 0,
    Refused = 1,
    NotOpened = 2,
    NotDrawn = 3,
};
struct Result
{
    Outcome outcome;
    std::string message;
    bool timedOut;
    int unreadable;
    int missing;
};
std::vector<std::string> SideNames();
Result Draw(ExecutionDriver& driver, const std::string& project, const Request& request);
}
%extend StillPicture::Request
{
    // Opaque ARGB (0xFFRRGGBB); without one the picture is black, or shows
    // the sky box the user chose.
    void SetBackground(uint32_t argb) { $self->background = argb; }
    void ClearBackground() { $self->background.reset(); }
}
%extend StillPicture::Result
{
    // A copy of the picture.
    Raster GetPicture() const { return $self->picture; }
}

// A picture as a PNG file, written before the call returns.
%rename(WritePngFile) WritePngFileNow;
%inline %{
bool WritePngFileNow(const Raster& picture, const std::string& path)
{
    return WritePngFile(picture, path, QX::Location::WorkingDir, false);
}
%}
