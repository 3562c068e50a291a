#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The 3i SlideBook reading library: III_NewSBReadFile returns a file object
// whose operations are reached by their place in its table of operations,
// which the library's binary interface fixes. The places the reader does not
// use are held by placeholders. The library is closed and optional: it is
// loaded on first use from the setting "slidebookSdkLibrary".
namespace SlideBookSdk
{
class SBReadFile
{
public:
    virtual void CloseFile() = 0;                                                     // 0
    virtual bool IsFileOpen() = 0;                                                    // 1
    virtual void Unused2() = 0;
    virtual void Unused3() = 0;
    virtual void Unused4() = 0;
    virtual void Unused5() = 0;
    virtual void Unused6() = 0;
    virtual void Unused7() = 0;
    virtual void Unused8() = 0;
    virtual int GetCaptureCount() = 0;                                                // 9
    virtual void Unused10() = 0;
    virtual int GetCapturePositionCount(int capture) = 0;                             // 11
    virtual int GetCaptureWidth(int capture) = 0;                                     // 12
    virtual int GetCaptureHeight(int capture) = 0;                                    // 13
    virtual int GetCapturePlaneCount(int capture) = 0;                                // 14
    virtual int GetCaptureTimepointCount(int capture) = 0;                            // 15
    virtual int GetCaptureChannelCount(int capture) = 0;                              // 16
    virtual void Unused17() = 0;
    virtual void GetCaptureVoxelSize(int capture, float* x, float* y, float* z) = 0;  // 18
    virtual void Unused19() = 0;
    virtual void Unused20() = 0;
    virtual void Unused21() = 0;
    virtual void Unused22() = 0;
    virtual void Unused23() = 0;
    virtual void Unused24() = 0;
    // Texts: with a null buffer the length; else the text written into a
    // buffer of that many characters.
    virtual int GetCaptureChannelName(char* text, int capture, int channel) = 0;      // 25
    virtual uint16_t GetCaptureDisplayLow(int capture, int channel) = 0;              // 26
    virtual uint16_t GetCaptureDisplayHigh(int capture, int channel) = 0;             // 27
    virtual float GetCaptureChannelContrast(int capture, int channel) = 0;            // 28
    virtual void Unused29() = 0;
    virtual void Unused30() = 0;
    virtual int GetCaptureName(char* text, int capture) = 0;                          // 31
    virtual int GetCaptureComments(char* text, int capture) = 0;                      // 32
    virtual int GetCaptureDate(char* text, int capture) = 0;                          // 33
    virtual void Unused34() = 0;
    virtual void Unused35() = 0;
    // Width x height samples of one plane; true when the plane was read.
    virtual bool ReadImagePlaneBuf(uint16_t* buffer, int capture, int position, int timepoint, uint16_t plane,
                                   int channel) = 0;                                  // 36

protected:
    // The library owns its objects.
    ~SBReadFile() = default;
};

using NewSBReadFile = SBReadFile* (*)(const char* path, int flags);

// III_NewSBReadFile, loaded once; null with why when the library cannot be
// loaded.
ORV_API NewSBReadFile Load(std::string& why);
} // namespace SlideBookSdk
