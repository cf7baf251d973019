/*
 * Tests buffered reading of a file in blocks, single bytes and lines, and the strict conversion of
 * text to numbers. The reading tests write known content first and then compare both the bytes
 * returned and the count of bytes left, which has to agree after every kind of read. Several sizes
 * are derived from buffer_size, so the cases still cross the buffer's edge if that constant
 * changes.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/input_file.h>

#include "util_test_support.h"

namespace {

using tq_test::TempDir;
using tq_test::write_file;

TEST(InputFile, SizeAndBytesLeftFollowTheReads) {
    const TempDir dir;
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('a' + i % 26);
    write_file(dir / "data", content);

    tq::InputFile file(dir / "data");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.size(), 3000u);
    EXPECT_EQ(file.remaining(), 3000u);
    char head[10];
    ASSERT_TRUE(file.read_block(head, sizeof(head)));
    EXPECT_EQ(std::string(head, 10), content.substr(0, 10));
    EXPECT_EQ(file.position(), 10u);
    EXPECT_EQ(file.remaining(), 2990u);
    // After ten bytes the next is content[10], the letter k, which shows that block and
    // single-byte reads share one position.
    ASSERT_EQ(file.get(), content[10]);
    EXPECT_EQ(file.remaining(), 2989u);

    // read_at leaves the read position where it was
    char middle[5];
    ASSERT_TRUE(file.read_block_at(1000, middle, sizeof(middle)));
    EXPECT_EQ(std::string(middle, 5), content.substr(1000, 5));
    EXPECT_EQ(file.remaining(), 2989u);
    // Five bytes from 2998 would end at 3003, past the 3000 in the file. The block form treats
    // that as failure, while read_at returns the two bytes that exist.
    EXPECT_FALSE(file.read_block_at(2998, middle, sizeof(middle)));
    EXPECT_EQ(file.read_at(2998, middle, sizeof(middle)), 2u);
    EXPECT_EQ(std::string(middle, 2), content.substr(2998));

    ASSERT_TRUE(file.seek(2995));
    EXPECT_EQ(file.remaining(), 5u);
    // A refused seek must leave the position at 2995, because the block read below continues from
    // there.
    EXPECT_FALSE(file.seek(3001));

    // A short block at the end of the file is reported, and what was there has been read.
    char tail[8];
    EXPECT_FALSE(file.read_block(tail, sizeof(tail)));
    EXPECT_EQ(std::string(tail, 5), content.substr(2995));
    EXPECT_EQ(file.remaining(), 0u);
    EXPECT_EQ(file.read(tail, sizeof(tail)), 0u);
    EXPECT_EQ(file.get(), -1);
    // Reaching the end is not an error: the short block and the empty reads leave failed() false.
    EXPECT_FALSE(file.failed());
}

TEST(InputFile, BlocksLargerThanTheBufferAndTheRest) {
    const TempDir dir;
    std::string content(tq::InputFile::buffer_size * 2 + 123, '\0');
    // The pattern repeats only after 251 bytes, so data taken from a slightly wrong offset does
    // not compare equal.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 % 251);
    write_file(dir / "big", content);

    tq::InputFile file(dir / "big");
    ASSERT_TRUE(file.is_open());
    // Reading three bytes first leaves the buffer partly used, so the large block must join what
    // is buffered with what still has to be fetched. The rest is then buffer_size + 70 bytes,
    // again more than one buffer.
    std::string first(3, '\0');
    ASSERT_TRUE(file.read_block(first.data(), first.size()));
    std::string block(tq::InputFile::buffer_size + 50, '\0');
    ASSERT_TRUE(file.read_block(block.data(), block.size()));
    EXPECT_EQ(block, content.substr(3, block.size()));
    std::vector<unsigned char> rest;
    ASSERT_TRUE(file.read_rest(rest));
    EXPECT_EQ(std::string(rest.begin(), rest.end()), content.substr(3 + block.size()));
    EXPECT_EQ(file.remaining(), 0u);
}

TEST(InputFile, SplitsLines) {
    const TempDir dir;
    const std::string overlong(tq::InputFile::buffer_size + 10, 'x');
    write_file(dir / "lines", "first\r\n\n  third 3\n" + overlong + "\nafter\nlast");

    tq::InputFile file(dir / "lines");
    std::vector<std::string> lines;
    std::string_view line;
    // Each line is copied at once, since a string_view does not own its characters.
    while (file.read_line(line))
        lines.emplace_back(line);
    // A carriage return stays on the line. The overlong line is cut at buffer_size and its last
    // ten characters are dropped, not returned as a line of their own. The final line counts
    // although no newline ends it.
    const std::vector<std::string> expected = {"first\r", "", "  third 3", overlong.substr(0, tq::InputFile::buffer_size),
                                               "after", "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(file.remaining(), 0u);
}

TEST(InputFile, EmptyAndMissingFiles) {
    const TempDir dir;
    write_file(dir / "empty", "");
    tq::InputFile empty(dir / "empty");
    ASSERT_TRUE(empty.is_open());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.remaining(), 0u);
    std::string_view line;
    EXPECT_FALSE(empty.read_line(line));
    char byte;
    EXPECT_FALSE(empty.read_block(&byte, 1));
    std::vector<unsigned char> rest;
    // Reading the rest succeeds with nothing left, whereas a block of one byte fails, because a
    // block promises its full length.
    EXPECT_TRUE(empty.read_rest(rest));
    EXPECT_TRUE(rest.empty());

    tq::InputFile missing(dir / "missing");
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing.error().empty());
    EXPECT_EQ(missing.size(), 0u);
    EXPECT_FALSE(missing.read_line(line));
    EXPECT_EQ(missing.read(&byte, 1), 0u);

    // A folder opens but has no size, and reading it fails.
    tq::InputFile folder(dir.path());
    EXPECT_EQ(folder.size(), 0u);
    EXPECT_FALSE(folder.read_line(line));
    // A false result from read_line means either the end or an error, and failed() is what tells
    // them apart.
    EXPECT_TRUE(folder.failed());
}

TEST(InputFile, ParsesWholeNumbers) {
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // The whole text must be a number, so leading blanks, trailing letters and a decimal comma are
    // refused. A leading plus is accepted, but not alone, and 1e999 is refused as too large for a
    // double.
    const Case doubles[] = {{"1.5", true, 1.5},  {"+2", true, 2},     {"-3e2", true, -300}, {"", false, 0},
                            {"1.5x", false, 0},  {"x", false, 0},     {"+", false, 0},      {"1e999", false, 0},
                            {" 1", false, 0},    {"1,5", false, 0}};
    for (const Case &c : doubles) {
        double value = 0;
        EXPECT_EQ(tq::parse_number(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int small = 0;
    EXPECT_TRUE(tq::parse_number("-17", small));
    EXPECT_EQ(small, -17);
    // This is 2 to the power of 32, one more than 32 bits can hold, so it must be refused and not
    // wrapped to 0. The checks below do the same for a negative number in an unsigned type and for
    // 1e39, above the float limit of about 3.4e38.
    EXPECT_FALSE(tq::parse_number("4294967296", small));
    EXPECT_FALSE(tq::parse_number("2.5", small));
    std::uint64_t count = 0;
    EXPECT_FALSE(tq::parse_number("-1", count));
    float single = 0;
    EXPECT_FALSE(tq::parse_number("1e39", single));

    const std::string text = "+12.5 rest";
    double value = 0;
    const char *end = tq::parse_number_prefix(text.data(), text.data() + text.size(), value);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(value, 12.5);
    // The returned pointer stands just after "+12.5". Building a string from it works because text
    // is NUL-terminated.
    EXPECT_EQ(std::string(end), " rest");
    // Offset 5 is the blank before "rest", and a prefix that does not begin with a number gives a
    // null pointer.
    EXPECT_EQ(tq::parse_number_prefix(text.data() + 5, text.data() + text.size(), value), nullptr);
}

} // namespace
