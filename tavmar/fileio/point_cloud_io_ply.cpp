/*
 * Loads the vertex element of a PLY file into a cloud and writes a cloud back as one such element,
 * working on intermediate Element objects in both directions. On loading, the parsed element is
 * first changed in place (integer coordinates folded, positions translated, unstorable rows
 * removed) and then copied to the cloud, so an unreadable file or an unusable reference point
 * leaves the cloud as it was. Translation has to come before the removal, because it marks
 * unstorable positions with NaN, and the cloud is resized after both so that property lengths
 * match. Saving collects the properties first and then drops the rows of deleted vertices.
 */
#include <tavmar/fileio/point_cloud_io_ply.h>

#include <climits>
#include <new>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/ply_properties.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace {

// Integer x, y, z (scanner grid units), which the PLY layer leaves as int properties, are the positions
// when the element has no float ones.
void fold_integer_positions(Element &vertex) {
    for (const auto &property : vertex.vec3_properties)
        if (property.name == "point")
            return;
    int found = 0;
    // Each property adds 0 or 1, so an element with just x and y gives 2 and keeps them as plain
    // int properties.
    for (const auto &property : vertex.int_properties)
        found += property.name == "x" || property.name == "y" || property.name == "z";
    if (found != 3)
        return;
    GenericProperty<Vec3f> point("point");
    if (internal::extract_vector_property(vertex.int_properties, "x", "y", "z", point))
        vertex.vec3_properties.push_back(std::move(point));
}

// Expects the cloud to be resized to the element's row count already, so that row i of each group
// belongs to vertex i.
void add_vertex_element(PointCloud *cloud, const Element &vertex) {
    internal::add_properties(cloud, vertex.vec3_properties);
    internal::add_properties(cloud, vertex.vec2_properties);
    internal::add_properties(cloud, vertex.float_properties);
    internal::add_properties(cloud, vertex.int_properties);
    internal::add_properties(cloud, vertex.int_list_properties);
    internal::add_properties(cloud, vertex.float_list_properties);
}

void keep_element(PointCloud *cloud, const Element &element) {
    const std::string name = "element-" + element.name;
    // The first element of a given name wins: a second one finds its model property in place and
    // is dropped without a message.
    for (const std::string &existing : cloud->model_properties())
        if (existing == name)
            return;
    auto property = cloud->add_model_property<Element>(name, Element());
    if (!property)
        return;
    property[0] = element;
    LOG(WARNING) << "Unknown element '" << element.name
                 << "' with the following properties has been stored as a model property '" << name << "'"
                 << element.property_statistics();
}

// The element's "point" property, added with zeros when the element has none.
GenericProperty<Vec3f> &positions_of(Element &vertex) {
    for (auto &property : vertex.vec3_properties)
        if (property.name == "point")
            return property;
    // Adding to the vector can move its entries, so the returned reference holds until the next
    // vec3 property is added.
    vertex.vec3_properties.emplace_back("point", std::vector<Vec3f>(vertex.num_instances, Vec3f(0, 0, 0)));
    return vertex.vec3_properties.back();
}

// The positions as stored: translated (in double from `exact` when the file holds them as double),
// unstorable ones with NaN coordinates. Unusable, with the error logged and the positions untouched,
// when the first one cannot be the reference.
internal::Reference translate_positions(std::vector<Vec3f> &points, const std::vector<Vec3d> &exact, Vec3d &reference,
                                        const std::string &file_name) {
    // An equal row count tells that the reader kept a double copy; with any other length the float
    // values are translated instead.
    const bool in_double = exact.size() == points.size();
    const internal::Reference taken = in_double ? internal::translate_double_points(exact, points, reference)
                                                : internal::translate_float_points(points, reference);
    if (taken == internal::Reference::unusable)
        internal::log_unusable_reference("load_ply", file_name, in_double ? exact[0] : Vec3d(points[0]));
    return taken;
}

// Keeps the entries of live vertices only.
template <typename T> void drop_deleted(std::vector<GenericProperty<T>> &properties, const std::vector<bool> &deleted) {
    for (GenericProperty<T> &property : properties) {
        // Compacts in place: `kept` never runs ahead of `i`, so no entry is overwritten before it
        // is read. Rows a, b, c with b flagged become a, c. Rows past the end of `deleted` count
        // as live.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < property.size(); ++i)
            if (i >= deleted.size() || !deleted[i])
                property[kept++] = property[i];
        property.resize(kept);
    }
}

