#pragma once

#include <cstdint>

// How stored DICOM samples become delivered unsigned samples, shared by the
// uncompressed, DCMTK and JPEG 2000 paths so that one series is normalised
// one way whatever its files' encodings.
namespace DICOMSamples
{
// Signed samples are shifted by half their range, the same amount for every
// file of a series, so that slices stay comparable.
inline int32_t SignedShift(int storedBits)
{
    return storedBits > 0 && storedBits <= 31 ? (int32_t(1) << (storedBits - 1)) : 0;
}

// 9- to 15-bit samples are stretched to the 16-bit range (12 bits:
// 65535 / 4095 as a float, 16.003662109375); 16 and 8 bits stay as they are.
inline float StretchFactor(int storedBits)
{
    if (storedBits <= 0 || storedBits >= 16)
        return 1.0f;
    return static_cast<float>(65535.0 / double((uint32_t(1) << storedBits) - 1));
}

// The delivered 16-bit value of an unsigned (already shifted) sample.
inline uint16_t Stretch(uint32_t value, float factor)
{
    const float scaled = static_cast<float>(value) * factor;
    return scaled >= 65535.0f ? uint16_t(65535) : static_cast<uint16_t>(scaled);
}

// A window value in delivered units, truncated and kept in 0..65535.
inline uint16_t WindowValue(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 65535.0f ? uint16_t(65535) : static_cast<uint16_t>(value);
}
} // namespace DICOMSamples
