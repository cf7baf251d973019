/*
 * Builds a SurfaceMesh face by face from input that may not be manifold, giving a face copies of
 * its vertices where the mesh could not link it otherwise. The calls run in the order
 * begin_surface(), add_vertex() and the face methods, then end_surface(), and original_vertex_
 * exists only between the first and the last. That property maps each added vertex or copy to its
 * input vertex, while copied_vertices_ maps an input vertex to its copies, which later faces try
 * first. end_surface() splits the vertices where several fans still meet, locks the copies,
 * deletes isolated vertices and reports the counts gathered on the way.
 */
#include <tavmar/core/surface_mesh_builder.h>

#include <algorithm>
#include <sstream>
#include <string>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Names of the temporary properties. copy_vertex() compares against them so that bookkeeping
// values are not carried over to a copy.
const char *const kOriginalVertex = "h:SurfaceMeshBuilder:original_vertex";
const char *const kKnownNonManifoldVertex = "v:SurfaceMeshBuilder:known_nm_vertex";
const char *const kVisitedVertex = "v:SurfaceMeshBuilder:visited_vertex";
const char *const kVisitedHalfedge = "h:SurfaceMeshBuilder:visited_halfedge";
const char *const kBeginSurfaceFirst = "You must call begin_surface() before the constructing a surface mesh";

// A vertex can take one more face when it is isolated or on the border.
bool can_take_face(const SurfaceMesh &mesh, SurfaceMesh::Vertex v) {
    return mesh.is_border(v);
}

// The number of directed edges that repeat an earlier one: per source vertex, its successors less
// the distinct ones. The edges are grouped by source with a counting sort, so this is linear in their
// number.
std::size_t repeated_corner_edges(const std::vector<std::pair<int, int>> &edges) {
    // Worked example: the edges (0,1), (0,1), (0,2), (1,0) have sources up to 1, so vertex_count
    // is 2 and start becomes 0, 3, 4. Source 0 owns the targets 1, 1, 2, of which two are
    // distinct, and source 1 owns just 0, so the result is 1. Without edges, start has a single
    // entry and the result is 0.
    int vertex_count = 0;
    for (const auto &edge : edges)
        vertex_count = std::max(vertex_count, edge.first + 1);
    std::vector<std::size_t> start(static_cast<std::size_t>(vertex_count) + 1, 0);
    // Each count goes one slot above its source, so that the running sum turns start[v] into the
    // first position of group v and start[v + 1] into its end.
    for (const auto &edge : edges)
        ++start[static_cast<std::size_t>(edge.first) + 1];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::vector<int> targets(edges.size());
    // A second array serves as the write cursors, because start must keep the group limits for the
    // last loop.
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const auto &edge : edges)
        targets[fill[static_cast<std::size_t>(edge.first)]++] = edge.second;
    std::size_t repeated = 0;
    for (std::size_t v = 0; v + 1 < start.size(); ++v) {
        const auto first = targets.begin() + static_cast<std::ptrdiff_t>(start[v]);
        const auto last = targets.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
        std::sort(first, last);
        repeated += static_cast<std::size_t>((last - first) - (std::unique(first, last) - first));
    }
    return repeated;
}

} // namespace

// The builder works directly on this mesh, so it has to stay alive until end_surface() has run.
SurfaceMeshBuilder::SurfaceMeshBuilder(SurfaceMesh *mesh) : mesh_(mesh) {}

// Only logs: the pending splits and the clean-up of isolated vertices are not made up for here.
SurfaceMeshBuilder::~SurfaceMeshBuilder() {
    if (original_vertex_)
        LOG(ERROR) << "Missing call to end_surface(), which must be in pair with begin_surface()";
}

// Resets the counters and lists of an earlier run. The mesh itself is not cleared, and
// original_vertex_ doubles as the sign that a surface is being built.
void SurfaceMeshBuilder::begin_surface() {
    faces_with_less_than_three_vertices_ = 0;
    faces_with_duplicate_vertices_ = 0;
    faces_with_out_of_range_vertices_ = 0;
    faces_with_unknown_topology_ = 0;
    face_vertices_.clear();
    copied_vertices_for_linking_.clear();
    copied_vertices_.clear();
    corner_edges_.clear();
    recording_corner_edges_ = false;
    adding_faces_ = true;
    original_vertex_ = mesh_->add_vertex_property<Vertex>(kOriginalVertex);
}

