#include "foundation/voxels/renderschemes/rendersettings.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <json/value.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
constexpr const char* kRenderSettingsSourceName = "foundation/voxels/renderschemes/rendersettings";

template <typename Point>
std::string Encode(const std::vector<Point>& points)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), boost::filesystem::path());
    QXSerialisation::Write(file, points);
    return std::string(file.GetPointerConst(), file.GetSize());
}

template <typename Point>
bool Decode(const std::string& bytes, std::vector<Point>& points, std::string& error)
{
    points.clear();
    try
    {
        QX::FileHandle file(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), boost::filesystem::path());
        QXSerialisation::Read(file, points);
        return true;
    }
    catch (const std::exception& failure)
    {
        points.clear();
        error = failure.what();
        return false;
    }
}

template <typename Point>
std::vector<Point> DBGetPoints(const ProjectIO::DBAccessor& db, const std::string& key,
                               const std::vector<Point>& fallback)
{
    std::string bytes;
    if (!db.GetRaw(key, &bytes))
        return fallback;
    std::vector<Point> points;
    std::string error;
    if (!Decode(bytes, points, error))
    {
        Print(PRINT_WARNING, "Stored points \"%s\" are damaged (%s); left out", key.c_str(), error.c_str());
        PrintFunc("File:%s\nline:%d\n", kRenderSettingsSourceName, __LINE__);
        return fallback;
    }
    return points;
}
} // namespace

namespace RenderSettings
{
std::string EncodeColorPoints(const std::vector<TransferFunction::ColorPoint>& points)
{
    return Encode(points);
}

std::string EncodeOpacityPoints(const std::vector<TransferFunction::OpacityPoint>& points)
{
    return Encode(points);
}

bool DecodeColorPoints(const std::string& bytes, std::vector<TransferFunction::ColorPoint>& points,
                       std::string& error)
{
    return Decode(bytes, points, error);
}

bool DecodeOpacityPoints(const std::string& bytes, std::vector<TransferFunction::OpacityPoint>& points,
                         std::string& error)
{
    return Decode(bytes, points, error);
}

bool ParseStoredValue(const std::string& text, std::vector<float>& components, std::string& error)
{
    std::vector<float> parsed;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find(' ', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        try
        {
            size_t used = 0;
            parsed.push_back(std::stof(piece, &used));
        }
        catch (const std::exception& failure)
        {
            error = std::string(failure.what()) + " (\"" + piece + "\")";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    components.swap(parsed);
    return true;
}

std::string FormatStoredValue(const float* components, int count)
{
    std::string text;
    char buffer[64];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "%.5f", static_cast<double>(components[i]));
        if (i > 0)
            text += ' ';
        text += buffer;
    }
    return text;
}

std::vector<std::string> SplitOptionList(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool ReadSettingsDocument(Json::Value value, SettingsDocument& document, std::string& error)
{
    document = SettingsDocument();
    if (value.isString())
    {
        const std::string text = value.asString();
        Json::Value parsed;
        if (!ParseJson(text, parsed, &error, JsonComments::Dropped))
            return false;
        value = std::move(parsed);
    }
    if (!value.isObject())
    {
        error = "the settings are no JSON object";
        return false;
    }
    const Json::Value& palette = value["Palette"];
    if (!palette.isNull())
    {
        document.hasPalette = true;
        document.palette = palette;
    }
    const Json::Value& renders = value["Renders"];
    if (renders.isObject())
    {
        for (const std::string& name : renders.getMemberNames())
        {
            const Json::Value& entry = renders[name];
            if (!entry.isObject())
                continue;
            SettingsDocument::RenderEntry render;
            render.name = name;
            render.sliders = entry["Sliders"];
            const Json::Value& options = entry["EnabledOptions"];
            if (options.isArray())
                for (const Json::Value& option : options)
                    if (option.isString())
                        render.enabledOptions.insert(option.asString());
            document.renders.push_back(std::move(render));
        }
    }
    const Json::Value& active = value["ActiveRenderer"];
    if (active.isString())
    {
        document.hasActiveRenderer = true;
        document.activeRenderer = active.asString();
    }
    return true;
}

std::vector<TransferFunction::ColorPoint> DBGetColorPoints(const ProjectIO::DBAccessor& db, const std::string& key,
                                                           const std::vector<TransferFunction::ColorPoint>& fallback)
{
    return DBGetPoints(db, key, fallback);
}

std::vector<TransferFunction::OpacityPoint> DBGetOpacityPoints(
    const ProjectIO::DBAccessor& db, const std::string& key,
    const std::vector<TransferFunction::OpacityPoint>& fallback)
{
    return DBGetPoints(db, key, fallback);
}

bool DBPutColorPoints(ProjectIO::DBAccessor& db, const std::string& key,
                      const std::vector<TransferFunction::ColorPoint>& points)
{
    return db.PutRaw(key, EncodeColorPoints(points));
}

bool DBPutOpacityPoints(ProjectIO::DBAccessor& db, const std::string& key,
                        const std::vector<TransferFunction::OpacityPoint>& points)
{
    return db.PutRaw(key, EncodeOpacityPoints(points));
}
} // namespace RenderSettings
