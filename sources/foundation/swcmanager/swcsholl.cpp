// Sholl analysis: shells of equal spacing around an origin vertex, the
// number of skeleton edges of its component crossing each, written as CSV
// with a picture of the scene beside it.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <boost/filesystem/operations.hpp>
#include <glm/geometric.hpp>

#include "capture/capturemanager.h"
#include "capture/imagewriters/imagewriters.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/vertexposition.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

namespace
{
// ceil of a non-negative float shell number as int; values beyond any
// real shell are held at a bound that still counts as "beyond".
int64_t ShellNumber(float value)
{
    // A distance of 2.3 steps gives shell number 3 and exactly 2 steps gives 2, so a point lying
    // on a shell counts as inside it. The negated comparison below also sends NaN to 0, and the
    // cap comes before the cast because a float too large for the integer type has no defined
    // conversion.
    const float c = std::ceil(value);
    if (!(c >= 0.0f))
        return 0;
    return c > 1e9f ? static_cast<int64_t>(1e9) : static_cast<int64_t>(c);
}

constexpr int32_t k_maxShells = 125;
const glm::ivec2 k_pictureSize(1024, 1024);
} // namespace

SWCP::Vertex SWCManager::GetShollOrigin()
{
    // The id is copied and the settings lock released before m_mutex is taken. SetShollRadius
    // holds m_mutex while it takes the settings lock, so nesting them the other way round here
    // could deadlock.
    int64_t origin;
    {
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        origin = m_shollOrigin;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const SWCP::Vertex* v = FindVertex(origin))
        return *v;
    // With no such vertex the caller gets a default one with id 0 and radius 0, so the id alone
    // does not tell that the origin is missing.
    SWCP::Vertex none;
    none.radius = 0.0f;
    return none;
}

// The shell count comes from the vertex of the origin's component that lies furthest from it: at
// distance 95 a step of 10 gives ceil(9.5) = 10 shells, while a step of 0.5 would need 190 and is
// refused. Without an origin the step is stored with a count of 0.
void SWCManager::SetShollRadius(float step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t origin;
    {
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        origin = m_shollOrigin;
    }
    int32_t shells = 0;
    const SWCP::Vertex* centre = FindVertex(origin);
    const auto component = m_vertexComponent.find(origin);
    if (centre && component != m_vertexComponent.end())
    {
        float largest = 0.0f;
        const auto list = m_componentVertices.find(component->second);
        if (list != m_componentVertices.end())
            for (int64_t id : list->second)
                if (const SWCP::Vertex* v = FindVertex(id))
                    largest = std::max(largest, glm::distance(VertexPosition(*centre), VertexPosition(*v)));
        // A step of 0 makes this infinity, or NaN when the largest distance is 0 too; both fail
        // the range test below, which also guards the cast to int32_t.
        const float count = std::ceil(largest / step);
        // A step of 0 or one that needs more shells than allowed draws none.
        shells = count >= 0.0f && count <= static_cast<float>(k_maxShells) ? static_cast<int32_t>(count) : -1;
    }
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    // A refused step is stored as 0, which turns counting off in ShollTable.
    m_shollRadius = shells < 0 ? 0.0f : step;
    m_shollShellCount = shells < 0 ? 0 : shells;
}

float SWCManager::GetShollRadius() const
{
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    return m_shollRadius;
}

int32_t SWCManager::GetShollShellCount() const
{
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    return m_shollShellCount;
}