SurfaceMeshBuilder::Vertex SurfaceMeshBuilder::add_vertex(const Vec<3, float> &p) {
    if (!original_vertex_) {
        LOG(ERROR) << kBeginSurfaceFirst;
        return Vertex();
    }
    const Vertex v = mesh_->add_vertex(p);
    // An input vertex is its own original, so code that looks up the original need not care
    // whether it holds an input vertex or a copy.
    original_vertex_[v] = v;
    return v;
}

// input_vertices_ is a member so that its storage is reused from one face to the next.
SurfaceMeshBuilder::Face SurfaceMeshBuilder::add_triangle(Vertex v1, Vertex v2, Vertex v3) {
    input_vertices_.assign({v1, v2, v3});
    return add_face(input_vertices_);
}

SurfaceMeshBuilder::Face SurfaceMeshBuilder::add_quad(Vertex v1, Vertex v2, Vertex v3, Vertex v4) {
    input_vertices_.assign({v1, v2, v3, v4});
    return add_face(input_vertices_);
}

// Each rejected face is counted once, under the first test it fails; the log shows only the first
// three messages, but the counters go on. add_face() relies on the range test before it uses the
// vertices as indices.
bool SurfaceMeshBuilder::vertices_valid(const std::vector<Vertex> &vertices) {
    const std::size_t n = vertices.size();
    if (n < 3) {
        LOG_FIRST_N(3, ERROR, "Face has less than 3 vertices. ");
        ++faces_with_less_than_three_vertices_;
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The modulo also compares the last corner with the first. In a triangle every pair of
        // corners is neighbouring, so this catches all its duplicates, for example (0, 1, 0).
        if (vertices[(i + 1) % n] == vertices[i]) {
            LOG_FIRST_N(3, ERROR, "Face has duplicate vertices. ");
            ++faces_with_duplicate_vertices_;
            return false;
        }
    }
    const unsigned int vertex_count = mesh_->n_vertices();
    for (const Vertex v : vertices) {
        if (v.idx() < 0 || static_cast<unsigned int>(v.idx()) >= vertex_count) {
            const std::string message =
                "Face has out-of-range vertices (number of vertices is " + std::to_string(vertex_count) + "). ";
            LOG_FIRST_N(3, ERROR, message);
            ++faces_with_out_of_range_vertices_;
            return false;
        }
    }
    // A corner repeated at non-neighbouring places, such as (0, 1, 0, 2), cannot be linked either; a
    // triangle has no such places.
    if (n == 3)
        return true;
    // Sorting a separate list of indices brings equal ones together and leaves the corner order of
    // the face alone.
    sorted_indices_.clear();
    for (const Vertex v : vertices)
        sorted_indices_.push_back(v.idx());
    std::sort(sorted_indices_.begin(), sorted_indices_.end());
    if (std::adjacent_find(sorted_indices_.begin(), sorted_indices_.end()) != sorted_indices_.end()) {
        LOG_FIRST_N(3, ERROR, "Face has duplicate vertices. ");
        ++faces_with_duplicate_vertices_;
        return false;
    }
    return true;
}

// Chooses the mesh vertex that stands for input vertex v in a new face. As soon as v has copies,
// only those are tried, oldest first, and a new copy is made when none is on the border. The first
// branch merely saves the lookup while there are no copies.
SurfaceMeshBuilder::Vertex SurfaceMeshBuilder::get(Vertex v) {
    if (copied_vertices_.empty())
        return can_take_face(*mesh_, v) ? v : copy_vertex(v);
    const auto it = copied_vertices_.find(v);
    if (it == copied_vertices_.end())
        return can_take_face(*mesh_, v) ? v : copy_vertex(v);
    for (const Vertex copy : it->second) {
        if (can_take_face(*mesh_, copy))
            return copy;
    }
    return copy_vertex(v);
}

// Until the first copy every mesh vertex is its own input vertex and no directed edge repeats, so the
// edges of the faces so far are the mesh's face halfedges.
void SurfaceMeshBuilder::start_recording_corner_edges() {
    // Runs before the first copy is added, while the face that needs the copy is not in the mesh
    // yet; add_face() appends that face's edges itself, so they are not counted twice. Border
    // halfedges are left out because no face uses them.
    recording_corner_edges_ = true;
    for (const Halfedge h : mesh_->halfedges()) {
        if (!mesh_->is_border(h))
            corner_edges_.emplace_back(mesh_->source(h).idx(), mesh_->target(h).idx());
    }
}

