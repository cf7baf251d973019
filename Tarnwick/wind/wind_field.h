#ifndef TARNWICK_WIND_WIND_FIELD_H
#define TARNWICK_WIND_WIND_FIELD_H

#include <memory>
#include <string>
#include <vector>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/basic/vec.h>

namespace tq {

class ShaderProgram;

// The wind as one time step of the GPU field sees it: the free-stream wind blows along windDirection with
// meanSpeed plus, for every front f, gustSpeed * exp(-((a - f) / gustWidth)^2) at the along-wind position
// a = dot((x, y), windDirection).
struct WindState {
    float windDirection[2] = {0.0f, 0.0f}; // unit vector the air moves toward
    float meanSpeed = 0.0f;                // m/s; 0 while the continuous wind is off
    std::vector<float> fronts;             // along-wind positions of the live gust fronts (m), at most 8 used
    float gustSpeed = 0.0f;                // m/s above the mean
    float gustWidth = 1.0f;                // m along the wind
};

// A three-dimensional air-velocity field over the tree voxels, computed with OpenGL 4.3 compute shaders on
// a regular grid laid from the voxel bounds (10 m of air on each horizontal side, 2.5 canopy heights high,
// at most about 128 cells along the longest axis). Cells are stored x fastest, then y, then z, which is
// also the texel order of the 3D textures. Coordinates are local, in metres; velocities in m/s.
//
// Flow models: 0 "Simple" (no pass, empty tree flow), 1 "Tree wakes" (velocity deficits carried
// downwind), 2 "Deflection" (the free stream made divergence-free around the solid voxels), 3 "Fluid
// solver" (advection plus projection), 4 "Imported" (the imported field, only while it holds samples).
// After every step the air velocity at each tree is read back into treeFlow.
//
// GUI thread only. prepare, step and releaseGL issue OpenGL calls and need the viewer's context current;
// every other operation changes CPU state only. The owner calls releaseGL with the context current before
// it destroys the field. The data members are read by the wind particles and the main window.
class WindField {
public:
    WindField();
    ~WindField();
    WindField(const WindField &) = delete;
    WindField &operator=(const WindField &) = delete;

    // Copies the voxels and trees, lays the grid over the voxel centres and drops any imported field.
    void setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels,
                   const std::vector<PointCloudVoxelizer::TreeInfo> &trees, float voxelSize);
    // A change rebuilds the static solid mask at the next prepare.
    void setMovingCanopy(bool moving);
    // Model 0 also empties treeFlow at once.
    void setFlowModel(int flowModel);
    // Per tree (lean x, lean y, height) in metres; used by the solid pass while the canopy moves.
    void setLeans(const std::vector<Vec<3, float>> &newLeans);
    // Empties voxels, trees and treeFlow; the grid, the leans, the import and the GL objects stay.
    void clear();

    // Reads a text file of "x y z u v w" samples (real coordinates, m/s) and averages them into the grid
    // cells; translation is real minus local coordinates. Empty cells are filled by sweeps over the grid in
    // cell order, repeated until one fills nothing: an empty cell takes the velocity of its first filled face
    // neighbour in the order +x, -x, +y, -y, +z, -z, cells filled earlier in the same sweep included.
    // Returns the number of samples inside the grid; 0, with the previous import kept, when the file cannot
    // be opened, holds no sample inside the grid, or the field has no trees. Lines are read up to 4096
    // characters (the rest of a longer line is ignored); a sample with a value that is not finite or a
    // velocity component above 1000 m/s is skipped like a malformed line.
    int importField(const std::string &path, const Vec3d &translation);

    // Loads the programs on the first call and rebuilds the GL resources that are out of date. False when
    // the field has no trees or a program failed to load (then for good).
    bool prepare();
    // One time step of `seconds` (at most 0.05 s) for the current flow model.
    void step(float seconds, const WindState &state);
    // The top of the particle layer: min(boundsMax z, boundsMin z + canopyHeight + 5).
    float particleTop() const;
    // Deletes the programs, textures and buffers; needs the context that made them.
    void releaseGL();
    // The compute program resources/shaders/wind/<name>.comp; null, with an error, when it fails.
    static std::unique_ptr<ShaderProgram> loadProgram(const std::string &name);

    // Whether the field pass runs for the current model (not "Simple", and "Imported" only with samples).
    bool usesField() const;

    int model = 0;
    bool movingCanopy = false;
    std::vector<PointCloudVoxelizer::Voxel> voxels;
    std::vector<PointCloudVoxelizer::TreeInfo> trees;
    std::vector<Vec<3, float>> leans;    // per tree: lean x, lean y of the top (m), tree height (m)
    std::vector<Vec<3, float>> treeFlow; // per tree: air velocity read back after the last step (m/s)
    float voxelSize = 1.0f;
    Vec<3, float> boundsMin{0.0f, 0.0f, 0.0f};
    Vec<3, float> boundsMax{0.0f, 0.0f, 0.0f};
    float canopyHeight = 1.0f; // at least 1 m
    float cellSize = 1.0f;
    int nx = 1;
    int ny = 1;
    int nz = 1;
    std::vector<float> imported; // per cell: mean u, v, w and the number of samples averaged (1 when filled)
    bool importDirty = false;
    bool gridDirty = false;
    bool failed = false;
    std::unique_ptr<ShaderProgram> fieldProgram;
    std::unique_ptr<ShaderProgram> pressureProgram;
    std::unique_ptr<ShaderProgram> solidProgram;
    std::unique_ptr<ShaderProgram> treeFlowProgram;
    unsigned int velocity[2] = {0, 0};
    int current = 0; // which velocity texture holds the latest field
    unsigned int importTexture = 0;
    unsigned int pressure[2] = {0, 0};
    unsigned int divergence = 0;
    unsigned int solid = 0;
    unsigned int voxelBuffer = 0;
    unsigned int leanBuffer = 0;
    unsigned int treeBuffer = 0;
    unsigned int flowBuffer = 0;

private:
    void rebuildResources();
    void uploadImport();
    void fieldPass(float seconds, const WindState &state);
    void pressureProjection();
    void solidPass();
    void treeFlowPass(const WindState &state);
};

} // namespace tq

#endif
