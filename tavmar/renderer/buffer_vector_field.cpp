#include <algorithm>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

namespace internal {

namespace {

// Only the vertex buffer is an upload's own here: whatever else the drawable holds (colours its owner gave
// the segments) stays, and the segments are drawn as consecutive pairs.
void segments_only(Arrays &out) {
    out = Arrays();
    out.normals.keep();
    out.colors.keep();
    out.texcoords.keep();
    out.indices.keep();
}

// The mean length of the first (at most 500) live edges of a surface mesh; 0 without edges, so that a
// mesh without edges gets segments of no length instead of non-finite ends.
float mean_edge_length(const SurfaceMesh &mesh) {
    const unsigned int count = std::min(500u, mesh.n_edges());
    if (count == 0)
        return 0.0f;
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        sum += mesh.edge_length(SurfaceMesh::Edge(static_cast<int>(i)));
    return sum / static_cast<float>(count);
}

// Half the mean length of the border edges among the first 500 edges of a polyhedral mesh; 0 when none of
// them lies on the border.
float half_border_edge_length(const PolyMesh &mesh) {
    const unsigned int count = std::min(500u, mesh.n_edges());
    float sum = 0.0f;
    unsigned int border = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const PolyMesh::Edge e(static_cast<int>(i));
        if (mesh.is_border(e)) {
            sum += mesh.edge_length(e);
            ++border;
        }
    }
    return border == 0 ? 0.0f : sum / static_cast<float>(2 * border);
}

Vec3f segment_end(const Vec3f &base, const Vec3f &vector, float length, float scale) {
    return base + (vector * length) * scale;
}

} // namespace

bool vector_field_arrays(PointCloud &cloud, const std::string &field, float scale, Arrays &out) {
    if (cloud.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    const auto vectors = cloud.get_vertex_property<Vec3f>(field);
    if (!vectors) {
        LOG(ERROR) << "Vector filed '" << field << " ' not found on the point cloud (wrong name?)";
        return false;
    }
    const Box3f &box = cloud.bounding_box();
    const float diagonal = box.is_valid() ? box.diagonal_length() : 0.0f;
    const float factor = diagonal * 0.5f * 0.01f * scale;
    segments_only(out);
    std::vector<Vec3f> &segments = out.positions.own();
    segments.reserve(2 * static_cast<std::size_t>(cloud.n_vertices()));
    const std::vector<Vec3f> &points = cloud.points();
    for (const PointCloud::Vertex v : cloud.vertices()) {
        const Vec3f &p = points[static_cast<std::size_t>(v.idx())];
        segments.push_back(p);
        segments.push_back(p + vectors[v] * factor);
    }
    return true;
}

bool vector_field_arrays(SurfaceMesh &mesh, const std::string &field, State::Location location, float scale,
                         Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    const char *where = location == State::VERTEX ? "vertices"
                        : location == State::FACE ? "faces"
                        : location == State::EDGE ? "edges"
                                                  : nullptr;
    if (where == nullptr) {
        LOG(ERROR) << "Vector field '" << field << "' not found (wrong name?)";
        return false;
    }
    Property<Vec3f> vectors;
    if (location == State::VERTEX)
        vectors = mesh.get_vertex_property<Vec3f>(field);
    else if (location == State::FACE)
        vectors = mesh.get_face_property<Vec3f>(field);
    else
        vectors = mesh.get_edge_property<Vec3f>(field);
    if (!vectors) {
        LOG(ERROR) << "Vector field '" << field << "' not found on the mesh " << where << " (wrong name?)";
        return false;
    }
    const float length = mean_edge_length(mesh);
    const std::vector<Vec3f> &points = mesh.points();
    const auto point = [&points](SurfaceMesh::Vertex v) { return points[static_cast<std::size_t>(v.idx())]; };
    segments_only(out);
    std::vector<Vec3f> &segments = out.positions.own();
    const auto add = [&](const Vec3f &base, int element) {
        segments.push_back(base);
        segments.push_back(segment_end(base, vectors[static_cast<std::size_t>(element)], length, scale));
    };
    if (location == State::VERTEX) {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_vertices()));
        for (const SurfaceMesh::Vertex v : mesh.vertices())
            add(point(v), v.idx());
    } else if (location == State::FACE) {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_faces()));
        for (const SurfaceMesh::Face f : mesh.faces()) {
            Vec3f sum(0, 0, 0);
            float corners = 0.0f;
            for (const SurfaceMesh::Vertex v : mesh.vertices(f)) {
                sum += point(v);
                corners += 1.0f;
            }
            add(corners > 0.0f ? sum / corners : sum, f.idx());
        }
    } else {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_edges()));
        for (const SurfaceMesh::Edge e : mesh.edges()) {
            const Vec3f a = point(mesh.target(mesh.edge_halfedge(e, 0)));
            const Vec3f b = point(mesh.target(mesh.edge_halfedge(e, 1)));
            add((a + b) * 0.5f, e.idx());
        }
    }
    return true;
}

