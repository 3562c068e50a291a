#pragma once

// The view settings of a project as one user of a session received them,
// and the checks they pass before a project applies them. Peers may send
// anything: nothing here may be trusted before its check.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <json/value.h>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

namespace StateSync
{
class WorldState;
}
class VolumeLibrary;

// -1 (and empty) means the item was not received.
struct ORV_API SharedProjectSettings
{
    // Ten slots; an all-zero plane is an empty slot.
    std::vector<glm::vec4> cutPlanes;
    int renderId = -1;
    int variant = -1;
    // The current render's values, compact JSON.
    std::string uniforms;
    glm::ivec4 colorIds{-1};
    int paletteNumber = -1;
    // The palette id (hash or name) and, for a palette not known here, its
    // image.
    std::string paletteId;
    Raster paletteImage;
    std::vector<std::pair<float, glm::vec3>> transferColors;
    std::vector<std::pair<float, float>> transferOpacity;

    // The items of the bound project, or of the attached one.
    static SharedProjectSettings FromWorldState(const StateSync::WorldState& world, bool attached);
};

namespace SharedSettings
{
constexpr size_t k_cutPlaneSlots = 10;
constexpr size_t k_maxUniformsText = 64 * 1024;
constexpr int k_maxPaletteSide = 4096;
constexpr size_t k_maxTransferPoints = 256;

ORV_API bool IsFinitePlane(const glm::vec4& plane);
// All four ids are colours (0 to 9).
ORV_API bool AreColorIds(const glm::ivec4& ids);
// An RGB8 or RGBA8 picture of one slice, at most k_maxPaletteSide a side.
ORV_API bool IsPaletteImage(const Raster& image);
// Points with every number finite, at most k_maxTransferPoints of them, are
// clamped to 0 to 1 (true); other lists are refused (false, logged with
// what).
ORV_API bool ClampTransferPoints(std::vector<std::pair<float, glm::vec3>>& points, const char* what);
ORV_API bool ClampTransferPoints(std::vector<std::pair<float, float>>& points, const char* what);
// Received render values: at most k_maxUniformsText bytes of JSON, parsed
// with its errors caught (false, logged).
ORV_API bool ParseUniforms(const std::string& text, Json::Value& values);

// The thumbnail of a library entry: image scaled to 135 x 135, as Base64
// PNG text, written into the entry of that name when there is one (false
// when there is none or the image cannot be encoded).
ORV_API bool StoreLibraryThumbnail(VolumeLibrary* library, const std::string& name, const Raster& image);
} // namespace SharedSettings
