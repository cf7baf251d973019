// Roaming: starting and stopping, the ground grid, and moving the eye by keys, drags and the wheel.

#include "roaming/roamer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include <QKeyEvent>

#include "viewer/glviewer.h"

#include <pcd_algorithm/frame_bins.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

namespace tq {

namespace {

// In radians, about 85 degrees. It stays short of a right angle, so the view keeps a horizontal
// part and the yaw keeps its meaning.
constexpr float max_pitch = 1.48f;
constexpr float max_step = 0.1f;           // seconds of motion per tick at most
constexpr float look_rate = 0.003f;        // radians per dragged pixel
constexpr float wheel_factor = 1.1f;
constexpr double target_nodes = 4000000.0; // nodes the cell size aims at
// Nodes the grid may hold: the cell-size rule overshoots its aim by a row and a column; far outliers along a
// thin strip would overshoot it without bound.
constexpr std::int64_t max_nodes = 8000000;
constexpr float min_walk_speed = 0.1f, max_walk_speed = 100.0f;
constexpr float min_fly_speed = 0.1f, max_fly_speed = 1000.0f;
constexpr float pi = 3.14159265f;

float clamp_pitch(float pitch) {
    return std::min(std::max(pitch, -max_pitch), max_pitch);
}

// The keys that go into heldKeys_. Shift is among them because advance looks it up there for the
// faster speed; Q and E are accepted in each mode, although move reads them only in FREE_FLY.
bool is_movement_key(int key) {
    switch (key) {
    case Qt::Key_W:
    case Qt::Key_A:
    case Qt::Key_S:
    case Qt::Key_D:
    case Qt::Key_Q:
    case Qt::Key_E:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Shift:
        return true;
    default:
        return false;
    }
}

// Nodes stand at both ends of a side, hence one more than cells: 10 by 5 with cell 2 gives 6 * 4 =
// 24. The product is formed in double and capped below the largest int64, about 9.22e18, because
// converting a larger value is undefined.
std::int64_t node_count(double width, double height, double cell) {
    const double cols = std::ceil(width / cell) + 1.0;
    const double rows = std::ceil(height / cell) + 1.0;
    return static_cast<std::int64_t>(std::min(cols * rows, 9.0e18));
}

// How far a coordinate's offset from the lowest one may be off by the rounding of both in the frame they are
// held in; kept below a quarter of a node, which only coordinates far beyond the float precision of a metre
// reach.
double offset_tolerance(const frame_bins::Bands &bands, int axis, float v, float low, double cell) {
    return std::min(bands(axis, v) + bands(axis, low), cell / 4.0);
}

// The node nearest to v along an axis, nodes `cell` apart from `low`, clamped to 0..last; NaN gives 0. A
// coordinate within `tolerance` of the midpoint between two nodes lies on it and goes to the upper node, as an
// exact half does, so that the node does not depend on the frame the points are held in.
int nearest_node(float v, float low, double cell, double tolerance, int last) {
    // With the origin half a cell lower, the cell that holds v is the one centred on its nearest
    // node: low 0, cell 2 and v 3.2 give (3.2 + 1) / 2 = 2.1, so node 2, which lies at 4.
    const double node = frame_bins::cell_of(static_cast<double>(v), low - cell / 2.0, cell, tolerance);
    if (!(node > 0.0))
        return 0;
    // Compared with `last` before the cast, so that a value too large for an int is not converted.
    return node >= last ? last : static_cast<int>(node);
}

// The nodes after the lowest up to the first at or beyond `high`, one within `tolerance` of it counting as on
// it: ceil((high - low) / cell) alike in every frame.
int nodes_to(float high, float low, double cell, double tolerance) {
    // From 0 to 7 with cell 2 this gives 4, the node at 8. The lowest node is not counted, so
    // build adds 1.
    return static_cast<int>(frame_bins::closing_edge(static_cast<double>(high), low, cell, tolerance));
}

// The ground points (class 2) of every point cloud among the models, in model order.
std::vector<Vec<3, float>> ground_points(const std::vector<Model *> &models) {
    std::vector<Vec<3, float>> points;
    for (Model *model : models) {
        const auto *cloud = dynamic_cast<const PointCloud *>(model);
        if (!cloud)
            continue;
        // A cloud without classification adds nothing. The result may thus be empty; build then
        // returns an empty grid, and walking is refused.
        const auto classes = get_property(*cloud, prop::classification);
        if (!classes)
            continue;
        const auto positions = get_property(*cloud, prop::point);
        for (const auto v : cloud->vertices())
            if (classes[v] == 2)
                points.push_back(positions[v]);
    }
    return points;
}

} // namespace

// ---- ground grid ----

Roamer::GroundGrid Roamer::GroundGrid::build(const std::vector<Vec<3, float>> &points) {
    // Each point counts towards its nearest node, which takes the mean height of its points. Nodes
    // without points are filled from their neighbours afterwards, so a grid that is not empty has
    // a height at each node.
    GroundGrid grid;
    if (points.empty())
        return grid;
    float min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
    double sum_z = 0.0;
    for (const Vec<3, float> &p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
        sum_z += p.z;
    }
    const double width = static_cast<double>(max_x) - min_x;
    const double height = static_cast<double>(max_y) - min_y;
    // Aims at target_nodes but does not go below 1: 1000 by 1000 would give 0.5 and becomes 1,
    // while 8000 by 8000 gives sqrt(16) = 4, or 2001 nodes a side.
    double cell = std::max(1.0, std::sqrt(width * height / target_nodes));
    // A thin strip has little area but many nodes. 10,000,000 by 0.1 starts at cell 1 with about
    // 20 million nodes; five enlargements bring the cell to about 3.05 and the count to about 6.6
    // million.
    while (node_count(width, height, cell) > max_nodes)
        cell *= 1.25;
    // From here on the stored float is used instead of the double, so that the nodes are laid out
    // with the same spacing that height reads later. A tiny difference would add up over thousands
    // of columns.
    grid.cellSize = static_cast<float>(cell);
    const frame_bins::Bands bands(width, height, 0.0);
    grid.cols = nodes_to(max_x, min_x, grid.cellSize, offset_tolerance(bands, 0, max_x, min_x, grid.cellSize)) + 1;
    grid.rows = nodes_to(max_y, min_y, grid.cellSize, offset_tolerance(bands, 1, max_y, min_y, grid.cellSize)) + 1;
    grid.minX = min_x;
    grid.minY = min_y;
    grid.meanHeight = static_cast<float>(sum_z / static_cast<double>(points.size()));

    const std::size_t count = static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows);
    std::vector<double> sums(count, 0.0);
    std::vector<int> hits(count, 0);
    for (const Vec<3, float> &p : points) {
        const int c = nearest_node(p.x, min_x, grid.cellSize, offset_tolerance(bands, 0, p.x, min_x, grid.cellSize),
                                   grid.cols - 1);
        const int r = nearest_node(p.y, min_y, grid.cellSize, offset_tolerance(bands, 1, p.y, min_y, grid.cellSize),
                                   grid.rows - 1);
        // The nodes are stored row by row, index c + r * cols; the filling below and the lookup in
        // height rely on this order.
        const std::size_t i =
            static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.cols);
        sums[i] += p.z;
        ++hits[i];
    }
    grid.heights.assign(count, 0.0f);
    std::vector<char> filled(count, 0);
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < count; ++i) {
        if (hits[i] > 0) {
            grid.heights[i] = static_cast<float>(sums[i] / hits[i]);
            filled[i] = 1;
            queue.push_back(i);
        }
    }
    const std::size_t cols = static_cast<std::size_t>(grid.cols);
    // All nodes with points enter the queue first, so the filling spreads from them in equal steps
    // and an empty node gets the height of one that is the fewest grid steps away. A node is
    // marked when it is queued and so enters only once.
    while (!queue.empty()) {
        const std::size_t i = queue.front();
        queue.pop_front();
        const std::size_t c = i % cols, r = i / cols;
        // `count` stands for a neighbour outside the grid and is rejected by the test below.
        // Without the checks on c, the end of one row would spill into the start of the next.
        const std::size_t neighbours[4] = {c > 0 ? i - 1 : count, c + 1 < cols ? i + 1 : count,
                                           r > 0 ? i - cols : count,
                                           r + 1 < static_cast<std::size_t>(grid.rows) ? i + cols : count};
        for (const std::size_t n : neighbours) {
            if (n < count && !filled[n]) {
                grid.heights[n] = grid.heights[i];
                filled[n] = 1;
                queue.push_back(n);
            }
        }
    }
    return grid;
}