// v must be an input vertex, not a copy, because copied_vertices_ is keyed by input vertices and
// get() looks them up there.
SurfaceMeshBuilder::Vertex SurfaceMeshBuilder::copy_vertex(Vertex v) {
    // Copies made by end_surface() do not start the recording: if no copy was needed while adding
    // faces, no directed edge was repeated and the empty list already gives the right count.
    if (adding_faces_ && !recording_corner_edges_)
        start_recording_corner_edges();
    const Vertex w = mesh_->add_vertex(mesh_->position(v));
    original_vertex_[w] = v;
    copied_vertices_[v].push_back(w);
    for (BasePropertyArray *array : mesh_->vprops_.arrays()) {
        const std::string &name = array->name();
        // Taking over the connectivity would give the copy a halfedge that belongs to v. The other
        // properties, such as colours, are copied so that the new vertex looks like the old one.
        if (name == "v:connectivity" || name == "v:deleted" || name == kOriginalVertex ||
            name == kKnownNonManifoldVertex || name == kVisitedVertex || name == kVisitedHalfedge)
            continue;
        array->copy(static_cast<std::size_t>(v.idx()), static_cast<std::size_t>(w.idx()));
    }
    return w;
}

// Returns an invalid Face when the input is rejected or the mesh refuses it. The corners start as
// the choices of get() and are replaced by fresh copies in two passes, first for edges already in
// use and then for fans that cannot be relinked.
SurfaceMeshBuilder::Face SurfaceMeshBuilder::add_face(const std::vector<Vertex> &vertices) {
    if (!original_vertex_) {
        LOG(ERROR) << kBeginSurfaceFirst;
        return Face();
    }
    if (!vertices_valid(vertices))
        return Face();

    const std::size_t n = vertices.size();
    std::vector<Vertex> &corners = face_vertices_;
    corners.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        corners[i] = get(vertices[i]);

    // An edge already used by a face in this direction: the next corner becomes a copy.
    std::vector<Halfedge> &halfedges = face_halfedges_;
    halfedges.assign(n, Halfedge());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        Halfedge h = mesh_->find_halfedge(corners[i], corners[j]);
        // A fresh copy has no edges, so the second lookup finds nothing and the loop ends. Example
        // with vertices 0 to 3: after face (0, 1, 2), face (0, 1, 3) finds 0->1 in use, vertex 4
        // is made as a copy of 1, and the face is added as (0, 4, 3).
        while (h.is_valid() && !mesh_->is_border(h)) {
            corners[j] = copy_vertex(vertices[j]);
            h = mesh_->find_halfedge(corners[i], corners[j]);
        }
        halfedges[i] = h; // a copy of corner 0 made in the last round leaves halfedges[0] as it was
    }

    // Two existing corner halfedges whose fan has no free border gap to move into.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        // Nothing has to move when one of the edges is new or when the two already follow each
        // other along the border.
        if (!halfedges[i].is_valid() || !halfedges[j].is_valid() || mesh_->next(halfedges[i]) == halfedges[j])
            continue;
        // Turns around the corner through its incoming halfedges, looking for a border one other
        // than halfedges[i]. The search ends at the latest at the predecessor of halfedges[j],
        // which is on the same border; stopping there means that there is no other gap, so the
        // corner gets a copy.
        Halfedge b = mesh_->opposite(halfedges[j]);
        do {
            b = mesh_->opposite(mesh_->next(b));
        } while (!mesh_->is_border(b) || b == halfedges[i]);
        if (mesh_->next(b) == halfedges[j]) {
            corners[j] = copy_vertex(vertices[j]);
            copied_vertices_for_linking_[vertices[j]].push_back(corners[j]);
        }
    }

    const Face f = mesh_->add_face(corners);
    // Copies made for a refused face stay in copied_vertices_, where get() may use them for a
    // later face; those still unused are isolated and end_surface() deletes them.
    if (!f.is_valid()) {
        ++faces_with_unknown_topology_;
        LOG_FIRST_N(3, ERROR, "Failed adding face. ");
        return f;
    }
    if (recording_corner_edges_) {
        // The input vertices are recorded rather than the corners, so an edge that was duplicated
        // through copies still counts as a repeat of the original one.
        for (std::size_t i = 0; i < n; ++i)
            corner_edges_.emplace_back(vertices[i].idx(), vertices[(i + 1) % n].idx());
    }
    return f;
}

