#ifndef TAVMAR_ALGORITHM_TRIANGLE_MESH_KDTREE_H
#define TAVMAR_ALGORITHM_TRIANGLE_MESH_KDTREE_H

#include <memory>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/basic/vec.h>
#include <tavmar/core/surface_mesh.h>

namespace tq {

// Closest-point queries against the faces of a SurfaceMesh: an axis-aligned kd-tree whose leaves hold
// copies of the triangles (a polygon face contributes the triangle of its first three corners). The tree
// keeps no link to the mesh; later edits of the mesh are not seen. Distances are Euclidean (not squared), in
// the mesh's units. Queries are const and may run on several threads at once.
class TAV_ALGORITHM_EXPORT TriangleMeshKdTree {
public:
    struct Triangle {
        Vec<3, float> x0, x1, x2;
        SurfaceMesh::Face face;
    };

    struct Node {
        unsigned char axis = 0;                       // split axis of an inner node
        float split = 0.0f;                           // split coordinate of an inner node
        std::unique_ptr<std::vector<Triangle>> faces; // leaf only
        std::unique_ptr<Node> left, right;            // inner node only
    };

    struct NearestNeighbor {
        float dist;             // distance to the nearest point
        SurfaceMesh::Face face; // face of the nearest triangle
        Vec<3, float> nearest;  // the nearest point
        int tests;              // point-triangle distance evaluations made
    };

    // A node with at most max_faces triangles stays a leaf; max_depth split levels are allowed below the
    // root. A null mesh, or one without faces, gives an empty tree.
    TriangleMeshKdTree(const SurfaceMesh *mesh, unsigned int max_faces, unsigned int max_depth);
    TriangleMeshKdTree(const TriangleMeshKdTree &) = delete;
    TriangleMeshKdTree &operator=(const TriangleMeshKdTree &) = delete;

    // The closest point of the stored triangles to p; of equal distances in one leaf the earlier triangle
    // wins. An empty tree gives dist 3.40282347e38, face -1, nearest (0, 0, 0) and tests 0.
    NearestNeighbor nearest(const Vec<3, float> &p) const;

private:
    // Returns the least depth left at any leaf below node.
    unsigned int build_recurse(Node *node, unsigned int max_faces, unsigned int depth);
    void nearest_recurse(const Node *node, const Vec<3, float> &p, NearestNeighbor &data) const;

    std::unique_ptr<Node> root_;
};

} // namespace tq

#endif
