/*
 * Turns a per-element 3-float property into line segments, two consecutive positions per drawn
 * element: a base point and the tip of its vector. The three vector_field_arrays overloads check
 * for geometry and then for the property, and return false with `out` untouched if either is
 * missing; only then do they reset the arrays and fill the positions. The mesh overloads share
 * mesh_field for the lookup and Segments for the writing, and take their length unit from sampled
 * edges, while the point cloud derives its own from the bounding box.
 */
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
    // The reset must precede the keep() calls, since it replaces all of `out`; for the same reason
    // callers take positions.own() only after this function.
    out = Arrays();
    out.normals.keep();
    out.colors.keep();
    out.texcoords.keep();
    out.indices.keep();
}

// The mean length of the first (at most 500) live edges of a surface mesh; 0 without edges, so that a
// mesh without edges gets segments of no length instead of non-finite ends.
float mean_edge_length(const SurfaceMesh &mesh) {
    // The cap bounds the cost on large meshes, at the price of a result that depends on the order
    // of the edges.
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
    // Dividing by twice the count averages and halves in one step: border edges of length 2 and 4
    // give 6 / 4 = 1.5. Interior edges in the sample do not count.
    return border == 0 ? 0.0f : sum / static_cast<float>(2 * border);
}

// The segments of a mesh: from each base point along its element's vector, (vector x length) x scale.
class Segments {
public:
    // Keeps references to the positions of `out` and to `vectors`, so both must outlive this
    // object. `elements` only sizes the reservation; adding fewer is fine, as the polyhedral mesh
    // does when it skips interior elements.
    Segments(Arrays &out, const Property<Vec3f> &vectors, float length, float scale, std::size_t elements)
        : segments_(out.positions.own()), vectors_(vectors), length_(length), scale_(scale) {
        segments_.reserve(2 * elements);
    }
    void add(const Vec3f &base, int element) {
        segments_.push_back(base);
        // `element` indexes the property, so it must be the element's idx() and not a count of
        // segments. The vector keeps its magnitude: (0, 0, 2) with length 1.5 and scale 2 puts the
        // tip 6 from the base.
        segments_.push_back(base + (vectors_[static_cast<std::size_t>(element)] * length_) * scale_);
    }

private:
    std::vector<Vec3f> &segments_;
    const Property<Vec3f> &vectors_;
    float length_;
    float scale_;
};

// The 3-float property of a mesh at the location; errors (an unknown location, a missing field) are logged
// with the mesh kind's `hint` and give an invalid handle.
template <class M>
Property<Vec3f> mesh_field(const M &mesh, const std::string &field, State::Location location, const char *hint) {
    // A location other than these three leaves `where` null and ends the lookup; the callers rely
    // on that when their last branch takes whatever remains as EDGE.
    const char *where = location == State::VERTEX ? "vertices"
                        : location == State::FACE ? "faces"
                        : location == State::EDGE ? "edges"
                                                  : nullptr;
    if (where == nullptr) {
        LOG(ERROR) << "Vector field '" << field << "' not found (wrong name?)";
        return Property<Vec3f>();
    }
    Property<Vec3f> vectors;
    if (location == State::VERTEX)
        vectors = mesh.template get_vertex_property<Vec3f>(field);
    else if (location == State::FACE)
        vectors = mesh.template get_face_property<Vec3f>(field);
    else
        vectors = mesh.template get_edge_property<Vec3f>(field);
    if (!vectors)
        LOG(ERROR) << "Vector field '" << field << "' not found on the mesh " << where << " " << hint;
    return vectors;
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
    // At scale 1 a unit vector is drawn as half a percent of the diagonal: 200 x 0.5 x 0.01 = 1.
    // An invalid box gives a factor of 0, and so segments whose ends coincide.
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
    const Property<Vec3f> vectors = mesh_field(mesh, field, location, "(wrong name?)");
    if (!vectors)
        return false;
    const std::vector<Vec3f> &points = mesh.points();
    const auto point = [&points](SurfaceMesh::Vertex v) { return points[static_cast<std::size_t>(v.idx())]; };
    // No failure return follows, so a false result never comes with emptied arrays. The reset also
    // has to precede the Segments object, which holds on to the positions of `out`.
    segments_only(out);
    const std::size_t elements = location == State::VERTEX ? mesh.n_vertices()
                                 : location == State::FACE ? mesh.n_faces()
                                                           : mesh.n_edges();
    Segments segments(out, vectors, mean_edge_length(mesh), scale, elements);
    if (location == State::VERTEX) {
        for (const SurfaceMesh::Vertex v : mesh.vertices())
            segments.add(point(v), v.idx());
    } else if (location == State::FACE) {
        // The base is the plain average of the corners: (0, 0, 0), (3, 0, 0) and (0, 3, 0) give
        // (1, 1, 0). A face without corners uses the zero sum undivided, which avoids 0 / 0.
        for (const SurfaceMesh::Face f : mesh.faces()) {
            Vec3f sum(0, 0, 0);
            float corners = 0.0f;
            for (const SurfaceMesh::Vertex v : mesh.vertices(f)) {
                sum += point(v);
                corners += 1.0f;
            }
            segments.add(corners > 0.0f ? sum / corners : sum, f.idx());
        }
    } else {
        for (const SurfaceMesh::Edge e : mesh.edges()) {
            const Vec3f a = point(mesh.target(mesh.edge_halfedge(e, 0)));
            const Vec3f b = point(mesh.target(mesh.edge_halfedge(e, 1)));
            segments.add((a + b) * 0.5f, e.idx());
        }
    }
    return true;
}