bool vector_field_arrays(PolyMesh &mesh, const std::string &field, State::Location location, float scale,
                         Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    const char *where = location == State::VERTEX ? "vertices"
                        : location == State::FACE ? "faces"
                        : location == State::EDGE ? "edges"
                                                  : nullptr;
    if (where == nullptr) {
        LOG(ERROR) << "Vector field '" << field << "' not found (wrong name?)";
        return false;
    }
    Property<Vec3f> vectors;
    if (location == State::VERTEX)
        vectors = mesh.get_vertex_property<Vec3f>(field);
    else if (location == State::FACE)
        vectors = mesh.get_face_property<Vec3f>(field);
    else
        vectors = mesh.get_edge_property<Vec3f>(field);
    if (!vectors) {
        LOG(ERROR) << "Vector field '" << field << "' not found on the mesh " << where
                   << " (wrong name or location?)";
        return false;
    }
    const float length = half_border_edge_length(mesh);
    const std::vector<Vec3f> &points = mesh.points();
    const auto point = [&points](PolyMesh::Vertex v) { return points[static_cast<std::size_t>(v.idx())]; };
    segments_only(out);
    std::vector<Vec3f> &segments = out.positions.own();
    const auto add = [&](const Vec3f &base, int element) {
        segments.push_back(base);
        segments.push_back(segment_end(base, vectors[static_cast<std::size_t>(element)], length, scale));
    };
    if (location == State::VERTEX) {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_vertices()));
        for (unsigned int i = 0; i < mesh.n_vertices(); ++i) {
            const PolyMesh::Vertex v(static_cast<int>(i));
            const std::set<PolyMesh::HalfFace> &sides = mesh.half_faces(v);
            if (std::any_of(sides.begin(), sides.end(), [&mesh](PolyMesh::HalfFace h) { return mesh.is_border(h); }))
                add(point(v), v.idx());
        }
    } else if (location == State::FACE) {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_faces()));
        for (unsigned int i = 0; i < mesh.n_faces(); ++i) {
            const PolyMesh::Face f(static_cast<int>(i));
            if (!mesh.is_border(f))
                continue;
            const std::vector<PolyMesh::Vertex> &corners = mesh.vertices(mesh.half_face(f, 0));
            Vec3f sum(0, 0, 0);
            for (const PolyMesh::Vertex v : corners)
                sum += point(v);
            add(corners.empty() ? sum : sum / static_cast<float>(corners.size()), f.idx());
        }
    } else {
        segments.reserve(2 * static_cast<std::size_t>(mesh.n_edges()));
        for (unsigned int i = 0; i < mesh.n_edges(); ++i) {
            const PolyMesh::Edge e(static_cast<int>(i));
            const std::vector<PolyMesh::Vertex> &ends = mesh.vertices(e);
            if (ends.size() < 2 || !mesh.is_border(e))
                continue;
            add((point(ends[0]) + point(ends[1])) * 0.5f, e.idx());
        }
    }
    return true;
}

} // namespace internal

} // namespace buffer

} // namespace tq
