#include "foundation/voxels/conversion/projectfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "projectfileio/project/projectimplstandard.h"

namespace fs = boost::filesystem;

namespace
{
struct Paths
{
    fs::path folder;
    std::string name;
    fs::path orv, archive, meshes, log;
};

bool Describe(const std::string& path, Paths& p, std::string& error)
{
    fs::path file(path);
    if (file.extension() != ".orv" || file.stem().empty())
    {
        error = "the project file name must end in .orv: " + path;
        return false;
    }
    boost::system::error_code ec;
    file = fs::absolute(file, fs::current_path(ec)).lexically_normal();
    p.folder = file.parent_path();
    p.name = file.stem().string();
    p.orv = file;
    p.archive = p.folder / (p.name + ".ovm");
    p.meshes = p.folder / (p.name + "_meshes");
    // The project's own: the folder may hold other projects and their logs.
    p.log = p.folder / (p.name + ".log");
    return true;
}
} // namespace

bool CreateProjectFile(const std::string& path, ProjectIO::Project& project, std::string& error)
{
    Paths p;
    if (!Describe(path, p, error))
        return false;
    boost::system::error_code ec;
    fs::create_directories(p.folder, ec);
    if (ec || !fs::is_directory(p.folder, ec))
    {
        error = "cannot create the folder " + p.folder.string() + ": " + ec.message();
        return false;
    }
    for (const fs::path& existing : {p.orv, p.archive})
        if (fs::exists(existing, ec))
        {
            error = existing.string() + " already exists";
            return false;
        }

    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    if (!impl->SetPaths(p.folder, p.name))
    {
        error = "\"" + p.name + "\" cannot be a project name";
        return false;
    }
    impl->SetConversionLog(p.log);
    // A store left by an earlier attempt at this path is ours to replace.
    fs::remove_all(impl->GetMetadataFolder(), ec);
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    if (!impl->InitDB(options))
    {
        error = "cannot create the metadata store " + impl->GetMetadataFolder().string();
        return false;
    }
    errno = 0;
    if (!impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS))
    {
        error = "cannot create " + p.orv.string() + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    project = ProjectIO::Project(impl);
    return true;
}

void RemoveProjectFile(const std::string& path)
{
    Paths p;
    std::string error;
    if (!Describe(path, p, error))
        return;
    boost::system::error_code ec;
    fs::remove(p.orv, ec);
    fs::remove(p.archive, ec);
    fs::remove(p.meshes, ec); // only when empty
    fs::remove_all(ProjectIO::ProjectImplStandard::MetadataFolderFor(p.orv, p.name), ec);
}

void ApplyReaderDisplayDefaults(ProjectIO::Project& project, const DataProvider& source)
{
    if (!source.Valid())
        return;
    const std::string window = source.GetWindowString();
    if (!window.empty())
        project.ApplyWindowDefaults(window);
    const std::string contrast = source.GetContrastString();
    if (!contrast.empty())
        project.ApplyContrastDefaults(contrast);
    // One plane: its values as an image, which emission or absorption
    // through a single voxel would draw nearly black.
    if (source.GetSize().z == 1)
    {
        project.ApplyMIPModel();
        return;
    }
    switch (source.GetDefaultOpticalModel())
    {
        case IReader::ABSORPTION: project.ApplyAbsorptionModel(); break;
        case IReader::MIP: project.ApplyMIPModel(); break;
        default: break;
    }
}

std::pair<std::string, float> StoredUnit(const std::string& unit)
{
    static const std::unordered_map<std::string, std::pair<std::string, float>> spellings = {
        {"micron", {"\xB5m", 1.0f}},     {"microns", {"\xB5m", 1.0f}},    {"micrometer", {"\xB5m", 1.0f}},
        {"micrometre", {"\xB5m", 1.0f}}, {"um", {"\xB5m", 1.0f}},         {"\xC2\xB5m", {"\xB5m", 1.0f}},
        {"\xCE\xBCm", {"\xB5m", 1.0f}},  {"millimeter", {"mm", 1.0f}},    {"millimetre", {"mm", 1.0f}},
        {"nanometer", {"nm", 1.0f}},     {"nanometre", {"nm", 1.0f}},     {"centimeter", {"cm", 1.0f}},
        {"centimetre", {"cm", 1.0f}},    {"meter", {"m", 1.0f}},          {"metre", {"m", 1.0f}},
        {"angstrom", {"nm", 0.1f}},      {"\xC3\x85", {"nm", 0.1f}},      {"\xC5", {"nm", 0.1f}},
        {"\xE2\x84\xAB", {"nm", 0.1f}}};
    const auto found = spellings.find(unit);
    return found == spellings.end() ? std::make_pair(unit, 1.0f) : found->second;
}

namespace
{

bool Finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}
} // namespace

SourceGeometry GeometryOf(DataProvider source)
{
    SourceGeometry g;
    if (!source.Valid())
        return g;
    const std::pair<std::string, float> unit = StoredUnit(source.GetVoxelUnit());
    const glm::vec3 size = source.GetVoxelDimensions() * unit.second;
    const bool usable = glm::all(glm::greaterThan(size, glm::vec3(0.0f))) && std::isfinite(size.x) &&
                        std::isfinite(size.y) && std::isfinite(size.z);
    if (usable && (size != glm::vec3(1.0f) || !unit.first.empty()))
    {
        g.hasSize = true;
        g.size = size;
        g.unit = unit.first;
    }
    const glm::mat4 orientation = source.GetNIfTIAffine();
    if (orientation != glm::mat4(0.0f) && Finite(orientation))
    {
        g.hasOrientation = true;
        g.orientation = orientation;
    }
    const glm::vec4 rescale = source.GetDCMBiasAndScale();
    if (rescale != glm::vec4(0.0f) && std::isfinite(rescale.x) && std::isfinite(rescale.y))
    {
        g.hasRescale = true;
        g.rescale = rescale;
    }
    g.sampleOffset = source.GetSampleOffset();
    return g;
}

void ApplySourceGeometry(ProjectIO::Project& project, const SourceGeometry& geometry)
{
    if (geometry.hasSize)
    {
        project.SetVoxelSize(geometry.size);
        if (!geometry.unit.empty())
            project.SetVoxelUnit(geometry.unit);
    }
    if (geometry.hasOrientation)
        project.SaveNIfTIAffine(geometry.orientation);
    if (geometry.hasRescale)
        project.SaveDCMBiasAndScale(geometry.rescale);
    if (geometry.sampleOffset > 0)
        project.GetDBAccessor().Put("sampleOffset", geometry.sampleOffset);
}

std::string VoxelSizeText(const glm::vec3& size, const std::string& unit)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%g x %g x %g", size.x, size.y, size.z);
    // Projects keep micrometres in Latin-1; a terminal reads UTF-8.
    const std::string shown = unit == "\xB5m" || unit == "\xCE\xBCm" ? std::string("\xC2\xB5m") : unit;
    return std::string(text) + (shown.empty() ? " (no unit)" : " " + shown);
}