void Roamer::GroundGrid::clamp(float &x, float &y) const {
    if (empty())
        return;
    // The last node lies cols - 1 cells from the first: minX 10, 5 columns and cell 2 allow x from
    // 10 to 18.
    x = std::min(std::max(x, minX), minX + static_cast<float>(cols - 1) * cellSize);
    y = std::min(std::max(y, minY), minY + static_cast<float>(rows - 1) * cellSize);
}

bool Roamer::GroundGrid::contains(float x, float y) const {
    return !empty() && x >= minX && x <= minX + static_cast<float>(cols - 1) * cellSize && y >= minY &&
           y <= minY + static_cast<float>(rows - 1) * cellSize;
}

float Roamer::GroundGrid::height(float x, float y) const {
    if (empty())
        return 0.0f;
    // Works on the copies of the parameters. A place outside the grid takes the height at the
    // nearest place on its border.
    clamp(x, y);
    const float u = (x - minX) / cellSize, v = (y - minY) / cellSize;
    // cols - 2 is the last column with a right neighbour. With 5 columns and u = 4 at the far
    // edge, c0 is 3 and fu is 1, which lands on node 4. With a single column cols - 2 is -1; the
    // max brings c0 back to 0, and c1 equals c0.
    const int c0 = std::max(0, std::min(static_cast<int>(std::floor(u)), cols - 2));
    const int r0 = std::max(0, std::min(static_cast<int>(std::floor(v)), rows - 2));
    const int c1 = std::min(c0 + 1, cols - 1), r1 = std::min(r0 + 1, rows - 1);
    const float fu = std::min(std::max(u - static_cast<float>(c0), 0.0f), 1.0f);
    const float fv = std::min(std::max(v - static_cast<float>(r0), 0.0f), 1.0f);
    const auto at = [this](int c, int r) {
        return heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols)];
    };
    // Bilinear: first along x on both rows, then along y between them. Heights 10 and 12 below, 14
    // and 16 above, with fu 0.5 and fv 0.25, give 11, 15 and finally 12.
    const float bottom = at(c0, r0) + (at(c1, r0) - at(c0, r0)) * fu;
    const float top = at(c0, r1) + (at(c1, r1) - at(c0, r1)) * fu;
    return bottom + (top - bottom) * fv;
}

