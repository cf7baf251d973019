// Roaming: the drawn path, the route planned around the voxels, following it, and the path's drawables.

#include "roaming/roamer.h"

#include <algorithm>
#include <cmath>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

#include "viewer/glviewer.h"

#include <pcd_algorithm/route_planner.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Tried after each plan: a clearance of 0.5 that stays blocked goes 0.5, 0.25, 0.125, 0.0625,
// 0.03125, and the plan at 0.03125 is the last.
constexpr double min_clearance = 0.05; // halving the clearance stops below this

// Segment indices (0,1), (1,2), ... over n points.
std::vector<unsigned int> polyline_indices(std::size_t n) {
    std::vector<unsigned int> indices;
    // Starting at 1 leaves the list empty for zero or one point, with no unsigned n - 1 to wrap
    // round.
    for (std::size_t i = 1; i < n; ++i) {
        indices.push_back(static_cast<unsigned int>(i - 1));
        indices.push_back(static_cast<unsigned int>(i));
    }
    return indices;
}

} // namespace

float Roamer::groundHeight(float x, float y) const {
    return followGround_ && !ground_.empty() ? ground_.height(x, y) : groundLevel_;
}

void Roamer::setDrawing(bool on) {
    if (drawing_ == on)
        return;
    if (on) {
        // The grid and ground level must be ready before the first click, as addPathPoint takes
        // its heights and its bounds check from them.
        prepareGround();
        viewer_->setFocus(Qt::OtherFocusReason);
    }
    drawing_ = on;
    emit drawingChanged(on);
}

void Roamer::endDrawing() {
    if (!drawing_)
        return;
    drawing_ = false;
    emit drawingChanged(false);
}

void Roamer::addPathPoint(const QPoint &pixel) {
    bool found = false;
    Vec<3, float> point = viewer_->pointUnderPixel(pixel, found);
    if (!found) {
        Vec<3, float> origin, direction;
        viewer_->camera()->convertClickToLine(pixel.x(), pixel.y(), origin, direction);
        // A nearly level line would make the division below blow up. Otherwise, from z 10 down to
        // a level of 2 with direction.z -0.5, the factor is -8 / -0.5 = 16.
        if (std::abs(direction.z) < 1e-4f) {
            LOG(WARNING) << "That click points at the horizon: no path point added";
            return;
        }
        point = origin + direction * ((groundLevel_ - origin.z) / direction.z);
    }
    // Beyond the grid the height would be clamped to that of its edge, so such a point is refused;
    // without a grid there is no limit.
    if (!ground_.empty() && !ground_.contains(point.x, point.y)) {
        emit failed(tr("That point is outside the ground area."));
        return;
    }
    // Path points lie on the ground even when the click hit something above it; routePoint adds
    // the eye height later.
    point.z = groundHeight(point.x, point.y);
    path_.push_back(point);
    // The route is renewed before the signal, so a slot on pathChanged already finds it matching
    // the path.
    updateRoute();
    emit pathChanged(static_cast<int>(path_.size()));
}

void Roamer::undoPathPoint() {
    if (path_.empty())
        return;
    path_.pop_back();
    updateRoute();
    emit pathChanged(static_cast<int>(path_.size()));
}

void Roamer::clearPath() {
    path_.clear();
    updateRoute();
    emit pathChanged(0);
}

void Roamer::setFollowGround(bool follow) {
    followGround_ = follow;
    // Only the heights change; x and y stay, so switching back brings the grid heights back.
    for (Vec<3, float> &p : path_)
        p.z = groundHeight(p.x, p.y);
    updateRoute();
}

void Roamer::setAvoidVoxels(bool avoid) {
    avoidVoxels_ = avoid;
    updateRoute();
}

void Roamer::setClearance(float meters) {
    clearance_ = meters;
    updateRoute();
}

void Roamer::setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels, float voxelSize) {
    voxels_ = voxels;
    voxelSize_ = voxelSize;
    updateRoute();
}

