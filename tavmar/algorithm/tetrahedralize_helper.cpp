// tav_tetrahedralize: Delaunay tetrahedralisation of a point set, run as a process of its own so that the
// packaged tetrahedraliser's assertion failures and crashes end this process only.
//
// Standard input: the point count (int32) and 3 doubles a point. Standard output: the status (int32, 0 or
// the tetrahedraliser's failure code), the tetrahedron count (int32), then 4 corners a tetrahedron (int32,
// 0-based input indices; of coincident points the lowest index) and 4 neighbours a tetrahedron (int32).
// The exit code is 0 when everything was written.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "tetrahedralize_pipe.h"

// The packaged library is built as a library: failures throw an int instead of ending the process.
#define TETLIBRARY
#include <tetgen.h>

namespace {

using tq::tetrahedralize_pipe::read_all;
using tq::tetrahedralize_pipe::write_all;

const int internal_error = 2;
const int out_of_memory = 1;
const int foreign_vertex = -1; // a vertex of the result that is no input point

struct CoordinateKey {
    double x, y, z;
    bool operator==(const CoordinateKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CoordinateHash {
    std::size_t operator()(const CoordinateKey &k) const {
        const auto bits = [](double v) {
            std::uint64_t b = 0;
            v = (v == 0.0) ? 0.0 : v;
            std::memcpy(&b, &v, sizeof(b));
            return b;
        };
        std::uint64_t h = bits(k.x);
        h = h * 0x9e3779b97f4a7c15ULL ^ bits(k.y);
        h = h * 0x9e3779b97f4a7c15ULL ^ bits(k.z);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The tetrahedraliser drops coincident points and renumbers the rest; this maps its output vertex
// numbers back to input indices (the lowest of coincident points) in the tetrahedron list.
bool restore_input_indices(const tetgenio &in, tetgenio &out) {
    const int n = in.numberofpoints;
    if (out.numberofpoints == n &&
        std::memcmp(in.pointlist, out.pointlist, sizeof(double) * 3 * static_cast<std::size_t>(n)) == 0)
        return true;
    std::unordered_map<CoordinateKey, int, CoordinateHash> first_index;
    first_index.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double *q = in.pointlist + 3 * i;
        first_index.emplace(CoordinateKey{q[0], q[1], q[2]}, i);
    }
    std::vector<int> to_input(static_cast<std::size_t>(out.numberofpoints), -1);
    for (int i = 0; i < out.numberofpoints; ++i) {
        const double *q = out.pointlist + 3 * i;
        const auto found = first_index.find(CoordinateKey{q[0], q[1], q[2]});
        if (found == first_index.end())
            return false;
        to_input[static_cast<std::size_t>(i)] = found->second;
    }
    const long corner_count = 4L * out.numberoftetrahedra;
    for (long i = 0; i < corner_count; ++i)
        out.tetrahedronlist[i] = to_input[static_cast<std::size_t>(out.tetrahedronlist[i])];
    return true;
}

} // namespace

int main() {
    std::int32_t count = 0;
    if (!read_all(0, &count, sizeof(count)) || count < 0 || count > INT_MAX / 3)
        return 1;
    tetgenio in, out;
    in.firstnumber = 0;
    int header[2] = {0, 0};
    try {
        in.numberofpoints = count;
        in.pointlist = new REAL[3 * static_cast<std::size_t>(count)];
        if (!read_all(0, in.pointlist, sizeof(REAL) * 3 * static_cast<std::size_t>(count)))
            return 1;
        tetgenbehavior behavior;
        char switches[] = "Qn";
        if (!behavior.parse_commandline(switches))
            header[0] = internal_error;
        else
            tetrahedralize(&behavior, &in, &out);
        if (header[0] == 0 && !restore_input_indices(in, out))
            header[0] = foreign_vertex;
    } catch (int code) {
        header[0] = code;
    } catch (const std::bad_alloc &) {
        header[0] = out_of_memory;
    }
    if (header[0] == 0)
        header[1] = out.numberoftetrahedra;
    const std::size_t bytes = sizeof(int) * 4 * static_cast<std::size_t>(header[1]);
    const bool sent =
        write_all(1, header, sizeof(header)) &&
        (header[1] == 0 || (write_all(1, out.tetrahedronlist, bytes) && write_all(1, out.neighborlist, bytes)));
    return sent ? 0 : 1;
}
