// The auto tracker's box records and keys as the store hands them over. The
// first byte picks:
// 0: a record value; what decodes encodes to the same 28 bytes;
// 1: a key; an id is read only from a last piece of digits in int range;
// 2: keys and values ("key\tvalue" lines) planted in a store under the box
//    prefix and loaded: nothing escapes, and the boxes loaded are exactly
//    those of keys ending in an id with a value of at least 28 bytes.
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "foundation/voxels/autoannotation/autotracker/trackerboxrecord.h"
#include "fuzzstore.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        TrackerBoxRecord record;
        try
        {
            ProjectIO::ValueReader reader(input);
            ProjectIO::ReadValue(reader, record);
        }
        catch (const std::runtime_error&)
        {
            if (input.size() >= 28)
                std::abort();
            return 0;
        }
        if (ProjectIO::EncodeValue(record) != input.substr(0, 28))
            std::abort();
        return 0;
    }
    case 1:
    {
        int id = -1;
        if (!TrackerBoxes::ParseBoxId(input, id))
            return 0;
        const size_t colon = input.rfind(':');
        const std::string last = input.substr(colon == std::string::npos ? 0 : colon + 1);
        if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos || id < 0 ||
            std::stoll(last) != id)
            std::abort();
        return 0;
    }
    default:
    {
        static std::shared_ptr<ProjectIO::DBAccessor> store = OrvFuzz::FreshStore();
        store->DeleteWithRawPrefix("default::autoTracking::");
        std::map<std::string, std::string> planted;
        size_t start = 0;
        while (start < input.size())
        {
            size_t end = input.find('\n', start);
            if (end == std::string::npos)
                end = input.size();
            const std::string line = input.substr(start, end - start);
            const size_t tab = line.find('\t');
            const std::string key = "default::autoTracking::boxes::" + line.substr(0, tab);
            if (tab != std::string::npos && store->PutRaw(key, line.substr(tab + 1)))
                planted[key] = line.substr(tab + 1);
            start = end + 1;
        }
        std::set<int> expected;
        for (const auto& entry : planted)
        {
            int id = 0;
            if (entry.second.size() >= 28 && TrackerBoxes::ParseBoxId(entry.first, id))
                expected.insert(id);
        }
        std::set<int> loaded;
        for (const auto& box : TrackerBoxes::ReadBoxes(*store))
            loaded.insert(box.first);
        if (loaded != expected)
            std::abort();
        return 0;
    }
    }
}