Vec<3, float> Roamer::GroundGrid::center() const {
    const float x = minX + static_cast<float>(cols - 1) * cellSize / 2.0f;
    const float y = minY + static_cast<float>(rows - 1) * cellSize / 2.0f;
    return Vec<3, float>(x, y, height(x, y));
}

// ---- roaming ----

Roamer::Roamer(GLViewer *viewer) : QObject(viewer), viewer_(viewer) {
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &Roamer::tick);
}

Roamer::~Roamer() = default;

bool Roamer::prepareGround() {
    // Built anew at each start, so the grid fits the models open at that time. Without ground
    // points the level is the lowest z of the boxes of all models, or 0 if no box is valid, and
    // the result is false.
    ground_ = GroundGrid::build(ground_points(viewer_->models()));
    if (!ground_.empty()) {
        groundLevel_ = ground_.meanHeight;
        return true;
    }
    Box3f box;
    for (Model *model : viewer_->models())
        if (model->bounding_box().is_valid())
            box.grow(model->bounding_box());
    groundLevel_ = box.is_valid() ? box.min_point().z : 0.0f;
    return false;
}

bool Roamer::start(Mode mode) {
    // The refusals come before the camera is saved or changed, so a start that fails leaves the
    // view as it was.
    if (viewer_->models().empty()) {
        emit failed(tr("Open a model first."));
        return false;
    }
    const bool has_ground = prepareGround();
    if (mode == WALK && !has_ground) {
        emit failed(tr("Walk needs ground points (class 2), but the models have none."));
        return false;
    }
    if (mode == FOLLOW_PATH && path_.size() < 2) {
        emit failed(tr("Draw a path of at least two points first."));
        return false;
    }
    endDrawing();

    Camera *camera = viewer_->camera();
    // The state that stop puts back, read before the first change to the camera below.
    savedPosition_ = camera->position();
    savedOrientation_ = camera->orientation();
    savedPivot_ = camera->pivotPoint();
    savedType_ = camera->type();
    savedOrthoCoef_ = camera->orthoCoef();
    savedFieldOfView_ = camera->fieldOfView();
    camera->setFieldOfView(fieldOfView_ * pi / 180.0f);

    const Vec<3, float> view = camera->viewDirection();
    // A view almost straight up or down has no usable horizontal part, so the up vector gives the
    // heading instead. The yaw is measured from +y towards +x: a heading of (1, 0) is a quarter
    // turn.
    const Vec<3, float> heading = std::abs(view.z) > 0.999f ? camera->upVector() : view;
    yaw_ = std::atan2(heading.x, heading.y);
    // Rounding can take view.z slightly beyond 1, where asin would give NaN.
    pitch_ = clamp_pitch(std::asin(std::min(std::max(view.z, -1.0f), 1.0f)));
    if (camera->type() != Camera::PERSPECTIVE) {
        camera->setType(Camera::PERSPECTIVE);
        camera->showEntireScene();
    }
    mode_ = mode;
    // Read after the change to perspective, since showing the entire scene may move the camera;
    // yaw and pitch come from the view before it.
    position_ = camera->position();
    if (mode == WALK) {
        bool found = false;
        // The walk begins at the place in the middle of the view, or at the centre of the grid
        // when no point is found there. Only x and y of it are used; the height comes from the
        // grid.
        Vec<3, float> p = viewer_->pointUnderPixel(QPoint(viewer_->width() / 2, viewer_->height() / 2), found);
        if (!found)
            p = ground_.center();
        ground_.clamp(p.x, p.y);
        position_ = Vec<3, float>(p.x, p.y, ground_.height(p.x, p.y) + eyeHeight_);
        pitch_ = 0.0f;
    } else if (mode == FOLLOW_PATH) {
        startFollowing();
    }
    roaming_ = true;
    paused_ = false;
    heldKeys_.clear();
    placeCamera();
    viewer_->setFocus(Qt::OtherFocusReason);
    // Started after the set-up, so that its time does not count into the first tick.
    clock_.start();
    timer_.start();
    repaint();
    return true;
}

