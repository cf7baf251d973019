#ifndef TAVMAR_ALGORITHM_TETRAHEDRALIZER_H
#define TAVMAR_ALGORITHM_TETRAHEDRALIZER_H

#include <string>

class tetgenio;

namespace tq {
namespace internal {

// The tetrahedraliser's message for its failure code ("An input error was detected. Program stopped.\n"
// for 10, ...); tolerance is quoted by the hint of code 4.
std::string tetgen_failure_message(int code, double tolerance);

// Delaunay tetrahedralisation of in's points with the switches "Qn" into out (tetrahedra and their
// neighbours). Tetrahedron corners are 0-based input indices; of coincident points the lowest index is
// used. Every failure leaves as std::runtime_error carrying the tetrahedraliser's message: fewer than 4
// points, a non-finite coordinate or all points coplanar give the input-error message. The library runs in
// the helper program tav_tetrahedralize (beside this library or the running program, started without a
// shell), so that its assertion failures and crashes on nearly degenerate input give the internal-error
// message instead of ending this process; a missing helper gives "Cannot start the tetrahedralisation".
void tetrahedralize_points(tetgenio &in, tetgenio &out);

} // namespace internal
} // namespace tq

#endif
