// View settings as a peer of a session may send them, read into one
// received record and checked and applied without OpenGL: a volume project
// without renderers takes the cut planes and channel colours, the checks of
// the palette picture and transfer-function points run on the record, and
// the render values are parsed and set into the renders of the shipped
// scheme file. Afterwards every plane must be a number, the cut-plane index
// one of the ten slots, every channel colour one of the table, and accepted
// points and pictures within their bounds.
//
// Layout (little-endian; missing bytes read as 0): flags byte (bit 0: the
// user adjusts uniforms), render id, variant, four colour ids, palette
// number (int32 each); plane count (byte) and planes (four float32 each);
// colour point count (uint16) and points (position, r, g, b); opacity point
// count (uint16) and points (position, opacity); palette picture: type
// byte, width and height (uint16), depth byte, then its bytes; the rest is
// the render values text, a zero byte, and the palette id.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzschemes.h"
#include "fuzzsupport.h"
#include "projects/projectsettings.h"
#include "projects/sharedprojectsettings.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    template <typename T>
    T Get()
    {
        T value{};
        const size_t n = std::min(sizeof(T), m_size - m_at);
        std::memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }
    std::string Rest()
    {
        const std::string rest(reinterpret_cast<const char*>(m_data) + m_at, m_size - m_at);
        m_at = m_size;
        return rest;
    }
    size_t Left() const { return m_size - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }
    void Skip(size_t n) { m_at += std::min(n, Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};


VoxelProject* g_project = nullptr;

bool Within01(float value)
{
    return value >= 0.0f && value <= 1.0f;
}

Raster ReadPicture(Reader& in)
{
    const Raster::DataType types[] = {Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8, Raster::R16};
    const uint8_t type = in.Get<uint8_t>();
    const glm::ivec3 size(in.Get<uint16_t>() % 4200, in.Get<uint16_t>() % 4200, in.Get<uint8_t>() % 3);
    if (size.x == 0 || size.y == 0 || size.z == 0 || static_cast<uint64_t>(size.x) * size.y * size.z > (4u << 20))
        return Raster();
    Raster picture = Raster::ConstructEmpty(types[type % 5], size);
    const size_t bytes = std::min<size_t>(in.Left(), static_cast<size_t>(picture.GetDataSize()));
    std::memcpy(picture.GetData(), in.Here(), bytes);
    in.Skip(bytes);
    return picture;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::Schemes();
    g_project = new VoxelProject(nullptr, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    SharedProjectSettings shared;
    const uint8_t flags = in.Get<uint8_t>();
    shared.renderId = in.Get<int32_t>();
    shared.variant = in.Get<int32_t>();
    for (int c = 0; c < 4; ++c)
        shared.colorIds[c] = in.Get<int32_t>();
    shared.paletteNumber = in.Get<int32_t>();
    for (int n = in.Get<uint8_t>(); n > 0 && in.Left() > 0; --n)
        shared.cutPlanes.push_back(glm::vec4(in.Get<float>(), in.Get<float>(), in.Get<float>(), in.Get<float>()));
    for (int n = in.Get<uint16_t>(); n > 0 && in.Left() > 0; --n)
    {
        const float position = in.Get<float>();
        shared.transferColors.push_back({position, glm::vec3(in.Get<float>(), in.Get<float>(), in.Get<float>())});
    }
    for (int n = in.Get<uint16_t>(); n > 0 && in.Left() > 0; --n)
    {
        const float position = in.Get<float>();
        shared.transferOpacity.push_back({position, in.Get<float>()});
    }
    shared.paletteImage = ReadPicture(in);
    const std::string rest = in.Rest();
    const size_t zero = rest.find('\0');
    shared.uniforms = rest.substr(0, zero);
    shared.paletteId = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

    // The project's part.
    g_project->SetIsAdjustingUniforms((flags & 1) != 0);
    g_project->ApplySharedProjectSettings(shared);
    OrvFuzz::Require(g_project->GetPlaneCount() >= 0 && g_project->GetPlaneCount() <= 10);
    const int index = g_project->GetOctree()->GetCutplaneIndex();
    OrvFuzz::Require(index >= 0 && index < 10);
    for (const glm::vec4& plane : g_project->GetPlaneList())
        OrvFuzz::Require(SharedSettings::IsFinitePlane(plane));
    for (unsigned c = 0; c < 4; ++c)
        OrvFuzz::Require(ProjectSettings::IsValidColorId(g_project->GetColorIdForChannel(c)));

    // The checks the renderers' part makes.
    if (SharedSettings::IsPaletteImage(shared.paletteImage))
    {
        const glm::ivec3 side = shared.paletteImage.GetSize();
        OrvFuzz::Require(side.z == 1 && side.x <= SharedSettings::k_maxPaletteSide &&
                         side.y <= SharedSettings::k_maxPaletteSide);
        OrvFuzz::Require(shared.paletteImage.GetDataType() == Raster::RGB8 ||
                         shared.paletteImage.GetDataType() == Raster::RGBA8);
    }
    std::vector<std::pair<float, glm::vec3>> colors = shared.transferColors;
    if (SharedSettings::ClampTransferPoints(colors, "colours"))
    {
        OrvFuzz::Require(colors.size() <= SharedSettings::k_maxTransferPoints);
        for (const auto& point : colors)
            OrvFuzz::Require(Within01(point.first) && Within01(point.second.x) && Within01(point.second.y) &&
                             Within01(point.second.z));
    }
    std::vector<std::pair<float, float>> opacity = shared.transferOpacity;
    if (SharedSettings::ClampTransferPoints(opacity, "opacities"))
    {
        OrvFuzz::Require(opacity.size() <= SharedSettings::k_maxTransferPoints);
        for (const auto& point : opacity)
            OrvFuzz::Require(Within01(point.first) && Within01(point.second));
    }
    Json::Value values;
    if (SharedSettings::ParseUniforms(shared.uniforms, values))
        for (RenderSchemes::Render render : OrvFuzz::Schemes().renders)
        {
            render.Deserialize(values);
            render.Serialize();
        }
    return 0;
}
