// The Roaming panel: its first state, the mode switch, the start button, the path counts and the value boxes.

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QSettings>
#include <QToolBar>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/camera.h>

#include "mainwindow.h"
#include "roaming/roamer.h"
#include "test_support.h"
#include "viewer/glviewer.h"
#include "widget_roaming.h"

using namespace tav_test;

namespace {

// Returns the first descendant whose text equals `text` exactly, or null when there is none.
// Callers dereference the result at once, so the words given must match the panel's wording to the
// letter. T needs a text() method, which a group box lacks; pathGroup() compares titles instead.
template <class T> T *child(const WidgetRoaming &panel, const QString &text) {
    for (T *widget : panel.findChildren<T *>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

QGroupBox *pathGroup(const WidgetRoaming &panel) {
    for (QGroupBox *group : panel.findChildren<QGroupBox *>())
        if (group->title() == "Path")
            return group;
    return nullptr;
}

// The label whose text starts with the given words.
QLabel *labelStarting(const WidgetRoaming &panel, const QString &start) {
    for (QLabel *label : panel.findChildren<QLabel *>())
        if (label->text().startsWith(start))
            return label;
    return nullptr;
}

} // namespace

// Drives the panel alone, without a main window. The test plays the owner: signal spies record
// what the panel asks for, and the setters give the owner's answers.
class RoamingPanelTest : public WindowTest {
    Q_OBJECT

private slots:

    void freshPanelAndModes() {
        WidgetRoaming panel;
        QVERIFY(child<QRadioButton>(panel, "Free fly")->isChecked());
        // The panel is never shown, so isVisible() would be false for its children in every mode.
        // isHidden() tells whether the group itself is hidden.
        QVERIFY(pathGroup(panel)->isHidden());
        QVERIFY(labelStarting(panel, "0 point") != nullptr);
        QVERIFY(!child<QPushButton>(panel, "Undo")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "Clear")->isEnabled());
        // Free fly and walking share the first line of the help, so the second line is what tells
        // them apart.
        QVERIFY(labelStarting(panel, "WASD or arrows: move\nQ/E: down/up") != nullptr);

        child<QRadioButton>(panel, "Follow a path")->setChecked(true);
        QVERIFY(!pathGroup(panel)->isHidden());
        QVERIFY(labelStarting(panel, "Left-drag: look up/down\nSpace: pause") != nullptr);
        child<QRadioButton>(panel, "Walk on the ground")->setChecked(true);
        QVERIFY(pathGroup(panel)->isHidden());
        QVERIFY(labelStarting(panel, "WASD or arrows: move\nLeft-drag: look") != nullptr);
    }

    void startButtonAndRoamingState() {
        WidgetRoaming panel;
        // The spies must exist before the click, since they record only signals sent after their
        // construction.
        QSignalSpy start(&panel, &WidgetRoaming::startRequested);
        QSignalSpy stop(&panel, &WidgetRoaming::stopRequested);
        QPushButton *button = child<QPushButton>(panel, "Start roaming");
        child<QRadioButton>(panel, "Follow a path")->setChecked(true);
        button->click();
        QCOMPARE(start.count(), 1);
        // The request carries the chosen mode as a number: 2 for following a path here, 1 for
        // walking further down.
        QCOMPARE(start.at(0).at(0).toInt(), 2);
        // A refused start: the status shows the reason and the button returns.
        panel.setStatus("Draw a path of at least two points first.");
        // The reason is set before the button is reset, so this also checks that setRoaming(false)
        // leaves the status in place. Only setRoaming(true) is seen to empty it below.
        panel.setRoaming(false);
        QVERIFY(!button->isChecked());
        QCOMPARE(button->text(), QString("Start roaming"));
        QVERIFY(labelStarting(panel, "Draw a path") != nullptr);

        child<QRadioButton>(panel, "Walk on the ground")->setChecked(true);
        button->click();
        QCOMPARE(start.at(1).at(0).toInt(), 1);
        // A click is only a request. The owner confirms it with setRoaming(true), which gives the
        // button its stop text and locks the mode buttons and the path group.
        panel.setRoaming(true);
        QCOMPARE(button->text(), QString("Stop roaming"));
        QVERIFY(!child<QRadioButton>(panel, "Free fly")->isEnabled());
        // Walking hides the path group, but its enabled state is kept apart from that and can
        // still be checked.
        QVERIFY(!pathGroup(panel)->isEnabled());
        QVERIFY(labelStarting(panel, "Draw a path") == nullptr); // the status is emptied
        // The button is now in its checked state, so the same click asks for a stop instead of a
        // second start.
        button->click();
        QCOMPARE(stop.count(), 1);
        panel.setRoaming(false);
        QVERIFY(child<QRadioButton>(panel, "Free fly")->isEnabled());
        QVERIFY(pathGroup(panel)->isEnabled());
    }

    void pathCountsAndDrawing() {
        WidgetRoaming panel;
        QSignalSpy drawing(&panel, &WidgetRoaming::drawingRequested);
        QSignalSpy undo(&panel, &WidgetRoaming::undoRequested);
        child<QRadioButton>(panel, "Follow a path")->setChecked(true);
        QPushButton *draw = child<QPushButton>(panel, "Draw path");
        draw->click();
        QCOMPARE(drawing.count(), 1);
        QCOMPARE(drawing.at(0).at(0).toBool(), true);
        // As with roaming, the panel asks and the owner answers: the drawing hint is looked for
        // only after setDrawing(true).
        panel.setDrawing(true);
        QVERIFY(labelStarting(panel, "Click points in order in the viewer. Dragging") != nullptr);
        // Reporting three points updates the count and enables Undo, which a fresh panel with 0
        // points keeps disabled.
        panel.setPathPoints(3);
        QVERIFY(labelStarting(panel, "3 point") != nullptr);
        QPushButton *undoButton = child<QPushButton>(panel, "Undo");
        QVERIFY(undoButton->isEnabled());
        undoButton->click();
        QCOMPARE(undo.count(), 1);
        // Drawing can also end from outside the panel. The button must then pop up and the hint
        // go, without a further click by the user.
        panel.setDrawing(false);
        QVERIFY(!draw->isChecked());
        QVERIFY(labelStarting(panel, "Click points") == nullptr);
        panel.setRouteText("Route: 1 detour(s), 0 point(s) moved.");
        QVERIFY(labelStarting(panel, "Route: 1 detour") != nullptr);
    }

    void valueBoxesRoundClampAndEcho() {
        WidgetRoaming panel;
        QSignalSpy walk(&panel, &WidgetRoaming::walkSpeedChanged);
        QSignalSpy fov(&panel, &WidgetRoaming::fieldOfViewChanged);
        QSignalSpy eye(&panel, &WidgetRoaming::eyeHeightChanged);
        // Setters pass through the value boxes, so they clamp and announce like typed input: 250
        // becomes the upper limit of 100 and is announced once.
        panel.setEyeHeight(250);
        QCOMPARE(panel.eyeHeight(), 100.0);
        QCOMPARE(eye.count(), 1);
        panel.setFieldOfView(90);
        QCOMPARE(fov.at(0).at(0).toDouble(), 90.0);
        // The wheel's echo: a value that rounds to the shown one sends nothing back.
        panel.setWalkSpeed(1.52);
        QCOMPARE(walk.count(), 0);
        // With one decimal, 1.52 was still the 1.5 already shown. 1.65 differs from 1.5 whichever
        // way it rounds, so this time one signal goes out.
        panel.setWalkSpeed(1.65);
        QCOMPARE(walk.count(), 1);
        panel.setFlySpeed(5000);
        QCOMPARE(panel.flySpeed(), 1000.0);
        // Here the lower limit applies: a fast factor below 1 is raised to 1.0.
        panel.setFastFactor(0.5);
        QCOMPARE(panel.fastFactor(), 1.0);
        panel.setClearance(0.26);
        QCOMPARE(panel.clearance(), 0.3); // one decimal
        panel.setAvoidVoxels(false);
        QVERIFY(!panel.isAvoidVoxels());
    }
};

TAV_REGISTER_QTEST(RoamingPanelTest);

// The Roaming dock of the main window: its toggle, its wiring to the viewer's roamer and its settings.
class RoamingDockTest : public WindowTest {
    Q_OBJECT

private slots:

