/*
 * Checks PLY reading, writing and number conversion against files built or inspected byte by byte.
 * Most reader tests assemble a header and data as a string, write it to a temporary folder and
 * compare the elements read with literal values, so they do not depend on the writer. The round
 * trip sends one picture through writer and reader in both formats, while the layout tests look at
 * the bytes written. Failure tests start from a sentinel element or an old file and require that
 * it survives. The malformed inputs are edits of two good fixtures, which have a test of their
 * own.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/ply_reader_writer.h>

#include "fileio_test_support.h"

namespace {

using tq::Vec;
using tq::io::Element;
using tq::io::GenericProperty;
using tq::io::PlyReader;
using tq::io::PlyWriter;
using tq::test::append;
using tq::test::TempDir;
using tq::test::write_file;

// Returns the first property of that name, or null. The pointer refers into the caller's vector,
// so it must not outlive that vector or a change of its size; the round trip test also uses it to
// work out the property's index.
template <typename PropertyT> const PropertyT *find(const std::vector<PropertyT> &properties, const std::string &name) {
    for (const PropertyT &property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

// Null means that no element has the name. Some callers dereference the result directly, relying
// on their check of the element count and on the names they put in the file.
const Element *find_element(const std::vector<Element> &elements, const std::string &name) {
    for (const Element &element : elements)
        if (element.name == name)
            return &element;
    return nullptr;
}

// `body` has to end with a line break, or be empty, because end_header is appended directly behind
// it.
std::string header(const std::string &format, const std::string &body) {
    return "ply\nformat " + format + " 1.0\n" + body + "end_header\n";
}

// One property per scalar type, each given by one of its two names, with the extremes of the type.
struct TypeCase {
    std::string name;
    std::string alias;
    // A double holds every 8, 16 and 32 bit integer exactly, so one pair of fields serves all the
    // types without rounding the limits.
    double low;
    double high;
};

// The order here is the order of the properties in the header and of the values in the data, so
// both loops in every_type_file must walk this table. The double case goes down to -1.0e300, which
// lies outside the float range and so exercises the narrowing as well.
const std::vector<TypeCase> type_cases = {
    {"char", "int8", -128, 127},
    {"uchar", "uint8", 0, 255},
    {"short", "int16", -32768, 32767},
    {"ushort", "uint16", 0, 65535},
    {"int", "int32", -2147483648.0, 2147483647.0},
    {"uint", "uint32", 0, 4294967295.0},
    {"float", "float32", -3.5, 1.0e30},
    {"double", "float64", -1.0e300, 2.25},
};

// Compares with the first name of each type; anything else is written as an eight-byte double.
// Callers must therefore pass `name` and not `alias`: "int8" would add eight bytes where the
// header promises one.
void append_value(std::string &out, const std::string &type, double value, bool big_endian) {
    if (type == "char")
        append(out, static_cast<std::int8_t>(value), big_endian);
    else if (type == "uchar")
        append(out, static_cast<std::uint8_t>(value), big_endian);
    else if (type == "short")
        append(out, static_cast<std::int16_t>(value), big_endian);
    else if (type == "ushort")
        append(out, static_cast<std::uint16_t>(value), big_endian);
    else if (type == "int")
        append(out, static_cast<std::int32_t>(value), big_endian);
    else if (type == "uint")
        append(out, static_cast<std::uint32_t>(value), big_endian);
    else if (type == "float")
        append(out, static_cast<float>(value), big_endian);
    else
        append(out, value, big_endian);
}

// Two instances (low, high) of every type, plus a list of ushort length with int8 entries.
std::string every_type_file(const std::string &format, bool use_alias, bool crlf) {
    std::string body = "comment every type\nobj_info made by the test\nelement thing 2\n";
    // The alias changes just the type word in the header. Property names are built from `name` in
    // both cases, so the test can look them up in the same way.
    for (const TypeCase &c : type_cases)
        body += "property " + (use_alias ? c.alias : c.name) + " p_" + c.name + "\n";
    body += "property list ushort char entries\n";
    std::string text = header(format, body);
    const bool binary = format != "ascii";
    const bool big = format == "binary_big_endian";
    for (int instance = 0; instance < 2; ++instance) {
        for (const TypeCase &c : type_cases) {
            const double value = instance == 0 ? c.low : c.high;
            if (binary) {
                append_value(text, c.name, value, big);
            } else {
                char buffer[64];
                // Seventeen significant digits are enough for a double to survive the trip through
                // text unchanged. The trailing space separates the value from the next one.
                std::snprintf(buffer, sizeof(buffer), "%.17g ", value);
                text += buffer;
            }
        }
        if (binary) {
            // The length is two bytes, as the header says ushort, followed by three one-byte
            // entries. Instance 0 gives 0, 0, 0 and instance 1 gives 0, -1, -2; the ASCII branch
            // writes the same numbers.
            append(text, static_cast<std::uint16_t>(3), big);
            for (int k = 0; k < 3; ++k)
                append(text, static_cast<std::int8_t>(-k * instance), big);
        } else {
            text += "3 0 " + std::to_string(-instance) + " " + std::to_string(-2 * instance) + "\n";
        }
    }
    // The conversion also runs over the binary data, so no value in it may contain a byte equal to
    // the line break, 10. The present table has none; a list length of 10, for example, would gain
    // an extra byte in front and shift everything behind it.
    if (crlf) {
        std::string converted;
        for (const char ch : text) {
            if (ch == '\n')
                converted += '\r';
            converted += ch;
        }
        text = converted;
    }
    return text;
}

struct FormatCase {
    std::string format;
    bool alias;
    bool crlf;
};

class PlyReaderTypes : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PlyReaderTypes, ReadsEveryScalarTypeAndListsInFileOrder) {
    const FormatCase &param = GetParam();
    TempDir dir;
    const std::string file = dir.file("types.ply");
    write_file(file, every_type_file(param.format, param.alias, param.crlf));

    std::vector<Element> elements;
    ASSERT_TRUE(PlyReader().read(file, elements));
    ASSERT_EQ(elements.size(), 1u);
    const Element &thing = elements[0];
    EXPECT_EQ(thing.name, "thing");
    EXPECT_EQ(thing.num_instances, 2u);
    for (const TypeCase &c : type_cases) {
        const std::string name = "p_" + c.name;
        // Floating-point types end up in the float group and all integer types in the int group,
        // whatever their width in the file.
        if (c.name == "float" || c.name == "double") {
            const GenericProperty<float> *property = find(thing.float_properties, name);
            ASSERT_NE(property, nullptr) << name;
            ASSERT_EQ(property->size(), 2u);
            // The expected value goes through the same narrowing as the data, because 1.0e30 has
            // no exact float and -1.0e300 does not fit one at all.
            EXPECT_EQ((*property)[0], tq::io::internal::narrow<float>(c.low)) << name;
            EXPECT_EQ((*property)[1], tq::io::internal::narrow<float>(c.high)) << name;
        } else {
            const GenericProperty<int> *property = find(thing.int_properties, name);
            ASSERT_NE(property, nullptr) << name;
            ASSERT_EQ(property->size(), 2u);
            // uint values beyond the int range are clamped to it.
            EXPECT_EQ((*property)[0], static_cast<int>(c.low)) << name;
            // For uint, min(4294967295, 2147483647) gives 2147483647. Taking the minimum before
            // the cast also matters for the test itself, since converting an out-of-range double
            // to int is undefined.
            EXPECT_EQ((*property)[1], static_cast<int>(std::min(c.high, 2147483647.0))) << name;
        }
    }
    ASSERT_EQ(thing.int_list_properties.size(), 1u);
    EXPECT_EQ(thing.int_list_properties[0].name, "entries");
    EXPECT_EQ(thing.int_list_properties[0][0], (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(thing.int_list_properties[0][1], (std::vector<int>{0, -1, -2}));
    EXPECT_EQ(PlyReader::num_instances(file, "thing"), 2u);
}

// Each format runs once with the first type names and once with the aliases. Carriage returns are
// paired with the aliases for ASCII and little endian; the big-endian alias case keeps plain line
// breaks.
INSTANTIATE_TEST_SUITE_P(AllFormats, PlyReaderTypes,
                         ::testing::Values(FormatCase{"ascii", false, false}, FormatCase{"ascii", true, true},
                                           FormatCase{"binary_little_endian", false, false},
                                           FormatCase{"binary_little_endian", true, true},
                                           FormatCase{"binary_big_endian", false, false},
                                           FormatCase{"binary_big_endian", true, false}));

// A failed read is reported but does not stop the calling test, which then gets whatever is in
// `elements`. Callers that index the result therefore assert its size first.
std::vector<Element> read_ascii(const std::string &body, const std::string &data) {
    TempDir dir;
    const std::string file = dir.file("fold.ply");
    write_file(file, header("ascii", body) + data);
    std::vector<Element> elements;
    EXPECT_TRUE(PlyReader().read(file, elements));
    return elements;
}

// Each instance gets exactly its own entries, empty lists included, with two list properties
// interleaved per instance.
TEST(PlyReader, SplitsListsOfEveryLengthPerInstance) {
    // In the first row, 3 announces the indices 0 1 2 and the following 2 announces 0.5 1.5. The
    // row "0 0" holds two empty lists, and "1 5 3 1 2 3" is one index, 5, and three floats. A slip
    // of one value would turn a length into an entry and upset all later rows.
    const std::vector<Element> elements =
        read_ascii("element face 4\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\n",
                   "3 0 1 2 2 0.5 1.5\n0 0\n4 7 -8 9 10 1 -2.25\n1 5 3 1 2 3\n");
    ASSERT_EQ(elements.size(), 1u);
    ASSERT_EQ(elements[0].int_list_properties.size(), 1u);
    ASSERT_EQ(elements[0].float_list_properties.size(), 1u);
    const auto &indices = elements[0].int_list_properties[0];
    const auto &texcoords = elements[0].float_list_properties[0];
    EXPECT_EQ(indices.name, "vertex_indices");
    EXPECT_EQ(texcoords.name, "texcoord");
    // Copying into plain vectors lets one comparison cover all instances, including the empty
    // lists.
    EXPECT_EQ(std::vector<std::vector<int>>(indices.begin(), indices.end()),
              (std::vector<std::vector<int>>{{0, 1, 2}, {}, {7, -8, 9, 10}, {5}}));
    EXPECT_EQ(std::vector<std::vector<float>>(texcoords.begin(), texcoords.end()),
              (std::vector<std::vector<float>>{{0.5f, 1.5f}, {}, {-2.25f}, {1.0f, 2.0f, 3.0f}}));
}

// x, y, z become "point" even though they are doubles, and the uchar colours are scaled to the
// range 0 to 1: 255 gives 1 and 128 gives 128/255. The first normal has length 1.
TEST(PlyReader, FoldsWellKnownComponentNames) {
    const std::vector<Element> elements = read_ascii(
        "element vertex 2\nproperty double x\nproperty double y\nproperty double z\nproperty float nx\n"
        "property float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "property uchar alpha\nproperty float texcoord_x\nproperty float texcoord_y\nproperty float quality\n",
        "1 2 3 0 0 1 255 128 0 51 0.25 0.5 7\n4 5 6 0 1 0 0 0 255 255 1 0 8\n");
    ASSERT_EQ(elements.size(), 1u);
    const Element &vertex = elements[0];
    const auto *point = find(vertex.vec3_properties, "point");
    const auto *normal = find(vertex.vec3_properties, "normal");
    const auto *color = find(vertex.vec3_properties, "color");
    const auto *texcoord = find(vertex.vec2_properties, "texcoord");
    const auto *alpha = find(vertex.float_properties, "alpha");
    // All five lookups are checked together before the first one is dereferenced.
    ASSERT_TRUE(point && normal && color && texcoord && alpha);
    EXPECT_EQ((*point)[1], (Vec<3, float>(4, 5, 6)));
    EXPECT_EQ((*normal)[0], (Vec<3, float>(0, 0, 1)));
    EXPECT_FLOAT_EQ((*color)[0].x, 1.0f);
    EXPECT_FLOAT_EQ((*color)[0].y, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ((*color)[1].z, 1.0f);
    EXPECT_EQ((*texcoord)[0], (Vec<2, float>(0.25f, 0.5f)));
    // Alpha is a single scaled float and not a fourth colour component: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ((*alpha)[0], 0.2f);
    // Folded components leave their groups; the rest stays.
    ASSERT_EQ(vertex.float_properties.size(), 2u);
    // The two floats left are "alpha" and "quality". The int group is empty because the three
    // colour channels went into "color" and alpha moved to the float group.
    EXPECT_NE(find(vertex.float_properties, "quality"), nullptr);
    EXPECT_TRUE(vertex.int_properties.empty());
}

TEST(PlyReader, WarnsOnceWhenTheFirstNormalIsNotUnitLength) {
    // (0, 0, 2) has length 2. The second case is off by 0.0000005, which has to pass as rounding,
    // and 0.36 + 0.64 = 1 makes the third a unit vector up to float precision.
    const struct {
        std::string normal;
        bool warned;
    } cases[] = {{"0 0 2", true}, {"0 0 1.0000005", false}, {"0.6 0.8 0", false}};
    for (const auto &c : cases) {
        // Declared inside the loop, so that each case gets its own capture and the warning of the
        // first case cannot count for the next ones.
        tq::test::LogCapture log;
        read_ascii("element vertex 2\nproperty float nx\nproperty float ny\nproperty float nz\n",
                   c.normal + "\n0 0 5\n");
        // Comparing with the flag checks presence and absence alike. Each file ends with the
        // normal (0, 0, 5), so the cases without a warning also show that later normals are not
        // looked at.
        EXPECT_EQ(log.contains(el::Level::Warning, "normals (defined on element 'vertex') not normalized"), c.warned)
            << c.normal;
        if (c.warned) {
            EXPECT_TRUE(log.contains(el::Level::Warning, "(length of the first normal vector is 2)"));
        }
    }
}

TEST(PlyReader, LeavesUnfoldableComponentsAsTheyAre) {
    // Integer coordinates, float colour channels, a partial set and upper-case duplicates.
    const std::vector<Element> elements =
        read_ascii("element a 1\nproperty int x\nproperty int y\nproperty int z\n"
                   "element b 1\nproperty float red\nproperty float green\nproperty float blue\nproperty float a\n"
                   "element c 1\nproperty float x\nproperty float y\n"
                   "element d 1\nproperty float x\nproperty float y\nproperty float z\nproperty float X\n"
                   "property float Y\nproperty float Z\n",
                   "1 2 3\n0.5 0.5 0.5 0.75\n1 2\n1 2 3 4 5 6\n");
    ASSERT_EQ(elements.size(), 4u);
    // Folding to "point" needs floating-point components, so the three integers stay separate in
    // the int group.
    const Element &a = *find_element(elements, "a");
    EXPECT_TRUE(a.vec3_properties.empty());
    EXPECT_EQ(a.int_properties.size(), 3u);
    const Element &b = *find_element(elements, "b");
    EXPECT_TRUE(b.vec3_properties.empty());
    // The float property "a" is renamed to "alpha" and keeps its value 0.75; the division by 255
    // applies to byte channels. The three float colours do not become a "color".
    ASSERT_NE(find(b.float_properties, "alpha"), nullptr);
    EXPECT_EQ((*find(b.float_properties, "alpha"))[0], 0.75f);
    const Element &c = *find_element(elements, "c");
    EXPECT_TRUE(c.vec3_properties.empty());
    EXPECT_NE(find(c.float_properties, "x"), nullptr);
    EXPECT_NE(find(c.float_properties, "y"), nullptr);
    const Element &d = *find_element(elements, "d");
    // Just the lower-case set becomes a point, (1, 2, 3). The values 4, 5, 6 of X, Y, Z stay
    // behind as three floats instead of forming a second point or replacing the first.
    ASSERT_EQ(d.vec3_properties.size(), 1u);
    EXPECT_EQ(d.vec3_properties[0][0], (Vec<3, float>(1, 2, 3)));
    EXPECT_EQ(d.float_properties.size(), 3u);
}

// The file has two elements called "edge", the first with 0 instances, so the answer comes from
// the second. Zero is also the result for an empty element, an absent one and a missing file, so a
// caller cannot tell these apart.
TEST(PlyReader, NumInstancesTakesTheFirstElementWithData) {
    TempDir dir;
    const std::string file = dir.file("edges.ply");
    write_file(file, header("ascii", "element face 0\nproperty list uchar int vertex_indices\nelement edge 0\n"
                                     "property int a\nelement edge 4\nproperty int a\n") +
                         "1\n2\n3\n4\n");
    EXPECT_EQ(PlyReader::num_instances(file, "edge"), 4u);
    EXPECT_EQ(PlyReader::num_instances(file, "face"), 0u);
    EXPECT_EQ(PlyReader::num_instances(file, "vertex"), 0u);
    EXPECT_EQ(PlyReader::num_instances(dir.file("missing.ply"), "edge"), 0u);
}

TEST(PlyReader, FileWithoutDataYieldsNoElements) {
    TempDir dir;
    const std::string file = dir.file("empty.ply");
    // Neither element has anything to read: vertex has a property but no instances, and face has
    // five instances but no properties.
    write_file(file, header("binary_little_endian", "element vertex 0\nproperty float x\nelement face 5\n"));
    // The sentinel shows whether a read that returns false has cleared or replaced the caller's
    // vector.
    std::vector<Element> elements(1, Element("sentinel", 7));
    EXPECT_FALSE(PlyReader().read(file, elements));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].name, "sentinel");
}

TEST(PlyReader, ParsesAsciiIndependentlyOfTheLocale) {
    // Has to be alive during the read. With a decimal comma in force, a parser that follows the C
    // locale stops at the point and takes 4 from "4.5".
    tq::test::CommaLocale comma;
    const std::vector<Element> elements = read_ascii("element v 1\nproperty float q\n", "4.5\n");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].float_properties[0][0], 4.5f);
}

// A good binary file with a vertex element (3 floats) and a face element (uchar list of int).
std::string good_binary(std::uint32_t vertex_count = 2, std::uint8_t list_length = 3) {
    // The parameters change the count in the header and the length byte, not the data behind them.
    // There are always two vertices, (0, 1, 2) and (1, 2, 3), in 24 bytes, one length byte and
    // three indices in 12 bytes. Thus good_binary(2, 200) promises 200 entries where three exist.
    std::string text = header("binary_little_endian", "element vertex " + std::to_string(vertex_count) +
                                                          "\nproperty float x\nproperty float y\nproperty float z\n"
                                                          "element face 1\nproperty list uchar int vertex_indices\n");
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            append(text, static_cast<float>(i + k));
    append(text, list_length);
    for (int k = 0; k < 3; ++k)
        append(text, static_cast<std::int32_t>(k));
    return text;
}

// The malformed table searches for pieces of this text, such as "1.5 1" and "2 200", so a changed
// value here needs the same change there. The 200 fits a uchar; the table turns it into 300, which
// does not.
std::string good_ascii() {
    return header("ascii", "element vertex 2\nproperty float x\nproperty uchar c\n") + "1.5 1\n2 200\n";
}

struct MalformedCase {
    std::string name;
    std::string bytes;
};

// Changes the first occurrence, so replacing "1.0" hits the version in the format line. If `from`
// is not found the text comes back unchanged, and a malformed case built from a good fixture then
// reads successfully and fails its test.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::vector<MalformedCase> malformed_cases() {
    const std::string binary = good_binary();
    const std::string ascii = good_ascii();
    // Alters the header alone; the data still has a one-byte length, which the block below
    // exchanges for a four-byte one.
    std::string hostile_list = replaced(binary, "list uchar int", "list uint int");
    {
        // The uint length that replaces the uchar one: four billion entries.
        const std::size_t data = hostile_list.find("end_header\n") + 11 + 24;
        // `data` is the position of the length byte: 11 characters for the end_header line and 24
        // bytes for two vertices of three floats each.
        std::string length;
        append(length, static_cast<std::uint32_t>(4000000000u));
        // One byte goes out and four come in, so the 12 bytes of indices behind it stay intact.
        // The length itself is a valid uint but far larger than the data and than the int range.
        hostile_list.replace(data, 1, length);
    }
    // Most entries change one thing in a good fixture, so that a failure points at one check in
    // the reader. CountLargerThanFile promises 100000 vertices of 12 bytes, or 1200000 bytes,
    // where 24 exist, and HeaderWithoutEnd carries 2097152 characters with no line break. In
    // AsciiTruncated the second vertex lacks its last value. The names become test names, so they
    // must be unique and without spaces.
    return {
        {"EmptyFile", ""},
        {"OnlyMagic", "ply\n"},
        {"NotPly", replaced(ascii, "ply\n", "plx\n")},
        {"UnknownFormat", replaced(ascii, "ascii", "binary_middle_endian")},
        {"BadVersion", replaced(ascii, "1.0", "2.0")},
        {"UnknownKeyword", replaced(ascii, "element vertex", "elephant vertex")},
        {"UnknownType", replaced(ascii, "property float x", "property float33 x")},
        {"NegativeCount", replaced(ascii, "vertex 2", "vertex -2")},
        {"CountNotANumber", replaced(ascii, "vertex 2", "vertex two")},
        {"FloatListLength", replaced(binary, "list uchar int", "list float int")},
        {"PropertyBeforeElement", replaced(ascii, "element vertex 2\n", "property int q\nelement vertex 2\n")},
        {"MissingEndHeader", replaced(ascii, "end_header\n", "")},
        {"HeaderWithoutEnd", "ply\nformat ascii 1.0\n" + std::string(std::size_t(1) << 21, 'c')},
        {"TruncatedBinary", binary.substr(0, binary.size() - 1)},
        {"CountLargerThanFile", replaced(binary, "vertex 2", "vertex 100000")},
        {"CountBeyond64Bits", replaced(binary, "vertex 2", "vertex 99999999999999999999999")},
        {"HugeCountWithoutData", replaced(binary, "vertex 2", "vertex 4294967295")},
        {"HostileListLength", hostile_list},
        {"ListLongerThanData", good_binary(2, 200)},
        {"AsciiBadToken", replaced(ascii, "1.5 1", "1.5.5 1")},
        {"AsciiValueOutOfRange", replaced(ascii, "2 200", "2 300")},
        {"AsciiFractionForInteger", replaced(ascii, "2 200", "2 2.5")},
        {"AsciiTruncated", replaced(ascii, "2 200\n", "2\n")},
        {"AsciiOverlongToken", replaced(ascii, "1.5 1", std::string(500, '1') + " 1")},
    };
}

class PlyReaderMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(PlyReaderMalformed, FailsAndLeavesElementsUntouched) {
    TempDir dir;
    const std::string file = dir.file("bad.ply");
    write_file(file, GetParam().bytes);
    // Name and count are both unlike anything in the fixtures, so a partly filled or cleared
    // result cannot be mistaken for the untouched one.
    std::vector<Element> elements(1, Element("sentinel", 7));
    EXPECT_FALSE(PlyReader().read(file, elements));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].name, "sentinel");
    EXPECT_EQ(elements[0].num_instances, 7u);
}

// The lambda names each test after its case instead of its index, so a failure can be found in the
// table directly.
INSTANTIATE_TEST_SUITE_P(OneFieldChanged, PlyReaderMalformed, ::testing::ValuesIn(malformed_cases()),
                         [](const ::testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

// Guards the table above: if a base fixture stopped being readable, the cases derived from it
// would be refused whatever had been changed in them, and would prove nothing.
TEST(PlyReader, GoodFixturesOfTheMalformedTableRead) {
    TempDir dir;
    for (const std::string &bytes : {good_binary(), good_ascii()}) {
        const std::string file = dir.file("good.ply");
        write_file(file, bytes);
        std::vector<Element> elements;
        EXPECT_TRUE(PlyReader().read(file, elements));
    }
}

// A picture with every group, a long list and values that need every float digit.
std::vector<Element> full_picture() {
    // The order of the groups matters to PlyRoundTrip, which takes "color" as the third vec3
    // property, "direction" as the last one and "texcoord" as the first vec2 property.
    Element vertex("vertex", 3);
    vertex.vec3_properties.emplace_back(
        "point", std::vector<Vec<3, float>>{{0.1f, -2.5e-7f, 123456.789f}, {1, 2, 3}, {-1e30f, 0, 3.14159265f}});
    vertex.vec3_properties.emplace_back("normal", std::vector<Vec<3, float>>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
    vertex.vec3_properties.emplace_back(
        "color", std::vector<Vec<3, float>>{{1, 128 / 255.0f, 0}, {0, 0, 0}, {17 / 255.0f, 1, 254 / 255.0f}});
    // "direction", like "uv" below, has no well-known component names, so it is written as
    // separate floats and is not folded again on reading.
    vertex.vec3_properties.emplace_back("direction", std::vector<Vec<3, float>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    vertex.vec2_properties.emplace_back("texcoord", std::vector<Vec<2, float>>{{0.5f, 0.25f}, {1, 0}, {0, 1}});
    vertex.vec2_properties.emplace_back("uv", std::vector<Vec<2, float>>{{2, 3}, {4, 5}, {6, 7}});
    vertex.float_properties.emplace_back("quality", std::vector<float>{1.0f / 3.0f, -0.0f, 7e-38f});
    // The smallest int is spelled as a subtraction because 2147483648 on its own does not fit an
    // int.
    vertex.int_properties.emplace_back("label", std::vector<int>{-2147483647 - 1, 0, 2147483647});
    Element face("face", 2);
    // With 300 entries the length exceeds 255, the most a uchar can hold, so the writer has to
    // choose a wider length type.
    std::vector<int> long_list(300);
    for (int i = 0; i < 300; ++i)
        long_list[i] = i * 7;
    face.int_list_properties.emplace_back("vertex_indices", std::vector<std::vector<int>>{{0, 1, 2}, long_list});
    face.float_list_properties.emplace_back("weights", std::vector<std::vector<float>>{{}, {0.1f, 0.2f}});
    // An element without instances: the writer still names it in the header, and the reader leaves
    // it out.
    Element empty("nothing", 0);
    empty.int_properties.emplace_back("unused", std::vector<int>{});
    return {vertex, face, empty};
}

// Matches properties by name, so their order may differ, while the size check catches extra ones.
// The casts to the vector base compare the values alone. A failed assertion leaves this function
// but not the calling test.
template <typename PropertyT>
void expect_same_group(const std::vector<PropertyT> &written, const std::vector<PropertyT> &read) {
    ASSERT_EQ(written.size(), read.size());
    for (const PropertyT &property : written) {
        const PropertyT *back = find(read, property.name);
        ASSERT_NE(back, nullptr) << property.name;
        EXPECT_EQ(static_cast<const std::vector<typename PropertyT::value_type> &>(property),
                  static_cast<const std::vector<typename PropertyT::value_type> &>(*back))
            << property.name;
    }
}

class PlyRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(PlyRoundTrip, WritesAndReadsBackEveryGroup) {
    TempDir dir;
    const std::string file = dir.file("round.ply");
    const std::vector<Element> written = full_picture();
    ASSERT_TRUE(PlyWriter::write(file, written, "second comment", GetParam()));
    const std::string bytes = tq::test::read_file(file);
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the file begins with this text.
    EXPECT_EQ(bytes.rfind(GetParam() ? "ply\nformat binary_little_endian 1.0\ncomment Saved\ncomment second comment\n"
                                     : "ply\nformat ascii 1.0\ncomment Saved\ncomment second comment\n",
                          0),
              0u);
    // The list of 300 entries makes the length type ushort.
    EXPECT_NE(bytes.find("property list ushort int vertex_indices\n"), std::string::npos);
    EXPECT_NE(bytes.find("property uchar red\n"), std::string::npos);
    EXPECT_NE(bytes.find("element nothing 0\n"), std::string::npos);

    std::vector<Element> read;
    ASSERT_TRUE(PlyReader().read(file, read));
    ASSERT_EQ(read.size(), 2u); // the element without instances has no data
    const Element &vertex = *find_element(read, "vertex");
    const Element &face = *find_element(read, "face");
    // Exact floats in both formats; colours are bytes, so compare them within 1/255.
    std::vector<GenericProperty<Vec<3, float>>> vec3 = written[0].vec3_properties;
    const auto *color = find(vertex.vec3_properties, "color");
    ASSERT_NE(color, nullptr);
    // The writer truncates to a byte, so a channel may come back one step lower than it was, for
    // instance when a product lands just under 128.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR((*color)[i][k], vec3[2][i][k], 1.0 / 255.0);
    // Removes "color", which has been compared above, and leaves point, normal and direction for
    // the exact comparison.
    vec3.erase(vec3.begin() + 2);
    std::vector<GenericProperty<Vec<3, float>>> vec3_read = vertex.vec3_properties;
    // `color` points into the original vector, so its distance from data() is its index, and that
    // index is equally valid in the copy.
    vec3_read.erase(vec3_read.begin() + (color - vertex.vec3_properties.data()));
    // "direction" comes back as the plain floats direction_x, _y, _z.
    vec3.pop_back();
    expect_same_group(vec3, vec3_read);
    EXPECT_NE(find(vertex.float_properties, "direction_x"), nullptr);
    EXPECT_NE(find(vertex.float_properties, "uv_y"), nullptr);
    expect_same_group(written[0].int_properties, vertex.int_properties);
    // "uv" returns as plain floats, so "texcoord" is the one vec2 property expected back.
    expect_same_group(std::vector<GenericProperty<Vec<2, float>>>{written[0].vec2_properties[0]},
                      vertex.vec2_properties);
    // Looked up by name and not compared as a group, because the float group now also holds the
    // three components of "direction" and the two of "uv".
    EXPECT_EQ((*find(vertex.float_properties, "quality"))[0], 1.0f / 3.0f);
    EXPECT_EQ((*find(vertex.float_properties, "quality"))[2], 7e-38f);
    expect_same_group(written[1].int_list_properties, face.int_list_properties);
    expect_same_group(written[1].float_list_properties, face.float_list_properties);
}

INSTANTIATE_TEST_SUITE_P(BinaryAndAscii, PlyRoundTrip, ::testing::Bool());

// Each channel is multiplied by 255 and cut off: 0.5 gives 127.5 and is stored as 127, 0.999 gives
// 254.745 and is stored as 254, 0.25 gives 63.75 and is stored as 63. Out of range, 1.5 becomes
// 255 and -0.2 becomes 0.
TEST(PlyWriter, StoresColourBytesTruncatedAndClamped) {
    TempDir dir;
    const std::string file = dir.file("color.ply");
    Element vertex("vertex", 2);
    vertex.vec3_properties.emplace_back("color", std::vector<Vec<3, float>>{{1, 0.5f, 0.999f}, {1.5f, -0.2f, 0.25f}});
    ASSERT_TRUE(PlyWriter::write(file, {vertex}, "", true));
    const std::string bytes = tq::test::read_file(file);
    // With an empty comment the element line follows "comment Saved" directly, so both searches
    // find the same position.
    EXPECT_EQ(bytes.find("comment Saved\nelement"), bytes.find("comment Saved"));
    const std::string data = bytes.substr(bytes.find("end_header\n") + 11);
    ASSERT_EQ(data.size(), 6u);
    const std::vector<int> expected = {255, 127, 254, 255, 0, 63};
    // The cast is needed because char may be signed, which would make the byte 255 compare as -1.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<unsigned char>(data[i]), expected[i]) << i;
}

// The binary data holds each instance's values in group order, as stored in memory: the leading flat
// lists, int lists, leading float lists, float lists (each after its length), vec3 (colours as bytes),
// vec2, float, int.
TEST(PlyWriter, LaysOutBinaryInstancesInGroupOrder) {
    TempDir dir;
    const std::string file = dir.file("layout.ply");
    Element face("face", 2);
    face.int_list_properties.emplace_back("ids", std::vector<std::vector<int>>{{7}, {}});
    face.float_list_properties.emplace_back("w", std::vector<std::vector<float>>{{0.5f, 1.5f}, {2.5f}});
    face.vec3_properties.emplace_back("color", std::vector<Vec<3, float>>{{1, 0, 0.5f}, {0, 1, 0.25f}});
    face.vec3_properties.emplace_back("normal", std::vector<Vec<3, float>>{{1, 2, 3}, {4, 5, 6}});
    face.vec2_properties.emplace_back("uv", std::vector<Vec<2, float>>{{7, 8}, {9, 10}});
    face.float_properties.emplace_back("q", std::vector<float>{11.5f, -12.5f});
    face.int_properties.emplace_back("label", std::vector<int>{13, -14});
    // List i runs from offsets[i] up to but not including offsets[i + 1], so there is one more
    // offset than instances. With {0, 3, 7} the first face gets 0, 1, 2 and the second 3, 4, 5, 6.
    tq::io::internal::FlatLists<int> corners;
    corners.name = "vertex_indices";
    corners.values = {0, 1, 2, 3, 4, 5, 6};
    corners.offsets = {0, 3, 7};
    tq::io::internal::FlatLists<float> texcoords;
    texcoords.name = "texcoord";
    texcoords.values = {0.25f, 0.75f};
    // Equal neighbouring offsets mean an empty list, so the second face has no texture
    // coordinates.
    texcoords.offsets = {0, 2, 2};
    tq::io::internal::LeadingLists leading;
    // Only addresses are stored, so both flat lists must stay alive until write_ply returns.
    leading.ints = &corners;
    leading.floats = &texcoords;
    ASSERT_TRUE(tq::io::internal::write_ply(file, {face}, {leading}, "", true));

    std::string expected;
    // The argument's type decides how many bytes are added: put(3) appends four and put(Byte(3))
    // appends one. Changing a literal's type therefore changes the expected layout.
    const auto put = [&expected](auto value) {
        expected.append(reinterpret_cast<const char *>(&value), sizeof(value));
    };
    using Byte = std::uint8_t;
    // The first face's lists, each after a one-byte length: corners 0 1 2, ids 7, texture
    // coordinates 0.25 0.75, then w with 0.5 1.5.
    put(Byte(3)), put(0), put(1), put(2), put(Byte(1)), put(7), put(Byte(2)), put(0.25f), put(0.75f), put(Byte(2)),
        put(0.5f), put(1.5f);
    // The colour (1, 0, 0.5) takes three bytes, while the normal behind it keeps its full floats.
    put(Byte(255)), put(Byte(0)), put(Byte(127)), put(1.0f), put(2.0f), put(3.0f), put(7.0f), put(8.0f);
    put(11.5f), put(13);
    // The second face: four corners, then the empty ids and the empty texture coordinates as bare
    // zero lengths, then w with one entry.
    put(Byte(4)), put(3), put(4), put(5), put(6), put(Byte(0)), put(Byte(0)), put(Byte(1)), put(2.5f);
    put(Byte(0)), put(Byte(255)), put(Byte(63)), put(4.0f), put(5.0f), put(6.0f), put(9.0f), put(10.0f);
    put(-12.5f), put(-14);
    const std::string bytes = tq::test::read_file(file);
    // `expected` is built in the byte order of the host, so the comparison below is meaningful on
    // a little-endian machine.
    ASSERT_FALSE(tq::io::is_big_endian());
    EXPECT_EQ(bytes.substr(bytes.find("end_header\n") + 11), expected);
}

TEST(PlyWriter, WritesAsciiIndependentlyOfTheLocale) {
    tq::test::CommaLocale comma;
    TempDir dir;
    const std::string file = dir.file("ascii.ply");
    Element vertex("vertex", 1);
    vertex.float_properties.emplace_back("q", std::vector<float>{4.5f});
    ASSERT_TRUE(PlyWriter::write(file, {vertex}, "", false));
    const std::string bytes = tq::test::read_file(file);
    // The whole data section is compared, which also rules out a decimal comma and a space before
    // the line break.
    EXPECT_EQ(bytes.substr(bytes.find("end_header\n") + 11), "4.5\n");
}

struct RefusedCase {
    std::string name;
    std::vector<Element> elements;
    std::string comment;
};

std::vector<RefusedCase> refused_cases() {
    // Declares three instances but holds two values, so the third row would have nothing to write.
    Element short_property("vertex", 3);
    short_property.float_properties.emplace_back("q", std::vector<float>{1, 2});
    // Header lines are split at spaces, so the name would read as two words; the same goes for the
    // element name below.
    Element spaced_name("vertex", 1);
    spaced_name.float_properties.emplace_back("my value", std::vector<float>{1});
    Element spaced_element("my vertex", 1);
    spaced_element.float_properties.emplace_back("q", std::vector<float>{1});
    // Valid by itself, so its case can be refused for the comment alone. Written as it stands, the
    // line break in that comment would make "element injected 1" a header line of its own.
    Element good("vertex", 1);
    good.float_properties.emplace_back("q", std::vector<float>{1});
    return {
        {"PropertyShorterThanElement", {short_property}, ""},
        {"PropertyNameWithSpace", {spaced_name}, ""},
        {"ElementNameWithSpace", {spaced_element}, ""},
        {"CommentWithLineBreak", {good}, "one\nelement injected 1"},
    };
}

class PlyWriterRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PlyWriterRefuses, FailsAndKeepsTheOldFile) {
    TempDir dir;
    const std::string file = dir.file("out.ply");
    write_file(file, "old contents");
    EXPECT_FALSE(PlyWriter::write(file, GetParam().elements, GetParam().comment, true));
    EXPECT_EQ(tq::test::read_file(file), "old contents");
    // The folder must hold nothing but the old file, so a refused write may not leave a partial or
    // temporary file behind.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"out.ply"});
}

INSTANTIATE_TEST_SUITE_P(BadPictures, PlyWriterRefuses, ::testing::ValuesIn(refused_cases()),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

// An unopenable target has to be reported through the return value; the folder is not created on
// the way.
TEST(PlyWriter, FailsWhenTheFolderDoesNotExist) {
    TempDir dir;
    Element vertex("vertex", 1);
    vertex.float_properties.emplace_back("q", std::vector<float>{1});
    EXPECT_FALSE(PlyWriter::write(dir.file("missing/out.ply"), {vertex}, "", true));
}

// Groups without properties are left out, and the fixed group order wins over the order of
// insertion: the vec3 property is listed first although the int was added before it.
TEST(PlyElement, ListsPropertiesByGroup) {
    Element element("thing", 1);
    EXPECT_EQ(element.property_statistics(), "");
    element.int_properties.emplace_back("i", std::vector<int>{1});
    element.vec3_properties.emplace_back("v", std::vector<Vec<3, float>>(1));
    EXPECT_EQ(element.property_statistics(), "\n    [type]: vec3_properties\n         - [property name]: v"
                                             "\n    [type]: int_properties\n         - [property name]: i");
}

TEST(PlyConvert, NarrowsTowardZeroAndClamps) {
    // Covers both signs of a fraction, values beyond the int range, a NaN and a value beyond the
    // float range.
    const GenericProperty<double> raw("v", {2.9, -2.9, 1e12, -1e12, std::nan(""), 1e300});
    GenericProperty<int> ints;
    tq::io::internal::convert(raw, ints);
    EXPECT_EQ(ints.name, "v");
    // 2.9 and -2.9 lose their fractions and become 2 and -2, 1e12 and 1e300 stop at the largest
    // int, -1e12 stops at the smallest, and NaN becomes 0.
    EXPECT_EQ(static_cast<const std::vector<int> &>(ints),
              (std::vector<int>{2, -2, 2147483647, -2147483647 - 1, 0, 2147483647}));
    GenericProperty<float> floats;
    tq::io::internal::convert(raw, floats);
    EXPECT_EQ(floats[0], 2.9f);
    // Narrowing to float does not clamp as the int conversion does: 1e300 turns into infinity.
    EXPECT_TRUE(std::isinf(floats[5]));
}

} // namespace
