// The skeleton tool's assisted tracing and linking, each figure next to a
// baseline measured in the same run:
// - the image steps (centroid, ring bins, ring medians, radius) on a 512 x 512
//   byte image of a bright disc, next to numpy doing the same steps
//   vectorised;
// - the per-frame work of the tool's frame loop (progress read-out and the
//   hover search over a skeleton of 2,000 vertices) while a helper graph of
//   100,000 points builds on the tool's thread, next to the same frames idle.
//
//   bench_swcsnap
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "benchsupport.h"

#include "foundation/swcmanager/swcmanager.h"
#include "toolchain/components/swctool/swcsnap.h"

namespace
{
constexpr int kSide = SWCSnapImage::kSide;

// The script repeats the image side, the disc and the steps as its own literals, so a change to
// the image in BenchImageSteps has to be made here too. For this disc the centroid is (300, 200)
// and rings 1 to 39 have median 180, while ring 40 is mostly dark and has 0. That gives h = 608400
// / 780 = 780 and a radius of sqrt(1560), about 39.5. It prints the best of 15 runs in
// milliseconds after the word numpy, the label Figures is given below.
const char kNumpySteps[] = R"PY(
import sys, time
import numpy as np
S = 512
rows, cols = np.mgrid[0:S, 0:S]
img = np.where((cols - 300) ** 2 + (rows - 200) ** 2 <= 40 ** 2, 180, 0).astype(np.uint8)

def steps(img):
    v = img.astype(np.float64)
    w = v ** 4
    a = w.sum()
    cx = int((w * cols).sum() / a)
    cy = int((w * rows).sum() / a)
    d = np.sqrt(((cols - cx) ** 2 + (rows - cy) ** 2).astype(np.float32)).astype(np.int64).ravel()
    keep = d < S
    d, vals = d[keep], img.ravel()[keep].astype(np.int64)
    hist = np.zeros((S, 256), np.int64)
    np.add.at(hist, (d, vals), 1)
    n = hist.sum(axis=1)
    run = np.cumsum(hist[:, 1:], axis=1)
    j = np.arange(S)
    above = run[:, 1:254] > (n // 2)[:, None]
    m = np.where(above.any(axis=1), above.argmax(axis=1) + 2, 0)
    weight = np.where((j > 0) & (n // np.maximum(j, 1) >= 2), m.astype(np.float64) ** 4, 0.0)
    t = (j * weight).sum()
    h = np.float32((j.astype(np.float32) ** 3 * (weight / t).astype(np.float32)).sum())
    return cx, cy, np.sqrt(2 * h)

best = 1e9
for _ in range(15):
    start = time.perf_counter()
    steps(img)
    best = min(best, time.perf_counter() - start)
print('numpy', best * 1000.0)
)PY";

void BenchImageSteps(const std::string& folder)
{
    std::vector<uint8_t> image(static_cast<size_t>(kSide) * kSide, 0);
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            if ((column - 300) * (column - 300) + (row - 200) * (row - 200) <= 40 * 40)
                image[static_cast<size_t>(row) * kSide + column] = 180;
    SWCSnapImage snap;
    // Volatile, so the compiler cannot drop the analyses as unused work.
    volatile float sink = 0.0f;
    // Each timed call makes ten analyses, so the seconds are divided by 10 and then turned into
    // milliseconds: 0.02 s becomes 2 ms.
    const double ours = OrvBench::BestSeconds(
        [&] {
            for (int i = 0; i < 10; ++i)
                sink = sink + snap.Analyse(image.data()).radiusPixels;
        },
        5) /
                        10.0 * 1000.0;
    const std::vector<double> numpy =
        OrvBench::Figures(OrvBench::RunPythonBaseline(kNumpySteps, folder, "numpysteps.py"), "numpy", 1);
    std::printf("%-44s %9.3f ms   %-24s %9.3f ms\n", "image steps, 512 x 512", ours, "numpy, same steps",
                numpy[0]);
}

// Times are in milliseconds and leave out the pause between frames.
struct FrameTimes
{
    double mean = 0.0;
    double worst = 0.0;
    int frames = 0;
};

// Frames of the tool's per-frame reads until done says stop (or count
// frames when it never does).
template <class Done>
FrameTimes Frames(SWCManager& manager, Done done, int count)
{
    // The fixed seed gives the idle and the busy run the same sequence of queries.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    FrameTimes times;
    double total = 0.0;
    // With a positive count the loop runs exactly that many frames and done is never called, which
    // is why the idle run can pass one that returns true. With count 0, done is asked before each
    // frame, so there may be no frames at all.
    while ((count > 0 && times.frames < count) || (count <= 0 && !done()))
    {
        const auto start = std::chrono::steady_clock::now();
        const int64_t nodes = manager.GetHelperNodeCount();
        const int64_t calculated = manager.GetNumberOfNodesCalculated();
        // Guards the division while there are no helper nodes; volatile keeps the read-out from
        // being optimised away.
        volatile float progress = nodes > 0 ? static_cast<float>(calculated) / static_cast<float>(nodes) : 0.0f;
        (void)progress;
        glm::vec3 query(u(random), u(random), u(random));
        manager.GetNearestPoint(query, true);
        // Taken before the sleep, so the 2 ms pause spaces the frames without entering the mean or
        // the worst time.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += ms;
        times.worst = std::max(times.worst, ms);
        ++times.frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A build that ends before the first check leaves zero frames, and the mean is then 0 instead
    // of a division by zero.
    times.mean = times.frames > 0 ? total / times.frames : 0.0;
    return times;
}

void BenchFramesDuringBuild()
{
    SWCManager manager;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    // The vertices fill the same cube, -50 to 50 on each axis, that Frames draws its queries from.
    // They are inserted before both runs, so both search the same skeleton.
    for (int i = 0; i < 2000; ++i)
    {
        glm::vec3 p(u(random), u(random), u(random));
        manager.InsertPoint(p, 1.0f, 0);
    }
    // The points are generated before the build's clock starts, so their cost is not in the build
    // time.
    std::vector<std::vector<double>> nodes(100000);
    std::uniform_real_distribution<double> w(-500.0, 500.0);
    for (std::vector<double>& node : nodes)
        node = {w(random), w(random), w(random)};
    manager.SetHelperGraphRadius(15.0f);

    // Measured before the helper nodes are handed over and before the build thread exists.
    const FrameTimes idle = Frames(manager, [] { return true; }, 200);
    // Written by the build thread and polled by this one, hence atomic.
    std::atomic<bool> finished{false};
    const auto start = std::chrono::steady_clock::now();
    // The thread holds references to the manager, the nodes and the flag, all locals of this
    // function, so it must be joined before they go out of scope. Meanwhile this thread keeps
    // calling the same manager.
    std::thread build([&] {
        manager.SetHelperNodes(nodes);
        manager.RecalculateHelperGraph();
        // Set last, so the busy frames go on until the recalculation has returned.
        finished = true;
    });
    const FrameTimes busy = Frames(manager, [&] { return finished.load(); }, 0);
    build.join();
    // The clock is read after the last frame has noticed the flag, so the build time can include
    // the rest of that frame and its 2 ms sleep.
    const double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %9.3f ms   %-24s %9.3f ms   (worst %.3f / %.3f ms, %d frames, build %.0f ms)\n",
                "frame while a 100k-point graph builds", busy.mean, "idle frame", idle.mean, busy.worst, idle.worst,
                busy.frames, buildMs);
}
} // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_swcsnap";
    // Succeeds as well when the folder is left from an earlier run.
    std::filesystem::create_directories(folder);
    BenchImageSteps(folder.string());
    BenchFramesDuringBuild();
    return 0;
}
