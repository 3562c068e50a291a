// Saving a card of a 1920 x 1080 picture: the time SaveCard holds the main
// thread next to the time of the task it queues (picture file, PNG and
// thumbnail, store). Listing a project's 1,000 cards through the card manager
// next to a raw LevelDB scan of the same keys and values. Best of five runs
// each, in a private home folder.
// Usage: bench_cards [cards, default 1000]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include "cards/cardmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"
#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double BestMilliseconds(const std::function<void()>& work)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, Milliseconds(start));
    }
    return best;
}

// A picture with detail, so the PNG coder has real work.
Raster Picture(int width, int height)
{
    Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
    uint8_t* bytes = picture.GetData();
    for (uint64_t i = 0; i < picture.GetDataSize(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return picture;
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    char folder[] = "/tmp/bench_cards-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setenv("HOME", folder, 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"})
        unsetenv(name);
    LoggingFunc = nullptr;
    TaskManager* tasks = TaskManager::GetInstance();

    double saveCall = 1e30;
    double saveTask = 1e30;
    std::string store;
    {
        CardManager cards;
        if (!cards.HasStore())
        {
            std::fprintf(stderr, "the card store did not open\n");
            return 1;
        }
        const Raster picture = Picture(1920, 1080);
        CardRecord card;
        card.m_projectName = "Bench";
        for (int run = 0; run < 5; ++run)
        {
            const Clock::time_point start = Clock::now();
            cards.SaveCard(card, picture);
            saveCall = std::min(saveCall, Milliseconds(start));
            tasks->Wait();
            saveTask = std::min(saveTask, Milliseconds(start));
            tasks->Drain();
        }

        // Cards of a size a listing meets: a small picture and a thumbnail.
        CardRecord listed;
        listed.m_projectName = "Listed";
        listed.m_shaderSettings = std::string(2000, 's');
        listed.m_imageDataFull = std::string(24000, 'A');
        listed.m_imageDataThumbnail = std::string(3000, 'B');
        for (int i = 0; i < count; ++i)
        {
            char id[40];
            std::snprintf(id, sizeof(id), "%032x", i);
            listed.m_title = id;
            cards.SaveCardToDB("Listed", id, listed);
        }
        cards.SaveCardToDB("Listed2", "0", listed);
        size_t found = 0;
        const double list = BestMilliseconds([&] { found = cards.GetProjectCards("Listed").size(); });
        if (found != static_cast<size_t>(count))
        {
            std::fprintf(stderr, "the listing found %zu cards\n", found);
            return 1;
        }
        store = std::string(folder) + "/.local/share/Orvane/cards";
        std::printf("Cards (%d listed)\n", count);
        std::printf("  SaveCard 1920 x 1080, main thread          %8.3f ms\n", saveCall);
        std::printf("  SaveCard 1920 x 1080, until stored         %8.1f ms\n", saveTask);
        std::printf("  GetProjectCards of %d cards              %8.1f ms\n", count, list);
    }

    leveldb::DB* raw = nullptr;
    leveldb::Options options;
    if (!leveldb::DB::Open(options, store, &raw).ok())
    {
        std::fprintf(stderr, "the store %s did not open\n", store.c_str());
        return 1;
    }
    std::unique_ptr<leveldb::DB> db(raw);
    size_t bytes = 0;
    const double scan = BestMilliseconds(
        [&]
        {
            bytes = 0;
            const std::string prefix = "Listed::";
            std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
            for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
                bytes += it->value().size();
        });
    std::printf("  baseline: raw LevelDB scan of the same keys %8.1f ms (%zu bytes)\n", scan, bytes);

    db.reset();
    boost::system::error_code ec;
    boost::filesystem::remove_all(folder, ec);
    return 0;
}
