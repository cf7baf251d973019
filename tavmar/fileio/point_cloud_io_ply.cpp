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
    for (const auto &property : vertex.int_properties)
        found += property.name == "x" || property.name == "y" || property.name == "z";
    if (found != 3)
        return;
    GenericProperty<Vec3f> point("point");
    if (internal::extract_vector_property(vertex.int_properties, "x", "y", "z", point))
        vertex.vec3_properties.push_back(std::move(point));
}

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

// False when the first point cannot be the translation.
bool translate_positions(PointCloud *cloud, const std::string &file_name) {
    if (cloud->n_vertices() == 0)
        return true;
    std::vector<Vec3f> &points = cloud->points();
    Vec3d reference;
    const internal::Reference taken = internal::translate_float_points(points, reference);
    if (taken == internal::Reference::unusable) {
        internal::log_unusable_reference("load_ply", file_name, Vec3d(points[0]));
        return false;
    }
    if (taken == internal::Reference::taken)
        internal::record_translation(cloud, reference);
    return true;
}

// Keeps the entries of live vertices only.
template <typename T> void drop_deleted(std::vector<GenericProperty<T>> &properties, const std::vector<bool> &deleted) {
    for (GenericProperty<T> &property : properties) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < property.size(); ++i)
            if (i >= deleted.size() || !deleted[i])
                property[kept++] = property[i];
        property.resize(kept);
    }
}

} // namespace

bool load_ply(const std::string &file_name, PointCloud *cloud) {
    std::vector<Element> elements;
    if (!PlyReader().read(file_name, elements))
        return false;

    Element *vertex = nullptr;
    for (Element &element : elements) {
        if (element.name == "vertex") {
            vertex = &element;
            break;
        }
    }
    if (vertex && vertex->num_instances > UINT_MAX) {
        LOG(ERROR) << "load_ply: " << file_name << ": " << vertex->num_instances
                   << " vertices are more than a cloud holds";
        return false;
    }
    try {
        if (vertex)
            fold_integer_positions(*vertex);
        if (vertex)
            cloud->resize(static_cast<unsigned int>(vertex->num_instances));
        for (const Element &element : elements) {
            if (&element == vertex)
                add_vertex_element(cloud, element);
            else
                keep_element(cloud, element);
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_ply: " << file_name << ": not enough memory";
        return false;
    }
    if (!translate_positions(cloud, file_name))
        return false;
    return cloud->n_vertices() > 0;
}

bool save_ply(const std::string &file_name, const PointCloud *cloud, bool binary) {
    if (!cloud || cloud->n_vertices() == 0) {
        LOG(ERROR) << "Empty point cloud data";
        return false;
    }
    Element vertex("vertex", cloud->n_vertices());
    internal::collect_properties(cloud, vertex.vec3_properties);
    internal::collect_properties(cloud, vertex.vec2_properties);
    internal::collect_properties(cloud, vertex.float_properties);
    internal::collect_properties(cloud, vertex.int_properties);
    internal::collect_properties(cloud, vertex.int_list_properties);
    internal::collect_properties(cloud, vertex.float_list_properties);

    if (cloud->n_vertices() != cloud->vertices_size()) {
        const std::vector<bool> &deleted = get_property(*cloud, prop::deleted).vector();
        drop_deleted(vertex.vec3_properties, deleted);
        drop_deleted(vertex.vec2_properties, deleted);
        drop_deleted(vertex.float_properties, deleted);
        drop_deleted(vertex.int_properties, deleted);
        drop_deleted(vertex.int_list_properties, deleted);
        drop_deleted(vertex.float_list_properties, deleted);
    }

    Vec3d translation;
    if (translation_of(*cloud, translation)) {
        for (GenericProperty<Vec3f> &property : vertex.vec3_properties) {
            if (property.name != "point")
                continue;
            for (Vec3f &p : property)
                for (std::size_t k = 0; k < 3; ++k)
                    p[k] = static_cast<float>(static_cast<double>(p[k]) + translation[k]);
        }
    }

    const bool write_binary = binary && file_name.find("ascii") == std::string::npos;
    if (!write_binary)
        LOG(WARNING) << "You're writing an ASCII ply file. Use binary format for better performance";
    std::vector<Element> elements;
    elements.push_back(std::move(vertex));
    return PlyWriter::write(file_name, elements, "", write_binary);
}

} // namespace io
} // namespace tq
