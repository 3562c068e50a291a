// Loading measurements: InjectDB of 1,000 distance measurements of 50
// anchors each (one prefix scan per measurement, anchors looked up by
// number), next to one bare prefix scan that decodes the same 50,000
// records, in the same run on the same store.
//
//   bench_measurements
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "benchsupport.h"

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

#include <boost/filesystem.hpp>
#include <leveldb/options.h>

namespace
{
constexpr int kMeasurements = 1000;
constexpr int kAnchors = 50;
constexpr int kRounds = 5;
// Both timed loops add their result sizes here. Writes to a volatile must be carried out, so the
// compiler cannot treat the results as unused.
volatile size_t g_sink = 0;
} // namespace

int main()
{
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("orv-bench-measurements-%%%%%%%%");
    ProjectIO::DBAccessor db;
    db.SetPath(Utf8ToWString(folder.string()));
    leveldb::Options options;
    // The folder name is fresh, so there is no store yet, and LevelDB refuses to open a missing
    // one without this.
    options.create_if_missing = true;
    if (!db.Open(options) || !db.AddDirectory("default"))
    {
        std::fprintf(stderr, "no store at %s\n", folder.string().c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 1; i <= kMeasurements; ++i)
        for (int j = 1; j <= kAnchors; ++j)
        {
            MeasuringToolManager::Anchor anchor;
            anchor.position = glm::vec3(float(j), float(i), 0.5f * float(j));
            // The numbers are not padded, and LevelDB's default order compares bytes, so "::1::10"
            // comes before "::1::2". A prefix scan therefore does not return the anchors in
            // numeric order, and their number has to be taken from the key.
            records.emplace_back(db.ScopedKey("distanceMeasurements::" + std::to_string(i) + "::" + std::to_string(j)),
                                 ProjectIO::EncodeValue(anchor));
        }
    db.ReplaceRawRecords({}, records);
    ProjectIO::DBPutInt(db, "numberOfMeasurements", kMeasurements);
    // Done before either timing, so both loops read the store in the same state.
    db.Compact();

    MeasuringToolManager manager;
    const double inject = OrvBench::BestSeconds(
        [&] {
            // One manager serves all the rounds, so the count printed afterwards is what the last
            // round left in it.
            manager.InjectDB(db);
            g_sink = g_sink + manager.GetLengthMeasurements().size();
        },
        kRounds);
    const double scan = OrvBench::BestSeconds(
        [&] {
            // The vector is new in each round, so its growth is timed together with the decoding.
            std::vector<std::pair<std::string, MeasuringToolManager::Anchor>> all;
            // The prefix stops before the measurement number, so one scan takes in all 50,000
            // records.
            db.GetAll(db.ScopedKey("distanceMeasurements::"), all);
            g_sink = g_sink + all.size();
        },
        kRounds);
    std::printf("%d measurements x %d anchors: %zu loaded\n", kMeasurements, kAnchors,
                manager.GetLengthMeasurements().size());
    std::printf("%-44s %9.3f ms   (%d prefix scans, %d records)\n", "InjectDB", 1000.0 * inject, kMeasurements,
                kMeasurements * kAnchors);
    std::printf("%-44s %9.3f ms   (1 prefix scan, %d records)   x%.1f\n", "bare prefix scan of the same keys",
                1000.0 * scan, kMeasurements * kAnchors, scan > 0 ? inject / scan : 0.0);
    // The store is closed before its folder is deleted beneath it.
    db.Close();
    boost::filesystem::remove_all(folder);
    return 0;
}