void Roamer::stop() {
    // The saved values exist only after a start, and a second call must not emit stopped again.
    if (!roaming_)
        return;
    roaming_ = false;
    timer_.stop();
    heldKeys_.clear();
    Camera *camera = viewer_->camera();
    camera->setFieldOfView(savedFieldOfView_);
    camera->setType(savedType_);
    camera->setOrthoCoef(savedOrthoCoef_);
    camera->frame()->setPositionAndOrientation(savedPosition_, savedOrientation_);
    camera->frame()->setPivotPoint(savedPivot_);
    repaint();
    emit stopped();
}

void Roamer::placeCamera() {
    // The right factor acts first: it turns the camera, which looks along its own -z, up to +y and
    // by the pitch beyond. The turn by -yaw about z then brings it to the heading, so a yaw of a
    // quarter turn looks along +x, in agreement with the view vector below.
    const Quat<float> q = Quat<float>(Vec<3, float>(0, 0, 1), -yaw_) *
                          Quat<float>(Vec<3, float>(1, 0, 0), pi / 2.0f + pitch_);
    Camera *camera = viewer_->camera();
    camera->frame()->setPositionAndOrientation(position_, q);
    const Vec<3, float> view(std::cos(pitch_) * std::sin(yaw_), std::cos(pitch_) * std::cos(yaw_), std::sin(pitch_));
    // The pivot lies half a scene radius ahead of the eye; translate takes the size of a pixel
    // from this point.
    camera->frame()->setPivotPoint(position_ + view * (0.5f * camera->sceneRadius()));
    repaint();
}

