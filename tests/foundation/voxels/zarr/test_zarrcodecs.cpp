// The version 2 compressors and the version 3 codec chain on chunks written
// by zarr-python (zarr2_fixtures.py) and by our own encoder of the Zarr
// version 3 format (zarr3_fixtures.py); refusals and damaged chunks.

#include <gtest/gtest.h>

#include <blosc.h>
#include <zlib.h>
#include <zstd.h>

#include <random>
#include <string>

#include "foundation/voxels/zarr/shardingcodec.h"
#include "zarrtestsupport.h"

using namespace ZarrTest;

namespace
{
Fixtures& V2()
{
    return Load("zarr2_fixtures.py", "v2");
}

// Reads numpy's three-character dtype: byte order, kind, bytes per sample. ">f4" gives FLOAT and
// "<u4" UINT32. The kind is looked at for the wider types only, so one- and two-byte samples are
// taken as unsigned.
ProjectIO::DataType V2DataType(const std::string& dtype)
{
    switch (dtype[2])
    {
        case '1': return ProjectIO::UINT8;
        case '2': return ProjectIO::UINT16;
        default: return dtype[1] == 'f' ? ProjectIO::FLOAT : ProjectIO::UINT32;
    }
}

// The full log line of a notification. Callers search for it within the captured log, so other
// lines may stand around it.
std::string Notification(const std::string& text)
{
    return "W: Notification: " + text + "\n";
}
} // namespace

// Each chunk of each array, read through the store and decoded by the
// compressor of its ".zarray", gives numpy's bytes of the chunk; the raw
// samples then give the values, byte-swapped where the dtype is big-endian.
TEST(ZarrCodecV2, EveryCompressorAndTypeAsNumpy)
{
    Fixtures& fixtures = V2();
    // Pins the number of cases, so a fixture script that writes fewer can't pass unnoticed.
    ASSERT_EQ(fixtures.cases["v2"].size(), 36u);
    for (const Json::Value& c : fixtures.cases["v2"])
    {
        SCOPED_TRACE(c["name"].asString());
        const Json::Value zarray = ParseJson(fixtures.store.Read(c["zarray"].asString()).ReadAll());
        const std::string dtype = zarray["dtype"].asString();
        const ProjectIO::DataType dataType = V2DataType(dtype);
        // The fixture lists the shape as z, y, x like numpy, while ChunkShape starts with x, so
        // the indices run backwards. Channels and frames are 1 here.
        Zarr::ChunkShape shape{c["chunkShape"][2].asInt(), c["chunkShape"][1].asInt(), c["chunkShape"][0].asInt(),
                               1, 1};
        Zarr::BytesCodecPtr compressor;
        // The last argument is the size of the decoded chunk, the most the compressor may put out.
        ASSERT_TRUE(Zarr::MakeCompressor(zarray["compressor"], compressor, Zarr::ChunkBytes(shape, dataType)));
        // An array without compression is no error: MakeCompressor succeeds and leaves the pointer
        // null. The case's name says which arrays those are.
        EXPECT_EQ(compressor == nullptr, c["name"].asString().find("none") != std::string::npos);
        // '>' marks big-endian samples, which this codec has to swap. The compressor knows nothing
        // of sample order.
        const Zarr::BytesArrayCodec raw(shape, dataType, dtype[0] == '>');
        for (const Json::Value& chunk : c["chunks"])
        {
            QX::FileHandle handle = fixtures.store.Read(chunk["key"].asString());
            ASSERT_TRUE(handle.Valid()) << chunk["key"].asString();
            if (compressor)
            {
                // Decode works in place: afterwards the same handle holds the decompressed bytes.
                ASSERT_TRUE(compressor->Decode(handle)) << chunk["key"].asString();
            }
            // "stored" is the decompressed chunk still in the file's byte order, and "native"
            // below is the same after swapping. Comparing both tells a decompression error from a
            // swapping error.
            EXPECT_EQ(OrvTest::HexDump(Bytes(handle)), OrvTest::HexDump(OrvTest::FromHex(chunk["stored"].asString())))
                << chunk["key"].asString();
            Expected expected;
            expected.shape = shape;
            // Turns the digit into a number, so '4' becomes 4.
            expected.sampleBytes = dtype[2] - '0';
            expected.bytes = OrvTest::FromHex(chunk["native"].asString());
            EXPECT_TRUE(RasterMatches(raw.DecodeChunk(handle, 0, 0), expected, glm::ivec3(0),
                                      glm::ivec3(shape.x, shape.y, shape.z), 0, 0))
                << chunk["key"].asString();
        }
    }
}

