#ifndef APPLICATION_TREE_INDIVIDUALIZATION_H
#define APPLICATION_TREE_INDIVIDUALIZATION_H

#include <application/export.h>
#include <tavmar/basic/vec.h>

#include <cstdint>
#include <vector>

namespace tq {

class PointCloud;

// The start of a tree-individualisation step that splits a point cloud into horizontal slices. It owns the
// cloud given to it and reaches it only through the cloud's virtual destructor, so this library links none of
// the model libraries. Not copyable; one thread at a time.
class TAV_APPLICATION_EXPORT TreeIndividualization {
public:
    // Takes ownership of cloud (may be null); the caller must not delete it.
    explicit TreeIndividualization(PointCloud *cloud);
    // Deletes the cloud, when there is one.
    ~TreeIndividualization();

    TreeIndividualization(const TreeIndividualization &) = delete;
    TreeIndividualization &operator=(const TreeIndividualization &) = delete;

private:
    // The points grouped into horizontal slices of slice_thickness_ metres from the lowest z upwards: list k
    // holds the points with zmin + k * thickness <= z < zmin + (k + 1) * thickness, in point order, and the
    // points at the highest z go into the last list. No lists when there are no points, when the thickness
    // is not a positive finite number, or when the slice count does not fit an int; points whose z is not
    // finite are left out.
    std::vector<std::vector<Vec<3, float>>> vertical_split_points() const;

    PointCloud *cloud_;
    std::vector<Vec<3, float>> points_;
    float slice_thickness_ = 0.0f;      // metres
    std::int32_t reserved_[2] = {0, 0}; // unused; keeps the object layout as declared

    friend class TreeIndividualizationTest;
};

} // namespace tq

#endif