// Finds the vertices where several cones or fans meet, then splits them, and returns how many such
// vertices there were. Collecting comes first because splitting changes the links and targets that
// the search walks over. The mesh must be the builder's own, since the copies are made through
// copy_vertex(), and original_vertex_ must still exist.
std::size_t SurfaceMeshBuilder::resolve_non_manifold_vertices(SurfaceMesh *mesh) {
    auto known = mesh->add_vertex_property<bool>(kKnownNonManifoldVertex, false);
    auto visited_vertex = mesh->add_vertex_property<Halfedge>(kVisitedVertex);
    auto visited_halfedge = mesh->add_halfedge_property<bool>(kVisitedHalfedge, false);
    std::vector<Halfedge> cones;
    VertexLists new_vertices;

    for (Halfedge h : mesh->halfedges()) {
        if (visited_halfedge[h])
            continue;
        visited_halfedge[h] = true;
        const Vertex v = mesh->target(h);
        bool non_manifold = false;
        if (!visited_vertex[v].is_valid()) {
            visited_vertex[v] = h;
        } else {
            non_manifold = true;
            // The first cone at v looked harmless when it was met, so it is added once a second
            // one turns up. known[v] keeps it from being listed again for a third cone, or when it
            // was already listed for its own borders.
            if (!known[v])
                cones.push_back(visited_vertex[v]);
        }
        unsigned int border_count = 0;
        Halfedge ih = h;
        do {
            visited_halfedge[ih] = true;
            if (mesh->is_border(ih))
                ++border_count;
            // The opposite leaves v and its predecessor enters v again, so the walk visits only
            // halfedges that end in v. Each border one among them marks a gap, and more than one
            // gap means several fans.
            ih = mesh->prev(mesh->opposite(ih));
        } while (ih != h);
        if (border_count > 1 || non_manifold) {
            cones.push_back(h);
            known[v] = true;
        }
    }

    for (Halfedge h : cones)
        resolve_non_manifold_vertex(h, mesh, new_vertices);

    mesh->remove_vertex_property(known);
    mesh->remove_vertex_property(visited_vertex);
    mesh->remove_halfedge_property(visited_halfedge);
    return new_vertices.size();
}

// Splits one cone around the target of h and returns the number of copies made. The first cone or
// fan handled at a vertex keeps it, and each later one gets a copy; an entry in new_vertices, even
// with an empty list, records that the vertex is already taken.
std::size_t SurfaceMeshBuilder::resolve_non_manifold_vertex(Halfedge h, SurfaceMesh *mesh, VertexLists &new_vertices) {
    // Gives the halfedges from first to last (inclusive, around v) a new copy as their target.
    const auto split_off = [this, mesh](Halfedge first, Halfedge last) {
        // The target can itself be a copy, so its original is looked up to file the new copy under
        // the input vertex.
        const Vertex w = copy_vertex(original_vertex_[mesh->target(first)]);
        Halfedge ih = first;
        while (true) {
            mesh->set_target(ih, w);
            if (ih == last)
                break;
            ih = mesh->prev(mesh->opposite(ih));
        }
        return w;
    };

    const Vertex v = mesh->target(h);
    unsigned int border_count = 0;
    Halfedge last_border;
    Halfedge ih = h;
    do {
        if (mesh->is_border(ih)) {
            ++border_count;
            last_border = ih;
        }
        ih = mesh->prev(mesh->opposite(ih));
    } while (ih != h);

    if (border_count <= 1) {
        const auto it = new_vertices.find(v);
        if (it == new_vertices.end()) {
            new_vertices[v];
            return 0;
        }
        // The whole cone moves: stepping on from opposite(next(h)) leads back to h, so that is the
        // last halfedge of the turn.
        it->second.push_back(split_off(h, mesh->opposite(mesh->next(h))));
        return 1;
    }

    std::size_t created = 0;
    bool first_fan = true;
    // Starting at a border halfedge makes every fan run from one border halfedge up to the one
    // before the next. With three gaps at a vertex not met before, the first fan keeps it, two
    // copies are made and 2 is returned.
    Halfedge start = last_border;
    while (true) {
        Halfedge last = start;
        while (true) {
            const Halfedge u = mesh->prev(mesh->opposite(last));
            if (mesh->is_border(u) || u == start)
                break;
            last = u;
        }
        // Has to be read before set_next(), which changes the very border link it is taken from.
        const Halfedge next_start = mesh->prev(mesh->opposite(last));
        // Closes the border of this fan on itself, so that it no longer runs on into the
        // neighbouring fan.
        mesh->set_next(start, mesh->opposite(last));

        const auto it = new_vertices.find(v);
        if (first_fan && it == new_vertices.end()) {
            new_vertices[v];
        } else {
            new_vertices[v].push_back(split_off(start, last));
            ++created;
        }
        first_fan = false;
        if (next_start == last_border)
            return created;
        start = next_start;
    }
}

