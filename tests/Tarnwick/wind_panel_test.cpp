/*
 * Drives the sky dial with synthetic mouse events and the wind panel through its named child
 * widgets, then checks emitted signals, option values and painted pixels. The dial turns a
 * position into azimuth and elevation; the panel puts a picked azimuth into its direction box, and
 * its options follow the box. Signal spies are attached before the action they observe, because
 * they record only later emissions. The two settings tests share one store, so each writes the
 * keys whose values it checks.
 */
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "test_support.h"
#include "widget_sky_dial.h"
#include "widget_wind.h"

using namespace tav_test;

namespace {

// The colour at the dial's pixel, on a painted copy of the widget.
QColor pixel(QWidget *widget, int x, int y) {
    // grab() renders the widget into a pixmap, so the widget need not be shown on screen first.
    return widget->grab().toImage().pixelColor(x, y);
}

} // namespace

class WindPanelTest : public WindowTest {
    Q_OBJECT

private slots:
    void dialPicksTheBearingAndHeight_data() {
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<double>("azimuth");
        QTest::addColumn<double>("elevation");
        // A 200 x 200 dial: centre (100, 100), radius 82.
        QTest::newRow("centre: overhead, atan2(+0, -0)") << QPointF(100, 100) << 180.0 << 90.0;
        // Widget y grows downwards, so y = 18 is 82 pixels above the centre: due north and exactly
        // on the rim, where the elevation reaches 0.
        QTest::newRow("north rim") << QPointF(100, 18) << 0.0 << 0.0;
        // Elevation falls linearly with the distance from the centre: 41 / 82 = 0.5, so (1 - 0.5)
        // * 90 = 45 degrees.
        QTest::newRow("east, half way") << QPointF(141, 100) << 90.0 << 45.0;
        // The offset (-90, 90) is about 127 pixels long, beyond the radius of 82. The elevation
        // stops at 0 instead of going negative, while the bearing is still taken from the offset.
        QTest::newRow("outside the rim, south-west") << QPointF(10, 190) << 225.0 << 0.0;
        // One pixel west and 50 up is about 1.146 degrees left of north, so the azimuth is 358.854
        // and not -1.146. The distance of 50.01 gives an elevation of about 35.11.
        QTest::newRow("just west of north wraps below 360")
            << QPointF(99, 50) << 360.0 - std::atan2(1.0, 50.0) * 57.29577951308232
            << (1.0 - std::hypot(1.0, 50.0) / 82.0) * 90.0;
    }

