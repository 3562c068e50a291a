/*
 * Exercises three in-memory implementations of IFile: one that grows as it is written, one that
 * keeps a private copy of fixed size, and one that works directly on the caller's buffer. The
 * tests pin down sizes, capacities and positions after each step, above all after calls that fail.
 * Both fixed-size kinds refuse a write that does not fit as a whole, while a read past the end
 * delivers what is there and still returns false.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

using QX::IFile;
using QX::MemoryFile;
using QX::MemoryFileAppenable;
using QX::MemoryFileNoCopy;

TEST(MemoryFileAppenable, GrowsByPowersOfTwoWithASpareByte)
{
    MemoryFileAppenable file;
    EXPECT_TRUE(file.Valid());
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.GetCapacity(), 50u);

    const std::string first(51, 'a');
    ASSERT_TRUE(file.Write(first.data(), first.size()));
    EXPECT_EQ(file.GetSize(), 51u);
    // 51 bytes and the spare one need 52, and the next power of two is 64.
    EXPECT_EQ(file.GetCapacity(), 64u);

    // Seeking beyond the size is allowed and changes nothing by itself; the write then ends at 65,
    // which takes the capacity to 128.
    file.Seek(64);
    ASSERT_TRUE(file.Write("b", 1));
    EXPECT_EQ(file.GetSize(), 65u);
    EXPECT_EQ(file.GetCapacity(), 128u);
    EXPECT_EQ(file.Tell(), 65u);
    // The gap left by the seek holds zeros, not old heap bytes.
    EXPECT_EQ(std::string(file.GetPointerConst() + 51, 13), std::string(13, '\0'));
    EXPECT_EQ(file.GetPointerConst()[64], 'b');

    // Ending exactly at the capacity grows too: one byte always stays spare.
    MemoryFileAppenable exact;
    const std::string fifty(50, 'c');
    ASSERT_TRUE(exact.Write(fifty.data(), fifty.size()));
    EXPECT_EQ(exact.GetCapacity(), 64u);
    exact.Seek(63);
    ASSERT_TRUE(exact.Write("d", 1));
    EXPECT_EQ(exact.GetCapacity(), 128u);
}

TEST(MemoryFileAppenable, WritingInsideKeepsTheSize)
{
    // A file made with a size starts with that many bytes and exactly that capacity, without the
    // spare byte.
    MemoryFileAppenable file(10);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.GetCapacity(), 10u);
    ASSERT_TRUE(file.Write("wxyz", 4));
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.GetCapacity(), 10u);
    file.Seek(8);
    // The write ends at 8 + 2 = 10, the full capacity, so the buffer grows to 16 although the size
    // stays 10.
    ASSERT_TRUE(file.Write("12", 2));
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.GetCapacity(), 16u);
    file.Seek(0);
    char back[10];
    ASSERT_TRUE(file.Read(back, 10));
    EXPECT_EQ(std::string(back, 4), "wxyz");
    EXPECT_EQ(std::string(back + 8, 2), "12");
}

TEST(MemoryFileAppenable, AdoptsAHeapBuffer)
{
    char* data = static_cast<char*>(std::malloc(3));
    std::memcpy(data, "abc", 3);
    MemoryFileAppenable file(data, 3);
    // The same address shows that the bytes were taken over, not copied. The test never frees the
    // buffer, and must not use data after the next write, since growing may move it.
    EXPECT_EQ(file.GetPointerConst(), data);
    file.Seek(3);
    ASSERT_TRUE(file.Write("def", 3));
    EXPECT_EQ(std::string(file.GetPointerConst(), file.GetSize()), "abcdef");
}

// A growth that cannot be had leaves the file as it was and fails.
TEST(MemoryFileAppenable, FailedGrowthKeepsTheBytes)
{
    MemoryFileAppenable file;
    ASSERT_TRUE(file.Write("keep", 4));
    // No allocator can supply 2^62 bytes. With the second position the end itself overflows: 2^64
    // - 2 + 3 wraps round to 1, which would look like a small write that fits.
    for (size_t position : {size_t(1) << 62, ~size_t(0) - 1})
    {
        file.Seek(position);
        EXPECT_FALSE(file.Write("xyz", 3));
        EXPECT_TRUE(file.Valid());
        EXPECT_EQ(file.GetSize(), 4u);
        EXPECT_EQ(file.GetCapacity(), 50u);
        EXPECT_EQ(std::string(file.GetPointerConst(), 4), "keep");
    }
    // The seek leads back from the huge position to the end of the kept bytes, where writing must
    // work again.
    file.Seek(4);
    EXPECT_TRUE(file.Write("!", 1));
    EXPECT_EQ(std::string(file.GetPointerConst(), file.GetSize()), "keep!");
}

TEST(MemoryFile, BoundedReadsAndWrites)
{
    MemoryFile file("01234567", 8);
    EXPECT_EQ(file.GetSize(), 8u);
    file.Seek(4);
    char buffer[6] = {};
    size_t got = 0;
    // False means fewer bytes than asked for, not none: 4 of 6 arrive, and the position moves to
    // the end.
    EXPECT_FALSE(file.Read(buffer, 6, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    EXPECT_EQ(file.Tell(), 8u);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.GetSize(), 8u);

    file.Seek(6);
    // 6 + 3 passes the size of 8, so nothing is written, not even the two bytes that would fit,
    // and the position stays.
    EXPECT_FALSE(file.Write("xyz", 3));
    EXPECT_EQ(std::string(file.GetPointerConst(), 8), "01234567");
    EXPECT_EQ(file.Tell(), 6u);
    EXPECT_TRUE(file.Write("xy", 2));
    EXPECT_EQ(std::string(file.GetPointer(), 8), "012345xy");

    // The private copy is independent of the source.
    std::string source = "abc";
    MemoryFile copy(source.data(), source.size());
    source[0] = 'Z';
    EXPECT_EQ(copy.GetPointerConst()[0], 'a');
}

TEST(MemoryFileNoCopy, WritesIntoTheCallersBuffer)
{
    char buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    MemoryFileNoCopy file(buffer, sizeof(buffer));
    // The writable pointer is withheld even though the buffer can be written through Write.
    EXPECT_EQ(file.GetPointer(), nullptr);
    EXPECT_EQ(file.GetPointerConst(), buffer);
    file.Seek(2);
    ASSERT_TRUE(file.Write("XY", 2));
    EXPECT_EQ(std::string(buffer, 6), "abXYef");
    // The position is 4 after the last write, and 4 + 3 passes the 6 bytes of the buffer.
    EXPECT_FALSE(file.Write("123", 3));
    EXPECT_EQ(std::string(buffer, 6), "abXYef");

    const std::string constant = "read only";
    // Built from a pointer to const, the view refuses a write that would easily fit.
    MemoryFileNoCopy view(constant.data(), constant.size());
    EXPECT_FALSE(view.Write("R", 1));
    EXPECT_EQ(constant, "read only");
    char back[4];
    ASSERT_TRUE(view.Read(back, 4));
    EXPECT_EQ(std::string(back, 4), "read");
}

// What all three share: reads past the end, Open and the wide write.
TEST(MemoryFiles, CommonBehaviour)
{
    char buffer[4] = {'1', '2', '3', '4'};
    std::unique_ptr<IFile> files[] = {
        std::make_unique<MemoryFile>(buffer, 4),
        std::make_unique<MemoryFileAppenable>(4),
        std::make_unique<MemoryFileNoCopy>(buffer, 4),
    };
    for (auto& file : files)
    {
        EXPECT_TRUE(file->Valid());
        // These files are not opened by name; the attempt fails and must leave the contents
        // usable.
        EXPECT_FALSE(file->Open("anything", IFile::FILE_READ));
        EXPECT_TRUE(file->Valid());
        EXPECT_FALSE(file->Write(L"w", sizeof(wchar_t)));
        file->Seek(10);
        char c = 'k';
        size_t got = 99;
        EXPECT_FALSE(file->Read(&c, 1, &got));
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(c, 'k');
        // The failed read pulls the position back from 10 to the end at 4.
        EXPECT_EQ(file->Tell(), 4u);
        file->Seek(0);
        // Reading zero bytes succeeds and does not move the position.
        EXPECT_TRUE(file->Read(&c, 0, &got));
        EXPECT_EQ(file->Tell(), 0u);
    }
    // The cast picks the constructor for a writable buffer. Without memory the file is invalid
    // despite its size of 16, and reads and writes must fail without touching the pointer.
    MemoryFileNoCopy none(static_cast<char*>(nullptr), 16);
    char c;
    EXPECT_FALSE(none.Valid());
    EXPECT_FALSE(none.Read(&c, 1));
    EXPECT_FALSE(none.Write("x", 1));
}
