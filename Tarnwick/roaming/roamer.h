#ifndef TARNWICK_ROAMING_ROAMER_H
#define TARNWICK_ROAMING_ROAMER_H

#include <set>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/basic/quat.h>
#include <tavmar/basic/vec.h>
#include <tavmar/renderer/camera.h>

class QKeyEvent;

namespace tq {

class GLViewer;
class LinesDrawable;
class PointsDrawable;

// Walks, flies or follows a drawn route through the viewer's scene. While it roams it owns the viewer's
// camera: it keeps its own eye position, heading (yaw, radians, 0 looking along +y, pi/2 along +x) and
// pitch, places the camera after every change and gives the camera back as it found it when it stops.
// Positions are the models' local coordinates, lengths in metres, speeds in metres per second. The viewer
// forwards its keys, drags, wheel steps and focus loss and calls draw() in its paint. GUI thread only.
class Roamer : public QObject {
    Q_OBJECT

public:
    enum Mode { FREE_FLY = 0, WALK = 1, FOLLOW_PATH = 2 };

    // Heights of the ground points (class 2) on a regular grid; empty heights mean there is no grid.
    struct GroundGrid {
        std::vector<float> heights; // node (c, r) at index c + r * cols, row 0 at the smallest y
        int cols = 0;
        int rows = 0;
        float cellSize = 1.0f;
        float minX = 0.0f;
        float minY = 0.0f;
        float meanHeight = 0.0f;

        bool empty() const { return heights.empty(); }
        // Bilinear height; (x, y) clamped into the nodes' extent; 0 for an empty grid.
        float height(float x, float y) const;
        // (x, y) limited to the nodes' extent.
        void clamp(float &x, float &y) const;
        bool contains(float x, float y) const;
        // The middle of the nodes' extent, at the ground height there.
        Vec<3, float> center() const;
        // The grid of the given ground points: nodes about 4,000,000 at most (never closer than 1 m), each
        // the mean height of the points nearest to it, empty nodes filled breadth first from filled ones. A
        // point halfway between two nodes, within the float rounding of the frame it is held in, counts for
        // the upper one, so the grid is the same in every frame.
        static GroundGrid build(const std::vector<Vec<3, float>> &points);
    };

    explicit Roamer(GLViewer *viewer);
    ~Roamer() override;

    // Refused (false, with `failed`) without a model, for WALK without ground points and for FOLLOW_PATH
    // without two path points; the camera is then untouched.
    bool start(Mode mode);
    // Restores the camera and emits `stopped`; nothing when not roaming.
    void stop();
    // Timer handler: advances by the time since the previous tick, at most 0.1 s.
    void tick();
    // One step of `dt` seconds, as a tick that measured it.
    void advance(float dt);

    // True when the key was consumed.
    bool keyPressEvent(QKeyEvent *event);
    bool keyReleaseEvent(QKeyEvent *event);
    void focusOutEvent();
    // Left drag (pixels): turns the view.
    void look(int dx, int dy);
    // Right drag (pixels): moves the eye in the view plane (walk: along the ground); nothing when following.
    void translate(int dx, int dy);
    // One wheel step, +1 or -1: the walk (walk, follow) or fly speed grows or shrinks by a factor of 1.1.
    void wheel(int notch);

    // Degrees; applied at once while roaming.
    void setFieldOfView(float degrees);
    void setEyeHeight(float meters) { eyeHeight_ = meters; }
    // Speeds are kept within the panel's ranges: walk 0.1 .. 100, fly 0.1 .. 1000 m/s.
    void setWalkSpeed(float metersPerSecond);
    void setFlySpeed(float metersPerSecond);
    void setFastFactor(float factor) { fastFactor_ = factor; }