// Takes one consistent copy of the settings, then passes once over the edges to sum lengths and
// count crossings. An empty result means that the origin vertex or its component was not found,
// and ComputeShollAnalysis then writes nothing.
std::string SWCManager::ShollTable(const std::string& unit)
{
    int64_t origin;
    float step;
    int32_t shellCount;
    {
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        origin = m_shollOrigin;
        step = m_shollRadius;
        shellCount = m_shollShellCount;
    }
    const SWCP::Vertex* centre = FindVertex(origin);
    const auto component = m_vertexComponent.find(origin);
    if (!centre || component == m_vertexComponent.end())
        return std::string();
    const glm::vec3 o = VertexPosition(*centre);
    // A zero or extremely small step has an infinite inverse. Counting is then off, but the length
    // is still summed and reported.
    const float inverse = 1.0f / step;
    const bool counting = step > 0.0f && std::isfinite(inverse);
    std::vector<int64_t> rows(static_cast<size_t>(std::max(shellCount, 0)) + 1, 0);
    int64_t total = 0;
    double length = 0.0;
    const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
    for (const EdgeIndexPair& pair : m_edgeIndexPairs)
    {
        const SWCP::Vertex& parent = vertices[static_cast<size_t>(pair.parentIndex)];
        const SWCP::Vertex& child = vertices[static_cast<size_t>(pair.childIndex)];
        const auto in = m_vertexComponent.find(parent.id);
        if (in == m_vertexComponent.end() || in->second != component->second)
            continue;
        length += glm::distance(VertexPosition(parent), VertexPosition(child));
        if (!counting)
            continue;
        // With a step of 10, a parent at distance 12 has number 2 and a child at 37 has number 4,
        // so low is 2 and high is 3: the shells at 20 and 30 are crossed. Ends with equal numbers
        // make high less than low and cross nothing.
        const int64_t a = ShellNumber(glm::distance(o, VertexPosition(parent)) * inverse);
        const int64_t b = ShellNumber(glm::distance(o, VertexPosition(child)) * inverse);
        // Shells min(a, b) to max(a, b) - 1, shell 0 never.
        const int64_t low = std::max<int64_t>(std::min(a, b), 1);
        const int64_t high = std::max(a, b) - 1;
        if (high < low)
            continue;
        // The total takes in crossings beyond the last row, so it can exceed the sum of the rows.
        total += high - low + 1;
        for (int64_t s = low; s <= std::min<int64_t>(high, shellCount); ++s)
            ++rows[static_cast<size_t>(s)];
    }
    char line[256];
    std::string text;
    std::snprintf(line, sizeof(line), "# Dendrite Length: %f", length);
    text += line + unit + "\r\n";
    std::snprintf(line, sizeof(line), "# Total Intersections: %lld\r\n", static_cast<long long>(total));
    text += line;
    text += "Sphere Number, Radius (" + (unit.empty() ? std::string("units") : unit) + "), Intersection Count\r\n";
    for (int32_t s = 1; s <= shellCount; ++s)
    {
        const float radius = static_cast<float>(s) * step;
        std::snprintf(line, sizeof(line), "%d, %.2f, %lld\r\n", s, static_cast<double>(radius),
                      static_cast<long long>(rows[static_cast<size_t>(s)]));
        text += line;
    }
    return text;
}

// Writes the table first and arms the capture after that, so a table that could not be written
// leaves no picture request. The returned path is that of the CSV; a null captureManager just
// means no picture.
std::string SWCManager::ComputeShollAnalysis(const std::string& unit, CaptureManager* captureManager)
{
    const std::string table = ShollTable(unit);
    if (table.empty())
        return std::string();

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "sholl_%04u-%02u-%02u_%02u-%02u-%02u",
                  static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec));
    const boost::filesystem::path folder = QX::FileSystem::GetWritePath("", QX::Location::Documents);
    if (folder.empty())
    {
        Print(PRINT_ERROR, "The Sholl analysis was not written: the Documents folder cannot be used.");
        return std::string();
    }
    // An analysis in the same second keeps the first: the new one takes the
    // first free name, created only where no file is.
    std::string base;
    std::string error;
    // Names run from the bare stamp to the stamp with _999. symlink_status does not follow links,
    // so a dangling link also counts as taken.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const std::string name =
            attempt == 0 ? std::string(stamp) : std::string(stamp) + "_" + std::to_string(attempt);
        const boost::filesystem::path target = folder / (name + ".csv");
        boost::system::error_code ec;
        if (boost::filesystem::exists(boost::filesystem::symlink_status(target, ec)))
            continue;
        QX::AtomicFileWriter writer(target);
        if (!writer.Valid() || !writer.GetHandle().WriteString(table))
        {
            error = writer.GetError().empty() ? "it cannot be created" : writer.GetError();
            break;
        }
        if (writer.CommitNew())
        {
            base = name;
            break;
        }
        error = writer.GetError();
        if (!boost::filesystem::exists(boost::filesystem::symlink_status(target, ec)))
            break; // not taken meanwhile: a real failure
    }
    if (base.empty())
    {
        Print(PRINT_ERROR, "The Sholl analysis %s.csv in %s was not written: %s", stamp, folder.string().c_str(),
              error.empty() ? "every name is taken" : error.c_str());
        return std::string();
    }
    if (captureManager)
    {
        // The picture is named from base, not stamp, so it keeps the same suffix as its table.
        captureManager->SetReciever(MakeShollReceiver(captureManager, base + ".png"));
        captureManager->SetIsThumbnailCapture(true);
    }
    return (folder / (base + ".csv")).string();
}

std::shared_ptr<CaptureReciever> SWCManager::MakeShollReceiver(CaptureManager* captureManager,
                                                               const std::string& pngName)
{
    // The callback keeps the raw captureManager pointer, so the manager must still exist when the
    // frame arrives. Thumbnail capture is switched off before the resize and PNG write are queued,
    // and the task captures its Raster and name by value so that it does not refer to the
    // callback's locals.
    return std::make_shared<SingleFrameCaptureReceiver>(k_pictureSize, false, [captureManager, pngName](Raster frame) {
        if (captureManager)
            captureManager->SetIsThumbnailCapture(false);
        Raster copy(frame);
        TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task([copy, pngName](std::function<void()>&) {
            WritePngFile(Resize(copy, k_pictureSize), pngName, QX::Location::Documents, false);
        }));
    });
}
