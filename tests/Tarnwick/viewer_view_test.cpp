// The viewer's camera commands, keys and mouse gestures, its state switches, legend stack and help text, and the
// timers it runs on the application's event loop.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/scheduler.h>
#include <tavmar/util/setting.h>

#include "common/key_frame_curve.h"
#include "common/log_records.h"
#include "qt_scheduler.h"
#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

// Lets Qt Test carry tq::Vec3f through QVariant: addColumn and QFETCH in the fixed-view test need
// the metatype and would not compile without it.
Q_DECLARE_METATYPE(tq::Vec3f)

namespace {

// A cloud spanning [-1, 1]^3 with a point at each corner.
std::unique_ptr<tq::PointCloud> cubeCloud(const std::string &name) {
    // The three low bits of i pick the signs of x, y and z: i = 5 is binary 101 and gives (1, -1,
    // 1). The caller owns the cloud; the tests hand it on with release(), because addModel is
    // given a raw pointer.
    auto cloud = std::make_unique<tq::PointCloud>();
    for (int i = 0; i < 8; ++i)
        cloud->add_vertex(tq::Vec3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    cloud->set_name(name);
    return cloud;
}

// The comparison is inclusive, so a tolerance of 0 asks for exactly the same point. A NaN distance
// compares false and counts as not near.
bool near(const tq::Vec3f &a, const tq::Vec3f &b, float tolerance) {
    return (a - b).length() <= tolerance;
}

// Each entry within a relative tolerance; the first entry that differs, or empty.
QString matrixDifference(const tq::Mat4f &a, const tq::Mat4f &b) {
    // The added 1e-6 covers entries near zero, where a relative bound alone would reject rounding
    // noise. For 2.0 against 2.0001 the bound is about 2.01e-4, so the entry passes; 2.0 against
    // 2.001 is reported. The test is negated rather than written with '>' so that a NaN entry is
    // reported too.
    for (std::size_t i = 0; i < 16; ++i)
        if (!(std::abs(a[i] - b[i]) <= 1e-4f * std::max(std::abs(a[i]), std::abs(b[i])) + 1e-6f))
            return QString("entry %1: %2 against %3").arg(i).arg(a[i]).arg(b[i]);
    return QString();
}

// Installs a manual clock as the scheduler while it lives.
class ManualClock {
public:
    // Swaps the process-wide scheduler and keeps the one that was installed. Tests declare the
    // clock before the viewer: locals die in reverse order, so the viewer is gone before its
    // scheduler is.
    ManualClock() : previous_(tq::set_scheduler(&clock_)) {}
    // The destructor body runs before the members are destroyed, so the earlier scheduler is back
    // in place before clock_ goes away.
    ~ManualClock() { tq::set_scheduler(previous_); }
    // A copy would put the earlier scheduler back a second time when it is destroyed, so copying
    // is ruled out.
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;
    void advance(int ms) { clock_.advance(ms); }

private:
    // Must stay declared before previous_: members are initialised in declaration order, and the
    // initialiser of previous_ already hands out the address of clock_.
    tq::ManualScheduler clock_;
    tq::Scheduler *previous_;
};

} // namespace

// Slots that need a viewer build their own on the stack, so camera, models and legends do not
// carry over from one test to the next. What is global, the scheduler and
// tq::setting::light_position, is put back by the slot that changes it. A slot ending in _data
// supplies the rows, and Qt Test runs the slot of the same name once for each.
class ViewerViewTest : public WindowTest {
    Q_OBJECT

private slots:

    void fixedViewsTurnAboutThePivot_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<tq::Vec3f>("right");   // world direction that points right on the screen
        QTest::addColumn<tq::Vec3f>("up");      // world direction that points up on the screen
        QTest::addColumn<tq::Vec3f>("looking"); // the viewing direction
        // The view number indexes the views array in the test. Opposite views sit at numbers that
        // differ only in the lowest bit (0 and 1, 2 and 3, 4 and 5), which the test relies on. In
        // each row right x up is the reverse of looking: for the top view x cross y gives +z, and
        // the camera looks along -z.
        QTest::newRow("top") << 0 << tq::Vec3f(1, 0, 0) << tq::Vec3f(0, 1, 0) << tq::Vec3f(0, 0, -1);
        QTest::newRow("bottom") << 1 << tq::Vec3f(-1, 0, 0) << tq::Vec3f(0, 1, 0) << tq::Vec3f(0, 0, 1);
        QTest::newRow("front") << 2 << tq::Vec3f(1, 0, 0) << tq::Vec3f(0, 0, 1) << tq::Vec3f(0, 1, 0);
        QTest::newRow("back") << 3 << tq::Vec3f(-1, 0, 0) << tq::Vec3f(0, 0, 1) << tq::Vec3f(0, -1, 0);
        QTest::newRow("left") << 4 << tq::Vec3f(0, -1, 0) << tq::Vec3f(0, 0, 1) << tq::Vec3f(1, 0, 0);
        QTest::newRow("right") << 5 << tq::Vec3f(0, 1, 0) << tq::Vec3f(0, 0, 1) << tq::Vec3f(-1, 0, 0);
    }

    void fixedViewsTurnAboutThePivot() {
        QFETCH(int, view);
        QFETCH(tq::Vec3f, right);
        QFETCH(tq::Vec3f, up);
        QFETCH(tq::Vec3f, looking);
        tq::GLViewer viewer;
        viewer.resize(800, 600);
        tq::Camera *camera = viewer.camera();
        // The viewer is not shown in this test, and Qt holds back the resize event of a hidden
        // widget, so the camera is told its screen size directly. The projected coordinates below
        // are in these pixels.
        camera->setScreenWidthAndHeight(800, 600);
        // Pointers to the const view methods, in the order of the view numbers in the data rows;
        // reordering one list means reordering the other.
        void (tq::GLViewer::*const views[])()
            const = {&tq::GLViewer::viewTop,  &tq::GLViewer::viewBottom, &tq::GLViewer::viewFront,
                     &tq::GLViewer::viewBack, &tq::GLViewer::viewLeft,   &tq::GLViewer::viewRight};

        // No model: nothing moves and nothing is logged.
        const tq::Vec3f position = camera->position();
        {
            // The block limits the log capture to this one call, before a model is added.
            LogRecords log;
            (viewer.*views[view])();
            QVERIFY(log.messages().empty());
            QVERIFY(near(camera->position(), position, 0.0f));
        }

        viewer.addModel(cubeCloud("cube").release());
        viewer.fitScreen();
        // From the opposite view and from an oblique one alike.
        for (int start : {view ^ 1, -1}) {
            // For the top view (0) the first pass starts from the bottom view (0 ^ 1 = 1). The
            // second pass, with -1, starts from the view the first one reached, turned by 0.7
            // about a skew axis, so no axis of the camera is lined up with the world.
            if (start >= 0)
                (viewer.*views[start])();
            else
                camera->frame()->rotate(tq::Quatf(tq::Vec3f(1, 2, 3), 0.7f));
            const tq::Vec3f pivot = camera->pivotPoint();
            // Taken after the start view is set and before the tested one, since the rule is that
            // the tested turn leaves the pivot at its place on the screen.
            const tq::Vec3f before = camera->projectedCoordinatesOf(pivot);
            (viewer.*views[view])();
            // The tolerance comes to 0.8, less than a pixel.
            QVERIFY(near(camera->projectedCoordinatesOf(pivot), before, 1e-3f * 800));
            QVERIFY(near(camera->viewDirection(), looking, 1e-5f));
            QVERIFY(near(camera->rightVector(), right, 1e-5f));
            QVERIFY(near(camera->upVector(), up, 1e-5f));
            // A step along the right direction moves right on the screen, one along up moves up (y down).
            const tq::Vec3f centre = camera->projectedCoordinatesOf(pivot);
            // Half a unit along right must shift the projection by more than 10 pixels, so
            // rounding cannot satisfy the check. It confirms the row's directions through the
            // projection as well as through the camera's own vectors.
            QVERIFY(camera->projectedCoordinatesOf(pivot + right * 0.5f).x > centre.x + 10.0f);
            QVERIFY(camera->projectedCoordinatesOf(pivot + up * 0.5f).y < centre.y - 10.0f);
        }
    }