    void toggleStandsBeforeBackgroundColour() {
        auto window = startWindow();
        auto *dock = window->findChild<QDockWidget *>("dockWidgetRoaming");
        // The null check comes first, so a missing dock fails the test before isHidden() would be
        // called on it.
        QVERIFY(dock != nullptr && dock->isHidden());
        QCOMPARE(dock->windowTitle(), QString("Roaming"));
        // The tool bar and the menu must hold this very action, since indexOf() below compares
        // pointers and not texts.
        QAction *toggle = dock->toggleViewAction();
        QCOMPARE(toggle->toolTip(), QString("Roam the scene"));
        for (QWidget *list : {static_cast<QWidget *>(window->findChild<QToolBar *>("toolbarView")),
                              static_cast<QWidget *>(window->findChild<QMenu *>("menuOptions"))}) {
            QVERIFY(list != nullptr);
            const QList<QAction *> actions = list->actions();
            const int at = actions.indexOf(toggle);
            // indexOf() gives -1 for a missing action, and at + 1 would then be the valid index 0.
            // Both bounds are therefore checked before the neighbour is read.
            QVERIFY(at >= 0 && at + 1 < actions.size());
            QCOMPARE(actions[at + 1]->objectName(), QString("actionBackgroundColor"));
        }
    }

