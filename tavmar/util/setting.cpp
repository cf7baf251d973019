/*
 * Holds the default rendering settings as plain global variables and moves them to and from a JSON
 * file. A single table, entries(), ties each stored variable to its section, key, type and allowed
 * range, and both load() and save() walk that table, so a variable left out of it is neither read
 * nor written. Loading is tolerant: each value is converted and range-checked on its own, and a
 * bad one leaves its variable as it was. initialize() is the start-up path, which loads an
 * existing file or writes a new one from the current values.
 */
#include <tavmar/util/setting.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>


#include <nlohmann/json.hpp>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {

namespace setting {

// The initialisers from here on are the defaults, in force until load() or other code assigns a
// variable. A default of a stored variable must lie in the range that entries() gives it, or a
// file written by save() would have that value refused when it is loaded again.
Vec<4, float> background_color(0.0f, 0.0f, 0.0f, 1.0f);
Vec<4, float> highlight_color(1.0f, 0.0f, 0.0f, 1.0f);
// The fourth component is 0, which in homogeneous coordinates means a direction, a light
// infinitely far away, and not a point.
Vec<4, float> light_position(0.27f, 0.27f, 0.92f, 0.0f);
Vec<4, float> material_ambient(0.05f, 0.05f, 0.05f, 1.0f);
Vec<4, float> material_specular(0.4f, 0.4f, 0.4f, 1.0f);
float material_shininess = 64.0f;

float effect_ssao_radius = 2.0f;
float effect_ssao_intensity = 1.5f;
float effect_ssao_bias = 0.1f;
float effect_ssao_sharpness = 40.0f;
float effect_shadow_light_distance = 50.0f;
float effect_shadow_softness = 0.5f;
float effect_shadow_darkness = 0.6f;

bool points_drawable_two_side_lighting = true;
bool points_drawable_distinct_backside_color = false;
Vec<4, float> points_drawable_backside_color(0.8f, 0.4f, 0.4f, 1.0f);

bool lines_drawable_two_side_lighting = false;
bool lines_drawable_distinct_backside_color = false;
Vec<4, float> lines_drawable_backside_color(0.8f, 0.4f, 0.4f, 1.0f);

bool triangles_drawable_two_side_lighting = true;
bool triangles_drawable_distinct_backside_color = true;
Vec<4, float> triangles_drawable_backside_color(0.8f, 0.4f, 0.4f, 1.0f);

bool point_cloud_vertices_visible = true;
Vec<4, float> point_cloud_vertices_color(0.33f, 0.67f, 1.0f, 1.0f);
// The variable's name is also its key in the file. This one is spelled with an "o" in its ending,
// while the mesh and graph variables end in "imposters", so a hand-edited file must follow each
// spelling exactly.
bool point_cloud_vertices_impostors = false;
float point_cloud_vertices_size = 3.0f;

bool surface_mesh_faces_phong_shading = false;
bool surface_mesh_faces_visible = true;
Vec<4, float> surface_mesh_faces_color(1.0f, 0.8f, 0.4f, 1.0f);
// A number of its own, stored apart from the alpha component of surface_mesh_faces_color, which
// stays 1 by default.
float surface_mesh_faces_opacity = 0.6f;
bool surface_mesh_vertices_visible = false;
Vec<4, float> surface_mesh_vertices_color(0.0f, 1.0f, 0.0f, 1.0f);
bool surface_mesh_vertices_imposters = true;
float surface_mesh_vertices_size = 5.0f;
bool surface_mesh_edges_visible = false;
Vec<4, float> surface_mesh_edges_color(0.0f, 0.0f, 0.0f, 1.0f);
bool surface_mesh_edges_imposters = false;
float surface_mesh_edges_size = 1.0f;
bool surface_mesh_borders_visible = false;
Vec<4, float> surface_mesh_borders_color(1.0f, 0.0f, 0.0f, 1.0f);
bool surface_mesh_borders_imposters = true;
float surface_mesh_borders_size = 2.0f;

bool graph_vertices_visible = true;
Vec<4, float> graph_vertices_color(0.8f, 0.0f, 0.5f, 1.0f);
bool graph_vertices_imposters = true;
float graph_vertices_size = 15.0f;
bool graph_edges_visible = true;
Vec<4, float> graph_edges_color(1.0f, 0.67f, 0.5f, 1.0f);
bool graph_edges_imposters = true;
float graph_edges_size = 3.0f;

bool poly_mesh_faces_visible = true;
Vec<4, float> poly_mesh_faces_color(1.0f, 0.8f, 0.4f, 1.0f);
bool poly_mesh_vertices_visible = false;
Vec<4, float> poly_mesh_vertices_color(0.0f, 1.0f, 0.0f, 1.0f);
bool poly_mesh_vertices_imposters = true;
float poly_mesh_vertices_size = 5.0f;
bool poly_mesh_edges_visible = false;
Vec<4, float> poly_mesh_edges_color(0.0f, 0.0f, 0.0f, 1.0f);
bool poly_mesh_edges_imposters = false;
float poly_mesh_edges_size = 1.0f;

Vec<4, float> clipping_plane_color(1.0f, 0.0f, 0.0f, 0.2f);

// These three have no row in entries(), so they start with the values given here in each run,
// whatever the settings file holds.
bool effect_edl_enabled = false;
bool effect_transparency_enabled = false;
bool effect_shadow_enabled = false;

namespace {

// The values a number (or each component of a vector) may take beyond being a finite float.
enum class Range { any, unit, non_negative, positive };

// One stored variable: its section, its key, where its value lives (exactly one pointer is set) and
// the range of its numbers.
struct Entry {
    // The section and name pointers are kept without copying the text, so they must outlive the
    // table; string literals do. Changing either text makes load() miss the value in files already
    // written.
    const char *section;
    const char *name;
    // The pointer that is not null also tells the type: load() and save() test number, then flag,
    // and take whatever remains as a vector. A row with three null pointers would therefore be
    // dereferenced as a vector.
    float *number;
    bool *flag;
    Vec<4, float> *vector;
    Range range;
};

// This and the three builders below keep the rule of one pointer per row. They take the variable
// by reference and store its address, so it must live as long as the table, as namespace-scope
// variables do.
Entry number(const char *section, const char *name, float &v, Range range) {
    return {section, name, &v, nullptr, nullptr, range};
}
Entry flag(const char *section, const char *name, bool &v) {
    // The range is only a filler here, since load() does not check one for flags.
    return {section, name, nullptr, &v, nullptr, Range::any};
}
// Red, green, blue and alpha, each from 0 to 1.
Entry color(const char *section, const char *name, Vec<4, float> &v) {
    return {section, name, nullptr, nullptr, &v, Range::unit};
}
// Homogeneous coordinates.
Entry position(const char *section, const char *name, Vec<4, float> &v) {
    // No bounds, because coordinates may be negative or larger than 1.
    return {section, name, nullptr, nullptr, &v, Range::any};
}

// The 61 stored variables in the order of the settings file (the order of load).
const std::vector<Entry> &entries() {
    // Built once, on the first call. The rows point at the variables and hold no copies, so save()
    // sees values changed after the table was built. Each pair of section and key must be unique,
    // or two variables would share one slot in the file.
    static const std::vector<Entry> table = {
        color("global", "background_color", background_color),
        color("global", "highlight_color", highlight_color),
        position("global", "light_position", light_position),
        color("global", "material_ambient", material_ambient),
        color("global", "material_specular", material_specular),
        number("global", "material_shininess", material_shininess, Range::non_negative),
        number("effect", "effect_ssao_radius", effect_ssao_radius, Range::positive),
        number("effect", "effect_ssao_intensity", effect_ssao_intensity, Range::non_negative),
        number("effect", "effect_ssao_bias", effect_ssao_bias, Range::non_negative),
        number("effect", "effect_ssao_sharpness", effect_ssao_sharpness, Range::non_negative),
        number("effect", "effect_shadow_light_distance", effect_shadow_light_distance, Range::positive),
        number("effect", "effect_shadow_softness", effect_shadow_softness, Range::unit),
        number("effect", "effect_shadow_darkness", effect_shadow_darkness, Range::unit),
        flag("points drawable", "points_drawable_two_side_lighting", points_drawable_two_side_lighting),
        flag("points drawable", "points_drawable_distinct_backside_color", points_drawable_distinct_backside_color),
        color("points drawable", "points_drawable_backside_color", points_drawable_backside_color),
        flag("lines drawable", "lines_drawable_two_side_lighting", lines_drawable_two_side_lighting),
        flag("lines drawable", "lines_drawable_distinct_backside_color", lines_drawable_distinct_backside_color),
        color("lines drawable", "lines_drawable_backside_color", lines_drawable_backside_color),
        flag("triangles drawable", "triangles_drawable_two_side_lighting", triangles_drawable_two_side_lighting),
        flag("triangles drawable", "triangles_drawable_distinct_backside_color",
             triangles_drawable_distinct_backside_color),
        color("triangles drawable", "triangles_drawable_backside_color", triangles_drawable_backside_color),
        flag("point cloud", "point_cloud_vertices_visible", point_cloud_vertices_visible),
        color("point cloud", "point_cloud_vertices_color", point_cloud_vertices_color),
        flag("point cloud", "point_cloud_vertices_impostors", point_cloud_vertices_impostors),
        number("point cloud", "point_cloud_vertices_size", point_cloud_vertices_size, Range::positive),
        flag("surface mesh", "surface_mesh_faces_phong_shading", surface_mesh_faces_phong_shading),
        flag("surface mesh", "surface_mesh_faces_visible", surface_mesh_faces_visible),
        color("surface mesh", "surface_mesh_faces_color", surface_mesh_faces_color),
        number("surface mesh", "surface_mesh_faces_opacity", surface_mesh_faces_opacity, Range::unit),
        flag("surface mesh", "surface_mesh_vertices_visible", surface_mesh_vertices_visible),
        color("surface mesh", "surface_mesh_vertices_color", surface_mesh_vertices_color),
        flag("surface mesh", "surface_mesh_vertices_imposters", surface_mesh_vertices_imposters),
        number("surface mesh", "surface_mesh_vertices_size", surface_mesh_vertices_size, Range::positive),
        flag("surface mesh", "surface_mesh_edges_visible", surface_mesh_edges_visible),
        color("surface mesh", "surface_mesh_edges_color", surface_mesh_edges_color),
        flag("surface mesh", "surface_mesh_edges_imposters", surface_mesh_edges_imposters),
        number("surface mesh", "surface_mesh_edges_size", surface_mesh_edges_size, Range::positive),
        flag("surface mesh", "surface_mesh_borders_visible", surface_mesh_borders_visible),
        color("surface mesh", "surface_mesh_borders_color", surface_mesh_borders_color),
        flag("surface mesh", "surface_mesh_borders_imposters", surface_mesh_borders_imposters),
        number("surface mesh", "surface_mesh_borders_size", surface_mesh_borders_size, Range::positive),
        flag("graph", "graph_vertices_visible", graph_vertices_visible),
        color("graph", "graph_vertices_color", graph_vertices_color),
        flag("graph", "graph_vertices_imposters", graph_vertices_imposters),
        number("graph", "graph_vertices_size", graph_vertices_size, Range::positive),
        flag("graph", "graph_edges_visible", graph_edges_visible),
        color("graph", "graph_edges_color", graph_edges_color),
        flag("graph", "graph_edges_imposters", graph_edges_imposters),
        number("graph", "graph_edges_size", graph_edges_size, Range::positive),
        flag("polyhedral mesh", "poly_mesh_faces_visible", poly_mesh_faces_visible),
        color("polyhedral mesh", "poly_mesh_faces_color", poly_mesh_faces_color),
        flag("polyhedral mesh", "poly_mesh_vertices_visible", poly_mesh_vertices_visible),
        color("polyhedral mesh", "poly_mesh_vertices_color", poly_mesh_vertices_color),
        flag("polyhedral mesh", "poly_mesh_vertices_imposters", poly_mesh_vertices_imposters),
        number("polyhedral mesh", "poly_mesh_vertices_size", poly_mesh_vertices_size, Range::positive),
        flag("polyhedral mesh", "poly_mesh_edges_visible", poly_mesh_edges_visible),
        color("polyhedral mesh", "poly_mesh_edges_color", poly_mesh_edges_color),
        flag("polyhedral mesh", "poly_mesh_edges_imposters", poly_mesh_edges_imposters),
        number("polyhedral mesh", "poly_mesh_edges_size", poly_mesh_edges_size, Range::positive),
        color("clipping plane", "clipping_plane_color", clipping_plane_color),
    };
    return table;
}

} // namespace

} // namespace setting