// Every chunk of every case decodes whole for each channel and frame, and
// in boxes at seeded places, to numpy's samples.
TEST(ZarrCodecV3, ChunksAndRegionsAsNumpy)
{
    Fixtures& fixtures = V3();
    // A fixed seed draws the same boxes on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(119);
    int decoded = 0;
    for (const std::string& name : fixtures.cases.getMemberNames())
    {
        const Json::Value& c = fixtures.cases[name];
        // Cases with a "refused" text have no chain to decode with and belong to the refusal test
        // below.
        if (!c["refused"].isNull())
            continue;
        SCOPED_TRACE(name);
        const Built built = Build(c);
        ASSERT_TRUE(built.ok) << built.log;
        for (const Json::Value& chunk : c["chunks"])
        {
            const Expected expected = ExpectedOf(fixtures, c, chunk);
            const Zarr::ChunkShape& s = expected.shape;
            const glm::ivec3 extent(s.x, s.y, s.z);
            for (int t = 0; t < s.t; ++t)
                for (int ch = 0; ch < s.c; ++ch)
                {
                    EXPECT_TRUE(RasterMatches(
                        Zarr::CodecChain::DecodeChunk(built.chain, fixtures.store.Read(chunk["key"].asString()), ch, t),
                        expected, glm::ivec3(0), extent, ch, t))
                        << chunk["key"].asString() << " channel " << ch << " frame " << t;
                    for (int i = 0; i < 4; ++i)
                    {
                        glm::ivec3 start, size;
                        for (int a = 0; a < 3; ++a)
                        {
                            // The start lies inside the chunk and the size reaches its end at
                            // most, so no box is empty or sticks out. With an extent of 8 and a
                            // start of 5 the size is drawn from 1 to 3.
                            start[a] = std::uniform_int_distribution<int>(0, extent[a] - 1)(random);
                            size[a] = std::uniform_int_distribution<int>(1, extent[a] - start[a])(random);
                        }
                        // Goes through DecodeRegion, which must give the same samples as that part
                        // of the whole chunk.
                        EXPECT_TRUE(RasterMatches(Zarr::CodecChain::DecodeRegion(
                                                      built.chain, fixtures.store.Read(chunk["key"].asString()),
                                                      start, size, ch, t),
                                                  expected, start, size, ch, t))
                            << chunk["key"].asString() << " box at " << start.x << "," << start.y << "," << start.z
                            << " of " << size.x << "x" << size.y << "x" << size.z;
                    }
                    ++decoded;
                }
        }
    }
    // Fails if the loops above skipped nearly everything, which would otherwise count as a pass.
    EXPECT_GT(decoded, 40);
}