    void dialPicksTheBearingAndHeight() {
        QFETCH(QPointF, position);
        QFETCH(double, azimuth);
        QFETCH(double, elevation);
        WidgetSkyDial dial;
        dial.resize(200, 200);
        QSignalSpy picked(&dial, &WidgetSkyDial::directionPicked);
        QMouseEvent press(QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &press);
        QCOMPARE(picked.count(), 1);
        QVERIFY(std::fabs(picked[0][0].toDouble() - azimuth) < 1e-3);
        QVERIFY(std::fabs(picked[0][1].toDouble() - elevation) < 1e-3);
        // The getter has to agree with the emitted value, so a listener may use either one.
        QCOMPARE(dial.azimuth(), picked[0][0].toDouble());

        // Moves count only with the left button held; a right press is ignored.
        QMouseEvent hover(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &hover);
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &right);
        QCOMPARE(picked.count(), 1);
        // In a move event the button that caused it is NoButton; the held buttons come in the next
        // argument. This is what tells a drag from the hover above.
        QMouseEvent drag(QEvent::MouseMove, QPointF(100, 60), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &drag);
        QCOMPARE(picked.count(), 2);
    }

    void smallDialKeepsItsRadius() {
        WidgetSkyDial dial;
        dial.resize(50, 50); // min side below 56: radius 10
        QSignalSpy picked(&dial, &WidgetSkyDial::directionPicked);
        // The press is 5 pixels above the centre (25, 25), half of the radius of 10, so the
        // elevation is (1 - 5 / 10) * 90 = 45.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(25, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &press);
        QVERIFY(std::fabs(picked[0][1].toDouble() - 45.0) < 1e-9);
        // Painting at this size has to work too, not only picking.
        QVERIFY(!dial.grab().isNull());
    }

    void windArrowPointsDownwind() {
        WidgetSkyDial dial;
        dial.resize(200, 200);
        dial.setArrowMode(true);
        dial.setDirection(270.0, 0.0); // from the west: shaft from the west rim, head east of the centre
        const QColor shaft = pixel(&dial, 40, 100);
        const QColor head = pixel(&dial, 151, 100);
        // A control point off the arrow's line: without it, a dial painted teal all over would
        // pass the two checks of the arrow.
        const QColor north = pixel(&dial, 100, 40);
        const QColor teal(20, 110, 120);
        // Adds up the differences of the three channels; a total below 40 counts as the same
        // colour, which leaves room for slight blending.
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
        };
        QVERIFY(near(shaft, teal));
        QVERIFY(near(head, teal));
        QVERIFY(!near(north, teal));
        // The sky is brightest at the marker's place, the west rim.
        QVERIFY(pixel(&dial, 25, 90).lightness() > pixel(&dial, 175, 90).lightness());
    }

    void startsWithTheRecordDefaults() {
        WidgetWind panel;
        const tq::TreeWind::Options shown = panel.options();
        // A default-constructed record is the reference, so a changed default in the record must
        // show up in the panel without an edit here.
        const tq::TreeWind::Options defaults;
        QCOMPARE(shown.direction, defaults.direction);
        QCOMPARE(shown.speed, defaults.speed);
        QCOMPARE(shown.gust_speed, defaults.gust_speed);
        QCOMPARE(shown.gust_width, defaults.gust_width);
        QCOMPARE(shown.lean, defaults.lean);
        QCOMPARE(shown.shelter, defaults.shelter);
        QVERIFY(!part<QPushButton>(&panel, "importButton")->isEnabled());
        QCOMPARE(part<QSpinBox>(&panel, "particlesBox")->value(), 100000);
        QCOMPARE(part<QDoubleSpinBox>(&panel, "streakBox")->value(), 0.25);
        QCOMPARE(part<QComboBox>(&panel, "flowModelCombo")->count(), 5);
        QVERIFY(part<WidgetSkyDial>(&panel, "dial")->isArrowMode());
    }

    void controlsEmitTheirSignals() {
        WidgetWind panel;
        QSignalSpy options(&panel, &WidgetWind::optionsChanged);
        QSignalSpy model(&panel, &WidgetWind::flowModelChanged);
        QSignalSpy particles(&panel, &WidgetWind::particleCountChanged);
        QSignalSpy streak(&panel, &WidgetWind::streakLengthChanged);
        QSignalSpy toggled(&panel, &WidgetWind::windToggled);
        QSignalSpy gust(&panel, &WidgetWind::gustRequested);
        QSignalSpy imported(&panel, &WidgetWind::importRequested);
        QSignalSpy moving(&panel, &WidgetWind::movingCanopyChanged);

        // The box holds per cent and the option a fraction: 25 becomes 0.25.
        part<QDoubleSpinBox>(&panel, "leanBox")->setValue(25.0);
        QCOMPARE(panel.options().lean, 0.25);
        part<QCheckBox>(&panel, "shelterCheck")->setChecked(false);
        // One emission for the lean and one for the shelter box.
        QCOMPARE(options.count(), 2);

        auto *direction = part<QDoubleSpinBox>(&panel, "directionBox");
        direction->setValue(360.0);
        // A step past the top of the range comes round to 0, and the dial follows the box.
        direction->stepUp(); // wraps
        QCOMPARE(direction->value(), 0.0);
        QCOMPARE(part<WidgetSkyDial>(&panel, "dial")->azimuth(), 0.0);

        auto *combo = part<QComboBox>(&panel, "flowModelCombo");
        // Of the two entries tried here, index 4 enables the import button and index 2 disables it
        // again. Each change emits once, hence the count of two below.
        combo->setCurrentIndex(4);
        QVERIFY(part<QPushButton>(&panel, "importButton")->isEnabled());
        combo->setCurrentIndex(2);
        QVERIFY(!part<QPushButton>(&panel, "importButton")->isEnabled());
        QCOMPARE(model.count(), 2);
        QCOMPARE(model[1][0].toInt(), 2);

        part<QSpinBox>(&panel, "particlesBox")->setValue(250000);
        QCOMPARE(particles[0][0].toInt(), 250000);
        part<QDoubleSpinBox>(&panel, "streakBox")->setValue(0.5);
        QCOMPARE(streak[0][0].toDouble(), 0.5);
        part<QCheckBox>(&panel, "movingCanopyCheck")->setChecked(true);
        QCOMPARE(moving[0][0].toBool(), true);

        part<QPushButton>(&panel, "windOnButton")->click();
        QCOMPARE(toggled[0][0].toBool(), true);
        // Setting the state from code updates the button without emitting windToggled, so a caller
        // can mirror its own state here without getting a signal back.
        panel.setWindOn(false);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(!part<QPushButton>(&panel, "windOnButton")->isChecked());
        part<QPushButton>(&panel, "gustButton")->click();
        QCOMPARE(gust.count(), 1);
        // The import entry has to be chosen again first, because click() does nothing on a
        // disabled button.
        combo->setCurrentIndex(4);
        part<QPushButton>(&panel, "importButton")->click();
        QCOMPARE(imported.count(), 1);

        panel.setStatus(QStringLiteral("Imported 3 samples."));
        QCOMPARE(part<QLabel>(&panel, "messageLabel")->text(), QStringLiteral("Imported 3 samples."));
    }

    void dialPickSetsTheDirection() {
        WidgetWind panel;
        auto *dial = part<WidgetSkyDial>(&panel, "dial");
        QSignalSpy options(&panel, &WidgetWind::optionsChanged);
        // Emitting the dial's own signal takes the place of a mouse press. The box keeps one
        // decimal, so 123.456 becomes 123.5, and the options take the rounded value.
        emit dial->directionPicked(123.456, 30.0);
        QCOMPARE(part<QDoubleSpinBox>(&panel, "directionBox")->value(), 123.5);
        QCOMPARE(panel.options().direction, 123.5);
        // Exactly one emission: updating the box and the dial must not echo as a second change.
        QCOMPARE(options.count(), 1);
    }

    void settingsRoundTrip() {
        {
            WidgetWind panel;
            part<QDoubleSpinBox>(&panel, "directionBox")->setValue(45.0);
            part<QDoubleSpinBox>(&panel, "leanBox")->setValue(12.5);
            part<QComboBox>(&panel, "flowModelCombo")->setCurrentIndex(4);
            part<QSpinBox>(&panel, "particlesBox")->setValue(20000);
            part<QCheckBox>(&panel, "movingCanopyCheck")->setChecked(true);
            // The inner block ends the life of this settings object and of the first panel before
            // the second panel reads, so the values can only come from the store.
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            panel.writeSettings(settings);
        }
        WidgetWind panel;
        QSignalSpy model(&panel, &WidgetWind::flowModelChanged);
        QSignalSpy particles(&panel, &WidgetWind::particleCountChanged);
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        panel.readSettings(settings);
        QCOMPARE(panel.options().direction, 45.0);
        // The box was stored at 12.5 per cent, which comes back as the fraction 0.125.
        QCOMPARE(panel.options().lean, 0.125);
        QCOMPARE(model.count(), 1); // restored values that differ reach the field
        QCOMPARE(model[0][0].toInt(), 4);
        QVERIFY(part<QPushButton>(&panel, "importButton")->isEnabled());
        QCOMPARE(particles[0][0].toInt(), 20000);
        QVERIFY(part<QCheckBox>(&panel, "movingCanopyCheck")->isChecked());
    }

    void badStoredValuesKeepTheControls() {
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        // The combo has five entries, 0 to 4, so 17 is rejected and the index stays at 0.
        settings.setValue(QStringLiteral("windFlowModel"), 17);
        // This text can convert to a floating-point number that is not finite, so a successful
        // conversion alone is not enough; the speed keeps its default of 10.
        settings.setValue(QStringLiteral("windSpeed"), QStringLiteral("nan"));
        // Too large a count is handled differently from the two values above: it is cut to the
        // box's maximum of 5000000 instead of being ignored.
        settings.setValue(QStringLiteral("windParticles"), 999999999);
        WidgetWind panel;
        panel.readSettings(settings);
        QCOMPARE(part<QComboBox>(&panel, "flowModelCombo")->currentIndex(), 0);
        QCOMPARE(panel.options().speed, 10.0);
        QCOMPARE(part<QSpinBox>(&panel, "particlesBox")->value(), 5000000);
    }
};

TAV_REGISTER_QTEST(WindPanelTest);

#include "wind_panel_test.moc"