    // Path drawing and the route (see roamer_path.cpp).
    void setDrawing(bool on);
    // A click at a widget pixel: the scene point under it, or the level ground where its line meets it.
    void addPathPoint(const QPoint &pixel);
    void undoPathPoint();
    void clearPath();
    void setFollowGround(bool follow);
    void setAvoidVoxels(bool avoid);
    void setClearance(float meters);
    void setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxelSize);
    const std::vector<PointCloudVoxelizer::Voxel> &voxels() const { return voxels_; }
    // Plans the route around the voxels from the path and reports it through `routeChanged`.
    void updateRoute();
    // Path, route and points over the scene; called by the viewer's paint with its context current.
    void draw();
    // Deletes the drawables with the viewer's context current.
    void releaseGL();
    // The eye at a distance (metres) along the route.
    Vec<3, float> routePoint(float distance) const;

    bool isRoaming() const { return roaming_; }
    bool isDrawing() const { return drawing_; }
    bool isPaused() const { return paused_; }
    Mode mode() const { return mode_; }
    const Vec<3, float> &position() const { return position_; }
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    float eyeHeight() const { return eyeHeight_; }
    float walkSpeed() const { return walkSpeed_; }
    float flySpeed() const { return flySpeed_; }
    float fastFactor() const { return fastFactor_; }
    float fieldOfView() const { return fieldOfView_; }
    float travelled() const { return travelled_; }
    float groundLevel() const { return groundLevel_; }
    bool isDetoured() const { return detoured_; }
    const GroundGrid &ground() const { return ground_; }
    const std::vector<Vec<3, float>> &path() const { return path_; }
    const std::vector<Vec<3, float>> &route() const { return route_; }
    const std::vector<float> &routeLengths() const { return routeLengths_; }

signals:
    void stopped();
    void failed(QString reason);
    void drawingChanged(bool drawing);
    void pathChanged(int points);
    void routeChanged(QString text);
    void walkSpeedChanged(float metersPerSecond);
    void flySpeedChanged(float metersPerSecond);

private:
    // Ground grid and ground level from the viewer's point clouds; true when there are ground points.
    bool prepareGround();
    // The camera from position, heading and pitch.
    void placeCamera();
    void move(float dt, float factor);
    void follow(float dt, float factor);
    void startFollowing();
    void computeRouteLengths();
    // The path's height at (x, y): the grid when following the ground and there is one, else groundLevel.
    float groundHeight(float x, float y) const;
    void endDrawing();
    void uploadDrawables();
    void fillDrawables();
    bool held(int key) const { return heldKeys_.count(key) > 0; }
    void repaint();

    GLViewer *viewer_;
    QTimer timer_;
    QElapsedTimer clock_;
    Mode mode_ = FREE_FLY;
    bool roaming_ = false;
    bool paused_ = false;
    std::set<int> heldKeys_;
    Vec<3, float> position_;
    float yaw_ = 0.0f;
    float pitch_ = 0.0f;
    Vec<3, float> savedPosition_;
    Quat<float> savedOrientation_;
    Vec<3, float> savedPivot_;
    Camera::Type savedType_ = Camera::PERSPECTIVE;
    float savedOrthoCoef_ = 1.0f;
    float savedFieldOfView_ = 0.0f;
    float eyeHeight_ = 1.7f;
    float walkSpeed_ = 1.5f;
    float flySpeed_ = 5.0f;
    float fastFactor_ = 5.0f;
    float fieldOfView_ = 60.0f;
    bool followGround_ = true;
    GroundGrid ground_;
    float groundLevel_ = 0.0f;
    bool drawing_ = false;
    std::vector<Vec<3, float>> path_;
    std::vector<Vec<3, float>> route_;
    std::vector<float> routeLengths_;
    float travelled_ = 0.0f;
    std::vector<PointCloudVoxelizer::Voxel> voxels_;
    float voxelSize_ = 1.0f;
    bool avoidVoxels_ = true;
    float clearance_ = 0.5f;
    bool detoured_ = false;
    LinesDrawable *pathDrawable_ = nullptr;
    LinesDrawable *routeDrawable_ = nullptr;
    PointsDrawable *pointsDrawable_ = nullptr;
    // The drawables wait for the next paint when the viewer had no context at the last route update.
    bool uploadPending_ = false;
};

} // namespace tq

#endif