// What the builders refuse, with the text the dialog layer logs.
TEST(ZarrCodecRefusals, BuildersShowWhyTheyRefuse)
{
    Fixtures& fixtures = V3();
    int refused = 0;
    for (const std::string& name : fixtures.cases.getMemberNames())
    {
        const Json::Value& c = fixtures.cases[name];
        if (c["refused"].isNull())
            continue;
        const Built built = Build(c);
        EXPECT_FALSE(built.ok) << name;
        EXPECT_NE(built.log.find(Notification(c["refused"].asString())), std::string::npos) << name << ": "
                                                                                            << built.log;
        ++refused;
    }
    // Pins the count, so that a refused case can't vanish from the fixtures unnoticed.
    EXPECT_EQ(refused, 7);

    struct V2Case
    {
        const char* compressor;
        const char* message;
    };
    // The last entry is a plain string instead of an object. It has no "id" to read, so the
    // message shows an empty name before the full stop.
    const V2Case v2[] = {
        {R"({"id": "blosc", "cname": "snappy", "clevel": 5, "shuffle": 1})", Zarr::Detail::kSnappyMessage},
        {R"({"id": "lzma"})", "This file uses an unsupported compression algorithm: lzma. Try decompressing it or "
                              "converting it to blosc with lz4 outside of Orvane."},
        {R"("gzip")", "This file uses an unsupported compression algorithm: . Try decompressing it or "
                      "converting it to blosc with lz4 outside of Orvane."},
    };
    for (const V2Case& c : v2)
    {
        OrvTest::LogCapture log;
        Zarr::BytesCodecPtr codec;
        EXPECT_FALSE(Zarr::MakeCompressor(ParseJson(c.compressor), codec, 64)) << c.compressor;
        EXPECT_NE(log.Text().find(Notification(c.message)), std::string::npos) << log.Text();
    }
    // blosc with another compressor inside is accepted.
    Zarr::BytesCodecPtr codec;
    EXPECT_TRUE(Zarr::MakeCompressor(ParseJson(R"({"id": "blosc", "cname": "zlib"})"), codec, 64));
    ASSERT_TRUE(codec);
    // The type is Blosc whatever compressor is inside, since the blosc frame is what gets decoded.
    EXPECT_EQ(codec->GetType(), Zarr::Blosc);

    // Pairs of a chain and its message. An entry that is no object gives an empty codec name, the
    // order [0, 0, 1] repeats an axis, and the chunk shape [2, 2] is one axis short. The last two
    // chains lack an array-to-bytes codec: one in the shard's index codecs, the other because the
    // list itself is an object.
    const char* chains[][2] = {
        {R"([{"name": "bytes"}, {"name": "snappy"}])", "This file uses an unsupported zarr codec: snappy."},
        {R"([{"name": "bytes"}, 5])", "This file uses an unsupported zarr codec: ."},
        {R"([{"name": "transpose", "configuration": {"order": [0, 0, 1]}}, {"name": "bytes"}])",
         "Invalid transpose order."},
        {R"([{"name": "transpose", "configuration": {"order": "C"}}, {"name": "bytes"}])", "Invalid transpose order."},
        {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 2]}}])",
         "Invalid sharding configuration."},
        {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 2, 2], "codecs": [{"name": "bytes"}],
             "index_codecs": [{"name": "gzip"}]}}])",
         "This file uses a zarr codec chain without an array-to-bytes codec (\"bytes\" or \"sharding_indexed\")."},
        {R"({"name": "bytes"})",
         "This file uses a zarr codec chain without an array-to-bytes codec (\"bytes\" or \"sharding_indexed\")."},
    };
    for (const auto& c : chains)
    {
        OrvTest::LogCapture log;
        Zarr::CodecChain chain;
        Zarr::ChunkShape shape{4, 4, 4, 1, 1};
        // The three axes named here are what the transpose orders and the shard's chunk shape are
        // measured against.
        EXPECT_FALSE(Zarr::BuildCodecChain(ParseJson(c[0]), chain, ProjectIO::UINT16, shape, 0, LayoutOfDims("zyx")))
            << c[0];
        EXPECT_NE(log.Text().find(Notification(c[1])), std::string::npos) << c[0] << ": " << log.Text();
    }
}

