#ifndef TAVMAR_FILEIO_PLY_PROPERTIES_H
#define TAVMAR_FILEIO_PLY_PROPERTIES_H

#include <string>
#include <vector>

#include <tavmar/fileio/ply_reader_writer.h>

// Moving property groups of a PLY picture into a model's vertex properties and back. The model type
// needs the vertex-property interface of tq::PointCloud (vertex_properties, get_vertex_property,
// add_vertex_property, vertices_size); the point-cloud, graph and surface-mesh PLY readers and
// writers share these.
namespace tq {
namespace io {
namespace internal {

// Appends, in the order of the model's vertex property arrays, one property for every vertex property
// whose value type is exactly T: all its entries (deleted elements included) under its name with a
// leading "v:" removed.
template <typename T, typename ModelT>
void collect_properties(const ModelT *model, std::vector<GenericProperty<T>> &properties) {
    for (const std::string &name : model->vertex_properties()) {
        const auto property = model->template get_vertex_property<T>(name);
        if (!property)
            continue;
        const std::string plain = name.compare(0, 2, "v:") == 0 ? name.substr(2) : name;
        properties.emplace_back(plain, property.vector());
    }
}

// Stores a group as vertex properties named "v:" + name (names containing "v:" are kept). A property
// is skipped when its name is taken by a vertex property of another value type, and when it does not
// hold exactly one value per stored vertex.
template <typename T, typename ModelT>
void add_properties(ModelT *model, const std::vector<GenericProperty<T>> &properties) {
    for (const GenericProperty<T> &property : properties) {
        const std::string name = property.name.find("v:") == std::string::npos ? "v:" + property.name : property.name;
        if (property.size() != model->vertices_size())
            continue;
        auto target = model->template get_vertex_property<T>(name);
        if (!target) {
            const std::vector<std::string> names = model->vertex_properties();
            bool taken = false;
            for (const std::string &existing : names)
                taken = taken || existing == name;
            if (taken)
                continue;
            target = model->template add_vertex_property<T>(name, T());
        }
        if (target)
            target.vector() = property;
    }
}

} // namespace internal
} // namespace io
} // namespace tq

#endif
