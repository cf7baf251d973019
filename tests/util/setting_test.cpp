/*
 * Checks how the settings, process-wide variables in tq::setting, are written, read back and set
 * up on first start. Tests that change them do so in a forked child, so the parent keeps the
 * defaults and later children start from them. Files connect the two sides: the child loads or
 * saves, and the parent compares the resulting text with the default file. A CapturingLogger
 * created before the call under test counts messages, which ties a warning to its variable.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tavmar/util/file_system.h>
#include <tavmar/util/setting.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
namespace setting = tq::setting;
using tq_test::CapturingLogger;
using tq_test::read_file;
using tq_test::run_in_child;
using tq_test::TempDir;
using tq_test::write_file;
using Vec4 = tq::Vec<4, float>;

namespace {

// The beginning of the default settings file.
const char *const kDefaultBeginning = R"({
    "clipping plane": {
        "clipping_plane_color": [
            1.0,
            0.0,
            0.0,
            0.20000000298023224
        ]
    },
    "effect": {
        "effect_shadow_darkness": 0.6000000238418579,
        "effect_shadow_light_distance": 50.0,
        "effect_shadow_softness": 0.5,
        "effect_ssao_bias": 0.10000000149011612,
        "effect_ssao_intensity": 1.5,
        "effect_ssao_radius": 2.0,
        "effect_ssao_sharpness": 40.0
    },
    "global": {
        "background_color": [
            0.0,
            0.0,
            0.0,
            1.0
        ],
)";

// Compares exactly, without a tolerance, because a float that goes through the file must come back
// as the same value.
bool same(const Vec4 &a, const Vec4 &b) {
    for (std::size_t i = 0; i < 4; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The default file, written once per call (in a child, so the parent's variables stay untouched).
std::string default_file_text(const TempDir &dir) {
    // The file stays in the folder, so a second call with the same TempDir reads it without
    // forking again. The child inherits the caller's variables, so the text holds the defaults
    // only while the caller has not changed a setting.
    const std::string path = dir / "defaults.ini";
    if (!fs::is_file(path))
        EXPECT_CHILD_OK(run_in_child([&] { EXPECT_TRUE(setting::save(path)); }));
    return read_file(path);
}

// Counts variables, not numbers: a colour with four components is one entry of its section.
int key_count(const nlohmann::json &root) {
    int n = 0;
    for (const auto &section : root)
        n += static_cast<int>(section.size());
    return n;
}

} // namespace

TEST(Setting, FirstStartCreatesTheFileWithTheDefaults) {
    TempDir dir;
    const std::string ini = dir / "app.ini";
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        setting::initialize(ini);
        EXPECT_EQ(receiver.count("setting file created: " + ini), 1);
        // The new file was written from the variables already in memory, so it is not loaded as
        // well.
        EXPECT_EQ(receiver.count("Setting loaded: "), 0);
    }));
    const std::string text = read_file(ini);
    // rfind with position 0 can match only at the front, so this is a starts-with test. The
    // expected text also pins the layout: four spaces of indent, sorted keys, and floats written
    // as the double they widen to, such as 0.2f as 0.20000000298023224.
    EXPECT_EQ(text.rfind(kDefaultBeginning, 0), 0u) << text;
    EXPECT_EQ(text.back(), '}');
    const nlohmann::json root = nlohmann::json::parse(text);
    EXPECT_EQ(root.size(), 10u);
    // Adding or removing a setting changes this number, and with it the 61 warnings expected for
    // an empty object further down.
    EXPECT_EQ(key_count(root), 61);
    // A whole number must keep its ".0"; a later test searches the default text for exactly this
    // form.
    EXPECT_EQ(root["global"]["material_shininess"].dump(), "64.0");
    EXPECT_TRUE(root["point cloud"].contains("point_cloud_vertices_impostors"));
    EXPECT_FALSE(root["effect"].contains("effect_edl_enabled"));
    // no temporary file is left beside it
    std::vector<std::string> entries;
    fs::get_directory_entries(dir.path(), entries);
    EXPECT_EQ(entries, (std::vector<std::string>{"app.ini"}));
}

TEST(Setting, DefaultNameLiesBesideTheExecutable) {
    // Other test processes may use the same file at the same time; it is only ever replaced whole.
    const std::string ini = fs::executable_directory() + "/" + fs::base_name(fs::executable()) + ".ini";
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        setting::initialize("default");
        EXPECT_TRUE(fs::is_file(ini));
        // Whether the file is already there depends on earlier runs, so either message will do,
        // but there must be exactly one of the two.
        EXPECT_EQ(receiver.count("setting file created: " + ini) + receiver.count("Setting loaded: " + ini), 1);
    }));
}

TEST(Setting, EmptyNameReadsAndWritesNothing) {
    TempDir dir;
    EXPECT_CHILD_OK(run_in_child([&] {
        // The empty folder becomes the working directory, so that a file written under a relative
        // name would show up in the listing below.
        ASSERT_TRUE(fs::set_current_working_directory(dir.path()));
        CapturingLogger receiver;
        setting::initialize("");
        EXPECT_TRUE(receiver.records().empty());
        std::vector<std::string> entries;
        fs::get_directory_entries(dir.path(), entries);
        EXPECT_TRUE(entries.empty());
    }));
}

TEST(Setting, SavedValuesReadBackEqual) {
    TempDir dir;
    const std::string ini = dir / "round.ini";
    EXPECT_CHILD_OK(run_in_child([&] {
        // Most of these values have no exact decimal form, and one is as small as 1e-7, so the
        // comparison below fails if the file keeps too few digits.
        setting::background_color = Vec4(0.1f, 0.2f, 0.3f, 0.4f);
        setting::light_position = Vec4(-1.5f, 2.25f, 1e-7f, 1.0f);
        setting::material_shininess = 12.345678f;
        setting::effect_ssao_bias = 0.1f;
        setting::surface_mesh_faces_opacity = 1.0f / 3.0f;
        setting::graph_edges_imposters = false;
        setting::point_cloud_vertices_impostors = true;
        setting::clipping_plane_color = Vec4(0.7f, 0.6f, 0.5f, 0.123456789f);
        ASSERT_TRUE(setting::save(ini));
        const std::string first = read_file(ini);

        // The variables are overwritten so that the values found after load must come from the
        // file and not from memory.
        setting::background_color = Vec4();
        setting::light_position = Vec4();
        setting::material_shininess = 0;
        setting::surface_mesh_faces_opacity = 0;
        setting::graph_edges_imposters = true;
        setting::point_cloud_vertices_impostors = false;
        setting::clipping_plane_color = Vec4();

        CapturingLogger receiver;
        ASSERT_TRUE(setting::load(ini));
        EXPECT_TRUE(receiver.records().empty()); // a file written by save loads without a warning
        EXPECT_TRUE(same(setting::background_color, Vec4(0.1f, 0.2f, 0.3f, 0.4f)));
        EXPECT_TRUE(same(setting::light_position, Vec4(-1.5f, 2.25f, 1e-7f, 1.0f)));
        EXPECT_EQ(setting::material_shininess, 12.345678f);
        EXPECT_EQ(setting::surface_mesh_faces_opacity, 1.0f / 3.0f);
        EXPECT_FALSE(setting::graph_edges_imposters);
        EXPECT_TRUE(setting::point_cloud_vertices_impostors);
        EXPECT_TRUE(same(setting::clipping_plane_color, Vec4(0.7f, 0.6f, 0.5f, 0.123456789f)));

        // Saving what was just loaded must give the same text, which also covers the variables
        // that are not compared one by one.
        ASSERT_TRUE(setting::save(ini));
        EXPECT_EQ(read_file(ini), first);
    }));
}

TEST(Setting, SecondStartLoadsTheFileWithoutRewritingIt) {
    TempDir dir;
    const std::string ini = dir / "app.ini";
    const std::string defaults = default_file_text(dir);
    std::string custom = defaults;
    const std::string from = "\"material_shininess\": 64.0";
    // Guards the replacement below, which would throw if the text were not found.
    ASSERT_NE(custom.find(from), std::string::npos);
    // Written as 8 and not as 8.0, a form that save does not produce. If initialize rewrote the
    // file, the comparison at the end would therefore fail.
    custom.replace(custom.find(from), from.size(), "\"material_shininess\": 8");
    write_file(ini, custom);
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        setting::initialize(ini);
        EXPECT_EQ(receiver.count("Setting loaded: " + ini), 1);
        EXPECT_EQ(receiver.count("setting file created"), 0);
        EXPECT_EQ(setting::material_shininess, 8.0f);
    }));
    EXPECT_EQ(read_file(ini), custom);
}

TEST(Setting, CorruptedFileIsKeptAsBadAndTheDefaultsWrittenAnew) {
    TempDir dir;
    const std::string defaults = default_file_text(dir);
    // Texts that a JSON parser rejects for different reasons, such as blank input, a missing
    // bracket or a trailing comma. The entry that begins with a zero byte passes its length, since
    // that byte would otherwise end the string at once.
    const std::vector<std::string> corrupt = {"",
                                              "   \n",
                                              "{",
                                              "{\"global\": {\"material_shininess\": 3,}}",
                                              std::string("\0\xff\xfe", 3),
                                              "not json at all",
                                              "[1, 2"};
    for (const std::string &content : corrupt) {
        const std::string ini = dir / "corrupt.ini";
        write_file(ini, content);
        EXPECT_CHILD_OK(run_in_child([&] {
            CapturingLogger receiver;
            setting::initialize(ini);
            EXPECT_EQ(receiver.count("Settings file is not valid JSON, defaults kept: " + ini), 1);
            EXPECT_EQ(receiver.count("Settings file kept as: " + ini + ".bad"), 1);
            EXPECT_EQ(receiver.count("setting file created: " + ini), 1);
            // A text that breaks off must not leave half-read values behind: in the one with the
            // trailing comma the parser meets a valid 3 for material_shininess before the error,
            // yet 64 has to remain.
            EXPECT_EQ(setting::material_shininess, 64.0f);
            EXPECT_TRUE(same(setting::background_color, Vec4(0, 0, 0, 1)));
        }));
        EXPECT_EQ(read_file(ini), defaults) << "content: [" << content << "]";
        // The same name is used in each round, so from the second round on a .bad file already
        // exists and must be replaced by the newer text.
        EXPECT_EQ(read_file(ini + ".bad"), content) << "the user's text is not lost";
    }
}

TEST(Setting, MissingKeyOrSectionKeepsItsDefaultWithOneWarningEach) {
    TempDir dir;
    const std::string defaults = default_file_text(dir);
    const std::string ini = dir / "partial.ini";
    nlohmann::json root = nlohmann::json::parse(defaults);
    // One key is removed and another changed: the first should give the warning, the second shows
    // that the rest of the file still loads.
    root["graph"].erase("graph_edges_size");
    root["global"]["material_shininess"] = 16;
    write_file(ini, root.dump(4));
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        // Not the default, so the test can tell that a missing key keeps the value in memory and
        // does not reset it.
        setting::graph_edges_size = 99;
        ASSERT_TRUE(setting::load(ini));
        // The count without a name shows that there is one warning in all; the next one shows that
        // it is for graph_edges_size.
        EXPECT_EQ(receiver.count("Value does not exist for variable: "), 1);
        EXPECT_EQ(receiver.count("Value does not exist for variable: graph_edges_size"), 1);
        EXPECT_EQ(setting::graph_edges_size, 99.0f);
        EXPECT_EQ(setting::material_shininess, 16.0f);
    }));

    root = nlohmann::json::parse(defaults);
    root["graph"] = 5; // a section that is a number instead of an object
    write_file(ini, root.dump(4));
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        ASSERT_TRUE(setting::load(ini));
        // A section of the wrong kind is reported for each variable it should hold, here eight
        // times, and not once for the section.
        EXPECT_EQ(receiver.count("Value does not exist for variable: "), 8);
        EXPECT_EQ(receiver.count("Value does not exist for variable: graph_vertices_visible"), 1);
    }));
}

TEST(Setting, EmptyObjectLoadsWithAWarningPerVariableAndIsNotRewritten) {
    TempDir dir;
    const std::string ini = dir / "empty_object.ini";
    write_file(ini, "{}");
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        setting::initialize(ini);
        // The number of variables in the default file, so each one is reported as missing.
        EXPECT_EQ(receiver.count("Value does not exist for variable: "), 61);
        EXPECT_EQ(receiver.count("Setting loaded: " + ini), 1);
        EXPECT_EQ(setting::material_shininess, 64.0f);
    }));
    // {} is valid JSON, so the file counts as loaded and stays as it is, unlike the corrupt texts
    // above, which are set aside and replaced.
    EXPECT_EQ(read_file(ini), "{}");
}

TEST(Setting, ValueConversionsOfTheFile) {
    TempDir dir;
    const std::string ini = dir / "kinds.ini";
    // Mixes values that convert, values of the wrong kind, an unknown section and text after the
    // closing brace. The load as a whole has to succeed despite all of these.
    write_file(ini, R"({
        "global": {"material_shininess": 64, "background_color": [true, 0, 0.5, 1, 7]},
        "effect": {"effect_ssao_radius": true, "effect_ssao_bias": "high", "effect_ssao_sharpness": 64.0},
        "graph": {"graph_edges_visible": 1, "graph_vertices_color": [1, 2]},
        "extra section": {"x": 1}
    } trailing text is not read)");
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        ASSERT_TRUE(setting::load(ini));
        EXPECT_EQ(setting::material_shininess, 64.0f);
        // true becomes 1, the whole numbers become floats, and the fifth element, 7, is dropped.
        EXPECT_TRUE(same(setting::background_color, Vec4(1, 0, 0.5f, 1)));
        EXPECT_EQ(setting::effect_ssao_radius, 1.0f);
        EXPECT_EQ(setting::effect_ssao_sharpness, 64.0f);
        // wrong kinds: a warning naming the variable, the value kept
        EXPECT_EQ(setting::effect_ssao_bias, 0.1f);
        // The part after the colon is the wording of the JSON library, so a different release of
        // it may need a different text here.
        EXPECT_EQ(receiver.count("effect_ssao_bias in " + ini + ": type must be number, but is string"), 1);
        // The conversion works one way: true was accepted for a number above, but 1 is not
        // accepted for a boolean, and the old value stays.
        EXPECT_TRUE(setting::graph_edges_visible);
        EXPECT_EQ(receiver.count("graph_edges_visible in " + ini + ": type must be boolean, but is number"), 1);
        // Two elements are too few for four components, so the whole colour is kept rather than
        // filled in part.
        EXPECT_TRUE(same(setting::graph_vertices_color, Vec4(0.8f, 0, 0.5f, 1)));
        EXPECT_EQ(receiver.count("Wrong value for variable: graph_vertices_color"), 1);
    }));
}

// A number a float cannot hold, or outside what its variable allows (a colour component outside 0 to 1,
// a size of 0 or less, a negative exponent): the variable keeps its value, with one warning naming it;
// the rest of the file loads.
TEST(Setting, NumbersOutOfRangeKeepTheirValueWithAWarning) {
    TempDir dir;
    const std::string defaults = default_file_text(dir);
    struct Case {
        std::string file;    // read in place when not empty
        const char *section; // else the defaults with this one value changed
        const char *key;
        const char *value;
    };
    const std::string bad_input = TAV_BAD_INPUT_DIR;
    // Cases that name a file have no `value`, and none is parsed for them; `key` is still needed
    // for the expected warning. 1e39 and the long integer are valid JSON but lie above the largest
    // float, about 3.4e38.
    const Case cases[] = {
        {bad_input + "/settings_1e39.json", "global", "material_shininess", nullptr},
        {bad_input + "/settings_negative_size.json", "point cloud", "point_cloud_vertices_size", nullptr},
        {"", "global", "material_shininess", "-1"},
        {"", "global", "material_specular", "[0.5, 0.5, 0.5, 1e39]"},
        {"", "global", "background_color", "[0, 0, 2, 1]"},
        {"", "global", "light_position", "[-1e39, 0, 1, 0]"},
        {"", "effect", "effect_ssao_radius", "0"},
        {"", "effect", "effect_shadow_darkness", "1.5"},
        {"", "surface mesh", "surface_mesh_faces_opacity", "-0.25"},
        {"", "graph", "graph_edges_size", "-3"},
        {"", "polyhedral mesh", "poly_mesh_vertices_size", "10000000000000000000000000000000000000000"},
        {"", "clipping plane", "clipping_plane_color", "[1, 0, 0, -0.5]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string ini = c.file;
        if (ini.empty()) {
            nlohmann::json root = nlohmann::json::parse(defaults);
            // Catches a mistyped name here, since operator[] in the next line would quietly add a
            // new key.
            ASSERT_TRUE(root[c.section].contains(c.key));
            // Parsed from text, so a number too large for a float is held as a double and reaches
            // the file intact.
            root[c.section][c.key] = nlohmann::json::parse(c.value);
            ini = dir / "range.ini";
            write_file(ini, root.dump(4));
        }
        ASSERT_TRUE(fs::is_file(ini)) << "missing " << ini;
        const std::string saved = dir / "after.ini";
        EXPECT_CHILD_OK(run_in_child([&] {
            CapturingLogger receiver;
            ASSERT_TRUE(setting::load(ini));
            // The first count allows one warning for the whole file; the second requires it to
            // name this key and this file.
            EXPECT_EQ(receiver.count("Wrong value for variable: "), 1);
            EXPECT_EQ(receiver.count("Wrong value for variable: " + std::string(c.key) + " in " + ini), 1);
            // Saved in the same child, because the loaded variables exist only there; the file
            // carries them to the parent.
            ASSERT_TRUE(setting::save(saved));
        }));
        // Comparing the complete text also shows that a vector with one bad component takes over
        // none of its good ones.
        EXPECT_EQ(read_file(saved), defaults) << "every variable holds its default";
    }

    // the edges of each range are values like any other
    nlohmann::json root = nlohmann::json::parse(defaults);
    // 0 is accepted for the shininess, where -1 was refused above. A size must be greater than 0,
    // so graph_edges_size gets a tiny positive number instead. light_position may hold large and
    // negative values, as long as a float can represent them.
    root["global"]["material_shininess"] = 0;
    root["global"]["background_color"] = {0, 1, 0, 1};
    root["global"]["light_position"] = {-1e30, 2.5, 1e30, -1};
    root["surface mesh"]["surface_mesh_faces_opacity"] = 1;
    root["graph"]["graph_edges_size"] = 1e-30;
    const std::string edges = dir / "edges.ini";
    write_file(edges, root.dump(4));
    EXPECT_CHILD_OK(run_in_child([&] {
        CapturingLogger receiver;
        ASSERT_TRUE(setting::load(edges));
        EXPECT_EQ(receiver.count("Wrong value for variable: "), 0);
        EXPECT_EQ(setting::material_shininess, 0.0f);
        EXPECT_TRUE(same(setting::light_position, Vec4(-1e30f, 2.5f, 1e30f, -1.0f)));
        EXPECT_EQ(setting::surface_mesh_faces_opacity, 1.0f);
        EXPECT_EQ(setting::graph_edges_size, 1e-30f);
    }));
}

TEST(Setting, MissingFileCannotBeLoaded) {
    TempDir dir;
    // No child is forked here: a file that cannot be opened supplies no values for the settings.
    CapturingLogger receiver;
    EXPECT_FALSE(setting::load(dir / "missing.ini"));
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "missing.ini")), 1);
}

TEST(Setting, SaveIntoAMissingFolderFails) {
    TempDir dir;
    CapturingLogger receiver;
    EXPECT_FALSE(setting::save(dir / "no/such/folder/app.ini"));
    // Saving reports a path it cannot open with the same words as loading does.
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "no/such/folder/app.ini")), 1);
}

TEST(Setting, SaveReplacesTheFileAsAWhole) {
    TempDir dir;
    const std::string ini = dir / "replace.ini";
    write_file(ini, std::string(100000, 'x')); // longer than the settings: no tail may survive
    EXPECT_CHILD_OK(run_in_child([&] { ASSERT_TRUE(setting::save(ini)); }));
    EXPECT_EQ(read_file(ini), default_file_text(dir));
}

TEST(SettingJson, VectorConversions) {
    nlohmann::json j;
    tq::to_json(j, Vec4(0.1f, 1, 0, 0.5f));
    // 0.1f widened to double is written as 0.10000000149011612, and whole numbers keep their ".0",
    // as in the settings file.
    EXPECT_EQ(j.dump(), "[0.10000000149011612,1.0,0.0,0.5]");
    Vec4 v;
    tq::from_json(nlohmann::json::parse("[1, 2, 3, 4, 5]"), v);
    EXPECT_TRUE(same(v, Vec4(1, 2, 3, 4)));
    CapturingLogger receiver;
    tq::from_json(nlohmann::json::parse("\"red\""), v);
    // A string is not an array, so the vector still holds the result of the call before, and one
    // message is logged.
    EXPECT_TRUE(same(v, Vec4(1, 2, 3, 4)));
    EXPECT_EQ(receiver.count("from_json: "), 1);
    // get finds the conversion by argument-dependent lookup, so from_json has to stay in a
    // namespace that belongs to the vector type.
    const Vec4 via_adl = nlohmann::json::parse("[0, 0, 1, 1]").get<Vec4>();
    EXPECT_TRUE(same(via_adl, Vec4(0, 0, 1, 1)));
}
