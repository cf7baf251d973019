/*
 * Runs the plane triangulator on the caller's coordinates and hands the result to the base class.
 * The base keeps raw pointers into the triangle and adjacency arrays of out_, so those must stay
 * in place until the next run, while the two incidence tables are moved out because the base owns
 * them.
 */
#include <tavmar/algorithm/delaunay2d.h>

#include <string>
#include <utility>

#include <tavmar/algorithm/triangulator2d.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {
// Non-null cell-to-cell array for an empty triangulation, so that the incidence tables are rebuilt.
const int no_cells = -1;
} // namespace

Delaunay2::Delaunay2() : Delaunay(2), out_(new internal::TriangulateIO2), in_(new internal::TriangulateIO2) {}

Delaunay2::~Delaunay2() {
    delete out_;
    delete in_;
}

void Delaunay2::set_vertices(unsigned int n, const float *xy) {
    LOG(INFO) << "Delaunay triangulation...";
    const StopWatch watch;
    Delaunay::set_vertices(n, xy);

    std::string error;
    if (!internal::triangulate_2d(xy, n, *out_, error)) {
        // Clearing brings the triangle count to 0, so a failed run ends as an empty mesh.
        out_->clear_results();
        LOG(ERROR) << "Delaunay triangulation failed: " << error;
    }

    const unsigned int nb_triangles = out_->number_of_triangles();
    if (nb_triangles > 0)
        set_arrays_with_incidence(nb_triangles, out_->triangles.data(), out_->neighbors.data(),
                                  std::move(out_->vertex_cell), std::move(out_->next_around_vertex));
    else
        set_arrays(0, out_->triangles.data(), &no_cells);
    LOG(INFO) << "Done. time: " << watch.time_string(1);
}

} // namespace tq
