#pragma once

// Takes over the saved views of the earlier companion application once: the
// SQLite database "localdb.sqlite" in LocalAppData, with its pictures in
// "media" beside it, becomes cards of the card store. The database and the
// pictures are deleted only after every view was read and stored, so an
// import that fails part way runs again at the next start.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

namespace LegacyImport
{
// One row of the attachment table: the view's project and render state.
struct Attachment
{
    std::string projectName;
    std::string shaderName;
    std::string scenePose;
    std::string options;
    int32_t currentFrame = 0;
};

struct Slider
{
    std::string name;
    float value = 0.0f;
};

// "m" "MultipurposeShader", "s" "Surface", "c" "Cinematic", else the first.
std::string ShaderName(const std::string& kind);
// The card's render settings as one line of JSON: the active renderer, its
// enabled options (every option but the first) and sliders.
ORV_API std::string ShaderSettingsJson(const Attachment& attachment, const std::vector<Slider>& sliders);

// Pictures at most this many pixels a side get a thumbnail, as in the
// menus' decoder: a larger one would take a gigabyte to decode.
constexpr int k_maxPictureSide = 4096;
// A PNG of the picture (PNG or JPEG bytes) a quarter of its width and
// height, upright; false for bytes that do not decode, a picture over the
// size limit or one under 4 pixels a side, and then why in *why when given.
ORV_API bool MakeThumbnail(const std::string& picture, std::string& png, std::string* why = nullptr);
} // namespace LegacyImport

class ORV_API LegacyDatabaseImporter
{
public:
    // Runs the whole import when the database is there.
    LegacyDatabaseImporter();

    // The database and its pictures were deleted after a complete import.
    bool Completed() const { return m_completed; }

private:
    // Every row read and every card with a picture stored.
    bool Import();

    boost::filesystem::path m_databasePath;
    boost::filesystem::path m_databaseFolder;
    bool m_completed = false;
};