// Unlike the surface mesh version, this one draws border elements only. The positions may
// therefore be far fewer than two per element, or none at all, and the function still returns
// true.
bool vector_field_arrays(PolyMesh &mesh, const std::string &field, State::Location location, float scale, Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    const Property<Vec3f> vectors = mesh_field(mesh, field, location, "(wrong name or location?)");
    if (!vectors)
        return false;
    const std::vector<Vec3f> &points = mesh.points();
    const auto point = [&points](PolyMesh::Vertex v) { return points[static_cast<std::size_t>(v.idx())]; };
    segments_only(out);
    const std::size_t elements = location == State::VERTEX ? mesh.n_vertices()
                                 : location == State::FACE ? mesh.n_faces()
                                                           : mesh.n_edges();
    Segments segments(out, vectors, half_border_edge_length(mesh), scale, elements);
    if (location == State::VERTEX) {
        for (unsigned int i = 0; i < mesh.n_vertices(); ++i) {
            const PolyMesh::Vertex v(static_cast<int>(i));
            const std::set<PolyMesh::HalfFace> &sides = mesh.half_faces(v);
            // One border half-face is enough to draw the vertex; a vertex without half-faces is
            // left out.
            if (std::any_of(sides.begin(), sides.end(), [&mesh](PolyMesh::HalfFace h) { return mesh.is_border(h); }))
                segments.add(point(v), v.idx());
        }
    } else if (location == State::FACE) {
        for (unsigned int i = 0; i < mesh.n_faces(); ++i) {
            const PolyMesh::Face f(static_cast<int>(i));
            if (!mesh.is_border(f))
                continue;
            const std::vector<PolyMesh::Vertex> &corners = mesh.vertices(mesh.half_face(f, 0));
            Vec3f sum(0, 0, 0);
            for (const PolyMesh::Vertex v : corners)
                sum += point(v);
            segments.add(corners.empty() ? sum : sum / static_cast<float>(corners.size()), f.idx());
        }
    } else {
        for (unsigned int i = 0; i < mesh.n_edges(); ++i) {
            const PolyMesh::Edge e(static_cast<int>(i));
            const std::vector<PolyMesh::Vertex> &ends = mesh.vertices(e);
            // The size test guards the reads of ends[0] and ends[1]; an edge listing fewer
            // vertices is skipped.
            if (ends.size() >= 2 && mesh.is_border(e))
                segments.add((point(ends[0]) + point(ends[1])) * 0.5f, e.idx());
        }
    }
    return true;
}

} // namespace internal

} // namespace buffer

} // namespace tq