// Runs after each change to the path, the voxels or the avoidance settings. The route starts as a
// copy of the path and stays so when there are fewer than two points, no voxels or no avoidance.
void Roamer::updateRoute() {
    route_ = path_;
    detoured_ = false;
    QString text;
    if (path_.size() >= 2 && avoidVoxels_ && !voxels_.empty()) {
        const auto height = [this](float x, float y) { return groundHeight(x, y); };
        // A local copy, so halving leaves the user's setting alone and the next update tries the
        // full clearance again. Each try plans from the path, not from the previous try's route.
        double clearance = clearance_;
        RoutePlanner::Report report;
        for (;;) {
            RoutePlanner::Options options;
            options.eye_height = eyeHeight_;
            options.clearance = clearance;
            route_ = RoutePlanner::plan(path_, voxels_, voxelSize_, height, options, report);
            if (report.blocked_segments == 0 || clearance < min_clearance)
                break;
            clearance /= 2.0;
        }
        if (report.detours > 0 || report.moved_points > 0) {
            detoured_ = true;
            text = tr("Route: %1 detour(s), %2 point(s) moved.").arg(report.detours).arg(report.moved_points);
        }
        if (clearance < clearance_)
            text += tr(" Clearance reduced to %1 m to fit.").arg(clearance, 0, 'f', 2);
        if (report.blocked_segments > 0)
            text += tr(" No way around the voxels on %1 segment(s).").arg(report.blocked_segments);
    }
    // A route replanned while it is followed: new lengths, the distance travelled kept within them.
    if (roaming_ && mode_ == FOLLOW_PATH) {
        // Lengths come first, since the limit is read from them. If 80 m were travelled and the
        // new route has 60 m, travelled_ becomes 60 and the next step forward ends the roaming.
        computeRouteLengths();
        travelled_ = std::min(travelled_, routeLengths_.empty() ? 0.0f : routeLengths_.back());
    }
    emit routeChanged(text);
    // An emptied path still needs the repaint if drawables exist, or its old lines would stay on
    // screen.
    if (!path_.empty() || pathDrawable_ || routeDrawable_ || pointsDrawable_)
        uploadDrawables();
}

// Entry i is the distance from the start to route point i, climbs included: points (0,0,0),
// (3,4,0), (3,4,2) give 0, 5, 7. An empty route gives an empty list.
void Roamer::computeRouteLengths() {
    routeLengths_.assign(route_.empty() ? 0 : 1, 0.0f);
    for (std::size_t i = 1; i < route_.size(); ++i)
        routeLengths_.push_back(routeLengths_.back() + (route_[i] - route_[i - 1]).length());
}

void Roamer::startFollowing() {
    // Replanning here picks up an eye height changed since the last plan, as setEyeHeight does not
    // replan.
    updateRoute();
    computeRouteLengths();
    if (ground_.empty() && followGround_)
        LOG(WARNING) << "No ground points (class 2): keeping the path level instead";
    travelled_ = 0.0f;
    position_ = routePoint(0.0f);
    // x goes first in atan2 because yaw 0 looks along +y: a first step of (1, 0) gives pi/2.
    if (route_.size() >= 2)
        yaw_ = std::atan2(route_[1].x - route_[0].x, route_[1].y - route_[0].y);
    pitch_ = 0.0f;
}

Vec<3, float> Roamer::routePoint(float distance) const {
    // The route can be replanned without new lengths while nobody follows it, so only indices
    // valid in both lists are used.
    const std::size_t n = std::min(route_.size(), routeLengths_.size());
    if (n == 0)
        return position_;
    if (n == 1)
        return Vec<3, float>(route_[0].x, route_[0].y, groundHeight(route_[0].x, route_[0].y) + eyeHeight_);
    // Finds the segment holding the distance, stopping at the last one. With lengths 0, 5, 7 a
    // distance of 6 gives i = 2 and t = 0.5.
    std::size_t i = 1;
    while (i < n - 1 && distance > routeLengths_[i])
        ++i;
    const float span = routeLengths_[i] - routeLengths_[i - 1];
    // Two equal points make a span of zero, which must not be divided by; the cap holds distances
    // past the end at the last point.
    const float t = span > 0.0f ? std::min((distance - routeLengths_[i - 1]) / span, 1.0f) : 0.0f;
    const float x = route_[i - 1].x + (route_[i].x - route_[i - 1].x) * t;
    const float y = route_[i - 1].y + (route_[i].y - route_[i - 1].y) * t;
    // The height is looked up afresh rather than interpolated, so the eye follows the ground
    // between route points.
    return Vec<3, float>(x, y, groundHeight(x, y) + eyeHeight_);
}

