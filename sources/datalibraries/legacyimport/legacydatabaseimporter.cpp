#include "datalibraries/legacyimport/legacydatabaseimporter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <json/json.h>
#include <sqlite3.h>

#include "capture/imagewriters/imagewriters.h"
#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"
#include "menustates/thumbnailimage.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kDatabaseName = "localdb.sqlite";
constexpr const char* kPictureFolder = "media";

constexpr const char* kAttachmentQuery = "SELECT * FROM `BrimwellNotebookBackend_volumeattachment`;";
constexpr const char* kSliderQuery = "SELECT * FROM `BrimwellNotebookBackend_slidertable`;";
constexpr const char* kCardQuery = "SELECT * FROM `BrimwellNotebookBackend_card`;";

// Columns by position, as the companion application laid them out; NULL
// and columns the table lacks read as empty or 0.
std::string Text(sqlite3_stmt* statement, int column)
{
    if (column >= sqlite3_column_count(statement))
        return std::string();
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

int32_t Int(sqlite3_stmt* statement, int column)
{
    return column < sqlite3_column_count(statement) ? sqlite3_column_int(statement, column) : 0;
}

double Real(sqlite3_stmt* statement, int column)
{
    return column < sqlite3_column_count(statement) ? sqlite3_column_double(statement, column) : 0.0;
}

// Runs one query to its end, handing each row on. A table the database
// does not have gives no rows; false (warned) when the query failed.
bool EachRow(sqlite3* db, const char* query, const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
    {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        if (message.rfind("no such table", 0) == 0)
            return true;
        Print(PRINT_WARNING, "Legacy database import: \"%s\" failed: %s", query, message.c_str());
        return false;
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    if (result != SQLITE_DONE)
        Print(PRINT_WARNING, "Legacy database import: \"%s\" stopped: %s", query, sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return result == SQLITE_DONE;
}

// A JSON text as a value; null (warned) when it does not parse.
Json::Value ParsePose(const std::string& text, const char* what)
{
    Json::Value value;
    if (text.empty())
        return value;
    std::string errors;
    if (!ParseJson(text, value, &errors))
    {
        Print(PRINT_WARNING, "Legacy database import: a %s does not parse: %s", what, errors.c_str());
        return Json::Value();
    }
    return value;
}

bool RemoveAll(const fs::path& path)
{
    boost::system::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        Print(PRINT_WARNING, "Legacy database import: %s cannot be deleted: %s", path.string().c_str(),
              ec.message().c_str());
    return !ec;
}
} // namespace

namespace LegacyImport
{
static_assert(k_maxPictureSide == ThumbnailDecoder::kMaxSide, "the import decodes what the menus decode");

std::string ShaderName(const std::string& kind)
{
    if (kind == "s")
        return "Surface";
    if (kind == "c")
        return "Cinematic";
    return "MultipurposeShader";
}

std::string ShaderSettingsJson(const Attachment& attachment, const std::vector<Slider>& sliders)
{
    Json::Value options(Json::arrayValue);
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, attachment.options, boost::algorithm::is_any_of(","),
                            boost::algorithm::token_compress_on);
    for (size_t i = 1; i < tokens.size(); ++i)
        options.append(tokens[i]);

    Json::Value values(Json::objectValue);
    std::string red;
    std::string green;
    std::string blue;
    auto format = [](float value) {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
        return std::string(text);
    };
    for (const Slider& slider : sliders)
    {
        if (slider.name == "intensityR")
            red = format(slider.value) + " ";
        else if (slider.name == "intensityG")
            green = format(slider.value) + " ";
        else if (slider.name == "intensityB")
            blue = format(slider.value);
        else
            values["u_" + slider.name] = static_cast<double>(slider.value);
    }
    values["u_intensity_rgb"] = red + green + blue;

    Json::Value root(Json::objectValue);
    root["ActiveRenderer"] = attachment.shaderName;
    Json::Value& render = root["Renders"][attachment.shaderName];
    render["EnabledOptions"] = options;
    render["Sliders"] = values;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

bool MakeThumbnail(const std::string& picture, std::string& png, std::string* why)
{
    png.clear();
    std::string reason;
    const auto refuse = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    // The two kinds the companion application saved, through the decoder
    // the menus use for pictures from outside.
    const bool isPng = picture.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
    const bool isJpeg = picture.size() >= 2 && static_cast<unsigned char>(picture[0]) == 0xFF &&
                        static_cast<unsigned char>(picture[1]) == 0xD8;
    if (!isPng && !isJpeg)
        return refuse("neither PNG nor JPEG");
    int width = 0;
    int height = 0;
    std::vector<uint8_t> decoded;
    if (!ThumbnailDecoder::DecodeRGBA(picture, width, height, decoded, k_maxPictureSide, &reason))
        return refuse(reason);
    if (width < 4 || height < 4)
        return refuse(std::to_string(width) + " x " + std::to_string(height) + " pixels, under 4 a side");
    // Rasters are stored bottom row first, as the PNG encoder expects.
    Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
    if (!raster.GetData())
        return refuse("out of memory");
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(raster.GetScanLinePtr(height - 1 - y, 0), decoded.data() + row * static_cast<size_t>(y), row);
    decoded = std::vector<uint8_t>();
    const std::vector<uint8_t> bytes = Raster2PNG(Resize(raster, glm::ivec2(width / 4, height / 4)));
    if (bytes.empty())
        return refuse("the thumbnail does not encode");
    png.assign(bytes.begin(), bytes.end());
    if (why)
        why->clear();
    return true;
}
} // namespace LegacyImport

LegacyDatabaseImporter::LegacyDatabaseImporter()
{
    m_databasePath = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / kDatabaseName;
    m_databaseFolder = m_databasePath.parent_path();
    boost::system::error_code ec;
    if (!fs::is_regular_file(m_databasePath, ec))
        return;
    if (!Import())
    {
        Print(PRINT_WARNING, "Legacy database import incomplete; %s and its pictures are kept for the next start",
              m_databasePath.string().c_str());
        return;
    }
    m_completed = RemoveAll(m_databasePath) && RemoveAll(m_databaseFolder / kPictureFolder);
}

bool LegacyDatabaseImporter::Import()
{
    CardManager cards(nullptr);
    if (!cards.HasStore())
    {
        Print(PRINT_WARNING, "Legacy database import: the card store cannot be opened");
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_databasePath.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        Print(PRINT_WARNING, "Legacy database import: %s cannot be opened: %s", m_databasePath.string().c_str(),
              db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(db, sqlite3_close);

    std::map<int32_t, LegacyImport::Attachment> attachments;
    std::map<int32_t, std::vector<LegacyImport::Slider>> sliders;
    bool complete = EachRow(db, kAttachmentQuery, [&](sqlite3_stmt* row) {
        LegacyImport::Attachment& attachment = attachments[Int(row, 0)];
        attachment.projectName = Text(row, 1);
        attachment.shaderName = LegacyImport::ShaderName(Text(row, 2));
        attachment.scenePose = Text(row, 3);
        attachment.options = Text(row, 4);
        attachment.currentFrame = Int(row, 5);
    });
    complete = EachRow(db, kSliderQuery, [&](sqlite3_stmt* row) {
        sliders[Int(row, 3)].push_back({Text(row, 1), static_cast<float>(Real(row, 2))});
    }) && complete;

    const fs::path pictures = m_databaseFolder / kPictureFolder;
    bool allSaved = true;
    complete = EachRow(db, kCardQuery, [&](sqlite3_stmt* row) {
        const int32_t attachmentId = Int(row, 12);
        const auto attachment = attachments.find(attachmentId);
        const LegacyImport::Attachment view =
            attachment == attachments.end() ? LegacyImport::Attachment() : attachment->second;
        const auto found = sliders.find(attachmentId);
        const std::vector<LegacyImport::Slider> noSliders;
        const std::vector<LegacyImport::Slider>& viewSliders = found == sliders.end() ? noSliders : found->second;

        CardRecord card;
        card.m_title = Text(row, 1);
        card.m_imageFilename = Text(row, 2);
        card.m_description = Text(row, 3);
        card.m_projectName = view.projectName;
        card.m_currentFrame = view.currentFrame;
        card.m_hasPose = true;
        try
        {
            card.PoseFromJson(ParsePose(Text(row, 7), "user pose"));
            card.ScenePoseFromJson(ParsePose(view.scenePose, "scene pose"));
        }
        catch (const std::exception& error)
        {
            Print(PRINT_WARNING, "Legacy database import: a pose of \"%s\" is not understood: %s",
                  card.m_title.c_str(), error.what());
        }
        card.m_shaderSettings = LegacyImport::ShaderSettingsJson(view, viewSliders);

        // Only a plain name inside the picture folder is looked up.
        std::string picture;
        boost::system::error_code ec;
        const bool safe = QX::SafePath::IsSafeFileName(card.m_imageFilename);
        if (!safe || !fs::is_regular_file(pictures / card.m_imageFilename, ec) ||
            !QX::FileSystem::OpenFile(pictures / card.m_imageFilename, QX::IFile::FILE_READ, QX::Location::WorkingDir)
                 .ReadAll(picture))
        {
            Print(PRINT_WARNING, "Legacy database import: card \"%s\" skipped, its picture \"%s\" is %s",
                  card.m_title.c_str(), card.m_imageFilename.c_str(), safe ? "missing" : "no plain file name");
            return;
        }
        card.m_imageDataFull =
            Base64Encode(reinterpret_cast<const unsigned char*>(picture.data()), static_cast<unsigned int>(picture.size()));
        std::string thumbnail;
        std::string why;
        if (LegacyImport::MakeThumbnail(picture, thumbnail, &why))
            card.m_imageDataThumbnail = Base64Encode(reinterpret_cast<const unsigned char*>(thumbnail.data()),
                                                     static_cast<unsigned int>(thumbnail.size()));
        else
            Print(PRINT_WARNING, "Legacy database import: the picture of card \"%s\" gives no thumbnail (%s)",
                  card.m_title.c_str(), why.c_str());
        if (!cards.SaveCardToDB(card.m_projectName, Text(row, 10), card))
        {
            Print(PRINT_WARNING, "Legacy database import: card \"%s\" cannot be stored", card.m_title.c_str());
            allSaved = false;
        }
    }) && complete;
    return complete && allSaved;
}
