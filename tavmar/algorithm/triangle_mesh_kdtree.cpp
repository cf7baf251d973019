/*
 * Builds a kd-tree over copies of a mesh's triangles and answers closest-point queries on it.
 * Construction starts with one leaf holding everything and recursively halves the bounding box
 * along its longest axis, storing triangles that straddle a split in both children. A query
 * descends to the side containing the point first, then visits the other side only if it could
 * hold something closer. A node is a leaf exactly when it has no left child.
 */
#include <tavmar/algorithm/triangle_mesh_kdtree.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/util/logging.h>

namespace tq {

TriangleMeshKdTree::TriangleMeshKdTree(const SurfaceMesh *mesh, unsigned int max_faces, unsigned int max_depth)
    : root_(new Node) {
    // Set before the null check, so a query on an empty tree finds an empty leaf rather than a
    // null pointer.
    root_->faces.reset(new std::vector<Triangle>);
    if (!mesh) {
        LOG(ERROR) << "TriangleMeshKdTree: no mesh given; the tree is empty";
        return;
    }
    std::vector<Triangle> &triangles = *root_->faces;
    triangles.reserve(mesh->n_faces());
    for (const SurfaceMesh::Face f : mesh->faces()) {
        const SurfaceMesh::Halfedge h = mesh->face_halfedge(f);
        const SurfaceMesh::Halfedge h1 = mesh->next(h);
        triangles.push_back({mesh->position(mesh->target(h)), mesh->position(mesh->target(h1)),
                             mesh->position(mesh->target(mesh->next(h1))), f});
    }
    build_recurse(root_.get(), max_faces, max_depth);
}

// Depth counts the split levels still allowed, and 0 keeps the node a leaf. With max_depth 2, a
// root whose children both split returns 0.
unsigned int TriangleMeshKdTree::build_recurse(Node *node, unsigned int max_faces, unsigned int depth) {
    if (depth == 0)
        return 0;
    std::vector<Triangle> &triangles = *node->faces;
    if (triangles.size() <= max_faces)
        return depth;

    // Inverted bounds, so the first corner replaces both. The list is not empty here, because an
    // empty one returned above.
    Vec<3, float> lo(FLT_MAX), hi(-FLT_MAX);
    for (const Triangle &t : triangles)
        for (const Vec<3, float> *x : {&t.x0, &t.x1, &t.x2}) {
            lo = comp_min(lo, *x);
            hi = comp_max(hi, *x);
        }
    const Vec<3, float> extent = hi - lo;
    // Strict comparisons let the lower axis win ties.
    unsigned char axis = 0;
    if (extent[1] > extent[axis])
        axis = 1;
    if (extent[2] > extent[axis])
        axis = 2;
    const float split = (lo[axis] + hi[axis]) * 0.5f;

    std::unique_ptr<Node> left(new Node), right(new Node);
    left->faces.reset(new std::vector<Triangle>);
    right->faces.reset(new std::vector<Triangle>);
    // Only a first guess: straddling triangles can push a side past half, and the vector then
    // grows.
    left->faces->reserve(triangles.size() / 2);
    right->faces->reserve(triangles.size() / 2);
    for (const Triangle &t : triangles) {
        const float a = t.x0[axis], b = t.x1[axis], c = t.x2[axis];
        // A corner exactly on the split counts as left. With split 5, corners at 1, 4, 5 go left
        // only, while 1, 4, 7 go to both sides.
        if (a <= split || b <= split || c <= split)
            left->faces->push_back(t);
        if (a > split || b > split || c > split)
            right->faces->push_back(t);
    }

    // A split that leaves one side with everything separates nothing: stay a leaf.
    if (left->faces->size() >= triangles.size() || right->faces->size() >= triangles.size()) {
        triangles.shrink_to_fit();
        return depth;
    }
    // This destroys the vector that triangles refers to, so it must come after the last use of
    // that reference.
    node->faces.reset();
    node->axis = axis;
    node->split = split;
    node->left = std::move(left);
    node->right = std::move(right);
    const unsigned int depth_left = build_recurse(node->left.get(), max_faces, depth - 1);
    const unsigned int depth_right = build_recurse(node->right.get(), max_faces, depth - 1);
    return std::min(depth_left, depth_right);
}

TriangleMeshKdTree::NearestNeighbor TriangleMeshKdTree::nearest(const Vec<3, float> &p) const {
    NearestNeighbor data{FLT_MAX, SurfaceMesh::Face(), Vec<3, float>(0.0f, 0.0f, 0.0f), 0};
    nearest_recurse(root_.get(), p, data);
    return data;
}

// data carries the best hit so far through the whole recursion, so each leaf tightens the pruning
// for later ones.
void TriangleMeshKdTree::nearest_recurse(const Node *node, const Vec<3, float> &p, NearestNeighbor &data) const {
    if (!node->left) {
        Vec<3, float> q;
        for (const Triangle &t : *node->faces) {
            const float d = geom::dist_point_triangle(p, t.x0, t.x1, t.x2, q);
            ++data.tests;
            // The strict comparison keeps the earlier hit on ties, so meeting a straddling
            // triangle again changes only the tests count.
            if (d < data.dist) {
                data.dist = d;
                data.face = t.face;
                data.nearest = q;
            }
        }
        return;
    }
    // Signed distance to the split plane; zero goes left, as in the build.
    const float d = p[node->axis] - node->split;
    const Node *near_side = d <= 0.0f ? node->left.get() : node->right.get();
    const Node *far_side = d <= 0.0f ? node->right.get() : node->left.get();
    nearest_recurse(near_side, p, data);
    // Anything beyond the plane is at least |d| away, and the near part of a straddling triangle
    // was already tested on the near side. With p at 3 and split 5, a best distance of 1.5 skips
    // the far side and 2.5 visits it.
    if (std::abs(d) < data.dist)
        nearest_recurse(far_side, p, data);
}

} // namespace tq