namespace {

// A JSON number that a float holds (or a boolean, as 1 or 0); otherwise `error` names the kind
// found or the number.
bool to_float(const nlohmann::json &j, float &value, std::string &error) {
    if (j.is_number()) {
        const double number = j.get<double>();
        // The comparison is written in the negative so that NaN is refused too: any comparison
        // with NaN is false, and the negation turns that into an error. 1e39 is refused because
        // the largest float is about 3.4e38.
        if (!(std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max()))) {
            std::ostringstream text;
            // The classic locale keeps a decimal point in the message even when the program's
            // global locale uses a comma.
            text.imbue(std::locale::classic());
            text << "number " << number << " does not fit a float";
            error = text.str();
            return false;
        }
        // Rounds to the nearest float, and a tiny number such as 1e-50 becomes 0. Callers
        // therefore check the range after this conversion, not before.
        value = static_cast<float>(number);
        return true;
    }
    if (j.is_boolean()) {
        value = j.get<bool>() ? 1.0f : 0.0f;
        return true;
    }
    error = std::string("type must be number, but is ") + j.type_name();
    return false;
}

// Stricter than to_float(): a number is refused here, even 0 or 1, while to_float() takes a
// boolean. The value is written only on success, which lets load() pass the setting itself.
bool to_bool(const nlohmann::json &j, bool &value, std::string &error) {
    if (j.is_boolean()) {
        value = j.get<bool>();
        return true;
    }
    error = std::string("type must be boolean, but is ") + j.type_name();
    return false;
}

