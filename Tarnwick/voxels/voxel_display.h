#ifndef TARNWICK_VOXELS_VOXEL_DISPLAY_H
#define TARNWICK_VOXELS_VOXEL_DISPLAY_H

#include <vector>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/types.h>

namespace tq {

class Camera;
class GLViewer;
class LinesDrawable;
class PointsDrawable;
class TrianglesDrawable;

// The tree voxels in the view, as wires, lit cubes, cubes with black edges or one point per voxel, each in
// the colour of its tree. Every vertex carries its tree index and the relative height of its voxel in that
// tree; the program "voxels/voxels_wind" moves it by the tree's lean, read from a float texture of one texel
// per tree, so a wind step uploads three floats per tree and never rebuilds the geometry.
//
// The viewer owns the display, draws it after its models and calls releaseGL in its clean-up. The geometry
// is rebuilt on the CPU when the voxels, the mode or the cube size change and uploaded at the next draw, with
// the viewer's context current; so the setters make no GL call and work before the viewer's first paint.
// GUI thread only.
class VoxelDisplay {
public:
    // The mode values, as the items of the Octree panel's mode list carry them.
    enum Mode { WIRES = 0, CUBES = 1, CUBES_WITH_EDGES = 2, POINTS = 3 };

    // Where the lean of one tree lives in the texture: trees fill rows of at most the largest texture width.
    struct LeanLayout {
        int width = 1;
        int height = 1;
    };
    // The layout for `trees` leans when a texture row holds at most `max_width` texels; one texel at least.
    static LeanLayout leanLayout(std::size_t trees, int max_width);

    // `viewer` is repainted after every change.
    explicit VoxelDisplay(GLViewer *viewer);
    ~VoxelDisplay();
    VoxelDisplay(const VoxelDisplay &) = delete;
    VoxelDisplay &operator=(const VoxelDisplay &) = delete;

    // Copies the voxels and their trees and shows them upright (every lean 0) until the next setLeans.
    void setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels,
                   const std::vector<PointCloudVoxelizer::TreeInfo> &trees, float voxelSize);
    // One (east, north, height) per tree in the order of the trees given to setVoxels; no rebuild.
    void setLeans(const std::vector<Vec<3, float>> &leans);
    // The fraction of the voxel edge that a drawn cube takes.
    void setCubeSize(float fraction);
    void setMode(int mode);
    // Hides the voxels; the drawables are kept for the next setVoxels.
    void clear();

    // With the viewer's context current.
    void draw(const Camera *camera);
    void releaseGL();

    int mode() const { return mode_; }
    float cubeSize() const { return cube_size_; }
    float voxelSize() const { return voxel_size_; }
    const std::vector<PointCloudVoxelizer::Voxel> &voxels() const { return voxels_; }
    const std::vector<Vec<3, float>> &leans() const { return leans_; }
    // Null until the first rebuild with voxels, and again after releaseGL.
    const TrianglesDrawable *cubes() const { return cubes_; }
    const LinesDrawable *wires() const { return wires_; }
    const PointsDrawable *centers() const { return centers_; }
    unsigned int leanTexture() const { return lean_texture_; }
    LeanLayout leanTextureLayout() const { return allocated_; }

private:
    void rebuild();
    void buildCubes();
    void buildWires();
    void buildCenters();
    // The lean coordinate of a voxel: its tree index and the relative height of its centre in the tree.
    Vec2f leanCoordinate(const PointCloudVoxelizer::Voxel &voxel) const;
    // Creates the texture when there is none and uploads the leans when they changed; false when the leans
    // do not fit a texture.
    bool uploadLeans();

    GLViewer *viewer_;
    std::vector<PointCloudVoxelizer::Voxel> voxels_;
    std::vector<PointCloudVoxelizer::TreeInfo> trees_;
    std::vector<Vec<3, float>> leans_;
    float voxel_size_ = 1.0f;
    float cube_size_ = 1.0f;
    int mode_ = CUBES;
    TrianglesDrawable *cubes_ = nullptr;
    LinesDrawable *wires_ = nullptr;
    PointsDrawable *centers_ = nullptr;
    unsigned int lean_texture_ = 0;
    LeanLayout allocated_{0, 0}; // 0 x 0 while no texture is allocated
    bool leans_changed_ = false;
    int max_texture_width_ = 0; // asked of the implementation at the first upload
    bool too_many_trees_reported_ = false;
};

} // namespace tq

#endif
