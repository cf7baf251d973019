#ifndef TARNWICK_WIND_WIND_PARTICLES_H
#define TARNWICK_WIND_WIND_PARTICLES_H

#include <functional>
#include <memory>
#include <vector>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/tree_wind.h>

#include "wind/wind_field.h"

namespace tq {

class Camera;
class GLViewer;
class ShaderProgram;

// Streak particles that make the air flow visible, and the owner of the GPU wind field they ride on. The
// particles live in a storage buffer (32 bytes each: position, age, velocity, lifetime), are carried by the
// compute program "wind/wind_particles" in sub-steps of at most 0.05 s and are drawn straight from the
// buffer as streaks coloured by speed (0 to 40 m/s). Wind time comes in through advance and is simulated by
// the next draw; at most kMaxCatchUpSeconds of it per draw, older time is dropped.
//
// GUI thread only. draw and releaseGL need the viewer's context current; every other operation changes CPU
// state and asks the viewer for a repaint. The viewer calls releaseGL before it deletes the particles.
class WindParticles {
public:
    static constexpr double kMaxSubStepSeconds = 0.05;
    static constexpr double kMaxCatchUpSeconds = 0.2;
    static constexpr int kParticleBytes = 32;

    // `viewer` is repainted after every change; null repaints nothing.
    explicit WindParticles(GLViewer *viewer);
    ~WindParticles();
    WindParticles(const WindParticles &) = delete;
    WindParticles &operator=(const WindParticles &) = delete;

    // Hands the voxels to the field; the next draw seeds the particles over the new grid.
    void setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels,
                   const std::vector<PointCloudVoxelizer::TreeInfo> &trees, float voxelSize);
    // Drops the voxels and trees; nothing runs until the next setVoxels.
    void clear();
    // Takes over the wind's options, continuous speed, gust fronts (the first 8) and tree exposures, and
    // adds `seconds` (ignored when negative or not a number) of wind time for the next draw.
    void advance(const TreeWind &wind, double seconds);
    void setFlowShown(bool shown);
    // Takes effect at the next draw, which seeds anew (at most maxParticles()).
    void setParticleCount(int count);
    void setStreakLength(float seconds);

    // Steps the field and the particles by the pending wind time and draws the streaks when shown.
    void draw(const Camera *camera);
    // Loads the particle and streak programs once; false, for good, when one fails.
    bool createPrograms();
    // Whether a program of the field or of the particles failed to load: the air flow is off for good and
    // the trees sway in the uniform wind.
    bool hasFailed() const { return failed || field.failed; }
    // Called once, from the draw that finds a program missing (inside the viewer's paint), so that the
    // failure can be shown to the user and not only logged.
    void setFailureHandler(std::function<void()> handler);
    void releaseGL();

    // The sub-steps one draw runs for `pendingSeconds` of wind time, in order; at most kMaxCatchUpSeconds in
    // all, older time dropped.
    static std::vector<float> subSteps(double pendingSeconds);
    // The number of particles the storage buffer can hold on this driver; needs the context.
    static int maxParticles();

    GLViewer *viewer = nullptr;
    bool flowShown = false;
    int particleCount = 100000;
    float streakSeconds = 0.25f;
    WindField field;
    std::vector<PointCloudVoxelizer::TreeInfo> trees;
    TreeWind::Options options;
    float meanSpeed = 0.0f;
    std::vector<float> fronts;
    std::vector<float> exposures;
    double pendingSeconds = 0.0;
    double time = 0.0;
    std::unique_ptr<ShaderProgram> program;
    unsigned int particleBuffer = 0;
    unsigned int vertexArray = 0;
    int allocatedCount = 0;
    unsigned int shelterTexture = 0;
    bool shelterDirty = false;
    bool failed = false;

private:
    void repaint();
    // False when the buffer could not be allocated (logged once per count).
    bool seed(int count);
    void rebuildShelter();
    WindState windState() const;
    void moveParticles(float seconds, const WindState &state);
    void drawStreaks(const Camera *camera);

    int refusedCount_ = 0; // a count whose buffer could not be allocated
    std::function<void()> failureHandler_;
    bool failureReported_ = false;
};

} // namespace tq

#endif