void Roamer::repaint() {
    viewer_->update();
}

void Roamer::tick() {
    const float dt = static_cast<float>(clock_.restart()) / 1000.0f;
    advance(dt);
}

void Roamer::advance(float dt) {
    if (!roaming_)
        return;
    // After a stall of 2 seconds the eye moves only as far as in 0.1 seconds instead of jumping.
    dt = std::min(std::max(dt, 0.0f), max_step);
    const float factor = held(Qt::Key_Shift) ? fastFactor_ : 1.0f;
    if (mode_ == FOLLOW_PATH) {
        // The pause holds only the movement along a path; in the other modes the keys go on
        // working.
        if (!paused_)
            follow(dt, factor);
    } else {
        move(dt, factor);
    }
}

void Roamer::move(float dt, float factor) {
    // Opposite keys cancel, and W together with Up is no faster than W alone.
    const float forward = ((held(Qt::Key_W) || held(Qt::Key_Up)) ? 1.0f : 0.0f) -
                          ((held(Qt::Key_S) || held(Qt::Key_Down)) ? 1.0f : 0.0f);
    const float right = ((held(Qt::Key_D) || held(Qt::Key_Right)) ? 1.0f : 0.0f) -
                        ((held(Qt::Key_A) || held(Qt::Key_Left)) ? 1.0f : 0.0f);
    // On foot forward is level, so looking up or down does not shorten the step.
    const float p = mode_ == WALK ? 0.0f : pitch_;
    Vec<3, float> direction =
        Vec<3, float>(std::cos(p) * std::sin(yaw_), std::cos(p) * std::cos(yaw_), std::sin(p)) * forward +
        Vec<3, float>(std::cos(yaw_), -std::sin(yaw_), 0.0f) * right;
    if (mode_ == FREE_FLY) {
        if (held(Qt::Key_E))
            direction.z += 1.0f;
        if (held(Qt::Key_Q))
            direction.z -= 1.0f;
    }
    bool moved = false;
    const float length = direction.length();
    // Divided by its length, W with D (length about 1.41) is as fast as W alone. The test keeps
    // out the zero vector left by no keys or by opposite ones.
    if (length > std::numeric_limits<float>::min()) {
        const float speed = (mode_ == WALK ? walkSpeed_ : flySpeed_) * factor;
        position_ += direction / length * (speed * dt);
        moved = true;
    }
    if (mode_ == WALK) {
        ground_.clamp(position_.x, position_.y);
        // The eye closes a share of 8 * dt of its height difference per tick, 12.8% at 16 ms, so
        // that it glides over steps in the ground instead of jumping.
        const float target = ground_.height(position_.x, position_.y) + eyeHeight_;
        const float difference = target - position_.z;
        position_.z += std::min(8.0f * dt, 1.0f) * difference;
        // The camera keeps following after the keys are released until the height is nearly
        // reached; from then on an idle tick places nothing.
        moved = moved || std::abs(difference) > 1e-4f;
    }
    if (moved)
        placeCamera();
}

