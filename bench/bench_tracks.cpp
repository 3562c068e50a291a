// Onion series and point traces, each figure next to what it stands on, in
// the same run:
// - the onion manager's per-frame Update with 500 series of 100 frames, the
//   frame held and then stepping every call, next to a bare AddVertex loop
//   of the same vertices;
// - UpdateWorldState after an edit (encoding the whole map and its
//   SHA-256), next to sha256 of the same bytes alone;
// - the trace manager's Update with 7 traces of 10,000 points, next to a
//   bare AddVertex loop over the same points.
//
//   bench_tracks
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcrypto/sha256.h"

namespace
{
constexpr int kRounds = 15;
constexpr int kSeries = 500;
constexpr int kFrames = 100;
// Keeps the hash from being optimised away.
volatile size_t g_sink = 0;

// The best of kRounds runs, in milliseconds.
double Milliseconds(const std::function<void()>& step)
{
    return 1000.0 * OrvBench::BestSeconds(step, kRounds);
}

void Row(const char* what, double ms, const char* baseline, double baseMs)
{
    std::printf("%-44s %9.3f ms   %-30s %9.3f ms   x%.1f\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0);
}

// A volume project of no file at a frame the bench sets.
class FrameProject : public VoxelProject
{
public:
    FrameProject() : VoxelProject(nullptr, false) {}
    void SetFrame(int frame) { m_currentFrameId = frame; }
};

OnionTrackingManager::SeriesMap Series(std::mt19937& random)
{
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    OnionTrackingManager::SeriesMap series;
    for (int id = 1; id <= kSeries; ++id)
    {
        OnionTrackingManager::OnionPointSeries& s = series[id];
        s.m_color = GetOnionColorValue(id % 7);
        for (int f = 0; f < kFrames; ++f)
            s.m_framePositions[f] = glm::vec3(u(random), u(random), u(random));
    }
    return series;
}

void BenchOnion()
{
    std::mt19937 random(1);
    const OnionTrackingManager::SeriesMap series = Series(random);
    const std::string bytes = OnionTrackingManager::EncodeSeriesMap(series);
    OnionTrackingManager manager;
    manager.ReceiveSharedSeries(bytes, "bench", 0);
    FrameProject project;
    GeometryRenderer renderer(0);
    int frame = 50;
    project.SetFrame(frame);
    const double held = Milliseconds([&] {
        manager.Update(&project, &renderer, nullptr);
        renderer.Clear(true);
    });
    const double stepping = Milliseconds([&] {
        frame = (frame + 1) % kFrames;
        project.SetFrame(frame);
        manager.Update(&project, &renderer, nullptr);
        renderer.Clear(true);
    });
    const double bare = Milliseconds([&] {
        for (const auto& entry : series)
        {
            const glm::vec3& p = entry.second.m_framePositions.at(frame - 1 < 0 ? 0 : frame - 1);
            const glm::vec3& c = entry.second.m_framePositions.at(frame);
            renderer.AddVertex(p, 0.0006f, glm::ivec4(entry.second.m_color, 0));
            renderer.AddVertex(c, 0.0006f, glm::ivec4(entry.second.m_color, 40));
            renderer.EndLineStrip();
            renderer.AddVertex(c, 0.003f, glm::ivec4(entry.second.m_color, 255));
            renderer.EndPoints();
        }
        renderer.Clear(true);
    });
    Row("onion Update, 500 x 100, frame held", held, "AddVertex loop", bare);
    Row("onion Update, 500 x 100, stepping", stepping, "AddVertex loop", bare);

    const double share = Milliseconds([&] { manager.UpdateWorldState(); });
    const std::string encoded = OnionTrackingManager::EncodeSeriesMap(manager.GetSeries());
    const double hash = Milliseconds([&] { g_sink = g_sink + sha256(encoded).size(); });
    char what[80];
    std::snprintf(what, sizeof what, "UpdateWorldState, %zu KiB map", encoded.size() / 1024);
    Row(what, share, "sha256 of the bytes alone", hash);
}

void BenchTraces()
{
    PointTraceManager manager;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    for (int id = 0; id < 7; ++id)
        for (uint32_t f = 0; f < 10000; ++f)
            manager.GetTraces()[id].pointMap[f] = glm::vec3(u(random), u(random), u(random));
    FrameProject project;
    project.SetFrame(4321);
    GeometryRenderer renderer(0);
    const double update = Milliseconds([&] {
        manager.Update(&renderer, &project);
        renderer.Clear(true);
    });
    const double bare = Milliseconds([&] {
        for (int id = 0; id < 7; ++id)
        {
            for (const auto& point : manager.GetTraces()[id].pointMap)
                renderer.AddVertex(point.second, 0.001f, glm::ivec4(PointTraceManager::GetColorByID(id), 255));
            renderer.EndPoints();
        }
        renderer.Clear(true);
    });
    Row("trace Update, 7 x 10,000 points", update, "AddVertex loop", bare);
}
} // namespace

int main()
{
    BenchOnion();
    BenchTraces();
    return 0;
}
