// The roamer: its ground grid, starting and stopping, motion on a manual clock, looking and the wheel, the
// drawn path, the route around the voxels of a real plot and following it.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QtTest>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

#include "roaming/roamer.h"
#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;
using tq::Roamer;
using tq::Vec3f;

namespace {

// A square of ground points (class 2) on z = slope_x * x over [0, size]^2 with one point per metre, and
// one unclassified point at z = 10 in the middle.
tq::PointCloud *groundCloud(float size, float slope_x = 0.0f) {
    auto *cloud = new tq::PointCloud;
    auto classes = tq::add_property(*cloud, tq::prop::classification);
    for (int y = 0; y <= static_cast<int>(size); ++y)
        for (int x = 0; x <= static_cast<int>(size); ++x) {
            const auto v = cloud->add_vertex(Vec3f(static_cast<float>(x), static_cast<float>(y), slope_x * x));
            classes[v] = 2;
        }
    const auto top = cloud->add_vertex(Vec3f(size / 2, size / 2, 10.0f));
    classes[top] = 1;
    return cloud;
}

void key(Roamer &roamer, QEvent::Type type, int code, bool repeat = false) {
    QKeyEvent event(type, code, Qt::NoModifier, QString(), repeat);
    if (type == QEvent::KeyPress)
        roamer.keyPressEvent(&event);
    else
        roamer.keyReleaseEvent(&event);
}

// The widget pixel where a world point is seen.
QPoint pixelOf(const tq::Camera *camera, const Vec3f &point) {
    const Vec3f window = camera->projectedCoordinatesOf(point);
    return QPoint(static_cast<int>(std::lround(window.x)), static_cast<int>(std::lround(window.y)));
}

// Looks straight down on the square [0, size]^2 from high above, perspective.
void lookDown(tq::Camera *camera, float size) {
    camera->setType(tq::Camera::PERSPECTIVE);
    camera->setSceneBoundingBox(Vec3f(0, 0, 0), Vec3f(size, size, 1));
    camera->setPosition(Vec3f(size / 2, size / 2, 3 * size));
    camera->setUpVector(Vec3f(0, 1, 0), true);
    camera->setViewDirection(Vec3f(0, 0, -1));
}

struct CameraPose {
    explicit CameraPose(const tq::Camera *camera)
        : position(camera->position()), orientation(camera->orientation()), pivot(camera->pivotPoint()),
          type(camera->type()), ortho(camera->orthoCoef()), fov(camera->fieldOfView()) {}
    bool same(const tq::Camera *camera) const {
        const tq::Quatf q = camera->orientation();
        return (camera->position() - position).length() < 1e-5f &&
               std::abs(std::abs(q.x * orientation.x + q.y * orientation.y + q.z * orientation.z +
                                 q.w * orientation.w) -
                        1.0f) < 1e-5f &&
               (camera->pivotPoint() - pivot).length() < 1e-4f && camera->type() == type &&
               camera->orthoCoef() == ortho && camera->fieldOfView() == fov;
    }
    Vec3f position;
    tq::Quatf orientation;
    Vec3f pivot;
    tq::Camera::Type type;
    float ortho;
    float fov;
};

} // namespace

class RoamerTest : public WindowTest {
    Q_OBJECT

private slots:

    void groundGridNodesAndFill() {
        // One point: a one-node grid of its height everywhere.
        const Roamer::GroundGrid single = Roamer::GroundGrid::build({Vec3f(3, 4, 7)});
        QCOMPARE(single.cols, 1);
        QCOMPARE(single.rows, 1);
        QCOMPARE(single.height(-50, 90), 7.0f);
        QVERIFY((single.center() - Vec3f(3, 4, 7)).length() < 1e-6f);

        // Two corners of a 10 x 4 area: the empty nodes take the height of the nearer filled node, breadth
        // first, and the bilinear reading runs between nodes.
        const Roamer::GroundGrid two = Roamer::GroundGrid::build({Vec3f(0, 0, 0), Vec3f(10, 4, 2)});
        QCOMPARE(two.cols, 11);
        QCOMPARE(two.rows, 5);
        QCOMPARE(two.meanHeight, 1.0f);
        QCOMPARE(two.height(1, 1), 0.0f);
        QCOMPARE(two.height(9, 3), 2.0f);
        float x = 12, y = -1;
        two.clamp(x, y);
        QCOMPARE(x, 10.0f);
        QCOMPARE(y, 0.0f);

        // A sloped plane is read back exactly between the nodes.
        std::vector<Vec3f> plane;
        for (int j = 0; j <= 20; ++j)
            for (int i = 0; i <= 20; ++i)
                plane.emplace_back(static_cast<float>(i), static_cast<float>(j), 0.5f * i + 0.25f * j);
        const Roamer::GroundGrid sloped = Roamer::GroundGrid::build(plane);
        QVERIFY(std::abs(sloped.height(3.3f, 7.6f) - (0.5f * 3.3f + 0.25f * 7.6f)) < 1e-4f);

        // A thin strip with an outlier far along it stays within a bounded number of nodes and spans both.
        std::vector<Vec3f> strip = {Vec3f(0, 0, 0), Vec3f(1, 2, 0), Vec3f(5.0e7f, 1, 0)};
        const Roamer::GroundGrid bounded = Roamer::GroundGrid::build(strip);
        QVERIFY(static_cast<double>(bounded.cols) * bounded.rows <= 8.0e6);
        QVERIFY(bounded.contains(5.0e7f, 1));
    }

