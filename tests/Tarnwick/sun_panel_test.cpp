/*
 * Checks the sun panel first alone and then inside the main window. On its own, a pick on the sky
 * dial or a change in a value box must announce the rounded direction and fix the sun, whereas
 * setDirection() stays silent. In the window the same signals must reach the viewer, hiding the
 * dock must switch the effects off, and the direction must outlive the window through the
 * settings.
 */
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "test_support.h"
#include "viewer/glviewer.h"
#include "widget_sky_dial.h"
#include "widget_sun_direction.h"

using namespace tav_test;

namespace {

// A missing control ends the run with its name, so callers can use the result without a null
// check.
template <class T> T *control(const QObject *panel, const char *name) {
    T *found = panel->findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no %s", name);
    return found;
}

// A left press on a 200 x 200 dial (centre (100, 100), radius 82) at the direction's place.
void pickOn(WidgetSkyDial *dial, double azimuth, double elevation) {
    dial->resize(200, 200);
    const double a = azimuth * 0.017453292519943295;
    // The zenith lies at the centre and the horizon on the rim: an elevation of 30 gives 60 * 82 /
    // 90, about 54.7 pixels.
    const double r = (90.0 - elevation) * 82.0 / 90.0;
    // Azimuth runs clockwise from the top. Widget y grows downwards, hence the minus sign; azimuth
    // 90 lies straight to the right of the centre.
    const QPointF at(100.0 + r * std::sin(a), 100.0 - r * std::cos(a));
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers the press before it returns, so the spies can be read straight
    // afterwards.
    QApplication::sendEvent(dial, &press);
}

bool near(const tq::Vec3f &a, const tq::Vec3f &b) {
    return (a - b).length() < 1e-5f;
}

} // namespace

class SunPanelTest : public WindowTest {
    Q_OBJECT

private slots:
    void startsAsTheViewerDoes() {
        WidgetSunDirection panel;
        QCOMPARE(panel.azimuth(), 135.0);
        QCOMPARE(panel.elevation(), 45.0);
        auto *azimuth = control<QDoubleSpinBox>(&panel, "azimuthBox");
        // Azimuth is a full circle and its box wraps round; elevation has two real ends and its
        // box stops there.
        QVERIFY(azimuth->wrapping());
        QCOMPARE(azimuth->maximum(), 360.0);
        QVERIFY(!control<QDoubleSpinBox>(&panel, "elevationBox")->wrapping());
        QVERIFY(!control<QCheckBox>(&panel, "fixSunCheck")->isChecked());
        QVERIFY(!control<QCheckBox>(&panel, "terrainCheck")->isChecked());
        QVERIFY(control<QToolButton>(&panel, "edlButton")->isCheckable());
        QCOMPARE(control<WidgetSkyDial>(&panel, "dial")->azimuth(), 135.0);
    }

    void pickRoundsAndFixesTheSun_data() {
        QTest::addColumn<double>("picked_azimuth");
        QTest::addColumn<double>("picked_elevation");
        QTest::addColumn<double>("azimuth");
        QTest::addColumn<double>("elevation");
        // 359.96 rounds to 360.0 and must stay 360 rather than turn into 0.
        QTest::newRow("just below 360 shows 360") << 359.96 << 30.0 << 360.0 << 30.0;
        QTest::newRow("elevation rounds up") << 100.0 << 44.96 << 100.0 << 45.0;
    }

    void pickRoundsAndFixesTheSun() {
        QFETCH(double, picked_azimuth);
        QFETCH(double, picked_elevation);
        QFETCH(double, azimuth);
        QFETCH(double, elevation);
        WidgetSunDirection panel;
        auto *dial = control<WidgetSkyDial>(&panel, "dial");
        QSignalSpy direction(&panel, &WidgetSunDirection::directionChanged);
        QSignalSpy fixed(&panel, &WidgetSunDirection::sunEnabledChanged);
        // Moves the dial away from the starting and the picked direction, so the final checks hold
        // only if the pick changed it.
        dial->setDirection(0, 0);
        // The picked direction as the dial computes it from the pixel: exact enough for the rounding.
        dial->resize(200, 200);
        QSignalSpy picked(dial, &WidgetSkyDial::directionPicked);
        pickOn(dial, picked_azimuth, picked_elevation);
        QCOMPARE(picked.count(), 1);
        // The tolerance fits the rounding: 359.96 less 0.01 is 359.95, the edge from which one
        // decimal still gives 360.0.
        QVERIFY(std::abs(picked[0][0].toDouble() - picked_azimuth) < 0.01);
        QVERIFY(std::abs(picked[0][1].toDouble() - picked_elevation) < 0.01);

        // One announcement, of the rounded values, then the sun is fixed.
        QCOMPARE(direction.count(), 1);
        QCOMPARE(direction[0][0].toDouble(), azimuth);
        QCOMPARE(direction[0][1].toDouble(), elevation);
        QCOMPARE(panel.azimuth(), azimuth);
        // The rounded values also go back to the dial, so it agrees with the boxes and not with
        // the exact pixel.
        QCOMPARE(dial->azimuth(), azimuth);
        QCOMPARE(dial->elevation(), elevation);
        QCOMPARE(fixed.count(), 1);
        QCOMPARE(fixed[0][0].toBool(), true);
    }