    void viewCommandsNeedAModel() {
        tq::GLViewer viewer;
        tq::Camera *camera = viewer.camera();
        LogRecords log;
        viewer.setPerspectiveMode();
        viewer.viewPan();
        viewer.setManualPivotPoint();
        viewer.setAutoPivotPoint();
        // The mode stays orthographic because setPerspectiveMode had no model to work on.
        QVERIFY(viewer.isOrthographic());
        QVERIFY(log.messages().empty());

        viewer.addModel(cubeCloud("cube").release());
        viewer.setPerspectiveMode();
        // The repeat is deliberate: a command that changes nothing still logs its line, and the
        // count of 2 below depends on that.
        viewer.setPerspectiveMode();
        QCOMPARE(camera->type(), tq::Camera::PERSPECTIVE);
        viewer.setOrthographicMode();
        QCOMPARE(camera->type(), tq::Camera::ORTHOGRAPHIC);
        // Shows the pivot marker and then moves the pivot away from the centre, so that both
        // effects of setAutoPivotPoint, recentring and hiding the marker, have something to undo.
        viewer.showPivotPoint(true);
        camera->setPivotPoint(tq::Vec3f(0.5f, 0.5f, 0.5f));
        viewer.setAutoPivotPoint();
        QVERIFY(near(camera->pivotPoint(), camera->sceneCenter(), 1e-6f));
        QVERIFY(!viewer.isPivotPointShown());
        int perspective_lines = 0;
        for (const std::string &message : log.of_level(el::Level::Info))
            perspective_lines += message == "Set view mode to [Perspective]" ? 1 : 0;
        QCOMPARE(perspective_lines, 2);
        QVERIFY(log.contains(el::Level::Info, "Set view mode to [Orthographic]"));
        QVERIFY(log.contains(el::Level::Info, "Pivot point is sent to scene center"));
    }

    void modelKeysWrapAroundAndIgnoreAnEmptyList() {
        tq::GLViewer viewer;
        // With no models there is nothing to step to or delete; the keys must leave the current
        // model null.
        press(&viewer, Qt::Key_Comma);
        press(&viewer, Qt::Key_Period);
        press(&viewer, Qt::Key_Delete);
        QVERIFY(viewer.currentModel() == nullptr);

        std::vector<tq::Model *> models;
        for (const char *name : {"a", "b", "c"}) {
            models.push_back(cubeCloud(name).release());
            viewer.addModel(models.back());
        }
        // Attached after the models are added, so the count covers only what the key presses below
        // emit.
        QSignalSpy changed(&viewer, &tq::GLViewer::currentModelChanged);
        press(&viewer, Qt::Key_Period);
        // One step forward lands on a because c, added last, was current and the list wraps. The
        // steps back then go from a round to c, and on to b.
        QCOMPARE(viewer.currentModel(), models[0]);
        press(&viewer, Qt::Key_Comma);
        QCOMPARE(viewer.currentModel(), models[2]);
        press(&viewer, Qt::Key_Comma);
        QCOMPARE(viewer.currentModel(), models[1]);
        // Shift turns ',' into another key: no row matches.
        press(&viewer, Qt::Key_Comma, Qt::ShiftModifier);
        QCOMPARE(viewer.currentModel(), models[1]);
        // Stepping with the keys changes the current model without emitting the signal; the
        // deletion below emits it once.
        QCOMPARE(changed.count(), 0);

        press(&viewer, Qt::Key_Delete);
        QCOMPARE(viewer.models().size(), std::size_t{2});
        // Deleting b, the middle model, makes its successor c current. The vector still holds b's
        // pointer, which is not used after this.
        QCOMPARE(viewer.currentModel(), models[2]);
        QCOMPARE(changed.count(), 1);
    }