    // Ground points of a survey lie on 0.01 m, so many lie exactly halfway between two nodes, counted from the
    // lowest point; each goes to the upper node, as lround takes a half, in whatever frame the points are held
    // (stored as float(absolute - translation), which rounds the halves either way in the frames below).
    void groundGridNodesAreAlikeInEveryFrame() {
        const double low_x = 481305.13, low_y = 3812921.20;
        const int columns = 93, lines = 7; // points every 0.5 m over 46 m x 3 m
        const double frames[][3] = {{low_x, low_y, 0.0},
                                    {481300.03, 3813010.75, 0.07},
                                    {481349.53, 3813010.58, 11.36},
                                    {481290.37, 3812950.33, -3.19},
                                    {481299.99, 3812999.99, 2.0}};
        const auto height = [](int j, int i) { return 100.0 + 0.37 * j + 0.11 * i; };
        // The oracle: the mean height of the points whose offset from the lowest one, in whole centimetres,
        // rounds (halves up) to the node.
        std::vector<double> sums(47 * 4, 0.0), hits(47 * 4, 0.0);
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < columns; ++j) {
                const int node = (50 * j + 50) / 100 + 47 * ((50 * i + 50) / 100);
                sums[node] += height(j, i);
                hits[node] += 1.0;
            }
        bool below = false, above = false;
        for (const auto &frame : frames) {
            std::vector<Vec3f> points;
            for (int i = 0; i < lines; ++i)
                for (int j = 0; j < columns; ++j)
                    points.emplace_back(static_cast<float>(low_x + 0.5 * j - frame[0]),
                                        static_cast<float>(low_y + 0.5 * i - frame[1]),
                                        static_cast<float>(height(j, i) - frame[2]));
            for (int j = 1; j < columns; j += 2) {
                const double offset = static_cast<double>(points[j].x) - points[0].x;
                below = below || offset < 0.5 * j;
                above = above || offset > 0.5 * j;
            }
            const Roamer::GroundGrid grid = Roamer::GroundGrid::build(points);
            const QString name = QString("frame x %1").arg(frame[0], 0, 'f', 2);
            QVERIFY2(grid.cols == 47 && grid.rows == 4, qPrintable(name));
            int differing = 0;
            for (std::size_t node = 0; node < grid.heights.size(); ++node)
                differing += std::abs(grid.heights[node] + frame[2] - sums[node] / hits[node]) < 1e-3 ? 0 : 1;
            QVERIFY2(differing == 0, qPrintable(QString("%1: %2 nodes differ").arg(name).arg(differing)));
        }
        QVERIFY2(below && above, "the frames round the halfway points both ways");
    }

    void startIsRefusedWithReasons() {
        tq::GLViewer viewer;
        Roamer &roamer = *viewer.roamer();
        QSignalSpy failed(&roamer, &Roamer::failed);
        const CameraPose before(viewer.camera());
        for (const int mode : {Roamer::FREE_FLY, Roamer::WALK, Roamer::FOLLOW_PATH})
            QVERIFY(!roamer.start(static_cast<Roamer::Mode>(mode)));
        QCOMPARE(failed.count(), 3);
        QCOMPARE(failed.at(0).at(0).toString(), QString("Open a model first."));
        QVERIFY(before.same(viewer.camera()));

        // A cloud without ground points: flying works, walking does not; following needs two points.
        auto *cloud = new tq::PointCloud;
        cloud->add_vertex(Vec3f(0, 0, 1));
        cloud->add_vertex(Vec3f(4, 4, 3));
        viewer.addModel(cloud);
        failed.clear();
        QVERIFY(!roamer.start(Roamer::WALK));
        QCOMPARE(failed.at(0).at(0).toString(), QString("Walk needs ground points (class 2), but the models have none."));
        QVERIFY(!roamer.start(Roamer::FOLLOW_PATH));
        QCOMPARE(failed.at(1).at(0).toString(), QString("Draw a path of at least two points first."));
        QVERIFY(!roamer.isRoaming());
        QVERIFY(roamer.start(Roamer::FREE_FLY));
        QCOMPARE(roamer.groundLevel(), 1.0f); // the lowest z of the models
        roamer.stop();
    }

    void startAndStopRestoreTheCamera() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(20));
        tq::Camera *camera = viewer.camera();
        camera->setType(tq::Camera::ORTHOGRAPHIC);
        camera->setOrthoCoef(0.37f);
        camera->setPosition(Vec3f(10, -30, 12));
        camera->lookAt(Vec3f(10, 10, 0));
        camera->frame()->setPivotPoint(Vec3f(10, 10, 0));
        const CameraPose before(camera);
        Roamer &roamer = *viewer.roamer();
        roamer.setFieldOfView(90);
        QSignalSpy stopped(&roamer, &Roamer::stopped);
        for (const int mode : {Roamer::FREE_FLY, Roamer::WALK}) {
            QVERIFY(roamer.start(static_cast<Roamer::Mode>(mode)));
            QCOMPARE(camera->type(), tq::Camera::PERSPECTIVE);
            QVERIFY(std::abs(camera->fieldOfView() - 3.14159265f / 2) < 1e-6f);
            // The camera looks along the heading and pitch.
            const Vec3f view = camera->viewDirection();
            const float p = roamer.pitch(), yaw = roamer.yaw();
            QVERIFY((view - Vec3f(std::cos(p) * std::sin(yaw), std::cos(p) * std::cos(yaw), std::sin(p))).length() < 1e-4f);
            QVERIFY(std::abs(yaw) < 1e-4f); // looking north
            if (mode == Roamer::WALK) {
                QCOMPARE(roamer.pitch(), 0.0f);
                QVERIFY(std::abs(roamer.position().z - 1.7f) < 1e-4f); // eye height over flat ground
                QVERIFY(std::abs(roamer.position().x - 10) < 1e-4f);   // the grid's centre
            }
            key(roamer, QEvent::KeyPress, Qt::Key_W);
            roamer.advance(0.05f);
            QVERIFY((camera->position() - before.position).length() > 0.01f);
            key(roamer, QEvent::KeyPress, Qt::Key_Escape);
            QVERIFY(!roamer.isRoaming());
            QVERIFY(before.same(camera));
        }
        QCOMPARE(stopped.count(), 2);
        roamer.stop(); // not roaming: nothing
        QCOMPARE(stopped.count(), 2);

        // Looking straight down: the heading comes from the up vector; free fly keeps the pitch, clamped.
        lookDown(camera, 20);
        QVERIFY(roamer.start(Roamer::FREE_FLY));
        QVERIFY(std::abs(roamer.yaw()) < 1e-4f);
        QCOMPARE(roamer.pitch(), -1.48f);
        roamer.stop();
    }

    void motionOnAManualClock_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<float>("dt");
        QTest::addColumn<float>("distance"); // expected horizontal distance moved
        QTest::newRow("fly W") << 0 << QList<int>{Qt::Key_W} << 0.05f << 0.25f;
        QTest::newRow("fly W+D as fast") << 0 << QList<int>{Qt::Key_W, Qt::Key_D} << 0.05f << 0.25f;
        QTest::newRow("fly W+S still") << 0 << QList<int>{Qt::Key_W, Qt::Key_S} << 0.05f << 0.0f;
        QTest::newRow("fly Shift") << 0 << QList<int>{Qt::Key_Up, Qt::Key_Shift} << 0.05f << 1.25f;
        QTest::newRow("fly step capped") << 0 << QList<int>{Qt::Key_W} << 3.0f << 0.5f;
        QTest::newRow("walk A") << 1 << QList<int>{Qt::Key_A} << 0.1f << 0.15f;
        QTest::newRow("walk Left+Down") << 1 << QList<int>{Qt::Key_Left, Qt::Key_Down} << 0.1f << 0.15f;
        QTest::newRow("walk step capped") << 1 << QList<int>{Qt::Key_Right} << 10.0f << 0.15f;
    }
    void motionOnAManualClock() {
        QFETCH(int, mode);
        QFETCH(QList<int>, keys);
        QFETCH(float, dt);
        QFETCH(float, distance);
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(40));
        Roamer &roamer = *viewer.roamer();
        viewer.camera()->setType(tq::Camera::PERSPECTIVE);
        viewer.camera()->setPosition(Vec3f(20, 5, 2));
        viewer.camera()->setViewDirection(Vec3f(0, 1, 0));
        QVERIFY(roamer.start(static_cast<Roamer::Mode>(mode)));
        for (const int code : keys) {
            key(roamer, QEvent::KeyPress, code);
            key(roamer, QEvent::KeyPress, code, true); // auto-repeats change nothing
        }
        const Vec3f from = roamer.position();
        roamer.advance(dt);
        const Vec3f moved = roamer.position() - from;
        QVERIFY2(std::abs(std::hypot(moved.x, moved.y) - distance) < 1e-4f,
                 qPrintable(QString::number(std::hypot(moved.x, moved.y))));
        QVERIFY((viewer.camera()->position() - roamer.position()).length() < 1e-5f);
        // Releasing every key (auto-repeated releases are ignored) stops the motion.
        for (const int code : keys) {
            key(roamer, QEvent::KeyRelease, code, true);
            key(roamer, QEvent::KeyRelease, code);
        }
        const Vec3f still = roamer.position();
        roamer.advance(0.05f);
        QVERIFY(std::abs(roamer.position().x - still.x) < 1e-6f && std::abs(roamer.position().y - still.y) < 1e-6f);
        roamer.stop();
    }

    void walkEasesTheHeightAndStaysOnTheGrid() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(20, 0.5f)); // z = x / 2
        Roamer &roamer = *viewer.roamer();
        viewer.camera()->setType(tq::Camera::PERSPECTIVE);
        viewer.camera()->setPosition(Vec3f(10, 10, 30));
        viewer.camera()->setViewDirection(Vec3f(1, 0, 0)); // east, up the slope
        QVERIFY(roamer.start(Roamer::WALK));
        QVERIFY(std::abs(roamer.position().z - (5.0f + 1.7f)) < 1e-3f);
        key(roamer, QEvent::KeyPress, Qt::Key_W);
        roamer.advance(0.1f); // 0.15 m east: the ground rises 0.075 m, the eye closes 0.8 of it
        QVERIFY(std::abs(roamer.position().x - 10.15f) < 1e-4f);
        QVERIFY(std::abs(roamer.position().z - (6.7f + 0.8f * 0.075f)) < 1e-4f);
        key(roamer, QEvent::KeyRelease, Qt::Key_W);
        roamer.advance(0.1f); // standing: the remaining 0.015 m shrink by 0.8 again
        QVERIFY(std::abs(roamer.position().z - (6.775f - 0.2f * 0.015f)) < 1e-4f);
        // Walking east for long stops at the edge of the grid.
        key(roamer, QEvent::KeyPress, Qt::Key_Shift);
        key(roamer, QEvent::KeyPress, Qt::Key_W);
        for (int i = 0; i < 40; ++i)
            roamer.advance(0.1f);
        QCOMPARE(roamer.position().x, 20.0f);
        // Focus loss forgets the held keys.
        roamer.focusOutEvent();
        const Vec3f at = roamer.position();
        roamer.advance(0.1f);
        QCOMPARE(roamer.position().x, at.x);
        roamer.stop();
    }

    void lookingAndWheelSteps() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(10));
        Roamer &roamer = *viewer.roamer();
        QSignalSpy walk(&roamer, &Roamer::walkSpeedChanged);
        QSignalSpy fly(&roamer, &Roamer::flySpeedChanged);
        QVERIFY(roamer.start(Roamer::WALK));
        roamer.look(0, 100);
        QVERIFY(std::abs(roamer.pitch() - 0.3f) < 1e-5f);
        roamer.look(0, 10000);
        QCOMPARE(roamer.pitch(), 1.48f);
        roamer.look(0, -100000);
        QCOMPARE(roamer.pitch(), -1.48f);
        const float yaw = roamer.yaw();
        roamer.look(100, 0);
        QVERIFY(std::abs(roamer.yaw() - (yaw - 0.3f)) < 1e-4f);

        roamer.wheel(1);
        QCOMPARE(walk.count(), 1);
        QVERIFY(std::abs(walk.at(0).at(0).toFloat() - 1.65f) < 1e-5f);
        roamer.wheel(-1);
        QVERIFY(std::abs(roamer.walkSpeed() - 1.5f) < 1e-5f);
        // Speeds stay inside the panel's range: no growth past the maximum, no decay to zero.
        for (int i = 0; i < 200; ++i)
            roamer.wheel(1);
        QCOMPARE(roamer.walkSpeed(), 100.0f);
        for (int i = 0; i < 400; ++i)
            roamer.wheel(-1);
        QCOMPARE(roamer.walkSpeed(), 0.1f);
        QCOMPARE(walk.last().at(0).toFloat(), 0.1f);
        roamer.stop();
        QVERIFY(roamer.start(Roamer::FREE_FLY));
        roamer.wheel(1);
        QCOMPARE(fly.count(), 1);
        QVERIFY(std::abs(roamer.flySpeed() - 5.5f) < 1e-5f);
        roamer.setFlySpeed(5000);
        QCOMPARE(roamer.flySpeed(), 1000.0f);
        roamer.stop();
    }

    void theViewerHandsItsInputToTheRoamer() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(10));
        Roamer &roamer = *viewer.roamer();
        QSignalSpy walk(&roamer, &Roamer::walkSpeedChanged);
        QVERIFY(roamer.start(Roamer::WALK));
        QKeyEvent w(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &w);
        const Vec3f from = roamer.position();
        roamer.advance(0.1f);
        QVERIFY((roamer.position() - from).length() > 0.1f);
        QWheelEvent wheel(QPointF(300, 200), QPointF(300, 200), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewer, &wheel);
        QCOMPARE(walk.count(), 1);
        const float yaw = roamer.yaw();
        QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        QMouseEvent drag(QEvent::MouseMove, QPointF(320, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &drag);
        QVERIFY(std::abs(roamer.yaw() - (yaw - 0.06f)) < 1e-4f);
        QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(320, 200));
        QFocusEvent focus_out(QEvent::FocusOut);
        QApplication::sendEvent(&viewer, &focus_out);
        const Vec3f at = roamer.position();
        roamer.advance(0.1f);
        QVERIFY(std::abs(roamer.position().x - at.x) < 1e-6f && std::abs(roamer.position().y - at.y) < 1e-6f);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &escape);
        QVERIFY(!roamer.isRoaming());

        // While drawing, a left click adds a path point; a drag does not.
        lookDown(viewer.camera(), 10);
        roamer.setDrawing(true);
        const QPoint pixel = pixelOf(viewer.camera(), Vec3f(5, 5, 0));
        QTest::mouseClick(&viewer, Qt::LeftButton, Qt::NoModifier, pixel);
        QCOMPARE(roamer.path().size(), std::size_t(1));
        QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, pixel);
        QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, pixel + QPoint(40, 0));
        QCOMPARE(roamer.path().size(), std::size_t(1));
    }

    void keysOutsideRoamingAndDrawing() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(10));
        Roamer &roamer = *viewer.roamer();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
        QVERIFY(!roamer.keyPressEvent(&escape));
        QVERIFY(!roamer.keyReleaseEvent(&escape));
        QSignalSpy drawing(&roamer, &Roamer::drawingChanged);
        QSignalSpy points(&roamer, &Roamer::pathChanged);
        roamer.setDrawing(true);
        roamer.setDrawing(true); // unchanged: no signal
        QCOMPARE(drawing.count(), 1);
        QVERIFY(roamer.keyPressEvent(&backspace)); // empty path: consumed, nothing happens
        QCOMPARE(points.count(), 0);
        QVERIFY(!roamer.keyPressEvent(&other));
        QVERIFY(roamer.keyPressEvent(&escape));
        QVERIFY(!roamer.isDrawing());
        QCOMPARE(drawing.last().at(0).toBool(), false);
    }

    void pathPointsFromClicks() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(20, 0.5f));
        Roamer &roamer = *viewer.roamer();
        tq::Camera *camera = viewer.camera();
        lookDown(camera, 20);
        QSignalSpy points(&roamer, &Roamer::pathChanged);
        QSignalSpy failed(&roamer, &Roamer::failed);
        QSignalSpy route(&roamer, &Roamer::routeChanged);
        roamer.setDrawing(true);
        QCOMPARE(roamer.groundLevel(), 5.0f); // the mean ground height
        // Nothing drawn under a pixel: the click line meets the level plane at the ground level, then the
        // point sits on the ground.
        roamer.addPathPoint(pixelOf(camera, Vec3f(4, 6, 5)));
        roamer.addPathPoint(pixelOf(camera, Vec3f(16, 12, 5)));
        QCOMPARE(points.count(), 2);
        QCOMPARE(points.last().at(0).toInt(), 2);
        QCOMPARE(route.count(), 2);
        QCOMPARE(route.last().at(0).toString(), QString());
        const std::vector<Vec3f> &path = roamer.path();
        QVERIFY2(std::abs(path[0].x - 4) < 0.3f && std::abs(path[0].y - 6) < 0.3f, // within a pixel
                 qPrintable(QString("%1 %2 %3").arg(path[0].x).arg(path[0].y).arg(path[0].z)));
        QVERIFY(std::abs(path[0].z - path[0].x / 2) < 1e-4f);
        QVERIFY(std::abs(path[1].z - path[1].x / 2) < 1e-4f);
        QCOMPARE(roamer.route().size(), path.size()); // no voxels: the route is the path
        QVERIFY(!roamer.isDetoured());
        // Outside the ground area: refused with a reason.
        roamer.addPathPoint(pixelOf(camera, Vec3f(30, 10, 5)));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("That point is outside the ground area."));
        QCOMPARE(roamer.path().size(), std::size_t(2));
        // Level path when the ground is not followed, back on the ground when it is.
        roamer.setFollowGround(false);
        QCOMPARE(roamer.path()[1].z, 5.0f);
        roamer.setFollowGround(true);
        QVERIFY(std::abs(roamer.path()[1].z - roamer.path()[1].x / 2) < 1e-4f);
        roamer.undoPathPoint();
        QCOMPARE(points.last().at(0).toInt(), 1);
        roamer.clearPath();
        QCOMPARE(points.last().at(0).toInt(), 0);
        const int signals_before = points.count();
        roamer.undoPathPoint(); // empty: no signal
        QCOMPARE(points.count(), signals_before);
    }

    void followingATwoPointPath() {
        tq::GLViewer viewer;
        viewer.addModel(groundCloud(20));
        Roamer &roamer = *viewer.roamer();
        tq::Camera *camera = viewer.camera();
        lookDown(camera, 20);
        const CameraPose before(camera);
        roamer.setDrawing(true);
        roamer.addPathPoint(pixelOf(camera, Vec3f(2, 10, 0)));
        roamer.addPathPoint(pixelOf(camera, Vec3f(17, 10, 0)));
        QSignalSpy stopped(&roamer, &Roamer::stopped);
        QSignalSpy drawing(&roamer, &Roamer::drawingChanged);
        QVERIFY(roamer.start(Roamer::FOLLOW_PATH));
        QCOMPARE(drawing.last().at(0).toBool(), false); // starting ends the drawing
        const float length = roamer.routeLengths().back();
        QVERIFY(std::abs(length - 15.0f) < 0.2f);
        QVERIFY(std::abs(roamer.yaw() - 3.14159265f / 2) < 1e-2f); // heading east
        QVERIFY(std::abs(roamer.position().z - 1.7f) < 1e-4f);
        // Space pauses and resumes from the same distance.
        key(roamer, QEvent::KeyPress, Qt::Key_Space);
        roamer.advance(0.1f);
        QCOMPARE(roamer.travelled(), 0.0f);
        key(roamer, QEvent::KeyPress, Qt::Key_Space);
        int ticks = 0;
        while (roamer.isRoaming() && ticks < 1000) {
            roamer.advance(0.1f);
            ++ticks;
        }
        // 1.5 m/s over 15 m: about 10 s.
        QVERIFY2(std::abs(ticks * 0.1f - length / 1.5f) <= 0.11f, qPrintable(QString::number(ticks)));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(before.same(camera));
        QCOMPARE(roamer.path().size(), std::size_t(2)); // the path survives roaming
    }

    void pathRouteAndPointsAreDrawnOverTheScene() {
        tq::GLViewer viewer;
        viewer.resize(800, 600);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.addModel(groundCloud(20));
        Roamer &roamer = *viewer.roamer();
        tq::Camera *camera = viewer.camera();
        lookDown(camera, 20);
        viewer.grabFramebuffer(); // the camera takes the viewport's size
        roamer.setDrawing(true);
        const Vec3f a(3, 10, 0), b(17, 10, 0);
        roamer.addPathPoint(pixelOf(camera, a));
        roamer.addPathPoint(pixelOf(camera, b));
        // One voxel on the straight line: the route bends around it.
        tq::PointCloudVoxelizer::Voxel voxel;
        voxel.center = Vec3f(10, 10, 1);
        roamer.setVoxels({voxel}, 2.0f);
        QVERIFY(roamer.isDetoured());
        Vec3f bend = roamer.route()[1];
        for (const Vec3f &p : roamer.route())
            if (std::abs(p.y - 10) > std::abs(bend.y - 10))
                bend = p;
        QVERIFY(std::abs(bend.y - 10) > 1.0f);

        const QImage frame = viewer.grabFramebuffer();
        const auto colour = [&frame, camera](const Vec3f &p) {
            const QPoint pixel = pixelOf(camera, p);
            const QRgb rgb = frame.pixel(pixel.x(), pixel.y());
            return Vec3f(qRed(rgb), qGreen(rgb), qBlue(rgb)) / 255.0f;
        };
        const auto is = [](const Vec3f &c, const Vec3f &expected) { return (c - expected).length() < 0.05f; };
        const QString saved = QDir::temp().filePath("roaming_path.png");
        frame.save(saved);
        QVERIFY2(is(colour(a), Vec3f(1, 0.3f, 0)), qPrintable(saved));                     // orange point
        QVERIFY2(is(colour(Vec3f(6, 10, 0)), Vec3f(1, 0.85f, 0)), qPrintable(saved));       // yellow path
        QVERIFY2(is(colour(Vec3f(bend.x, bend.y, 0)), Vec3f(0, 0.9f, 1)), qPrintable(saved)); // cyan route

        // A cleared path is no longer drawn: the background shows between the ground points.
        const Vec3f between(6.5f, 10.0f, 0);
        QVERIFY2(is(colour(between), Vec3f(1, 0.85f, 0)), qPrintable(saved));
        roamer.clearPath();
        const QImage cleared = viewer.grabFramebuffer();
        const QPoint pixel = pixelOf(camera, between);
        const QRgb rgb = cleared.pixel(pixel.x(), pixel.y());
        QVERIFY(qRed(rgb) + qGreen(rgb) + qBlue(rgb) < 10);
        viewer.close();
    }

    void routeAroundTheTreesOfARealPlot() {
        std::unique_ptr<tq::PointCloud> plot(
            tq::PointCloudIO::load(readDataFile("MixedConifer_trees.las").toStdString()));
        QVERIFY(plot != nullptr);
        std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
        tq::PointCloudVoxelizer::Report report;
        std::string error;
        tq::PointCloudVoxelizer::Options options;
        options.use_level = false;
        options.voxel_size = 1.0;
        QVERIFY(tq::PointCloudVoxelizer::voxelize(plot.get(), options, voxels, report, error));
        const float voxel_size = static_cast<float>(report.voxel_size);

        tq::GLViewer viewer;
        tq::PointCloud *cloud = plot.release();
        viewer.addModel(cloud);
        Roamer &roamer = *viewer.roamer();
        tq::Camera *camera = viewer.camera();
        const tq::Box3f box = cloud->bounding_box();
        const Vec3f low = box.min_point(), high = box.max_point();
        const float size = std::max(high.x - low.x, high.y - low.y);
        camera->setType(tq::Camera::PERSPECTIVE);
        camera->setSceneBoundingBox(low, high);
        camera->setPosition(Vec3f((low.x + high.x) / 2, (low.y + high.y) / 2, high.z + 3 * size));
        camera->setUpVector(Vec3f(0, 1, 0), true);
        camera->setViewDirection(Vec3f(0, 0, -1));
        QSignalSpy route_text(&roamer, &Roamer::routeChanged);
        roamer.setDrawing(true);
        // A diagonal across the plot, a little inside its ground.
        const float margin = 3.0f;
        roamer.addPathPoint(pixelOf(camera, Vec3f(low.x + margin, low.y + margin, roamer.groundLevel())));
        roamer.addPathPoint(pixelOf(camera, Vec3f(high.x - margin, high.y - margin, roamer.groundLevel())));
        QCOMPARE(roamer.path().size(), std::size_t(2));
        roamer.setVoxels(voxels, voxel_size);
        QVERIFY(roamer.isDetoured());
        const QString text = route_text.last().at(0).toString();
        QVERIFY2(text.startsWith("Route: ") && !text.contains("No way around"), qPrintable(text));

        // No point of the route, sampled every 10 cm, stands inside a voxel that reaches into the walking band.
        const std::vector<Vec3f> &route = roamer.route();
        QVERIFY(route.size() > 2);
        const float half = voxel_size / 2;
        int inside = 0;
        for (std::size_t i = 1; i < route.size(); ++i) {
            const Vec3f a = route[i - 1], b = route[i];
            const int steps = std::max(1, static_cast<int>((b - a).length() / 0.1f));
            for (int s = 0; s <= steps; ++s) {
                const Vec3f p = a + (b - a) * (static_cast<float>(s) / steps);
                const float ground = roamer.ground().height(p.x, p.y);
                for (const auto &voxel : voxels) {
                    const Vec3f &c = voxel.center;
                    if (std::abs(p.x - c.x) < half && std::abs(p.y - c.y) < half && c.z - half < ground + 1.7f &&
                        c.z + half > ground)
                        ++inside;
                }
            }
        }
        QCOMPARE(inside, 0);

        // Following while the voxels are cleared: the lengths follow the new route, never read past it.
        QVERIFY(roamer.start(Roamer::FOLLOW_PATH));
        for (int i = 0; i < 30; ++i)
            roamer.advance(0.1f);
        roamer.setVoxels({}, 1.0f);
        QCOMPARE(roamer.routeLengths().size(), roamer.route().size());
        QCOMPARE(roamer.route().size(), std::size_t(2));
        QVERIFY(roamer.travelled() <= roamer.routeLengths().back());
        roamer.setAvoidVoxels(true);
        roamer.setVoxels(voxels, voxel_size); // and again with the detours
        QCOMPARE(roamer.routeLengths().size(), roamer.route().size());
        int ticks = 0;
        while (roamer.isRoaming() && ticks < 2000) {
            roamer.advance(0.1f);
            ++ticks;
        }
        QVERIFY(!roamer.isRoaming());
        // Avoidance off: the route is the drawn path again and the text is empty.
        roamer.setAvoidVoxels(false);
        QVERIFY(!roamer.isDetoured());
        QCOMPARE(route_text.last().at(0).toString(), QString());
    }
};

TAV_REGISTER_QTEST(RoamerTest);

#include "roamer_test.moc"