void Roamer::follow(float dt, float factor) {
    const float speed = walkSpeed_ * factor;
    travelled_ += speed * dt;
    const float total = routeLengths_.empty() ? 0.0f : routeLengths_.back();
    // stop() gives the camera back, so returning at once keeps placeCamera() from moving it again.
    if (travelled_ >= total) {
        stop();
        return;
    }
    position_ = routePoint(travelled_);
    // Looks two seconds ahead but at least 3 m, so slow walking does not make the heading jitter:
    // 1.5 m/s gives 3 m, 7.5 m/s gives 15 m.
    const Vec<3, float> ahead = routePoint(std::min(total, travelled_ + std::max(2.0f * speed, 3.0f)));
    const float desired = std::atan2(ahead.x - position_.x, ahead.y - position_.y);
    // Sine and cosine bring the difference into -pi..pi, so the turn takes the short way: from 3.0
    // to -3.0 it is about +0.28, not -6. A step of 0.1 s covers 30 % of it, and the cap prevents
    // overshooting.
    yaw_ += std::atan2(std::sin(desired - yaw_), std::cos(desired - yaw_)) * std::min(3.0f * dt, 1.0f);
    placeCamera();
}

void Roamer::uploadDrawables() {
    if (!viewer_->isValid()) {
        uploadPending_ = true; // no context yet: the first paint uploads
        return;
    }
    viewer_->makeCurrent();
    fillDrawables();
    viewer_->doneCurrent();
    repaint();
}

// Needs the viewer's context current. The three drawables are created together, so testing one
// stands for all.
void Roamer::fillDrawables() {
    uploadPending_ = false;
    if (!pathDrawable_) {
        pathDrawable_ = new LinesDrawable("roaming path");
        pathDrawable_->set_uniform_coloring(Vec<4, float>(1.0f, 0.85f, 0.0f, 1.0f));
        pathDrawable_->set_line_width(3.0f);
        pathDrawable_->set_lighting(false);
        routeDrawable_ = new LinesDrawable("roaming route");
        routeDrawable_->set_uniform_coloring(Vec<4, float>(0.0f, 0.9f, 1.0f, 1.0f));
        routeDrawable_->set_line_width(3.0f);
        routeDrawable_->set_lighting(false);
        pointsDrawable_ = new PointsDrawable("roaming path points");
        pointsDrawable_->set_uniform_coloring(Vec<4, float>(1.0f, 0.3f, 0.0f, 1.0f));
        pointsDrawable_->set_point_size(10.0f);
        pointsDrawable_->set_lighting(false);
    }
    if (!path_.empty()) {
        pointsDrawable_->update_vertex_buffer(path_, false);
        pathDrawable_->update_vertex_buffer(path_, false);
        pathDrawable_->update_element_buffer(polyline_indices(path_.size()));
    }
    if (route_.size() > 1) {
        routeDrawable_->update_vertex_buffer(route_, false);
        routeDrawable_->update_element_buffer(polyline_indices(route_.size()));
    }
}

void Roamer::draw() {
    if (uploadPending_)
        fillDrawables(); // the paint has the context current
    if (path_.empty() || !pathDrawable_ || roaming_)
        return;
    const Camera *camera = viewer_->camera();
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    // Without the depth test the path shows through the scene; the points come last to lie on top
    // of the lines.
    gl->glDisable(GL_DEPTH_TEST);
    if (path_.size() > 1)
        pathDrawable_->draw(camera);
    if (detoured_ && route_.size() > 1)
        routeDrawable_->draw(camera);
    pointsDrawable_->draw(camera);
    gl->glEnable(GL_DEPTH_TEST);
}

void Roamer::releaseGL() {
    delete pathDrawable_;
    // Null pointers make draw() skip and let the next fillDrawables() create the drawables anew.
    pathDrawable_ = nullptr;
    delete routeDrawable_;
    routeDrawable_ = nullptr;
    delete pointsDrawable_;
    pointsDrawable_ = nullptr;
}

} // namespace tq