bool Roamer::keyPressEvent(QKeyEvent *event) {
    // While a path is drawn its keys come first; other keys fall through to roaming, and false
    // tells the caller that the event was not used.
    if (drawing_) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            endDrawing();
            return true;
        case Qt::Key_Backspace:
            undoPathPoint();
            return true;
        default:
            break;
        }
    }
    if (!roaming_)
        return false;
    const int key = event->key();
    if (key == Qt::Key_Space) {
        // The repeats of a held space bar are consumed without effect, so one press toggles the
        // pause once.
        if (!event->isAutoRepeat())
            paused_ = !paused_;
        return true;
    }
    if (key == Qt::Key_Escape) {
        stop();
        return true;
    }
    if (is_movement_key(key)) {
        if (!event->isAutoRepeat())
            heldKeys_.insert(key);
        return true;
    }
    return false;
}

bool Roamer::keyReleaseEvent(QKeyEvent *event) {
    if (!roaming_)
        return false;
    // A held key can send repeated releases as well; taking those as real would interrupt the
    // motion.
    if (!event->isAutoRepeat())
        heldKeys_.erase(event->key());
    return true;
}

void Roamer::focusOutEvent() {
    // The release of a key goes to the widget that has the focus by then, so a key still held here
    // would keep the eye moving.
    heldKeys_.clear();
}

void Roamer::look(int dx, int dy) {
    // A drag of 100 pixels turns the view by 0.3 radians, about 17 degrees. A positive dx lowers
    // the yaw and turns the view to the left, so the scene goes along with the pointer.
    yaw_ -= look_rate * static_cast<float>(dx);
    pitch_ = clamp_pitch(pitch_ + look_rate * static_cast<float>(dy));
    placeCamera();
}

void Roamer::translate(int dx, int dy) {
    // On a path the eye is placed by the path, so a drag does not shift it.
    if (mode_ == FOLLOW_PATH)
        return;
    Camera *camera = viewer_->camera();
    // The size of one pixel at the pivot, so that what lies at that distance keeps up with the
    // pointer.
    const float s = camera->pixelGLRatio(camera->pivotPoint());
    const Vec<3, float> right(std::cos(yaw_), -std::sin(yaw_), 0.0f);
    // On foot a vertical drag moves along the level heading, so the height stays as it is and the
    // next ticks fit it to the ground.
    const Vec<3, float> up = mode_ == WALK ? Vec<3, float>(std::sin(yaw_), std::cos(yaw_), 0.0f) : camera->upVector();
    position_ += (up * static_cast<float>(dy) - right * static_cast<float>(dx)) * s;
    if (mode_ == WALK)
        ground_.clamp(position_.x, position_.y);
    placeCamera();
}

void Roamer::wheel(int notch) {
    // One notch up and one down cancel: 2 becomes 2.2 and then 2 again, unless a limit cuts in
    // between.
    const float factor = notch > 0 ? wheel_factor : 1.0f / wheel_factor;
    if (mode_ == FREE_FLY) {
        // The signal follows the setter and so carries the limited speed. In the other modes,
        // following a path included, the wheel changes the walking speed.
        setFlySpeed(flySpeed_ * factor);
        emit flySpeedChanged(flySpeed_);
    } else {
        setWalkSpeed(walkSpeed_ * factor);
        emit walkSpeedChanged(walkSpeed_);
    }
}

void Roamer::setFieldOfView(float degrees) {
    fieldOfView_ = degrees;
    // While not roaming the value is only stored, and start applies it; the normal view keeps its
    // own field of view.
    if (roaming_) {
        viewer_->camera()->setFieldOfView(degrees * pi / 180.0f);
        repaint();
    }
}

void Roamer::setWalkSpeed(float metersPerSecond) {
    walkSpeed_ = std::min(std::max(metersPerSecond, min_walk_speed), max_walk_speed);
}

void Roamer::setFlySpeed(float metersPerSecond) {
    flySpeed_ = std::min(std::max(metersPerSecond, min_fly_speed), max_fly_speed);
}

} // namespace tq
