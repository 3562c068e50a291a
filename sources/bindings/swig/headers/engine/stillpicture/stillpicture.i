// A project drawn off screen into a picture, as `orvane render` draws it
// (needs a display). Its request, result and outcome carry prefixed names
// beside the engine's other requests and results.
%rename(StillLook) StillPicture::LookRequest;
%rename(StillRequest) StillPicture::Request;
%rename(StillResult) StillPicture::Result;
%rename(StillOutcome) StillPicture::Outcome;
%rename(StillSideNames) StillPicture::SideNames;
%rename(StillIsSide) StillPicture::IsSide;
%rename(DrawStill) StillPicture::Draw;
%rename(StillVolumeFrame) StillPicture::VolumeFrame;
%rename(StillFrameOf) StillPicture::FrameOf;
// The optional background: set and cleared by name below.
%ignore StillPicture::Request::background;
%include "engine/stillpicture/stillpicture.h"
%extend StillPicture::Request
{
    // Opaque ARGB (0xFFRRGGBB); without one the picture is black, or shows
    // the sky box the user chose.
    void SetBackground(uint32_t argb) { $self->background = argb; }
    void ClearBackground() { $self->background.reset(); }
}
%extend StillPicture::Result
{
    // A copy of the picture, which outlives the result.
    Raster GetPicture() const { return $self->picture; }
}