    void storedValuesReachTheRoamer() {
        {
            // The inner block destroys this QSettings before the window starts, so the values are
            // written out by the time the window reads them.
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue("roamFieldOfView", 90.0);
            settings.setValue("roamEyeHeight", 250.0);
            settings.setValue("roamWalkSpeed", 2.5);
            settings.setValue("roamAvoidVoxels", false);
        }
        auto window = startWindow();
        const tq::Roamer *roamer = window->viewer()->roamer();
        QCOMPARE(roamer->fieldOfView(), 90.0f);
        QCOMPARE(roamer->eyeHeight(), 100.0f); // clamped by the panel
        QCOMPARE(roamer->walkSpeed(), 2.5f);
        auto *panel = window->findChild<WidgetRoaming *>();
        QVERIFY(!panel->isAvoidVoxels());
        window->close();
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        // The stored 250 has been replaced by the clamped 100 the panel shows. The clearance was
        // not stored above, yet it is present after the close, so values nobody touched are saved
        // as well.
        QCOMPARE(settings.value("roamEyeHeight").toDouble(), 100.0);
        QCOMPARE(settings.value("roamClearance").toDouble(), 0.5);
    }

    void startStopAndTheHiddenDock() {
        auto window = startWindow(true); // a dock reports hiding only once it was visible
        auto *panel = window->findChild<WidgetRoaming *>();
        tq::Roamer *roamer = window->viewer()->roamer();
        QPushButton *start = child<QPushButton>(*panel, "Start roaming");
        // Without a model the start is refused: the click leaves the button unchecked and the
        // reason stands in the status label.
        start->click();
        QVERIFY(!start->isChecked());
        QVERIFY(labelStarting(*panel, "Open a model first.") != nullptr);

        // A flat ground of 10 x 10 m seen from above, a path drawn across it and followed.
        auto *cloud = new tq::PointCloud;
        // The class property is added before the points, so each new vertex can be given class 2,
        // ground in the LAS standard, as it is created. The loops make 11 x 11 = 121 points one
        // unit apart at height 0.
        auto classes = tq::add_property(*cloud, tq::prop::classification);
        for (int y = 0; y <= 10; ++y)
            for (int x = 0; x <= 10; ++x)
                classes[cloud->add_vertex(tq::Vec3f(static_cast<float>(x), static_cast<float>(y), 0))] = 2;
        window->viewer()->addModel(cloud);
        tq::Camera *camera = window->viewer()->camera();
        camera->setType(tq::Camera::PERSPECTIVE);
        camera->setPosition(tq::Vec3f(5, 5, 30));
        // The camera looks straight down -z, so z cannot serve as the up vector; y is used.
        camera->setUpVector(tq::Vec3f(0, 1, 0), true);
        camera->setViewDirection(tq::Vec3f(0, 0, -1));
        auto *dock = window->findChild<QDockWidget *>("dockWidgetRoaming");
        // The dock starts hidden. It has to be shown here so that close() at the end is a real
        // change of visibility.
        dock->show();
        child<QRadioButton>(*panel, "Follow a path")->setChecked(true);
        child<QPushButton>(*panel, "Draw path")->click();
        QVERIFY(roamer->isDrawing());
        for (const tq::Vec3f &p : {tq::Vec3f(2, 5, 0), tq::Vec3f(8, 5, 0)}) {
            // addPathPoint() takes a pixel, as a mouse click would give. Each ground point is
            // therefore projected first, and the cast drops the fraction of the pixel.
            const tq::Vec3f w = camera->projectedCoordinatesOf(p);
            roamer->addPathPoint(QPoint(static_cast<int>(w.x), static_cast<int>(w.y)));
        }
        // The count has travelled from the roamer back to the panel. Two points are also the least
        // a path needs to be started.
        QVERIFY(labelStarting(*panel, "2 point") != nullptr);
        // Starting while still drawing must end the drawing, so that the two states never hold
        // together here.
        start->click();
        QVERIFY(roamer->isRoaming());
        QVERIFY(!roamer->isDrawing());
        QCOMPARE(start->text(), QString("Stop roaming"));
        // A wheel step echoes the speed into the panel.
        roamer->wheel(1);
        QCOMPARE(panel->walkSpeed(), 1.7); // 1.65 shown with one decimal, sent back to the roamer
        QCOMPARE(roamer->walkSpeed(), 1.7f);

        // Closing the dock stops roaming, ends drawing and clears the path.
        dock->close();
        QVERIFY(!roamer->isRoaming());
        QVERIFY(roamer->path().empty());
        QVERIFY(!start->isChecked());
        QCOMPARE(start->text(), QString("Start roaming"));
        QVERIFY(labelStarting(*panel, "0 point") != nullptr);
    }
};

TAV_REGISTER_QTEST(RoamingDockTest);

#include "roaming_panel_test.moc"