// The transpose codec's reading of "order" against the chunk shape.
TEST(ZarrCodecTranspose, OrdersAndShapes)
{
    // With this layout the numbers in "order" mean 0 for t, 1 for c, 2 for z, 3 for y and 4 for x.
    const Zarr::AxisLayout layout = LayoutOfDims("tczyx");
    struct Case
    {
        const char* order;
        Zarr::ChunkShape in;
        bool builds;
        // For each of the array's x, y and z, the stored axis it lies on, with 0 for x, 1 for y
        // and 2 for z. This and the shape after it are compared only if the case builds.
        glm::ivec3 codecOrder;
        Zarr::ChunkShape out;
        // Whether the message is logged. It can come with a successful build too, so it is
        // separate from "builds".
        bool message;
    };
    // For [0, 1, 4, 2, 3] the stored z, y, x are the array's x, z, y. The shape x 2, y 3, z 5 thus
    // becomes x 3, y 5, z 2, and the order is {2, 0, 1}. Swapping t and c still builds if one of
    // them is 1, since the samples then lie the same, but fails for 2 by 2. Swapping c with a z of
    // 5 fails too.
    const Case cases[] = {
        {"[0, 1, 4, 3, 2]", {2, 3, 5, 2, 2}, true, {2, 1, 0}, {5, 3, 2, 2, 2}, false},
        {"[0, 1, 2, 3, 4]", {2, 3, 5, 2, 2}, true, {0, 1, 2}, {2, 3, 5, 2, 2}, false},
        // Stored x runs along the array's y, stored y along z, stored z along x.
        {"[0, 1, 4, 2, 3]", {2, 3, 5, 1, 1}, true, {2, 0, 1}, {3, 5, 2, 1, 1}, false},
        {"[0, 1, 3, 4, 2]", {2, 3, 5, 1, 1}, true, {1, 2, 0}, {5, 2, 3, 1, 1}, false},
        {"[1, 0, 2, 3, 4]", {2, 3, 5, 2, 1}, true, {0, 1, 2}, {2, 3, 5, 2, 1}, true},
        {"[1, 0, 2, 3, 4]", {2, 3, 5, 2, 2}, false, {0, 1, 2}, {2, 3, 5, 2, 2}, true},
        {"[0, 2, 1, 3, 4]", {2, 3, 5, 1, 1}, false, {0, 1, 2}, {2, 3, 5, 1, 1}, true},
    };
    for (const Case& c : cases)
    {
        OrvTest::LogCapture log;
        Zarr::TransposeCodec codec;
        // Configure rewrites the shape it is given to the stored one, so it gets a copy.
        Zarr::ChunkShape shape = c.in;
        EXPECT_EQ(codec.Configure(ParseJson(c.order), shape, layout), c.builds) << c.order;
        if (c.builds)
        {
            EXPECT_EQ(codec.GetOrder(), c.codecOrder) << c.order;
            EXPECT_EQ(glm::ivec3(shape.x, shape.y, shape.z), glm::ivec3(c.out.x, c.out.y, c.out.z)) << c.order;
            EXPECT_EQ(glm::ivec2(shape.c, shape.t), glm::ivec2(c.out.c, c.out.t)) << c.order;
        }
        EXPECT_EQ(log.Text().find("Only spacial dimension transposition is supported.") != std::string::npos,
                  c.message)
            << c.order << ": " << log.Text();
    }
}