// Elements 0 to 3 of an array; `v` is changed only when all four convert.
bool to_vec4(const nlohmann::json &j, Vec<4, float> &v, std::string &error) {
    if (!j.is_array()) {
        error = std::string("type must be array, but is ") + j.type_name();
        return false;
    }
    // A longer array is accepted and its further elements are ignored; [1, 0, 0] fails with "array
    // has 3 elements, 4 needed".
    if (j.size() < 4) {
        error = "array has " + std::to_string(j.size()) + " elements, 4 needed";
        return false;
    }
    // Collected in a local first, so a wrong third element cannot leave the caller with two new
    // components and two old ones.
    Vec<4, float> result;
    for (std::size_t i = 0; i < 4; ++i)
        if (!to_float(j[i], result[i], error))
            return false;
    v = result;
    return true;
}

// Both ends of unit are included, so 0 and 1 pass, while positive refuses 0. NaN would fail each
// bounded range, and under Range::any the check relies on to_float() having refused values that
// are not finite.
bool in_range(float value, setting::Range range) {
    switch (range) {
    case setting::Range::unit:
        return value >= 0.0f && value <= 1.0f;
    case setting::Range::non_negative:
        return value >= 0.0f;
    case setting::Range::positive:
        return value > 0.0f;
    case setting::Range::any:
        break;
    }
    return true;
}

