#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// Resamples the six faces of a cube around the viewer into one
// equirectangular (longitude across, latitude up) picture. Built for one
// panorama: Configure, BuildTable, then Resample for every picture of that
// size (both eyes of a stereo panorama share the table).
//
// Face indices: 0 bottom, 1 left, 2 front, 3 right, 4 back, 5 top. Every
// output pixel averages 16 samples on a 4 x 4 grid inside it; a sample whose
// face pixel lies outside the face does not count, and a pixel without
// counted samples is black.
class ORV_API CubeToEquirectangularMapper
{
public:
    static constexpr int kSamplesPerPixel = 16;
    static constexpr uint8_t kNoFace = 0xFF;

    // One sample: the face and the face pixel it reads (kNoFace when it
    // reads none). Six bytes, not three doubles: a 4096 x 2048 table is then
    // 0.75 GiB instead of 3 GiB.
    struct Sample
    {
        uint8_t face = kNoFace;
        uint16_t u = 0;
        uint16_t v = 0;
    };

    // Faces of faceSize pixels; angles in radians, vertical up to pi and
    // horizontal up to 2 pi (360 panoramas are 4F x 2F, 180 ones 2F x 2F).
    // False, changing nothing, for a face size of 0, an empty output or an
    // angle outside 0.01 ... pi (vertical) or 0.01 ... 2 pi (horizontal).
    bool Configure(uint32_t faceSize, double verticalAngle, double horizontalAngle);
    // The samples of every output pixel (nothing before Configure). False
    // when the table does not fit in memory.
    bool BuildTable();
    // Maps the output point (px, py) to its face and face coordinates,
    // kept as the last mapping (GetFace, GetU, GetV, GetLongitude).
    int Map(double px, double py);

    // Every RGB8 output pixel from the face rasters (RGB8, F x F each,
    // indexed by face) into target, RGB8 of the output size. False when the
    // table is missing or a raster's type or size does not match.
    bool Resample(const std::array<Raster, 6>& faces, Raster& target) const;

    uint32_t GetFaceSize() const { return m_faceWidth; }
    uint32_t GetOutputWidth() const { return m_outputWidth; }
    uint32_t GetOutputHeight() const { return m_outputHeight; }
    double GetTolerance() const { return m_tolerance; }
    int GetFace() const { return m_face; }
    double GetU() const { return m_faceCoordinates[0]; }
    double GetV() const { return m_faceCoordinates[1]; }
    double GetLongitude() const { return m_longitude; }
    double GetLatitude() const { return m_latitude; }
    // The samples of pixel (x, y), kSamplesPerPixel of them; null without a
    // table or outside the output.
    const Sample* GetSamples(uint32_t x, uint32_t y) const;

private:
    // What a sample's column and row decide.
    struct Longitude
    {
        double lambda = 0.0;
        double cosine = 1.0;
        double sine = 0.0;
        int face = 2;
        double faceLongitude = 0.0;
        double limit = 0.0;
    };
    struct Latitude
    {
        double phi = 0.0;
        double cosine = 1.0;
        double sine = 0.0;
    };
    Longitude LongitudeOf(double px) const;
    Latitude LatitudeOf(double py) const;
    int Map(const Longitude& longitude, const Latitude& latitude);

    uint32_t m_faceWidth = 0;
    uint32_t m_faceHeight = 0;
    double m_halfFace = 0.0;
    double m_verticalAngle = 0.0;
    double m_horizontalAngle = 0.0;
    uint32_t m_outputHeight = 0;
    uint32_t m_outputWidth = 0;
    int m_face = 2;
    double m_faceCoordinates[2] = {0.0, 0.0};
    double m_faceLongitude = 0.0;
    double m_tolerance = 0.001;
    double m_horizontalScale = 1.0;
    double m_verticalScale = 1.0;
    double m_direction[3] = {0.0, 0.0, 0.0};
    double m_longitude = 0.0;
    double m_latitude = 0.0;
    double m_limit = 0.0;
    // Column after column, each row's 16 samples together.
    std::vector<Sample> m_table;
};