    void boxesAnnounceAndSetDirectionDoesNot() {
        WidgetSunDirection panel;
        QSignalSpy direction(&panel, &WidgetSunDirection::directionChanged);
        QSignalSpy fixed(&panel, &WidgetSunDirection::sunEnabledChanged);
        // Values out of range are clamped, not wrapped: 400 becomes 360 and not 40. The dial
        // follows, but nothing is announced and the sun is not fixed.
        panel.setDirection(400.0, 100.0);
        QCOMPARE(panel.azimuth(), 360.0);
        QCOMPARE(panel.elevation(), 90.0);
        QCOMPARE(control<WidgetSkyDial>(&panel, "dial")->elevation(), 90.0);
        QCOMPARE(direction.count(), 0);
        QCOMPARE(fixed.count(), 0);

        // A step counts as the user's change: 90 goes down to 85, the direction is announced and
        // the sun becomes fixed.
        control<QDoubleSpinBox>(&panel, "elevationBox")->stepDown();
        QCOMPARE(direction.count(), 1);
        QCOMPARE(direction[0][1].toDouble(), 85.0);
        QCOMPARE(fixed.count(), 1);
        // Already fixed: the next change announces only the direction.
        control<QDoubleSpinBox>(&panel, "azimuthBox")->setValue(10.0);
        QCOMPARE(direction.count(), 2);
        QCOMPARE(fixed.count(), 1);
    }

    void dockDrivesTheViewerAndClosingTurnsTheEffectsOff() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        auto *dock = control<QDockWidget>(window.get(), "dockWidgetSun");
        auto *panel = control<WidgetSunDirection>(window.get(), "");
        QVERIFY(dock->isHidden());
        // The toggle stands first of the dock toggles in front of Background Color in the view tool bar and
        // the Options menu.
        QAction *toggle = dock->toggleViewAction();
        for (const QList<QAction *> &actions : {control<QToolBar>(window.get(), "toolbarView")->actions(),
                                                control<QMenu>(window.get(), "menuOptions")->actions()}) {
            const int at = actions.indexOf(toggle);
            QVERIFY(at >= 0);
            int background = -1;
            for (int i = 0; i < actions.size(); ++i)
                if (actions[i]->objectName() == QStringLiteral("actionBackgroundColor"))
                    background = i;
            // If the background action were missing, its index would still be -1 and this would
            // fail as well, because `at` is at least 0.
            QVERIFY(background > at);
        }
        toggle->trigger();
        QVERIFY(!dock->isHidden());

        control<QDoubleSpinBox>(panel, "azimuthBox")->setValue(90.0);
        control<QDoubleSpinBox>(panel, "elevationBox")->setValue(0.0);
        // Azimuth 90 at elevation 0 is a unit vector along +x: sin 90 * cos 0 = 1, and the other
        // two parts vanish.
        QVERIFY(near(viewer->sunDirection(), tq::Vec3f(1.0f, 0.0f, 0.0f)));
        QVERIFY(viewer->isSunFixed());
        panel->setEdlEnabled(true);
        panel->setSsaoEnabled(true);
        QVERIFY(viewer->isEdlEnabled());
        QVERIFY(viewer->isSsaoEnabled());

        // These spies are made after the effects were switched on, so they count only what hiding
        // the dock sends.
        QSignalSpy shading(panel, &WidgetSunDirection::surfaceShadingChanged);
        QSignalSpy edl(panel, &WidgetSunDirection::edlChanged);
        toggle->trigger();
        QVERIFY(dock->isHidden());
        QVERIFY(!viewer->isSunFixed());
        QVERIFY(!viewer->isEdlEnabled());
        QVERIFY(!viewer->isSsaoEnabled());
        QCOMPARE(edl.count(), 1);
        QCOMPARE(shading.count(), 0); // was off
        // Showing again turns nothing back on.
        toggle->trigger();
        QVERIFY(!viewer->isEdlEnabled());
    }

    void directionIsKeptInTheSettings() {
        {
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue(QStringLiteral("sunAzimuth"), 200.0);
            settings.setValue(QStringLiteral("sunElevation"), 20.0);
        }
        {
            auto window = startWindow();
            auto *panel = control<WidgetSunDirection>(window.get(), "");
            QCOMPARE(panel->azimuth(), 200.0);
            QCOMPARE(panel->elevation(), 20.0);
            const double a = 200.0 * 3.14159265358979 / 180.0;
            const double e = 20.0 * 3.14159265358979 / 180.0;
            // The vector is (sin a cos e, cos a cos e, sin e), here about (-0.321, -0.883, 0.342).
            // A restored direction reaches the viewer but does not fix the sun.
            QVERIFY(near(window->viewer()->sunDirection(),
                         tq::Vec3f(static_cast<float>(std::sin(a) * std::cos(e)),
                                   static_cast<float>(std::cos(a) * std::cos(e)), static_cast<float>(std::sin(e)))));
            QVERIFY(!window->viewer()->isSunFixed());
            control<QDoubleSpinBox>(panel, "azimuthBox")->setValue(250.5);
            window->close();
        }
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        QCOMPARE(settings.value(QStringLiteral("sunAzimuth")).toDouble(), 250.5);
        // The elevation was not changed in the window, so the stored 20 must come through the
        // session unaltered.
        QCOMPARE(settings.value(QStringLiteral("sunElevation")).toDouble(), 20.0);
    }
};

TAV_REGISTER_QTEST(SunPanelTest);

#include "sun_panel_test.moc"
