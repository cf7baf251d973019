/*
 * Recounts a mesh's bookkeeping from its flags and links and turns the disagreements into lines of
 * text. The work runs in two stages that add to one shared report: first the counters and the
 * links of single halfedges, then walks round faces and vertices, made only when the first stage
 * found nothing. The mesh is only read, and the lines end up either with the caller or in a gtest
 * result.
 */
#include "surface_mesh_checker.h"

#include <sstream>

namespace tq {
namespace test {

namespace {

using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Edge = SurfaceMesh::Edge;
using Face = SurfaceMesh::Face;

class Report {
public:
    // The fold streams the parts one after another into one line, so each argument needs an output
    // operator, mesh handles included.
    template <class... Args> void add(const Args &...parts) {
        std::ostringstream line;
        (line << ... << parts);
        lines_.push_back(line.str());
    }
    // Moves the lines out, so it should be the last call on the report.
    std::vector<std::string> take() { return std::move(lines_); }
    bool empty() const { return lines_.empty(); }

private:
    std::vector<std::string> lines_;
};

bool live(const SurfaceMesh &m, Vertex v) {
    return m.is_valid(v) && !m.is_deleted(v);
}
bool live(const SurfaceMesh &m, Halfedge h) {
    return m.is_valid(h) && !m.is_deleted(h);
}
bool live(const SurfaceMesh &m, Face f) {
    return m.is_valid(f) && !m.is_deleted(f);
}

void check_counts(const SurfaceMesh &m, Report &report) {
    if (m.halfedges_size() != 2 * m.edges_size())
        report.add("halfedges_size ", m.halfedges_size(), " != 2 * edges_size ", m.edges_size());
    unsigned int dv = 0, de = 0, df = 0;
    for (unsigned int i = 0; i < m.vertices_size(); ++i)
        dv += m.is_deleted(Vertex(static_cast<int>(i))) ? 1 : 0;
    for (unsigned int i = 0; i < m.edges_size(); ++i)
        de += m.is_deleted(Edge(static_cast<int>(i))) ? 1 : 0;
    for (unsigned int i = 0; i < m.faces_size(); ++i)
        df += m.is_deleted(Face(static_cast<int>(i))) ? 1 : 0;
    // Size minus live count gives the stored number of deleted elements: 16 slots with 15 live
    // vertices need exactly one vertex flag set.
    if (m.vertices_size() - m.n_vertices() != dv || m.edges_size() - m.n_edges() != de ||
        m.faces_size() - m.n_faces() != df)
        report.add("deleted counters (", m.vertices_size() - m.n_vertices(), ", ", m.edges_size() - m.n_edges(), ", ",
                   m.faces_size() - m.n_faces(), ") disagree with the flags (", dv, ", ", de, ", ", df, ")");
    // One way only: the garbage flag may be set with nothing deleted.
    if ((dv + de + df) > 0 && !m.has_garbage())
        report.add("deleted elements without the garbage flag");
}

void check_halfedges(const SurfaceMesh &m, Report &report) {
    for (unsigned int i = 0; i < m.halfedges_size(); ++i) {
        const Halfedge h(static_cast<int>(i));
        if (m.is_deleted(h))
            continue;
        // The checks below follow these links, so a dead one ends the work on this halfedge.
        if (!live(m, m.target(h)) || !live(m, m.next(h)) || !live(m, m.prev(h))) {
            report.add(h, ": target, next or prev is not a live element");
            continue;
        }
        // With live links that undo each other, following next from any halfedge comes back to it
        // on a finite mesh. Border loops therefore close without a walk of their own.
        if (m.next(m.prev(h)) != h || m.prev(m.next(h)) != h)
            report.add(h, ": next and prev are not inverse");
        if (m.target(m.prev(h)) != m.source(h))
            report.add(h, ": source ", m.source(h), " differs from the target of prev ", m.target(m.prev(h)));
        if (!m.is_border(h) && !live(m, m.face(h)))
            report.add(h, ": face ", m.face(h), " is not live");
        // Holds on the border too, where neither halfedge has a face.
        if (m.face(m.next(h)) != m.face(h))
            report.add(h, ": next halfedge has another face");
        if (m.target(h) == m.source(h))
            report.add(h, ": loop edge at ", m.target(h));
        if (m.is_border(h) && m.is_border(m.opposite(h)))
            report.add(m.edge_of(h), ": live edge without a face");
        if (m.is_isolated(m.source(h)))
            report.add(m.source(h), ": isolated although ", h, " leaves it");
    }
}

void check_loops(const SurfaceMesh &m, Report &report) {
    // A loop that closes visits each halfedge at most once, so its length stays below this bound
    // and only a broken walk reaches it.
    const unsigned int bound = m.halfedges_size() + 1;
    unsigned int face_halfedge_total = 0;
    for (unsigned int i = 0; i < m.faces_size(); ++i) {
        const Face f(static_cast<int>(i));
        if (m.is_deleted(f))
            continue;
        const Halfedge start = m.face_halfedge(f);
        if (!live(m, start) || m.face(start) != f) {
            report.add(f, ": face halfedge ", start, " does not belong to the face");
            continue;
        }
        unsigned int length = 0;
        Halfedge h = start;
        do {
            ++length;
            h = m.next(h);
        } while (h != start && length < bound && live(m, h));
        if (h != start)
            report.add(f, ": face loop does not close");
        else if (length < 3)
            report.add(f, ": face loop has ", length, " halfedges");
        face_halfedge_total += length;
    }
    unsigned int with_face = 0;
    for (unsigned int i = 0; i < m.halfedges_size(); ++i) {
        const Halfedge h(static_cast<int>(i));
        if (!m.is_deleted(h) && !m.is_border(h))
            ++with_face;
    }
    // Catches halfedges that name a face but lie outside its walked loop. A face with two separate
    // loops of 3 would count 6 here against 3.
    if (with_face != face_halfedge_total)
        report.add(with_face, " halfedges have a face, face loops hold ", face_halfedge_total);
}

void check_vertices(const SurfaceMesh &m, bool fans_may_hide_border, Report &report) {
    // Gathered from all halfedges rather than by walking round each vertex, so fans that the out
    // halfedge cannot reach are counted as well.
    std::vector<bool> has_border_out(m.vertices_size(), false);
    std::vector<unsigned int> out_count(m.vertices_size(), 0);
    for (unsigned int i = 0; i < m.halfedges_size(); ++i) {
        const Halfedge h(static_cast<int>(i));
        if (m.is_deleted(h) || !m.is_valid(m.source(h)))
            continue;
        const std::size_t source = static_cast<std::size_t>(m.source(h).idx());
        ++out_count[source];
        if (m.is_border(h))
            has_border_out[source] = true;
    }
    for (unsigned int i = 0; i < m.vertices_size(); ++i) {
        const Vertex v(static_cast<int>(i));
        if (m.is_deleted(v))
            continue;
        const Halfedge h = m.out_halfedge(v);
        if (!h.is_valid())
            continue;
        if (!live(m, h) || m.source(h) != v) {
            report.add(v, ": out halfedge ", h, " does not leave it");
            continue;
        }
        if (has_border_out[i] && !m.is_border(h)) {
            unsigned int ring = 0;
            for (Halfedge r : m.halfedges(v)) {
                (void)r;
                if (++ring > out_count[i])
                    break;
            }
            // A ring as large as the out count also contains the border halfedge, so not starting
            // from it is an error in both modes. With a closed fan of 3 triangles and an open one
            // of 1, the out count is 5 but the ring is 3, which the relaxed mode lets pass.
            if (!fans_may_hide_border || ring == out_count[i])
                report.add(v, ": on the border but out halfedge ", h, " has a face");
        }
    }
}

} // namespace

std::vector<std::string> surface_mesh_violations(const SurfaceMesh &mesh, bool fans_may_hide_border) {
    Report report;
    check_counts(mesh, report);
    check_halfedges(mesh, report);
    if (report.empty()) { // the walks below rely on valid links
        check_loops(mesh, report);
        check_vertices(mesh, fans_may_hide_border, report);
    }
    return report.take();
}

::testing::AssertionResult is_valid_mesh(const SurfaceMesh &mesh, bool fans_may_hide_border) {
    const std::vector<std::string> violations = surface_mesh_violations(mesh, fans_may_hide_border);
    if (violations.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    // 12 violations print as 10 lines followed by "... 2 more".
    for (std::size_t i = 0; i < violations.size() && i < 10; ++i)
        result << violations[i] << "\n";
    if (violations.size() > 10)
        result << "... " << violations.size() - 10 << " more\n";
    return result;
}

} // namespace test
} // namespace tq
