/*
 * Checks how typed metadata values turn into bytes and back. EncodeValue makes the byte string, a
 * ValueReader walks it from the front, and ReadValue takes one value of the target's type from the
 * reader. Malformed bytes must surface as std::runtime_error, in several tests with an exact text.
 * The expected bytes are spelled out by hand, so a change of layout shows up even if writer and
 * reader still agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/json.h>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/metavalue.h"

using namespace ProjectIO;

namespace
{
// Appending char by char keeps zero bytes, which a C string literal would end at. The cast lets
// 0xff stand for a byte whether char is signed or not.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Hides T behind one function type, so reads of different types fit in one table. The value is
// thrown away because these cases look at the error alone.
template <typename T>
std::function<void(ValueReader&)> Reads()
{
    return [](ValueReader& r) {
        T value{};
        ReadValue(r, value);
    };
}
} // namespace

// A value too short for its type fails with the serialisation's own text,
// naming the primitive and its number.
TEST(MetaValue, ShortValuesNameTheFailingRead)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::function<void(ValueReader&)> read;
        const char* message;
    } cases[] = {
        {"int from 3 bytes", Bytes({1, 2, 3}), Reads<int32_t>(), "IO Error. Failed on ReadInt in QXSerialisation line 191"},
        {"uint from 0 bytes", "", Reads<uint32_t>(), "IO Error. Failed on ReadUInt in QXSerialisation line 199"},
        {"uint16 from 1 byte", Bytes({1}), Reads<uint16_t>(), "IO Error. Failed on ReadUInt16 in QXSerialisation line 215"},
        {"int64", Bytes({1, 2, 3, 4}), Reads<int64_t>(), "IO Error. Failed on ReadInt64 in QXSerialisation line 223"},
        {"uint64", Bytes({1}), Reads<uint64_t>(), "IO Error. Failed on ReadUInt64 in QXSerialisation line 231"},
        {"vec3 from one int", Bytes({5, 0, 0, 0}), Reads<glm::vec3>(), "IO Error. Failed on ReadFloat in QXSerialisation line 239"},
        {"double", Bytes({0, 0, 0, 0}), Reads<double>(), "IO Error. Failed on ReadDouble in QXSerialisation line 247"},
        {"bool", "", Reads<bool>(), "IO Error. Failed on ReadBool in QXSerialisation line 255"},
        {"string length", Bytes({3, 0}), Reads<std::string>(), "IO Error. Failed on ReadInt in QXSerialisation line 152"},
        {"string characters", Bytes({3, 0, 0, 0, 'a', 'b'}), Reads<std::string>(), "IO Error. Failed on Read in QXSerialisation line 159"},
        {"negative string length", Bytes({0xff, 0xff, 0xff, 0xff}), Reads<std::string>(), "IO Error. Failed on Read in QXSerialisation line 159"},
        {"vector count beyond the bytes", Bytes({0xff, 0xff, 0xff, 0x7f, 1, 2}), Reads<std::vector<int32_t>>(),
         "IO Error. Failed on ReadInt in QXSerialisation line 191"},
        {"negative map count", Bytes({0xfe, 0xff, 0xff, 0xff}), Reads<std::map<int32_t, int32_t>>(),
         "IO Error. Failed on ReadInt in QXSerialisation line 191"},
        {"vector element cut short", Bytes({2, 0, 0, 0, 1, 0, 0, 0, 2, 0}), Reads<std::vector<int32_t>>(),
         "IO Error. Failed on ReadInt in QXSerialisation line 191"},
    };
    for (const Case& c : cases)
    {
        ValueReader reader(c.bytes);
        try
        {
            c.read(reader);
            // Reached when the read did not throw. ADD_FAILURE records and goes on, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), c.message) << c.what;
        }
    }
}

TEST(MetaValue, ReadsFromTheFrontAndIgnoresTrailingBytes)
{
    // Four bytes of integer and five of "extra": the read must take exactly four and leave five.
    std::string bytes = EncodeValue(int32_t(0x01020304)) + "extra";
    ValueReader reader(bytes);
    int32_t value = 0;
    ReadValue(reader, value);
    EXPECT_EQ(value, 0x01020304);
    EXPECT_EQ(reader.Remaining(), 5u);
}

TEST(MetaValue, JsonDocumentsRoundTripAndBadTextFails)
{
    Json::Value doc;
    doc["name"] = "cells";
    doc["ids"].append(1);
    doc["ids"].append(2);
    Json::Value back;
    std::string bytes = EncodeValue(doc);
    ValueReader reader(bytes);
    ReadValue(reader, back);
    EXPECT_EQ(back, doc);

    // Comments are accepted on reading.
    std::string commented = EncodeValue(std::string("{ // note\n \"a\": 1 }"));
    // The bytes were encoded from a std::string and are read as JSON, so a document is stored as
    // its text in string form.
    ValueReader commentedReader(commented);
    ReadValue(commentedReader, back);
    EXPECT_EQ(back["a"].asInt(), 1);

    std::string broken = EncodeValue(std::string("{\"a\": "));
    ValueReader brokenReader(broken);
    EXPECT_THROW(ReadValue(brokenReader, back), std::runtime_error);
}

TEST(MetaValue, RastersAreTypeExtentsAndPaddedVoxels)
{
    // A row of one RGB voxel has 3 bytes and is padded to 4, so two rows take 8. Bytes 3 and 7 are
    // the padding and are set to zero to make the comparison exact.
    Raster r = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1, 2, 1));
    for (int b = 0; b < 8; ++b)
        r.GetData()[b] = static_cast<unsigned char>(b < 3 || (b >= 4 && b < 7) ? 0x10 + b : 0);
    const std::string encoded = EncodeValue(r);
    // Four little-endian ints come first: type 6, then extents 1, 2, 1. The 8 voxel bytes follow,
    // padding included.
    EXPECT_EQ(encoded,
              Bytes({6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0x10, 0x11, 0x12, 0, 0x14, 0x15, 0x16, 0}));

    ValueReader reader(encoded);
    Raster back;
    ReadValue(reader, back);
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(back.GetDataType(), Raster::RGB8);
    EXPECT_EQ(back.GetSize(), glm::ivec3(1, 2, 1));
    // Skips the 16 header bytes (four ints of 4) to compare the voxels.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), back.GetDataSize()), encoded.substr(16));

    // Malformed values throw before a raster is made; the target stays.
    auto error = [](const std::string& bytes) {
        // Returns the error text, or an empty string if nothing was thrown, which then fails the
        // comparison. The 2 x 2 x 2 target shows whether a failed read touched it.
        ValueReader r(bytes);
        Raster target = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2));
        try
        {
            ReadValue(r, target);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(target.GetSize(), glm::ivec3(2));
            return std::string(e.what());
        }
        return std::string();
    };
    const std::string prefix = "IO Error. Failed on ";
    EXPECT_EQ(error(encoded.substr(0, encoded.size() - 1)), prefix + "Read in QXSerialisation line 263");
    // Ten bytes hold the type, the first extent and half of the second, so an int read fails.
    EXPECT_EQ(error(encoded.substr(0, 10)), prefix + "ReadInt in QXSerialisation line 191");
    // All four ints are there, yet type 30 is refused with the text of a failed int read.
    EXPECT_EQ(error(Bytes({30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})),
              prefix + "ReadInt in QXSerialisation line 191");
    // Two extents of 2147483647 multiply to nearly 2^62, far past 32 bits. With no voxel bytes
    // behind them this must end as a short read.
    EXPECT_EQ(error(Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0})),
              prefix + "Read in QXSerialisation line 263");
}
