#include "projects/sharedprojectsettings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <json/value.h>

#include "capture/imagewriters/imagewriters.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "statesync/worldstate.h"

namespace
{
constexpr int k_thumbnailSide = 135;

bool Finite(float value)
{
    return std::isfinite(value);
}

float Clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

template <typename Point, typename FiniteTest, typename Clamp>
bool ClampPoints(std::vector<Point>& points, const char* what, FiniteTest finite, Clamp clamp)
{
    if (points.size() > SharedSettings::k_maxTransferPoints)
    {
        Print(PRINT_WARNING, "Received %s refused: %zu points, at most %zu are taken.", what, points.size(),
              SharedSettings::k_maxTransferPoints);
        return false;
    }
    for (const Point& point : points)
        if (!finite(point))
        {
            Print(PRINT_WARNING, "Received %s refused: a point is not a number.", what);
            return false;
        }
    for (Point& point : points)
        clamp(point);
    return true;
}
} // namespace

SharedProjectSettings SharedProjectSettings::FromWorldState(const StateSync::WorldState& world, bool attached)
{
    SharedProjectSettings shared;
    shared.cutPlanes = world.GetCutplanes();
    shared.renderId = world.GetShaderRenderID(attached);
    shared.variant = world.GetShaderVariant(attached);
    shared.uniforms = world.GetShaderUniforms(attached);
    shared.colorIds = world.GetColorMatrix(attached);
    shared.paletteNumber = world.GetColorPalette(attached);
    shared.paletteId = world.GetPaletteHash(attached);
    shared.paletteImage = world.GetPaletteRaster(attached);
    shared.transferColors = world.GetTransferFunctionColors();
    shared.transferOpacity = world.GetTransferFunctionOpacity();
    return shared;
}

namespace SharedSettings
{
bool IsFinitePlane(const glm::vec4& plane)
{
    return Finite(plane.x) && Finite(plane.y) && Finite(plane.z) && Finite(plane.w);
}

bool AreColorIds(const glm::ivec4& ids)
{
    for (int i = 0; i < 4; ++i)
        if (ids[i] < 0 || ids[i] > 9)
            return false;
    return true;
}

bool IsPaletteImage(const Raster& image)
{
    const glm::ivec3 size = image.GetSize();
    return image.Valid() && (image.GetDataType() == Raster::RGB8 || image.GetDataType() == Raster::RGBA8) &&
           size.z == 1 && size.x > 0 && size.y > 0 && size.x <= k_maxPaletteSide && size.y <= k_maxPaletteSide;
}

bool ClampTransferPoints(std::vector<std::pair<float, glm::vec3>>& points, const char* what)
{
    return ClampPoints(
        points, what,
        [](const std::pair<float, glm::vec3>& p) {
            return Finite(p.first) && Finite(p.second.x) && Finite(p.second.y) && Finite(p.second.z);
        },
        [](std::pair<float, glm::vec3>& p) {
            p.first = Clamp01(p.first);
            p.second = glm::vec3(Clamp01(p.second.x), Clamp01(p.second.y), Clamp01(p.second.z));
        });
}

bool ClampTransferPoints(std::vector<std::pair<float, float>>& points, const char* what)
{
    return ClampPoints(
        points, what, [](const std::pair<float, float>& p) { return Finite(p.first) && Finite(p.second); },
        [](std::pair<float, float>& p) {
            p.first = Clamp01(p.first);
            p.second = Clamp01(p.second);
        });
}

bool ParseUniforms(const std::string& text, Json::Value& values)
{
    if (text.size() > k_maxUniformsText)
    {
        Print(PRINT_WARNING, "Received render values refused: %zu bytes, at most %zu are taken.", text.size(),
              k_maxUniformsText);
        return false;
    }
    std::string errors;
    if (ParseJson(text, values, &errors))
        return true;
    Print(PRINT_WARNING, "Received render values refused: %s", errors.c_str());
    return false;
}

bool StoreLibraryThumbnail(VolumeLibrary* library, const std::string& name, const Raster& image)
{
    if (!library || !image.Valid())
        return false;
    const std::vector<uint8_t> png = Raster2PNG(image.Resize(glm::ivec3(k_thumbnailSide, k_thumbnailSide, 1)));
    if (png.empty())
    {
        Print(PRINT_WARNING, "The thumbnail of %s could not be encoded.", name.c_str());
        return false;
    }
    VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
    if (entry.name.empty())
        return false;
    entry.thumbnail = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
    library->PutEntry(entry, std::string(), true);
    return true;
}
} // namespace SharedSettings