// The wording completes the sentences built in check_range(), after "not" or "is not". A new Range
// value needs a case both here and in in_range(), since each falls through to the unbounded
// answer.
const char *range_text(setting::Range range) {
    switch (range) {
    case setting::Range::unit:
        return "between 0 and 1";
    case setting::Range::non_negative:
        return "0 or more";
    case setting::Range::positive:
        return "more than 0";
    case setting::Range::any:
        break;
    }
    return "finite";
}

// `values` (`count` of them) within the range; otherwise `error` names the first one outside.
bool check_range(const float *values, std::size_t count, setting::Range range, std::string &error) {
    // Stops at the first value outside, so a vector with several bad components reports just one.
    // With a count of 0 the result is true.
    for (std::size_t i = 0; i < count; ++i) {
        if (in_range(values[i], range))
            continue;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        // Components are numbered from 0: the color [0.2, 1.5, 0, 1] gives "component 1 is 1.5,
        // not between 0 and 1", and the single number -2 gives "-2 is not 0 or more".
        if (count > 1)
            text << "component " << i << " is " << values[i] << ", not " << range_text(range);
        else
            text << values[i] << " is not " << range_text(range);
        error = text.str();
        return false;
    }
    return true;
}

} // namespace

// to_json() and from_json() are the names nlohmann::json looks up to convert a user type. Widening
// a float to double loses nothing, so reading the number back gives the same float; 0.4f appears
// in the file as roughly 0.400000006.
void to_json(nlohmann::json &j, const Vec<4, float> &v) {
    j = nlohmann::json::array();
    for (std::size_t i = 0; i < 4; ++i)
        j.push_back(static_cast<double>(v[i]));
}