namespace
{
std::string ReadCase(const std::string& name, int chunk = 0)
{
    Fixtures& fixtures = V3();
    return fixtures.store.Read(fixtures.cases[name]["chunks"][chunk]["key"].asString()).ReadAll();
}

// Decodes the given bytes with the chain of the named case, so a test can damage a chunk and leave
// its metadata as it was.
Raster DecodeWith(const std::string& name, const std::string& bytes)
{
    const Built built = Build(V3().cases[name]);
    EXPECT_TRUE(built.ok) << built.log;
    return Zarr::CodecChain::DecodeChunk(built.chain, MemoryHandle(bytes), 0, 0);
}

// Reads the single sample at (1, 1, 1) through DecodeRegion. Damage has to be noticed on this path
// too, although little of the chunk is wanted.
Raster RegionWith(const std::string& name, const std::string& bytes)
{
    const Built built = Build(V3().cases[name]);
    return Zarr::CodecChain::DecodeRegion(built.chain, MemoryHandle(bytes), glm::ivec3(1), glm::ivec3(1), 0, 0);
}

std::string Zeros(size_t n)
{
    return std::string(n, '\0');
}

std::string ZstdOf(const std::string& bytes)
{
    // The bound covers the worst case, so one call is enough and the string is then cut to the
    // size written.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(&out[0], out.size(), bytes.data(), bytes.size(), 1));
    return out;
}

// windowBits picks the wrapper as well as the window: 15 writes a zlib stream, and adding 16
// writes a gzip one.
std::string DeflateOf(const std::string& bytes, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, because the bound depends on its settings and
    // wrapper.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = bytes.size();
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = out.size();
    // The whole input is there and the output is large enough, so a single call with Z_FINISH must
    // reach the end of the stream.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string BloscOf(const std::string& bytes)
{
    std::string out(bytes.size() + BLOSC_MAX_OVERHEAD, '\0');
    // The ctx variant takes its settings as arguments and needs no global blosc setup. Here they
    // are level 5, byte shuffle, typesize 1, an automatic block size and one thread.
    const int n = blosc_compress_ctx(5, 1, 1, bytes.size(), bytes.data(), &out[0], out.size(), "lz4", 0, 1);
    // 0 would mean that the result didn't fit and a negative value an error. The overhead added
    // above rules out the first.
    EXPECT_GT(n, 0);
    out.resize(n);
    return out;
}
} // namespace

// A damaged chunk decodes to an empty raster (the reader then fills it).
// Streams that would inflate beyond the chunk are refused: each bomb here
// decodes whole without a limit, so only the limit refuses it.
TEST(ZarrCodecRefusals, DamagedChunksDecodeToNothing)
{
    const std::string crcChunk = ReadCase("bytesZstdCrc");
    ASSERT_FALSE(crcChunk.empty());
    // The untouched chunk has to decode first, or the failures below would prove nothing about the
    // damage.
    ASSERT_TRUE(DecodeWith("bytesZstdCrc", crcChunk).Valid());
    std::string flipped = crcChunk;
    // The middle lies in the compressed data, so the stored checksum no longer matches it.
    flipped[flipped.size() / 2] ^= 0x10;
    std::string wrongSum = crcChunk;
    // The checksum is appended last in this chain, so the last byte belongs to it and the data
    // stays intact.
    wrongSum.back() ^= 1;
    const std::string raw = ReadCase("bytesLittle");
    const std::string shard = ReadCase("shard64");
    const Built shardChain = Build(V3().cases["shard64"]);
    // The cast relies on this case having the sharding codec as its array-to-bytes codec. The size
    // is used below to cut the shard just under its index.
    const size_t index = static_cast<const Zarr::ShardingCodec&>(*shardChain.chain.arrayBytesCodec).GetIndexBytes();

    // A blosc header (version 2, lz4, typesize 1) that promises 2 GiB - 16 in
    // a buffer of 64 bytes.
    std::string bloscHeader = Zeros(64);
    const uint32_t header[4] = {0x01000102u, 0x7FFFFFF0u, 0x10000u, 64u};
    std::memcpy(&bloscHeader[0], header, 16);
    // The header was copied from whole integers, so its bytes are in the intended order on a
    // little-endian machine only. This stops the test elsewhere.
    ASSERT_EQ(bloscHeader[0], 2);

    const uint64_t cap = 4096;
    // 4096 times 256 is 1 MiB of zeros, which shrinks to a tiny stream: small input, output far
    // above the limit.
    const std::string big = Zeros(cap * 256);
    struct Case
    {
        const char* what;
        Zarr::BytesCodecPtr codec;
        std::string input;
    };
    // Each compressor meets its limit twice: far beyond it, and with 4097 bytes against 4096,
    // which an off-by-one check would let through. The cut streams keep their headers and lose
    // their ends, so they fail for being incomplete and not for their size. A crc32c chunk needs
    // at least the 4 bytes of its checksum.
    const Case bombs[] = {
        {"blosc header of 2 GiB", std::make_shared<Zarr::BloscCodec>(cap), bloscHeader},
        {"blosc of 1 MiB", std::make_shared<Zarr::BloscCodec>(cap), BloscOf(big)},
        {"blosc of one byte more", std::make_shared<Zarr::BloscCodec>(cap), BloscOf(Zeros(cap + 1))},
        {"zstd of 1 MiB", std::make_shared<Zarr::ZstdCodec>(cap), ZstdOf(big)},
        {"zstd of one byte more", std::make_shared<Zarr::ZstdCodec>(cap), ZstdOf(Zeros(cap + 1))},
        {"gzip of 1 MiB", std::make_shared<Zarr::GzipCodec>(cap), DeflateOf(big, 16 + 15)},
        {"gzip of one byte more", std::make_shared<Zarr::GzipCodec>(cap), DeflateOf(Zeros(cap + 1), 16 + 15)},
        {"zlib of 1 MiB", std::make_shared<Zarr::ZlibCodec>(cap), DeflateOf(big, 15)},
        {"zlib of one byte more", std::make_shared<Zarr::ZlibCodec>(cap), DeflateOf(Zeros(cap + 1), 15)},
        {"gzip cut short", std::make_shared<Zarr::GzipCodec>(cap), DeflateOf(Zeros(cap), 16 + 15).substr(0, 12)},
        {"zlib cut short", std::make_shared<Zarr::ZlibCodec>(cap), DeflateOf(Zeros(cap), 15).substr(0, 8)},
        {"zstd cut short", std::make_shared<Zarr::ZstdCodec>(cap), ZstdOf(Zeros(cap)).substr(0, 9)},
        {"zlib given gzip", std::make_shared<Zarr::ZlibCodec>(cap), DeflateOf(Zeros(cap), 16 + 15)},
        {"crc of 3 bytes", std::make_shared<Zarr::Crc32cCodec>(cap), "abc"},
        {"crc of nothing", std::make_shared<Zarr::Crc32cCodec>(cap), ""},
    };
    for (const Case& c : bombs)
    {
        QX::FileHandle handle = MemoryHandle(c.input);
        EXPECT_FALSE(c.codec->Decode(handle)) << c.what;
    }
    // At the limit exactly, each decodes.
    const std::string exact = Zeros(cap);
    // The counterpart to the cases one byte over: exactly 4096 bytes must pass, so the limit is
    // inclusive.
    const Case fits[] = {
        {"blosc", std::make_shared<Zarr::BloscCodec>(cap), BloscOf(exact)},
        {"zstd", std::make_shared<Zarr::ZstdCodec>(cap), ZstdOf(exact)},
        {"gzip", std::make_shared<Zarr::GzipCodec>(cap), DeflateOf(exact, 16 + 15)},
        {"zlib", std::make_shared<Zarr::ZlibCodec>(cap), DeflateOf(exact, 15)},
    };
    for (const Case& c : fits)
    {
        QX::FileHandle handle = MemoryHandle(c.input);
        ASSERT_TRUE(c.codec->Decode(handle)) << c.what;
        EXPECT_EQ(Bytes(handle), exact) << c.what;
    }

    // gzip members in a row are one stream, as the zlib gzip reader reads
    // them; a damaged member is logged with zlib's reason.
    const std::string half = Zeros(cap / 2) + std::string(cap / 2, 'x');
    // Two members of 100 and 3996 bytes. Together they fill the limit exactly, so stopping after
    // the first would lose data, and counting too much would refuse the second.
    QX::FileHandle members = MemoryHandle(DeflateOf(half.substr(0, 100), 16 + 15) + DeflateOf(half.substr(100), 16 + 15));
    ASSERT_TRUE(Zarr::GzipCodec(cap).Decode(members));
    EXPECT_EQ(Bytes(members), half);
    std::string damaged = DeflateOf(half, 16 + 15);
    // A gzip header without optional fields takes 10 bytes, so index 10 is the first byte of the
    // deflate data.
    damaged[10] = static_cast<char>(0xFF); // the first block's header: a block type that does not exist
    // Starts after the cases above, so the error found below can't come from one of them.
    OrvTest::LogCapture log;
    QX::FileHandle damagedHandle = MemoryHandle(damaged);
    EXPECT_FALSE(Zarr::GzipCodec(cap).Decode(damagedHandle));
    // -3 is zlib's Z_DATA_ERROR, and the text before it is zlib's own message for the stream.
    EXPECT_NE(log.Text().find("E: Error decompressing gzipped data. Gzip error: invalid block type, errnum: -3\n"),
              std::string::npos)
        << log.Text();

    // Uncompressed chunks have no checksum here, so their exact length is the check: one byte less
    // or more is refused. The short shard keeps one byte less than its index needs, and the empty
    // one has nothing to read at all.
    const struct
    {
        const char* what;
        const char* name;
        std::string bytes;
    } chunks[] = {
        {"a flipped byte under the checksum", "bytesZstdCrc", flipped},
        {"a wrong checksum", "bytesZstdCrc", wrongSum},
        {"a raw chunk one byte short", "bytesLittle", raw.substr(0, raw.size() - 1)},
        {"a raw chunk one byte long", "bytesLittle", raw + "x"},
        {"a shard shorter than its index", "shard64", shard.substr(shard.size() - index + 1)},
        {"a shard without its first byte", "shard64", shard.substr(1)},
        {"an empty shard", "shard64", ""},
    };
    for (const auto& c : chunks)
    {
        // Whole chunks and boxes are decoded through different functions, so each kind of damage
        // is tried on both.
        EXPECT_FALSE(DecodeWith(c.name, c.bytes).Valid()) << c.what;
        EXPECT_FALSE(RegionWith(c.name, c.bytes).Valid()) << c.what;
    }
}

// The crc32c codec's checksum is Castagnoli's, as crcmod computes it.
TEST(ZarrCodecCrc32c, KnownValues)
{
    // The usual check value of this checksum, taken over the nine ASCII digits.
    EXPECT_EQ(Zarr::ComputeCrc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(Zarr::ComputeCrc32c("", 0), 0u);
    // Pieces chain into the checksum of the whole.
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    // The third argument is the checksum so far. Summing the first 11 bytes and carrying on with
    // the rest must equal one pass over the text.
    EXPECT_EQ(Zarr::ComputeCrc32c(text.data() + 11, text.size() - 11, Zarr::ComputeCrc32c(text.data(), 11)),
              Zarr::ComputeCrc32c(text.data(), text.size()));
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import crcmod.predefined, sys\nprint(crcmod.predefined.mkCrcFun('crc-32c')(sys.argv[1].encode()))\n",
        {text});
    // Python prints the checksum as an unsigned decimal, as to_string does for a uint32_t, so the
    // texts can be compared directly.
    EXPECT_EQ(python.output, std::to_string(Zarr::ComputeCrc32c(text.data(), text.size())) + "\n");
}

// A bytes-to-bytes codec reads a disk file whole before decoding it; the
// checksum view keeps the decoded memory alive after the chain moves on.
TEST(ZarrCodecV3, DiskChunksAndChecksumViews)
{
    Fixtures& fixtures = V3();
    const Json::Value& c = fixtures.cases["bytesZstdCrc"];
    const Built built = Build(c);
    ASSERT_TRUE(built.ok);
    QX::FileHandle disk = fixtures.store.Read(c["chunks"][0]["key"].asString());
    // No memory pointer means that the chunk is still a file on disk. Without this check the test
    // could pass on a chunk already in memory and never try the reading.
    ASSERT_EQ(disk.GetPointerConst(), nullptr);
    EXPECT_TRUE(RasterMatches(Zarr::CodecChain::DecodeChunk(built.chain, disk, 0, 0),
                              ExpectedOf(fixtures, c, c["chunks"][0]), glm::ivec3(0),
                              glm::ivec3(built.shape.x, built.shape.y, built.shape.z), 0, 0));

    // crc32c listed before zstd: the checksum is checked on zstd's output.
    Zarr::CodecChain chain;
    Zarr::ChunkShape shape{8, 1, 1, 1, 1};
    // The list is in encoding order and decoding runs it backwards: zstd gives 12 bytes, crc32c
    // checks and drops the last 4, and "bytes" turns the other 8 into samples.
    ASSERT_TRUE(Zarr::BuildCodecChain(ParseJson(R"([{"name": "bytes"}, {"name": "crc32c"}, {"name": "zstd"}])"),
                                      chain, ProjectIO::UINT8, shape, 0, Zarr::AxisLayout()));
    std::string samples = "abcdefgh";
    const uint32_t sum = Zarr::ComputeCrc32c(samples.data(), samples.size());
    // The checksum goes behind the samples before compression, because this chain computes it
    // before zstd. It is copied in the machine's byte order, which fits the stored little-endian
    // form on a little-endian host.
    const Raster raster = Zarr::CodecChain::DecodeChunk(
        chain, MemoryHandle(ZstdOf(samples + std::string(reinterpret_cast<const char*>(&sum), 4))), 0, 0);
    ASSERT_TRUE(raster.Valid());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raster.GetData()), 8), samples);
    // Limits follow from the encoded size at each step: crc32c gives back the 8 sample bytes,
    // while zstd must be allowed 12 because its output still holds the checksum. A limit of 8 for
    // both would refuse this valid chunk.
    EXPECT_EQ(chain.bytesCodecs[0]->GetOutputLimit(), 8u);
    EXPECT_EQ(chain.bytesCodecs[1]->GetOutputLimit(), 12u);
}