// The order matters: the splits need original_vertex_ and add to copied_vertices_, so the property
// is removed and the copies are counted only afterwards. With log_issues false the repairs and the
// error messages remain and only the final report is dropped.
void SurfaceMeshBuilder::end_surface(bool log_issues) {
    if (!original_vertex_) {
        LOG(ERROR) << kBeginSurfaceFirst;
        return;
    }
    adding_faces_ = false;
    resolve_non_manifold_vertices(mesh_);
    mesh_->remove_vertex_property(original_vertex_);

    // The copies are marked through a property while their handles are still valid, because the
    // garbage collection below can renumber the vertices. For the same reason the map is cleared
    // after its counts are taken.
    auto locked = property(*mesh_, prop::locked, false);
    const std::size_t copied_vertex_count = copied_vertices_.size();
    std::size_t copy_count = 0;
    for (const auto &entry : copied_vertices_) {
        copy_count += entry.second.size();
        for (const Vertex copy : entry.second)
            locked[copy] = true;
    }
    copied_vertices_.clear();

    const std::size_t non_manifold_edges = repeated_corner_edges(corner_edges_);
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<std::pair<int, int>>().swap(corner_edges_);

    // Splitting only changed the targets of halfedges, so the outgoing halfedges are brought in
    // line here, before the isolation test and the walks around vertices below.
    mesh_->adjust_outgoing_halfedges();

    std::size_t isolated_count = 0;
    // This also removes input vertices that no face uses, so handles returned by add_vertex() may
    // not match the finished mesh.
    for (Vertex v : mesh_->vertices()) {
        if (mesh_->is_isolated(v)) {
            mesh_->delete_vertex(v);
            ++isolated_count;
        }
    }
    if (isolated_count > 0)
        mesh_->collect_garbage();

    // Checks the result: a vertex with more than one outgoing border halfedge still joins several
    // fans.
    std::size_t remaining_non_manifold = 0;
    for (Vertex v : mesh_->vertices()) {
        if (mesh_->is_isolated(v))
            continue;
        unsigned int border_count = 0;
        for (Halfedge h : mesh_->halfedges(v))
            border_count += mesh_->is_border(h) ? 1 : 0;
        if (border_count > 1) {
            std::ostringstream message;
            message << "Vertex " << v << " is not manifold. ";
            LOG_FIRST_N(3, ERROR, message.str());
            ++remaining_non_manifold;
        }
    }
    if (remaining_non_manifold > 0)
        LOG(ERROR) << "Mesh still have " << remaining_non_manifold << " non-manifold vertices";

    if (!log_issues)
        return;
    std::ostringstream report;
    const auto line = [&report](std::size_t count, const char *text) {
        if (count > 0)
            report << "\n   - " << count << text;
    };
    line(faces_with_less_than_three_vertices_, " faces with less than 3 vertices (ignored)");
    line(faces_with_duplicate_vertices_, " faces with duplicate vertices (ignored)");
    line(faces_with_out_of_range_vertices_, " faces with out-of-range vertices (ignored)");
    line(faces_with_unknown_topology_, " complex faces with unknown topology (ignored)");
    line(copied_vertex_count, " non-manifold vertices (fixed)");
    line(non_manifold_edges, " non-manifold edges (fixed)");
    line(isolated_count, " isolated vertices (removed)");
    // Example: one vertex copied twice and another once is reported as 2 vertices copied (3
    // occurrences).
    if (copy_count > 0 || isolated_count > 0) {
        report << "\n  Solution: ";
        if (copy_count > 0) {
            report << "\n   - " << copied_vertex_count << " vertices copied (" << copy_count << " occurrences)";
            if (!copied_vertices_for_linking_.empty()) {
                std::size_t linking_copies = 0;
                for (const auto &entry : copied_vertices_for_linking_)
                    linking_copies += entry.second.size();
                report << ", among which " << copied_vertices_for_linking_.size() << " vertices with " << linking_copies
                       << " occurrences for linking new faces";
                copied_vertices_for_linking_.clear();
            }
        }
        if (isolated_count > 0)
            report << "\n   - " << isolated_count << " isolated vertices deleted";
    }
    // The text stays empty when all counts are zero, so a mesh without issues logs nothing here.
    const std::string text = report.str();
    if (!text.empty())
        LOG(WARNING) << "mesh has topological issues:" << text;
}

} // namespace tq