// Drops, in every group of the element, the entries flagged in `dropped`.
void drop_rows(Element &element, const std::vector<bool> &dropped) {
    // The same flags go to all six groups, which keeps their rows aligned; num_instances is left
    // for the caller to adjust.
    drop_deleted(element.vec3_properties, dropped);
    drop_deleted(element.vec2_properties, dropped);
    drop_deleted(element.float_properties, dropped);
    drop_deleted(element.int_properties, dropped);
    drop_deleted(element.int_list_properties, dropped);
    drop_deleted(element.float_list_properties, dropped);
}

// Leaves out the vertices whose stored position (`points`, the element's "point") is not finite, with
// their entries of every property.
void leave_out_non_finite(Element &vertex, const std::vector<Vec3f> &points, const std::string &file_name) {
    std::vector<bool> unstorable(vertex.num_instances, false);
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size() && i < unstorable.size(); ++i) {
        unstorable[i] = !internal::is_finite(points[i]);
        count += unstorable[i] ? 1 : 0;
    }
    if (count == 0)
        return;
    // `points` refers to data inside this element and shrinks here too, so it no longer matches
    // `unstorable` afterwards.
    drop_rows(vertex, unstorable);
    vertex.num_instances -= count;
    internal::log_points_left_out("load_ply", file_name, count);
}

} // namespace

bool load_ply(const std::string &file_name, PointCloud *cloud) {
    std::vector<Element> elements;
    std::vector<std::vector<Vec3d>> exact;
    if (!PlyReader().read(file_name, elements, nullptr, exact))
        return false;

    Element *vertex = nullptr;
    for (Element &element : elements) {
        if (element.name == "vertex") {
            vertex = &element;
            break;
        }
    }
    // Has to come before the cast to unsigned int in the resize, which would turn 4294967296 rows
    // into 0.
    if (vertex && vertex->num_instances > UINT_MAX) {
        LOG(ERROR) << "load_ply: " << file_name << ": " << vertex->num_instances
                   << " vertices are more than a cloud holds";
        return false;
    }
    internal::Reference taken = internal::Reference::none;
    Vec3d reference;
    try {
        if (vertex) {
            fold_integer_positions(*vertex);
            GenericProperty<Vec3f> &points = positions_of(*vertex);
            // `exact` runs parallel to `elements`, so the pointer difference gives its index: 2
            // when the vertex element is third.
            taken = translate_positions(points, exact[static_cast<std::size_t>(vertex - elements.data())], reference,
                                        file_name);
            if (taken == internal::Reference::unusable)
                return false;
            leave_out_non_finite(*vertex, points, file_name);
            cloud->resize(static_cast<unsigned int>(vertex->num_instances));
        }
        for (const Element &element : elements) {
            // Compares addresses, not names, so a second element named "vertex" is kept as a model
            // property.
            if (&element == vertex)
                add_vertex_element(cloud, element);
            else
                keep_element(cloud, element);
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_ply: " << file_name << ": not enough memory";
        return false;
    }
    if (taken == internal::Reference::taken && cloud->n_vertices() > 0)
        internal::record_translation(cloud, reference);
    return cloud->n_vertices() > 0;
}

bool save_ply(const std::string &file_name, const PointCloud *cloud, bool binary) {
    if (!cloud || cloud->n_vertices() == 0) {
        LOG(ERROR) << "Empty point cloud data";
        return false;
    }
    // The element takes the count of live vertices from the start; its groups reach that length
    // once drop_rows has run.
    Element vertex("vertex", cloud->n_vertices());
    internal::collect_properties(cloud, vertex.vec3_properties);
    internal::collect_properties(cloud, vertex.vec2_properties);
    internal::collect_properties(cloud, vertex.float_properties);
    internal::collect_properties(cloud, vertex.int_properties);
    internal::collect_properties(cloud, vertex.int_list_properties);
    internal::collect_properties(cloud, vertex.float_list_properties);

    if (cloud->n_vertices() != cloud->vertices_size()) {
        drop_rows(vertex, get_property(*cloud, prop::deleted).vector());
    }

    // With a translation the positions go out absolute, in double.
    Vec3d translation;
    // One entry per element written. It keeps a pointer to `translation`, which therefore has to
    // live until write_ply returns.
    std::vector<internal::LeadingLists> extras(1);
    if (translation_of(*cloud, translation))
        extras[0].point_offset = &translation;

    // The search covers the whole path and is case-sensitive, so a directory named "ascii" also
    // selects text output.
    const bool write_binary = binary && file_name.find("ascii") == std::string::npos;
    if (!write_binary)
        LOG(WARNING) << "You're writing an ASCII ply file. Use binary format for better performance";
    std::vector<Element> elements;
    elements.push_back(std::move(vertex));
    return internal::write_ply(file_name, elements, extras, "", write_binary);
}

} // namespace io
} // namespace tq
