#include "projectfileio/project/projectmeta.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

ProjectMeta::ProjectMeta() = default;

bool ProjectMeta::ExperimentMeshFolder(const std::string& name, boost::filesystem::path& folder) const
{
    if (m_pathToMeshes.empty())
        return false;
    const std::string reason = QX::SafePath::CheckFileName(name);
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "Experiment \"%s\" has no mesh folder: %s", name.c_str(), reason.c_str());
        return false;
    }
    folder = m_pathToMeshes / name;
    return true;
}

void ProjectMeta::DeleteExperiment(const std::string& name)
{
    boost::filesystem::path folder;
    if (ExperimentMeshFolder(name, folder))
    {
        boost::system::error_code error;
        boost::filesystem::remove_all(folder, error);
        if (error)
            Print(PRINT_ERROR, "Deleting the meshes of experiment \"%s\" failed: %s", name.c_str(),
                  error.message().c_str());
    }
    m_dbAccessor.DeleteDirectory(name);
}

void ProjectMeta::AddExperiment(const std::string& name)
{
    m_dbAccessor.AddDirectory(name);
}

void ProjectMeta::SetExperiment(const std::string& name)
{
    m_dbAccessor.SetDirectory(name);
}

bool ProjectMeta::CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to)
{
    return m_dbAccessor.CopyAnnotationKeys(prefix, from, to);
}

bool ProjectMeta::CopyExperiment(const std::string& from, const std::string& to)
{
    boost::filesystem::path source;
    boost::filesystem::path destination;
    if (ExperimentMeshFolder(from, source) && ExperimentMeshFolder(to, destination))
        QX::FileSystem::Copy(source, QX::Location::WorkingDir, destination, QX::Location::WorkingDir);
    return m_dbAccessor.CopyExperimentKeys(from, to);
}

std::string ProjectMeta::GetCurrentExperiment()
{
    return m_dbAccessor.GetCurrentExperiment();
}

void ProjectMeta::SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame)
{
    m_coordinateFrame = frame;
}

bool ProjectMeta::IsSigned() const
{
    return false;
}

bool ProjectMeta::SelectExperiment(const std::string& name)
{
    if (m_dbAccessor.HasDirectory(name))
        return m_dbAccessor.SetDirectory(name);
    OVASSERT(false, "Specified dbAccessor directory does not exist");
    return false;
}

// --- Volume properties --------------------------------------------------------------

namespace
{
const char* const k_shaderPrefix = "renders::MultipurposeShader::";

// Space-separated items; a run of spaces is one separator, so a leading or
// trailing space gives an empty first or last item.
std::vector<std::string> SplitAtSpaces(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (true)
    {
        const size_t space = text.find(' ', start);
        if (space == std::string::npos)
        {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, space - start));
        start = text.find_first_not_of(' ', space);
        if (start == std::string::npos)
        {
            items.push_back(std::string());
            return items;
        }
    }
}

std::string Join(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? " " : "") + items[i];
    return text;
}

// A whole decimal number, or false: a malformed setting must not stop the
// caller.
bool ParseFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}
} // namespace

void ProjectMeta::SetAcquisitionCoordinate(const glm::vec3& coordinate)
{
    m_dbAccessor.Put("acquisitionCoordinate", coordinate);
}

glm::vec3 ProjectMeta::GetAcquisitionCoordinate()
{
    return m_dbAccessor.Get("acquisitionCoordinate", glm::vec3(0.0f));
}

void ProjectMeta::SetBlockHash(const std::string& hash)
{
    // The hash of the first block, worked out again when it is missing.
    m_dbAccessor.PutDerived("blockHash", hash);
}

std::string ProjectMeta::GetBlockHash()
{
    return m_dbAccessor.Get("blockHash", "");
}

void ProjectMeta::SetCitation(const std::string& citation)
{
    m_dbAccessor.Put("citation", citation);
}

std::string ProjectMeta::GetCitation()
{
    return m_dbAccessor.Get("citation", "");
}

void ProjectMeta::SetLiveAcquisitionDirectory(const std::string& folder)
{
    m_dbAccessor.Put("liveDirectory", folder);
}

std::string ProjectMeta::GetLiveAcquisitionDirectory()
{
    return m_dbAccessor.Get("liveDirectory", "");
}

