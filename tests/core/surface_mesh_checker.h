#ifndef TESTS_CORE_SURFACE_MESH_CHECKER_H
#define TESTS_CORE_SURFACE_MESH_CHECKER_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>

namespace tq {
namespace test {

// Every violated connectivity invariant of the live elements, as one line each; empty when valid:
// stored counts and deleted counters agree with the flags; live halfedges point to live vertices
// and live next/prev with next(prev(h)) = h and source(h) = target(prev(h)); every face loop closes,
// holds only its face and has at least three halfedges; border loops close; every live edge has a
// face; a vertex's out halfedge leaves it and is a border halfedge when one leaves the vertex; a
// vertex with a live edge is not isolated. Walks are bounded, so a broken mesh cannot hang it.
//
// With `fans_may_hide_border` the border out halfedge is not required of a vertex whose ring from
// its out halfedge misses some of its halfedges (several fans): where a face closed the fan that
// held the out halfedge, the border of the vertex's other fans cannot be reached from it.
std::vector<std::string> surface_mesh_violations(const SurfaceMesh &mesh, bool fans_may_hide_border = false);

// For EXPECT_TRUE / ASSERT_TRUE: fails with the first violations listed.
::testing::AssertionResult is_valid_mesh(const SurfaceMesh &mesh, bool fans_may_hide_border = false);

} // namespace test
} // namespace tq

#endif