    void arrowKeysMoveTheCameraAlsoFromTheKeypad() {
        tq::GLViewer viewer;
        viewer.addModel(cubeCloud("cube").release());
        viewer.fitScreen();
        tq::Camera *camera = viewer.camera();
        // One press moves the camera by a twentieth of the scene radius: with a radius of 2 that
        // is 0.1.
        const float step = 0.05f * camera->sceneRadius();
        for (Qt::KeyboardModifiers keypad : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
            // Read anew in each pass. The two Down presses undo the two Up presses, so the keypad
            // pass starts from the same place as the first.
            const tq::Vec3f start = camera->position();
            const tq::Vec3f forward = camera->viewDirection();
            const tq::Vec3f upward = camera->upVector();
            press(&viewer, Qt::Key_Up, keypad);
            QVERIFY(near(camera->position(), start + forward * step, 1e-4f));
            // With Ctrl the same arrow moves along the up vector instead of the viewing direction.
            press(&viewer, Qt::Key_Up, keypad | Qt::ControlModifier);
            QVERIFY(near(camera->position(), start + forward * step + upward * step, 1e-4f));
            press(&viewer, Qt::Key_Down, keypad);
            press(&viewer, Qt::Key_Down, keypad | Qt::ControlModifier);
            QVERIFY(near(camera->position(), start, 1e-4f));
        }
        // Keypad '-' is not the '-' of the table.
        const tq::Vec3f before = camera->position();
        press(&viewer, Qt::Key_Minus, Qt::KeypadModifier | Qt::ControlModifier);
        QVERIFY(near(camera->position(), before, 0.0f));
        // The same key without the keypad flag does move the camera, which shows that the flag
        // alone kept the press above from matching.
        press(&viewer, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(!near(camera->position(), before, 1e-4f));
    }

    void cameraPathRecordsPlaysAndIsDeleted() {
        tq::GLViewer viewer;
        tq::Camera *camera = viewer.camera();
        const tq::Vec3f centre = camera->sceneCenter();
        const float radius = camera->sceneRadius();
        press(&viewer, Qt::Key_K, Qt::AltModifier);
        // Moves the camera between the two key frames so that they lie 5 units apart.
        camera->setPosition(camera->position() + tq::Vec3f(5.0f, 0.0f, 0.0f));
        press(&viewer, Qt::Key_K, Qt::AltModifier);
        tq::KeyFrameInterpolator *path = camera->keyframe_interpolator;
        QCOMPARE(path->number_of_keyframes(), std::size_t{2});
        // Recording a key frame enlarges the scene radius until the sphere about the old centre
        // reaches the camera; the 1e-4 allows for rounding.
        QVERIFY(camera->sceneRadius() >= (camera->position() - centre).length() - 1e-4f);

        // Playback runs on the event loop.
        const tq::Vec3f end = camera->position();
        // Ctrl+K toggles: this press starts the playback and the next one stops it. The camera
        // stands on the last key frame, so leaving that position proves that a frame was played.
        press(&viewer, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(path->is_interpolation_started());
        QTRY_VERIFY_WITH_TIMEOUT(!near(camera->position(), end, 1e-3f), 30000);
        press(&viewer, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(!path->is_interpolation_started());

        // Without a model the scene keeps its centre and radius.
        camera->setSceneRadius(radius);
        // The key frames had enlarged the radius, so it is set back first. With no model to fit
        // the scene to, deleting the path must leave both values alone.
        press(&viewer, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(path->number_of_keyframes(), std::size_t{0});
        QVERIFY(near(camera->sceneCenter(), centre, 0.0f));
        QCOMPARE(camera->sceneRadius(), radius);
    }

    void cameraPathReplaysItsZooms_data() {
        QTest::addColumn<bool>("orthographic");
        QTest::newRow("orthographic") << true;
        QTest::newRow("perspective") << false;
    }

    // Alt+K, zoom in with Ctrl+'=', Alt+K, zoom out, Ctrl+K: the playback ends in the recorded view, zoom included.
    // In orthographic the zoom from the fitted view scales the view without moving the camera, and the key frame
    // after it is accepted all the same.
    void cameraPathReplaysItsZooms() {
        QFETCH(bool, orthographic);
        ManualClock clock;
        tq::GLViewer viewer;
        viewer.resize(800, 600);
        tq::Camera *camera = viewer.camera();
        camera->setScreenWidthAndHeight(800, 600);
        viewer.addModel(cubeCloud("cube").release());
        // A new viewer is orthographic, so one press of P gives the perspective case.
        if (!orthographic)
            press(&viewer, Qt::Key_P);
        QCOMPARE(camera->type(), orthographic ? tq::Camera::ORTHOGRAPHIC : tq::Camera::PERSPECTIVE);
        viewer.fitScreen();
        tq::KeyFrameInterpolator *path = camera->keyframe_interpolator;

        press(&viewer, Qt::Key_K, Qt::AltModifier);
        for (int i = 0; i < 4; ++i)
            press(&viewer, Qt::Key_Equal, Qt::ControlModifier);
        // The full matrix is compared because an orthographic zoom shows in the projection and not
        // in the camera position.
        const tq::Mat4f recorded = camera->modelViewProjectionMatrix();
        {
            // Captures only the messages of the second recording, the one that could be turned
            // down for lying on the first key frame.
            LogRecords log;
            press(&viewer, Qt::Key_K, Qt::AltModifier);
            QVERIFY(!log.contains("too close"));
        }
        QCOMPARE(path->number_of_keyframes(), std::size_t{2});

        // Six steps out against four in go past the first key frame, so the view before playback
        // matches neither recorded one.
        for (int i = 0; i < 6; ++i)
            press(&viewer, Qt::Key_Minus, Qt::ControlModifier);
        // Confirms that the view has really left the recorded one; otherwise the comparison after
        // playback would pass even if nothing had been played.
        QVERIFY(!matrixDifference(camera->modelViewProjectionMatrix(), recorded).isEmpty());
        press(&viewer, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(path->is_interpolation_started());
        // Ten seconds of manual time pass without waiting. The path has to finish within them,
        // which the next check confirms.
        clock.advance(10000);
        QVERIFY(!path->is_interpolation_started());
        const QString difference = matrixDifference(camera->modelViewProjectionMatrix(), recorded);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // In perspective, Alt+K between moves forward and sideways (which change the pivot's depth), then Ctrl+K: the
    // camera plays the curve through the key frames' positions alone.
    void perspectiveCameraPathPlaysTheCurveOfItsPositions() {
        ManualClock clock;
        tq::GLViewer viewer;
        viewer.resize(800, 600);
        tq::Camera *camera = viewer.camera();
        camera->setScreenWidthAndHeight(800, 600);
        viewer.addModel(cubeCloud("cube").release());
        press(&viewer, Qt::Key_P);
        QCOMPARE(camera->type(), tq::Camera::PERSPECTIVE);
        viewer.fitScreen();
        tq::KeyFrameInterpolator *path = camera->keyframe_interpolator;

        press(&viewer, Qt::Key_K, Qt::AltModifier);
        // The moves come in pairs, one along the view and one sideways, and a key frame follows
        // each pair (m = 1, 3, 5). With the one recorded at the start that makes four.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int times;
        } moves[] = {{Qt::Key_Up, Qt::NoModifier, 10},  {Qt::Key_Right, Qt::ControlModifier, 12},
                     {Qt::Key_Down, Qt::NoModifier, 4}, {Qt::Key_Right, Qt::ControlModifier, 6},
                     {Qt::Key_Up, Qt::NoModifier, 8},   {Qt::Key_Left, Qt::ControlModifier, 10}};
        for (std::size_t m = 0; m < std::size(moves); ++m) {
            for (int i = 0; i < moves[m].times; ++i)
                press(&viewer, moves[m].key, moves[m].modifiers);
            if (m % 2 == 1)
                press(&viewer, Qt::Key_K, Qt::AltModifier);
        }
        QCOMPARE(path->number_of_keyframes(), std::size_t{4});
        // The expected curve is built from the positions the path itself stored, so the comparison
        // tests the interpolation and not the key presses.
        std::vector<tq::Vec3f> keys;
        for (std::size_t i = 0; i < path->number_of_keyframes(); ++i)
            keys.push_back(path->keyframe_position(i));
        const std::vector<tq::Vec3f> expected = positions_curve(keys, path->duration(), false);

        std::vector<tq::Vec3f> played;
        // Connected after the last recording, so it collects only playback. The path must signal
        // one change for each frame, or the sizes below differ.
        const int id = camera->changed.connect([&]() { played.push_back(camera->position()); });
        press(&viewer, Qt::Key_K, Qt::ControlModifier);
        clock.advance(100000);
        // The handler refers to played, which is destroyed before the viewer and its camera, so it
        // must not stay connected.
        camera->changed.disconnect(id);
        // Checked before the loop, which indexes both vectors by the length of played.
        QCOMPARE(played.size(), expected.size());
        for (std::size_t i = 0; i < played.size(); ++i)
            QVERIFY2(near(played[i], expected[i], 1e-5f),
                     qPrintable(QString("frame %1: %2 from the curve").arg(i).arg((played[i] - expected[i]).length())));
    }

    void mouseGesturesDriveTheCamera() {
        tq::GLViewer viewer;
        viewer.resize(800, 600);
        // This test uses a real exposed window, so the camera gets its size through the usual
        // resize event.
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.addModel(cubeCloud("cube").release());
        viewer.fitScreen();
        tq::Camera *camera = viewer.camera();

        // A Ctrl + left drag is a zoom rectangle: the drag itself does not turn the camera.
        const tq::Quatf orientation = camera->orientation();
        const tq::Vec3f position = camera->position();
        QTest::mousePress(&viewer, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 200));
        // Built by hand so that the event states the left button as held, which marks it as part
        // of a drag.
        QMouseEvent drag(QEvent::MouseMove, QPointF(400, 300), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(&viewer, &drag);
        QCOMPARE(camera->orientation().w, orientation.w);
        QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::ControlModifier, QPoint(400, 300));
        // The rectangle takes effect on release: only now has the camera moved.
        QVERIFY(!near(camera->position(), position, 1e-4f));

        // A plain left drag orbits.
        QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(360, 310), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &move);
        QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(360, 310));
        QVERIFY(std::abs(camera->orientation().w - orientation.w) > 1e-4f);

        // One wheel event is one zoom step, whatever its size.
        const float before = (camera->position() - camera->pivotPoint()).length();
        // An angle delta of 360 is three notches of an ordinary wheel. The bounds below tell one
        // step from three: a step that shortened the distance by a tenth would leave 0.9 of it,
        // three such steps about 0.73, under the 0.85 limit.
        QWheelEvent wheel(QPointF(400, 300), viewer.mapToGlobal(QPoint(400, 300)), QPoint(), QPoint(0, 360),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewer, &wheel);
        const float after = (camera->position() - camera->pivotPoint()).length();
        QVERIFY(after < before);
        QVERIFY(after > 0.85f * before);
    }

    void sunDirectionAndFixedSun() {
        tq::GLViewer viewer;
        // The first angle turns from +y towards +x and the second is the elevation, both in
        // degrees. At an elevation of 90 the first no longer matters.
        viewer.setSunDirection(0.0f, 90.0f);
        QVERIFY(near(viewer.sunDirection(), tq::Vec3f(0, 0, 1), 1e-6f));
        viewer.setSunDirection(90.0f, 0.0f);
        QVERIFY(near(viewer.sunDirection(), tq::Vec3f(1, 0, 0), 1e-6f));
        viewer.setSunDirection(0.0f, 0.0f);
        QVERIFY(near(viewer.sunDirection(), tq::Vec3f(0, 1, 0), 1e-6f));

        const tq::Vec4f original = tq::setting::light_position;
        viewer.setSunFixed(true);
        tq::setting::light_position = tq::Vec4f(9, 9, 9, 0);
        // The second call must not save the light again: it would store (9, 9, 9, 0), and
        // releasing the sun would bring that back instead of the original.
        viewer.setSunFixed(true);
        viewer.setSunFixed(false);
        QCOMPARE(tq::setting::light_position, original);
    }

    void legendStackRestoresWhatWasBelow() {
        tq::GLViewer viewer;
        // Made-up addresses that serve only as distinct identities. They are compared and not
        // dereferenced, as this viewer is not shown or painted.
        const auto *map_a = reinterpret_cast<const tq::Texture *>(0x10);
        const auto *map_b = reinterpret_cast<const tq::Texture *>(0x20);

        // The shown legend before the first push becomes the base, with its visibility.
        viewer.restoreLegend({"Height", map_a, 1.0f, 9.0f, {}, false});
        viewer.pushLegend("CHM (m)", map_b, 0.0f, 30.0f);
        QCOMPARE(viewer.legendTitle(), std::string("CHM (m)"));
        QVERIFY(viewer.isColorLegendShown());
        // Removing the only pushed legend brings back the base, including its hidden state,
        // although the push had switched the legend on.
        viewer.hideChmLegend();
        QCOMPARE(viewer.legendTitle(), std::string("Height"));
        QCOMPARE(viewer.legendTexture(), map_a);
        QVERIFY(!viewer.isColorLegendShown());

        viewer.pushLegend("Slope (deg)", map_a, 0.0f, 45.0f);
        viewer.pushLegend("Height (m)", map_b, 2.0f, 3.0f);
        viewer.pushLegend("Height (m)", map_b, 4.0f, 5.0f);
        // Pushing the title already on top replaces its entry: two entries and not three, with the
        // newer minimum of 4.
        QCOMPARE(viewer.legendStack().size(), std::size_t{2});
        QCOMPARE(viewer.legendMin(), 4.0f);
        // Removing a title below the top changes nothing on display.
        viewer.pushLegend("Slope (deg)", map_a, 0.0f, 45.0f);
        viewer.pushLegend("Height (m)", map_b, 4.0f, 5.0f);
        viewer.hideSlopeLegend();
        QCOMPARE(viewer.legendTitle(), std::string("Height (m)"));
        viewer.pushLegend("Slope (deg)", map_a, 0.0f, 45.0f);
        viewer.hideSlopeLegend();
        QCOMPARE(viewer.legendTitle(), std::string("Height (m)"));
        viewer.hideHeightLegend();
        QCOMPARE(viewer.legendTitle(), std::string("Height"));
        // Slope and Height were each pushed several times, yet nothing is left once they are
        // hidden: repeated titles leave no stray entries.
        QVERIFY(viewer.legendStack().empty());

        // A legend shown by other means makes the stack stale: the next push starts afresh on it.
        viewer.pushLegend("Slope (deg)", map_a, 0.0f, 45.0f);
        viewer.restoreLegend({"Intensity", map_b, 0.0f, 255.0f, {}, true});
        viewer.pushLegend("Height (m)", map_b, 4.0f, 5.0f);
        // The old Slope entry is dropped, and Intensity, on display at the time of the push,
        // becomes the new base.
        QCOMPARE(viewer.legendStack().size(), std::size_t{1});
        viewer.hideHeightLegend();
        QCOMPARE(viewer.legendTitle(), std::string("Intensity"));
        QCOMPARE(viewer.formatNumber(2.5f, 2), std::string("2.50"));
        // Rounded to two places this would print as "-0.00"; the sign is dropped when no digit but
        // zero remains. The next case keeps its sign because 0.50 is not zero.
        QCOMPARE(viewer.formatNumber(-0.001f, 2), std::string("0.00"));
        QCOMPARE(viewer.formatNumber(-0.5f, 2), std::string("-0.50"));
    }

    void helpTextListsTheBindings() {
        tq::GLViewer viewer;
        std::istringstream text(viewer.usage());
        std::string line;
        int lines = 0;
        while (std::getline(text, line)) {
            ++lines;
            // Lines without a tab must all have the same width. Lines with one are left out,
            // because a tab counts as one character but takes up more on screen.
            if (line.find('\t') == std::string::npos)
                QCOMPARE(line.size(), std::size_t{67});
        }
        QCOMPARE(lines, 32);
        // Bindings the viewer does not have are not offered.
        for (const char *absent : {"  's':", "Alt + ", "'<'", "Fn + "})
            QVERIFY2(viewer.usage().find(absent) == std::string::npos, absent);
    }

    void schedulerRunsTasksInDueOrderOnTheEventLoop() {
        tq::QtScheduler scheduler;
        std::vector<int> ran;
        // The tasks are posted out of order, with delays of 30, 10, 0 and 20 ms, so running them
        // in posting order would fail the final comparison.
        scheduler.post(30, [&ran] { ran.push_back(3); });
        const tq::Scheduler::Handle dropped = scheduler.post(10, [&ran] { ran.push_back(99); });
        scheduler.post(0, [&ran] { ran.push_back(1); });
        // Captured by reference because the handle exists only once post returns. The task runs
        // later, from the event loop, when self has been assigned.
        tq::Scheduler::Handle self = 0;
        self = scheduler.post(20, [&] {
            // A task may cancel itself while it runs: it must still finish and record its 2.
            scheduler.cancel(self);
            ran.push_back(2);
        });
        scheduler.cancel(dropped);
        // Even a delay of 0 waits for the event loop; nothing runs inside post.
        QVERIFY(ran.empty());
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), std::size_t{3}, 30000);
        // Had the cancelled task run, its 99, due at 10 ms, would stand between 1 and 2.
        QCOMPARE(ran, (std::vector<int>{1, 2, 3}));
    }
};

TAV_REGISTER_QTEST(ViewerViewTest);

#include "viewer_view_test.moc"
