#pragma once

// The stored forms of shader settings, without OpenGL: the point lists of
// the transfer function as store values, the texts of stored parameter
// values and option lists, and the reading of a settings document.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/voxels/renderschemes/transferfunction.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class DBAccessor;
}

namespace RenderSettings
{
// A signed 32-bit count, then per point its position and colour (four
// little-endian floats) or position and opacity (two).
ORV_API std::string EncodeColorPoints(const std::vector<TransferFunction::ColorPoint>& points);
ORV_API std::string EncodeOpacityPoints(const std::vector<TransferFunction::OpacityPoint>& points);
// False, with the serialisation error in error, for a value cut short or
// with a count it cannot hold; points is then left empty.
ORV_API bool DecodeColorPoints(const std::string& bytes, std::vector<TransferFunction::ColorPoint>& points,
                               std::string& error);
ORV_API bool DecodeOpacityPoints(const std::string& bytes, std::vector<TransferFunction::OpacityPoint>& points,
                                 std::string& error);

// A stored parameter value: the text split at every blank, each piece a
// float in the standard conversion. False, with the reason, when a piece is
// no number or out of range (nothing is delivered then).
ORV_API bool ParseStoredValue(const std::string& text, std::vector<float>& components, std::string& error);
// "%.5f" per component, one blank apart.
ORV_API std::string FormatStoredValue(const float* components, int count);
// The pieces of a stored option list, split at every blank, without empty
// pieces.
ORV_API std::vector<std::string> SplitOptionList(const std::string& text);

// A settings document as RenderSchemes::Deserialize reads it.
struct SettingsDocument
{
    struct RenderEntry
    {
        std::string name;
        Json::Value sliders;
        std::set<std::string> enabledOptions;
    };
    bool hasPalette = false;
    Json::Value palette;
    std::vector<RenderEntry> renders;
    bool hasActiveRenderer = false;
    std::string activeRenderer;
};

// A string value is parsed as JSON text first. False, with the reason, for
// text that does not parse or a document that is no object; members of the
// wrong kind are passed over.
ORV_API bool ReadSettingsDocument(Json::Value value, SettingsDocument& document, std::string& error);

// Store access by full key. A missing key gives the fallback; a damaged
// value gives the fallback too and is reported.
ORV_API std::vector<TransferFunction::ColorPoint> DBGetColorPoints(
    const ProjectIO::DBAccessor& db, const std::string& key,
    const std::vector<TransferFunction::ColorPoint>& fallback);
ORV_API std::vector<TransferFunction::OpacityPoint> DBGetOpacityPoints(
    const ProjectIO::DBAccessor& db, const std::string& key,
    const std::vector<TransferFunction::OpacityPoint>& fallback);
ORV_API bool DBPutColorPoints(ProjectIO::DBAccessor& db, const std::string& key,
                              const std::vector<TransferFunction::ColorPoint>& points);
ORV_API bool DBPutOpacityPoints(ProjectIO::DBAccessor& db, const std::string& key,
                                const std::vector<TransferFunction::OpacityPoint>& points);
} // namespace RenderSettings
