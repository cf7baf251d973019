#include <tavmar/algorithm/delaunay2d.h>

#include <new>
#include <string>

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

    in_->clear();
    std::string error;
    bool copied = true;
    try {
        in_->points.assign(xy, xy + 2 * static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
        copied = false;
        error = "out of memory for " + std::to_string(n) + " points";
    }
    if (!copied || !internal::triangulate_2d(*in_, *out_, error)) {
        out_->triangles.clear();
        out_->neighbors.clear();
        LOG(ERROR) << "Delaunay triangulation failed: " << error;
    }

    const unsigned int nb_triangles = out_->number_of_triangles();
    set_arrays(nb_triangles, out_->triangles.data(), nb_triangles > 0 ? out_->neighbors.data() : &no_cells);
    LOG(INFO) << "Done. time: " << watch.time_string(1);
}

} // namespace tq