void ProjectMeta::SetLiveFilesPerImage(int count)
{
    const int32_t stored = count;
    m_dbAccessor.PutRaw("liveFilesPerImage", std::string(reinterpret_cast<const char*>(&stored), sizeof(stored)));
}

int ProjectMeta::GetLiveFilesPerImage()
{
    std::string bytes;
    if (!m_dbAccessor.GetRaw("liveFilesPerImage", &bytes) || bytes.size() < 4)
        return 0;
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

void ProjectMeta::SetGrayLevelDensityRatio(float ratio)
{
    m_dbAccessor.Put("grayLevelDensityRatio", ratio);
}

float ProjectMeta::GetGrayLevelDensityRatio()
{
    return m_dbAccessor.Get("grayLevelDensityRatio", 1.0f);
}

void ProjectMeta::SetMedianFilterSize(uint16_t size)
{
    m_dbAccessor.Put("medianFilterSize", size);
}

uint16_t ProjectMeta::GetMedianFilterSize()
{
    std::string bytes;
    if (!m_dbAccessor.GetRaw("medianFilterSize", &bytes) || bytes.size() < 2)
        return 23;
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                 (static_cast<unsigned char>(bytes[1]) << 8));
}

void ProjectMeta::SetSampleWeight(float weight)
{
    m_dbAccessor.Put("sampleWeight", weight);
}

float ProjectMeta::GetSampleWeight()
{
    return m_dbAccessor.Get("sampleWeight", 0.0f);
}

void ProjectMeta::SetUseDensityRatio(bool use)
{
    m_dbAccessor.Put("useDensityRatio", use);
}

bool ProjectMeta::GetUseDensityRatio()
{
    return m_dbAccessor.Get("useDensityRatio", false);
}

void ProjectMeta::SetUnpaddedImageDimensions(const glm::ivec3& dimensions)
{
    m_dbAccessor.Put("originalImageDimensions", dimensions);
}

glm::ivec3 ProjectMeta::GetUnpaddedImageDimensions()
{
    return m_dbAccessor.Get("originalImageDimensions", glm::ivec3(0));
}

uint64_t ProjectMeta::GetTotalGrayLevelEstimate(int channel)
{
    return m_dbAccessor.Get("estimatedGrayLevelCh" + std::to_string(channel + 1), uint64_t(0));
}

std::vector<glm::vec4> ProjectMeta::GetCutplanes(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return {};
    return m_dbAccessor.GetInExperiment("cutPlaneList", std::vector<glm::vec4>());
}

bool ProjectMeta::SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                                const std::string& dataTypeName)
{
    if (!SelectExperiment(experiment))
        return false;
    m_dbAccessor.PutInExperiment("dvid_server", server);
    m_dbAccessor.PutInExperiment("dvid_uuid", uuid);
    m_dbAccessor.PutInExperiment("dvid_datatypename", dataTypeName);
    return true;
}

std::string ProjectMeta::GetDVIDServer(const std::string& experiment)
{
    return SelectExperiment(experiment) ? m_dbAccessor.GetInExperiment("dvid_server", "") : std::string();
}

std::string ProjectMeta::GetDVIDUUID(const std::string& experiment)
{
    return SelectExperiment(experiment) ? m_dbAccessor.GetInExperiment("dvid_uuid", "") : std::string();
}

std::string ProjectMeta::GetDVIDDataTypeName(const std::string& experiment)
{
    return SelectExperiment(experiment) ? m_dbAccessor.GetInExperiment("dvid_datatypename", "") : std::string();
}

