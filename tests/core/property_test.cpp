/*
 * Tests named, typed arrays that run in parallel: a PropertyContainer owns the arrays and keeps
 * them at one common size, while a Property<T> is a handle through which a caller reads and writes
 * one of them. The container tests cover adding, exact-type lookup, removal, resizing, copying and
 * transfer, often through handles taken before the operation to show that they still reach the
 * same array. The last tests work on PropertyArray directly, with bool as the special case.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/basic/vec.h>
#include <tavmar/core/property.h>

namespace {

using tq::Property;
using tq::PropertyArray;
using tq::PropertyContainer;

using Names = std::vector<std::string>;

// The size is set before any array exists, so an array added later has to fill n entries with its
// default by itself.
PropertyContainer container_of_size(std::size_t n) {
    PropertyContainer c;
    c.resize(n);
    return c;
}

TEST(PropertyContainer, AddGivesDefaultsAndRefusesExistingNames) {
    PropertyContainer c = container_of_size(5);
    Property<int> index = c.add<int>("v:index", -1);
    Property<float> height = c.add<float>("v:height", 2.5f);
    ASSERT_TRUE(height);
    ASSERT_EQ(height.vector().size(), 5u);
    for (float h : height.vector())
        EXPECT_EQ(h, 2.5f);
    EXPECT_EQ(c.properties(), (Names{"v:index", "v:height"}));

    height[3] = 7.0f;
    // Same name, same or other type: refused, container unchanged.
    EXPECT_FALSE(c.add<float>("v:height", 1.0f));
    EXPECT_FALSE(c.add<double>("v:height"));
    EXPECT_EQ(c.properties(), (Names{"v:index", "v:height"}));
    // The 7 written through the first handle is still there, so the refused adds neither replaced
    // nor reset the array.
    EXPECT_EQ(c.get<float>("v:height")[3], 7.0f);
    // Adding more arrays must not invalidate a handle taken earlier.
    EXPECT_TRUE(index);
}

TEST(PropertyContainer, LookupIsByNameAndExactType) {
    PropertyContainer c = container_of_size(3);
    c.add<float>("v:height");
    c.add<tq::Vec<3, float>>("v:color");
    struct Case {
        const char *name;
        // A captureless lambda converts to this plain function pointer, which lets each row name
        // its own template type.
        bool (*lookup)(PropertyContainer &);
        bool expected;
    };
    const Case cases[] = {
        {"float as float", [](PropertyContainer &p) { return bool(p.get<float>("v:height")); }, true},
        {"float as double", [](PropertyContainer &p) { return bool(p.get<double>("v:height")); }, false},
        {"float as int", [](PropertyContainer &p) { return bool(p.get<int>("v:height")); }, false},
        {"color as Vec3d", [](PropertyContainer &p) { return bool(p.get<tq::Vec<3, double>>("v:color")); }, false},
        {"missing", [](PropertyContainer &p) { return bool(p.get<float>("v:missing")); }, false},
        {"prefix only", [](PropertyContainer &p) { return bool(p.get<float>("v:heigh")); }, false},
        {"get_or_add other type", [](PropertyContainer &p) { return bool(p.get_or_add<double>("v:height")); }, false},
        {"get_or_add same type", [](PropertyContainer &p) { return bool(p.get_or_add<float>("v:height")); }, true},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.lookup(c), k.expected) << k.name;
    // The refused get_or_add added nothing.
    EXPECT_EQ(c.properties(), (Names{"v:height", "v:color"}));
    EXPECT_TRUE(c.exists("v:height"));
    EXPECT_FALSE(c.exists("v:h"));
}

TEST(PropertyContainer, RemoveKeepsOrderAndInvalidatesTheHandle) {
    PropertyContainer c = container_of_size(2);
    Property<int> a = c.add<int>("a");
    Property<int> b = c.add<int>("b");
    Property<int> cc = c.add<int>("c");
    Property<int> invalid;
    EXPECT_FALSE(c.remove(invalid));

    // The foreign handle has the same name and type as an array in c. Removal by handle goes by
    // the array itself, so c refuses it and the handle stays valid.
    PropertyContainer other = container_of_size(2);
    Property<int> foreign = other.add<int>("b");
    EXPECT_FALSE(c.remove(foreign));
    EXPECT_TRUE(foreign);

    EXPECT_TRUE(c.remove(b));
    // remove clears the handle passed to it, so it cannot be used to reach the deleted array.
    EXPECT_FALSE(b);
    EXPECT_EQ(c.properties(), (Names{"a", "c"}));
    EXPECT_FALSE(c.remove("b"));
    EXPECT_TRUE(c.remove("a"));
    EXPECT_EQ(c.properties(), (Names{"c"}));
    EXPECT_TRUE(cc);
    (void)a;
}

TEST(PropertyContainer, WholeKindOperationsActOnEveryArray) {
    // The arrays are added while the container is empty, so the entries made by resize and
    // push_back below show whether each array remembers its own default.
    PropertyContainer c;
    Property<int> ints = c.add<int>("i", 9);
    Property<bool> flags = c.add<bool>("b", true);
    Property<std::string> texts = c.add<std::string>("s", "x");
    c.resize(3);
    for (int i = 0; i < 3; ++i) {
        ints[i] = i;
        flags[i] = (i % 2) == 0;
        texts[i] = std::string(1, static_cast<char>('a' + i));
    }
    // Appends one entry with the default to each array: ints becomes {0, 1, 2, 9}.
    c.push_back();
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(ints[3], 9);
    EXPECT_TRUE(flags[3]);
    EXPECT_EQ(texts[3], "x");

    // Exchanges whole elements, so the rows stay together: ints goes from {0, 1, 2, 9} to {2, 1,
    // 0, 9}, and texts changes in the same way.
    c.swap(0, 2);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(texts[0], "c");
    EXPECT_EQ(ints[2], 0);
    EXPECT_EQ(texts[2], "a");

    c.resize(2);
    EXPECT_EQ(ints.vector().size(), 2u);
    EXPECT_EQ(flags.vector().size(), 2u);
    EXPECT_EQ(texts.vector().size(), 2u);
    // Changes capacity only; the element count is still 2 further down.
    c.reserve(100);
    EXPECT_GE(ints.vector().capacity(), 100u);
    c.shrink_to_fit();
    EXPECT_EQ(ints.vector().capacity(), 2u);
    EXPECT_EQ(c.size(), 2u);

    // Sets the number of arrays, not of elements. It only ever cuts: 5 leaves the three arrays
    // alone, while 1 keeps the first one added.
    c.resize_property_array(5);
    EXPECT_EQ(c.properties().size(), 3u);
    c.resize_property_array(1);
    EXPECT_EQ(c.properties(), (Names{"i"}));
    EXPECT_EQ(c.size(), 2u);

    c.clear();
    EXPECT_TRUE(c.properties().empty());
    EXPECT_EQ(c.size(), 0u);
}

TEST(PropertyContainer, AssignmentMakesIndependentCopies) {
    PropertyContainer source = container_of_size(3);
    Property<float> h = source.add<float>("h", 1.0f);
    h[1] = 5.0f;
    source = source; // self-assignment changes nothing
    EXPECT_EQ(source.get<float>("h")[1], 5.0f);

    PropertyContainer copy;
    copy.add<int>("old");
    // Assignment replaces the contents, so "old" disappears and the size changes from 0 to 3.
    copy = source;
    EXPECT_EQ(copy.properties(), (Names{"h"}));
    EXPECT_EQ(copy.size(), 3u);
    Property<float> ch = copy.get<float>("h");
    ASSERT_TRUE(ch);
    EXPECT_NE(&ch.array(), &h.array());
    // Writing to the copy must leave the source at 5, which a shared array would not.
    ch[1] = -1.0f;
    EXPECT_EQ(h[1], 5.0f);
    // The default is copied too, so later growth of the copy fills with 1 as the source would.
    EXPECT_EQ(ch.array().default_value(), 1.0f);
}

TEST(PropertyContainer, TransferFillsTheTailOfMatchingArrays) {
    PropertyContainer target = container_of_size(4);
    Property<float> f = target.add<float>("f", -1.0f);
    Property<double> mismatched = target.add<double>("g", -1.0);
    Property<int> own = target.add<int>("own", 7);
    PropertyContainer source = container_of_size(3);
    Property<float> sf = source.add<float>("f");
    Property<float> sg = source.add<float>("g");
    source.add<int>("source_only");
    for (int i = 0; i < 3; ++i) {
        sf[i] = static_cast<float>(10 + i);
        sg[i] = 99.0f;
    }
    // transfer does not grow the target, so room for the 3 source elements is made first. They
    // land at the end, from index 7 - 3 = 4 on.
    target.resize(7);
    target.transfer(source);
    EXPECT_EQ(f.vector(), (std::vector<float>{-1, -1, -1, -1, 10, 11, 12}));
    for (double g : mismatched.vector())
        EXPECT_EQ(g, -1.0); // same name, other type: passed over
    for (int o : own.vector())
        EXPECT_EQ(o, 7);
    // An array that only the source has is not created in the target.
    EXPECT_FALSE(target.exists("source_only"));
    EXPECT_EQ(target.size(), 7u);
}

TEST(PropertyArray, TransferRefusesOtherTypesAndShortTargets) {
    PropertyArray<float> f("x");
    f.resize(7);
    PropertyArray<double> d("x");
    d.resize(3);
    EXPECT_FALSE(f.transfer(d));
    // The overload for a single entry checks the type as well.
    EXPECT_FALSE(f.transfer(d, 0, 0));
    PropertyArray<float> g("x", 3.0f);
    g.resize(3);
    // The 3 entries go to the tail, f[4] to f[6], and the first four keep their value.
    EXPECT_TRUE(f.transfer(g));
    EXPECT_EQ(f.vector(), (std::vector<float>{0, 0, 0, 0, 3, 3, 3}));
    g.vector()[1] = 8.0f;
    // The source index comes first: entry 1 of g goes to entry 0 of f.
    EXPECT_TRUE(f.transfer(g, 1, 0));
    EXPECT_EQ(f.vector()[0], 8.0f);
    PropertyArray<float> tooshort("x");
    tooshort.resize(2);
    // Two entries cannot take three, so nothing is copied, not even a part.
    EXPECT_FALSE(tooshort.transfer(g));
    EXPECT_EQ(tooshort.vector(), (std::vector<float>{0, 0}));
}

// std::vector<bool> packs its entries and hands out proxies instead of bool references, so swap,
// copy and reset need checking for this type on their own.
TEST(PropertyArray, BoolEntriesWorkBitByBit) {
    PropertyArray<bool> bits("b", true);
    bits.resize(3);
    bits.vector()[0] = false;
    bits.vector()[1] = true;
    bits.vector()[2] = false;
    // From {0, 1, 0}, reset puts the default back at 2 and gives {0, 1, 1}; the swap gives {1, 0,
    // 1}; copying entry 1 to entry 2 gives {1, 0, 0}.
    bits.reset(2);
    EXPECT_TRUE(bits.vector()[2]);
    bits.swap(0, 1);
    EXPECT_TRUE(bits.vector()[0]);
    EXPECT_FALSE(bits.vector()[1]);
    bits.copy(1, 2);
    EXPECT_FALSE(bits.vector()[2]);
    // Both clone calls return a new array that the caller owns, hence the unique_ptr.
    std::unique_ptr<tq::BasePropertyArray> clone(bits.clone());
    std::unique_ptr<tq::BasePropertyArray> empty(bits.empty_clone());
    EXPECT_EQ(clone->type(), typeid(bool));
    // The cast down to the bool array is valid because type() was compared just before.
    EXPECT_EQ(static_cast<PropertyArray<bool> *>(clone.get())->vector(), bits.vector());
    EXPECT_TRUE(static_cast<PropertyArray<bool> *>(empty.get())->vector().empty());
    // empty_clone drops the entries but keeps name and default, which shows once an entry is
    // added.
    empty->push_back();
    EXPECT_TRUE(static_cast<PropertyArray<bool> *>(empty.get())->vector()[0]); // default kept
    EXPECT_EQ(empty->name(), "b");
}

} // namespace