// Reports a bad value in the log instead of throwing, and leaves the vector unchanged. No range is
// checked here, unlike in load(), because the function does not know which setting the vector
// belongs to.
void from_json(const nlohmann::json &j, Vec<4, float> &v) {
    std::string error;
    if (!to_vec4(j, v, error))
        LOG(WARNING) << "from_json: " << error;
}

namespace setting {

void initialize(const std::string &file_name) {
    std::string name = file_name;
    // The word "default" stands for a file named after the executable and placed in its folder:
    // /opt/app/viewer gives /opt/app/viewer.ini. The content is JSON in spite of the extension.
    if (name == "default") {
        const std::string exe = file_system::executable();
        name = file_system::convert_to_native_style(file_system::parent_directory(exe) + "/" +
                                                    file_system::base_name(exe) + ".ini");
    }
    // An empty name turns the settings file off: nothing is read or written and the variables keep
    // their values.
    if (name.empty())
        return;
    if (file_system::is_file(name)) {
        // A file with some wrong values still counts as loaded, so it is neither renamed nor
        // rewritten. Only one that cannot be opened or parsed goes on to the steps below.
        if (load(name)) {
            LOG(INFO) << "Setting loaded: " << name;
            return;
        }
        // The user's text stays beside the new file instead of being lost under the defaults.
        const std::string kept = name + ".bad";
        // Must come before save(), which puts a new file under the same name. On POSIX systems,
        // rename() replaces a ".bad" file left by an earlier run.
        if (::rename(name.c_str(), kept.c_str()) == 0)
            LOG(WARNING) << "Settings file kept as: " << kept;
        else
            LOG(WARNING) << "Could not keep the settings file as: " << kept << ": " << std::strerror(errno);
    }
    // Reached when there was no file or it could not be loaded. A failed load assigns nothing, so
    // the values written are those held before the call. The result is not needed, as save() logs
    // its own failure.
    save(name);
}

// Returns false only when the file cannot be opened or parsed, and then no variable has changed.
// Missing or refused values are logged one by one and still give true.
bool load(const std::string &file_name) {
    std::ifstream input(file_name);
    if (!input.is_open()) {
        LOG(WARNING) << "Could not open file: " << file_name;
        return false;
    }
    // One JSON value from the start of the file; what follows it is not read.
    nlohmann::json root;
    // The library reports bad syntax, an empty file included, by throwing. Catching it here turns
    // that into a return value, and since assignment starts only after the parse, a broken file
    // changes nothing.
    try {
        input >> root;
    } catch (const nlohmann::json::exception &e) {
        LOG(WARNING) << "Settings file is not valid JSON, defaults kept: " << file_name << ": " << e.what();
        return false;
    }
    // Goes through the table and not the file, so unknown sections and keys in the file are
    // ignored without a message.
    for (const Entry &entry : entries()) {
        // Points into root, which is not modified during the loop, so the pointer stays valid
        // while this entry is handled.
        const nlohmann::json *value = nullptr;
        // Valid JSON need not be an object. For a file holding just [], each variable is reported
        // as absent and keeps its value; a section that is not an object, such as "effect": 3, is
        // treated the same way.
        if (root.is_object()) {
            const auto section = root.find(entry.section);
            if (section != root.end() && section->is_object()) {
                const auto key = section->find(entry.name);
                if (key != section->end())
                    value = &*key;
            }
        }
        if (value == nullptr) {
            LOG(WARNING) << "Value does not exist for variable: " << entry.name;
            continue;
        }
        // Assigned only when the value converts and lies in the variable's range.
        std::string error;
        bool ok = false;
        if (entry.number != nullptr) {
            float number = 0.0f;
            // The range check runs only after a successful conversion and sees the rounded float:
            // 1e-50 for a size becomes 0 and is refused as not more than 0.
            ok = to_float(*value, number, error) && check_range(&number, 1, entry.range, error);
            if (ok)
                *entry.number = number;
        } else if (entry.flag != nullptr) {
            // Needs no local copy, because to_bool() leaves the variable alone on failure and no
            // range check follows that could still refuse the value.
            ok = to_bool(*value, *entry.flag, error);
        } else {
            // A local copy is needed because four numbers may convert and still be out of range.
            // The color [1, 0.8, 2, 1] is refused as a whole, so the old color stays and no mix of
            // both appears.
            Vec<4, float> vector = *entry.vector;
            ok = to_vec4(*value, vector, error) && check_range(vector.data(), 4, entry.range, error);
            if (ok)
                *entry.vector = vector;
        }
        if (!ok)
            LOG(WARNING) << "Wrong value for variable: " << entry.name << " in " << file_name << ": " << error
                         << "; the value is kept";
    }
    return true;
}

// Writes the current values, not the defaults, of the variables listed in entries().
bool save(const std::string &file_name) {
    // nlohmann::json objects keep their keys sorted, so sections and keys appear alphabetically in
    // the file, not in table order. This does not matter to load(), which looks values up by key.
    nlohmann::json root = nlohmann::json::object();
    for (const Entry &entry : entries()) {
        // The first use of a section creates it, and a new key starts as null until the assignment
        // below fills it through this reference.
        nlohmann::json &slot = root[entry.section][entry.name];
        if (entry.number != nullptr)
            slot = static_cast<double>(*entry.number);
        else if (entry.flag != nullptr)
            slot = *entry.flag;
        else
            to_json(slot, *entry.vector);
    }
    // The whole text is built in memory before the file is touched; 4 is the indent per level.
    const std::string text = root.dump(4);

    ReplacingFile file(file_name, false);
    // Each step runs only if the one before it succeeded. Until commit() renames the temporary,
    // the old settings file stays in place; when a step fails, the temporary is removed, at the
    // latest by the destructor.
    if (!file.is_open() || !file.write(text.data(), text.size()) || !file.commit()) {
        LOG(WARNING) << "Could not open file: " << file_name << ": " << file.error();
        return false;
    }
    LOG(INFO) << "setting file created: " << file_name;
    return true;
}

} // namespace setting

} // namespace tq