std::vector<glm::uvec2> ProjectMeta::GetThresholds(const std::string& experiment, int renderer,
                                                   ProjectIO::DataType dataType, ProjectIO::Channels channels)
{
    const size_t n = channels > 0 ? static_cast<size_t>(channels) : 0;
    if (!SelectExperiment(experiment))
        return std::vector<glm::uvec2>(n, glm::uvec2(0));
    // The largest sample of the type; 32-bit samples reach 2^32 - 1.
    const uint64_t maximum = dataType == ProjectIO::UINT8    ? 0xFF
                             : dataType == ProjectIO::UINT16 ? 0xFFFF
                                                             : uint64_t(0xFFFFFFFF);
    std::vector<glm::uvec2> result(n, glm::uvec2(0, static_cast<uint32_t>(maximum)));

    const std::string suffix = renderer >= 1 ? std::to_string(renderer) : std::string();
    const std::string shader = m_dbAccessor.GetInExperiment("activeRenderer" + suffix, "");
    const std::string prefix = m_dbAccessor.GetExperiment() + "::renders" + suffix + "::" + shader + "::";
    std::vector<std::pair<std::string, std::string>> settings;
    m_dbAccessor.GetAll(prefix, settings);

    // A stored v stands for the intensity (e^v - e^-4) / (1 - e^-4), scaled
    // to the type's range; values outside the range are clamped to it.
    auto scaled = [maximum](float v) {
        const float f = std::min((std::exp(v) - 0.01831564f) * 1.0186573f, 1.0f);
        const double product = maximum <= 0xFFFF ? static_cast<double>(f * static_cast<float>(maximum))
                                                 : static_cast<double>(f) * static_cast<double>(maximum);
        const double value = std::round(product);
        return static_cast<uint32_t>(std::max(0.0, std::min(value, static_cast<double>(maximum))));
    };
    for (const auto& setting : settings)
    {
        const std::string& key = setting.first;
        const size_t colon = key.find_last_of(':');
        const std::string uniform = colon == std::string::npos ? key : key.substr(colon + 1);
        const std::vector<std::string> items = SplitAtSpaces(setting.second);
        float v = 0.0f;
        if (uniform == "u_threshold")
        {
            if (!items.empty() && ParseFloat(items[0], v))
                for (glm::uvec2& pair : result)
                    pair.x = std::max(pair.x, scaled(v));
            if (items.size() > 1 && ParseFloat(items[1], v))
                for (glm::uvec2& pair : result)
                    pair.y = std::min(pair.y, scaled(v));
        }
        else if (uniform == "u_channelThresholdsLow" || uniform == "u_channelThresholdsHigh")
        {
            const bool low = uniform == "u_channelThresholdsLow";
            for (size_t i = 0; i < n && i < 4 && i < items.size(); ++i)
            {
                if (!ParseFloat(items[i], v))
                    continue;
                if (low)
                    result[i].x = std::max(result[i].x, scaled(v));
                else
                    result[i].y = std::min(result[i].y, scaled(v));
            }
        }
    }
    return result;
}

void ProjectMeta::ApplyAbsorptionModel()
{
    SelectExperiment("default");
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "enabledOptions", std::string("EMISSION "));
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_opacity", std::string("0.693147"));
}

void ProjectMeta::ApplyMIPModel()
{
    SelectExperiment("default");
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "enabledOptions", std::string("MAXPROJECTION "));
}

void ProjectMeta::ApplyContrastDefaults(const std::string& contrast)
{
    SelectExperiment("default");
    const std::vector<std::string> items = SplitAtSpaces(contrast);
    if (items.size() <= 1)
    {
        m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_contrast", contrast);
        return;
    }
    std::vector<std::string> entries;
    for (size_t i = 0; i < 4; ++i)
        entries.push_back(i < items.size() ? items[i] : std::string("1.0"));
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_channelContrasts", Join(entries));
}

void ProjectMeta::ApplyWindowDefaults(const std::string& window)
{
    SelectExperiment("default");
    const std::vector<std::string> items = SplitAtSpaces(window);
    if (items.size() <= 2)
    {
        m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_threshold", items[0] + " 0.0");
        m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_select", window);
        return;
    }
    std::vector<std::string> low;
    std::vector<std::string> high;
    std::vector<std::string> threshold;
    for (size_t k = 0; k < 4; ++k)
    {
        const bool present = 2 * k < items.size();
        low.push_back(present ? items[2 * k] : std::string("-4.0"));
        // An odd count leaves the last channel without a high item.
        high.push_back(present && 2 * k + 1 < items.size() ? items[2 * k + 1] : std::string("-4.0"));
        threshold.push_back(present ? items[2 * k] : std::string("-4.0"));
    }
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_channelWindowsLow", Join(low));
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_channelWindowsHigh", Join(high));
    m_dbAccessor.PutInExperiment(std::string(k_shaderPrefix) + "u_channelThresholdsLow", Join(threshold));
}
