// What a C# host adds to the engine's own names: the settings' start, the
// project file's creation with its error as text, and a block's voxels as
// packed bytes.
%inline %{
// The settings the core reads as it starts.
void InitConfiguration()
{
    ConfigManager::Init();
}

// Makes the project file; the error text, empty on success.
std::string CreateProject(const std::string& path, ProjectIO::Project& project)
{
    std::string error;
    if (!CreateProjectFile(path, project, error) && error.empty())
        error = "not created";
    return error;
}

// A block's voxels with the rows' padding left out.
std::vector<unsigned char> RasterBytes(const Raster& raster)
{
    std::vector<unsigned char> bytes;
    if (!raster.Valid())
        return bytes;
    const glm::ivec3 s = raster.GetSize();
    const size_t row = raster.GetScanLineSize();
    bytes.resize(row * s.y * s.z);
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            std::memcpy(bytes.data() + (static_cast<size_t>(z) * s.y + y) * row, raster.GetScanLinePtr(y, z), row);
    return bytes;
}
%}
