// Cards as they come from the card store, card files, slides and hosts: the
// input as a serialised record and as a card's JSON text. A record that reads
// must write back to bytes that read to the same record.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <json/reader.h>

#include "cards/cardrecord.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    try
    {
        const std::string bytes = CardRecords::ToBytes(CardRecords::FromBytes(input));
        if (CardRecords::ToBytes(CardRecords::FromBytes(bytes)) != bytes)
            std::abort();
    }
    catch (const std::exception&)
    {
        // Damaged records are refused.
    }

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string error;
    if (!reader->parse(input.data(), input.data() + input.size(), &parsed, &error))
        return 0;
    CardRecord card;
    try
    {
        card.FromJson(parsed);
    }
    catch (const std::exception&)
    {
        // A member of the wrong kind stops the reading.
    }
    CardRecord again;
    again.FromJson(card.ToJson());
    CardRecords::ToBytes(again);
    return 0;
}
