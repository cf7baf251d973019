/*
 * Drives the DTM and CHM option panels on their own, without a main window, and checks what they
 * hand to the generators. Values enter a panel either from a settings store or through its child
 * controls, which are looked up by name, and come out through options(), the panel's getters, its
 * signals or writeSettings(). Stored values outside a control's range must come back as usable
 * options, because options() reports what the controls hold after loading. Each test builds its
 * own panels, so no state passes from one test to the next.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "test_support.h"
#include "widget_chm.h"
#include "widget_dtm.h"

using namespace tav_test;

namespace {

// A settings file of its own, holding the given keys.
class StoredSettings {
public:
    // Takes a map so that a test can list just the keys it needs. An empty map gives a store in
    // which no key is found, so a panel reading it has to fall back on its own defaults.
    explicit StoredSettings(const QVariantMap &values)
        : settings_(dir_.filePath(QStringLiteral("panel.ini")), QSettings::IniFormat) {
        for (auto it = values.begin(); it != values.end(); ++it)
            settings_.setValue(it.key(), it.value());
    }
    // Returned by reference because QSettings can't be copied. Writing and reading go through this
    // same object, so a value set by one panel is seen by the next without a sync.
    QSettings &settings() { return settings_; }

private:
    // Has to stay declared before settings_: the constructor takes the ini path from this
    // directory, and members die in reverse order, so the settings are flushed and closed while
    // the directory still exists.
    QTemporaryDir dir_;
    QSettings settings_;
};

} // namespace

// QtTest finds the tests as private slots and runs them in the order of declaration. Because
// Q_OBJECT stands in a .cpp file, the generated moc source has to be included at the end, after
// the class is complete.
class ForestPanelsTest : public WindowTest {
    Q_OBJECT

private slots:

    // Compares with a default-constructed Options instead of literals, so changing a default in
    // the generator also requires the panel to follow. The enabled states are checked as well,
    // since they must fit the values just loaded.
    void dtmPanelStartsAtTheRecordDefaults() {
        WidgetDtm panel(nullptr);
        StoredSettings empty({});
        panel.readSettings(empty.settings());
        const tq::DtmGenerator::Options options = panel.options();
        const tq::DtmGenerator::Options defaults;
        QCOMPARE(options.method, defaults.method);
        QCOMPARE(options.resolution, defaults.resolution);
        QCOMPARE(options.neighbors, defaults.neighbors);
        QCOMPARE(options.power, defaults.power);
        QCOMPARE(options.keep_lowest, defaults.keep_lowest);
        QCOMPARE(options.filter_cell, defaults.filter_cell);
        QCOMPARE(options.keep_percent, defaults.keep_percent);
        QCOMPARE(options.max_distance, defaults.max_distance);
        QCOMPARE(options.fill_holes, defaults.fill_holes);
        QCOMPARE(options.smoothing, defaults.smoothing);
        QVERIFY(!panel.isPointCloudShown());
        QVERIFY(!part<QPushButton>(&panel, "buttonDtmExportAscii")->isEnabled());
        QVERIFY(!part<QPushButton>(&panel, "buttonDtmExportGeoTiff")->isEnabled());
        // Power belongs to method 1 alone, and the filter cell and keep percentage depend on the
        // keep-lowest box, so all three start disabled under the defaults.
        QVERIFY(!part<QDoubleSpinBox>(&panel, "spinDtmPower")->isEnabled());
        QVERIFY(!part<QDoubleSpinBox>(&panel, "spinDtmFilterCell")->isEnabled());
        QVERIFY(!part<QDoubleSpinBox>(&panel, "spinDtmKeepPercent")->isEnabled());
    }

    void dtmSettingsAreClampedToTheControls() {
        // Nearly every value is out of range or has too many decimals. For example, a resolution
        // of 0.01 rises to 0.05, 500 neighbors drop to 256, a smoothing of -3 becomes 0 and a
        // distance of 1e9 stops at 10000.
        StoredSettings stored({{"dtmMethod", 7},
                               {"dtmResolution", 0.01},
                               {"dtmNeighbors", 500},
                               {"dtmPower", 2.345},
                               {"dtmKeepLowest", true},
                               {"dtmFilterCell", "nan"},
                               {"dtmKeepPercent", 0.5},
                               {"dtmMaxDistance", 1e9},
                               {"dtmFillHoles", false},
                               {"dtmSmoothing", -3}});
        WidgetDtm panel(nullptr);
        panel.readSettings(stored.settings());
        const tq::DtmGenerator::Options options = panel.options();
        // Index 7 matches no entry and leaves the combo box without a selection, index -1. That
        // must not leak into the options: options() turns it into method 0.
        QCOMPARE(part<QComboBox>(&panel, "comboDtmMethod")->currentIndex(), -1);
        QCOMPARE(options.method, 0);
        QCOMPARE(options.resolution, 0.05);
        QCOMPARE(options.neighbors, 256);
        // The power is in range but has three decimals; the control keeps two, so 2.345 is rounded
        // to 2.35.
        QCOMPARE(options.power, 2.35);
        QCOMPARE(options.keep_lowest, true);
        // NaN compares false with both ends of a range, so a plain minimum and maximum test would
        // let it through. The options must still hold a real number, here 1.0.
        QCOMPARE(options.filter_cell, 1.0);
        QCOMPARE(options.keep_percent, 1.0);
        QCOMPARE(options.max_distance, 10000.0);
        QCOMPARE(options.fill_holes, false);
        QCOMPARE(options.smoothing, 0);
        // No current method counts as method 0.
        QVERIFY(part<QSpinBox>(&panel, "spinDtmNeighbors")->isEnabled());
        QVERIFY(!part<QDoubleSpinBox>(&panel, "spinDtmPower")->isEnabled());
        // Enabled because the stored keep-lowest flag is true, which shows that loading settings
        // updates the dependent controls just as a click would.
        QVERIFY(part<QDoubleSpinBox>(&panel, "spinDtmFilterCell")->isEnabled());
    }

    void dtmSettingsRoundTrip() {
        StoredSettings stored({});
        {
            // The writing panel lives in its own scope and is gone before the second one is built,
            // so the values can only arrive through the store. All of them lie inside the control
            // ranges, so clamping can't change them.
            WidgetDtm panel(nullptr);
            part<QComboBox>(&panel, "comboDtmMethod")->setCurrentIndex(2);
            part<QDoubleSpinBox>(&panel, "spinDtmResolution")->setValue(0.75);
            part<QSpinBox>(&panel, "spinDtmNeighbors")->setValue(8);
            part<QDoubleSpinBox>(&panel, "spinDtmPower")->setValue(3.5);
            part<QCheckBox>(&panel, "checkDtmKeepLowest")->setChecked(true);
            part<QDoubleSpinBox>(&panel, "spinDtmFilterCell")->setValue(2.5);
            part<QDoubleSpinBox>(&panel, "spinDtmKeepPercent")->setValue(45.0);
            part<QDoubleSpinBox>(&panel, "spinDtmMaxDistance")->setValue(25.0);
            part<QCheckBox>(&panel, "checkDtmFillHoles")->setChecked(false);
            part<QSpinBox>(&panel, "spinDtmSmoothing")->setValue(4);
            panel.writeSettings(stored.settings());
        }
        // Reads the raw key as well. A round trip alone would still pass if the key were renamed
        // in both writeSettings() and readSettings(), yet settings saved earlier would then be
        // lost.
        QCOMPARE(stored.settings().value("dtmMethod").toInt(), 2);
        WidgetDtm panel(nullptr);
        panel.readSettings(stored.settings());
        const tq::DtmGenerator::Options options = panel.options();
        QCOMPARE(options.method, 2);
        QCOMPARE(options.resolution, 0.75);
        QCOMPARE(options.neighbors, 8);
        QCOMPARE(options.power, 3.5);
        QCOMPARE(options.keep_lowest, true);
        QCOMPARE(options.filter_cell, 2.5);
        QCOMPARE(options.keep_percent, 45.0);
        QCOMPARE(options.max_distance, 25.0);
        QCOMPARE(options.fill_holes, false);
        QCOMPARE(options.smoothing, 4);
    }

    // QtTest pairs this with the test of the same name without _data and runs that once per row.
    // The index is the position in the combo box, which options() passes on unchanged as the
    // method number.
    void dtmMethodEnablesItsControls_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("neighbors");
        QTest::addColumn<bool>("power");
        QTest::newRow("TIN") << 2 << false << false;
        QTest::newRow("IDW") << 1 << true << true;
        QTest::newRow("plane fit") << 0 << true << false;
    }

    void dtmMethodEnablesItsControls() {
        QFETCH(int, index);
        QFETCH(bool, neighbors);
        QFETCH(bool, power);
        WidgetDtm panel(nullptr);
        // From every other method, so that the change is what sets the controls.
        for (int from = 0; from < 3; ++from) {
            // Selecting the index that is already current emits no change signal, so that pass
            // would prove nothing. For TIN, index 2, the loop arrives from 0 and then from 1.
            if (from == index)
                continue;
            part<QComboBox>(&panel, "comboDtmMethod")->setCurrentIndex(from);
            part<QComboBox>(&panel, "comboDtmMethod")->setCurrentIndex(index);
            QCOMPARE(part<QSpinBox>(&panel, "spinDtmNeighbors")->isEnabled(), neighbors);
            QCOMPARE(part<QDoubleSpinBox>(&panel, "spinDtmPower")->isEnabled(), power);
            QCOMPARE(panel.options().method, index);
        }
    }

    // Disabling a control only blocks editing. Its value stays in the options, so 60.0 survives
    // unticking the box, and a consumer has to look at keep_lowest to know whether the percentage
    // applies.
    void dtmKeepLowestValuesPassWhileDisabled() {
        WidgetDtm panel(nullptr);
        part<QCheckBox>(&panel, "checkDtmKeepLowest")->setChecked(true);
        part<QDoubleSpinBox>(&panel, "spinDtmKeepPercent")->setValue(60.0);
        part<QCheckBox>(&panel, "checkDtmKeepLowest")->setChecked(false);
        QVERIFY(!part<QDoubleSpinBox>(&panel, "spinDtmKeepPercent")->isEnabled());
        QCOMPARE(panel.options().keep_percent, 60.0);
        QCOMPARE(panel.options().keep_lowest, false);
    }

    void dtmSignalsRelayTheControls() {
        WidgetDtm panel(nullptr);
        QSignalSpy shown(&panel, &WidgetDtm::pointCloudShown);
        QSignalSpy create(&panel, &WidgetDtm::createRequested);
        QSignalSpy ascii(&panel, &WidgetDtm::exportAsciiRequested);
        QSignalSpy geotiff(&panel, &WidgetDtm::exportGeoTiffRequested);
        // The box is already off, so setting it to false changes nothing and must not emit. Only
        // the real change to true gives one signal, with the new state as its argument.
        panel.setPointCloudShown(false);
        QCOMPARE(shown.count(), 0);
        panel.setPointCloudShown(true);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), true);
        part<QPushButton>(&panel, "buttonCreateDtm")->click();
        QCOMPARE(create.count(), 1);
        // click() does nothing on a disabled button, so the export buttons must be enabled first
        // or both spies would stay at zero. The create button was clicked before this and needs no
        // such step.
        panel.setExportEnabled(true);
        part<QPushButton>(&panel, "buttonDtmExportAscii")->click();
        part<QPushButton>(&panel, "buttonDtmExportGeoTiff")->click();
        QCOMPARE(ascii.count(), 1);
        QCOMPARE(geotiff.count(), 1);
    }

    void chmPanelStartsAtTheRecordDefaults() {
        WidgetChm panel(nullptr);
        StoredSettings empty({});
        panel.readSettings(empty.settings());
        const tq::ChmGenerator::Options options = panel.options();
        const tq::ChmGenerator::Options defaults;
        QCOMPARE(options.resolution, defaults.resolution);
        QCOMPARE(options.source, defaults.source);
        QCOMPARE(options.percentile, defaults.percentile);
        QCOMPARE(options.min_height, defaults.min_height);
        QCOMPARE(options.empty_cells, defaults.empty_cells);
        QCOMPARE(options.median_filter, defaults.median_filter);
        // The colormap and the raster switch are not part of the generator's options, so their
        // start values are spelled out here instead of being compared with the defaults record.
        QCOMPARE(panel.colormap(), QStringLiteral("viridis"));
        QVERIFY(panel.isRasterShown());
        QVERIFY(!part<QPushButton>(&panel, "buttonChmExportAscii")->isEnabled());
        QVERIFY(!part<QPushButton>(&panel, "buttonChmExportGeoTiff")->isEnabled());
    }

    void chmSettingsRoundTripAndClamp() {
        StoredSettings stored({});
        {
            WidgetChm panel(nullptr);
            part<QDoubleSpinBox>(&panel, "spinChmResolution")->setValue(0.5);
            part<QDoubleSpinBox>(&panel, "spinChmPercentile")->setValue(95.0);
            part<QComboBox>(&panel, "comboChmEmptyCells")->setCurrentIndex(1);
            part<QSpinBox>(&panel, "spinChmMedianFilter")->setValue(3);
            part<QComboBox>(&panel, "comboChmSource")->setCurrentIndex(1);
            part<QDoubleSpinBox>(&panel, "spinChmMinHeight")->setValue(5.0);
            // The combo box holds a position while colormap() gives a name: entry 3 is read back
            // below as "jet".
            part<QComboBox>(&panel, "comboChmColormap")->setCurrentIndex(3);
            panel.writeSettings(stored.settings());
        }
        WidgetChm panel(nullptr);
        panel.readSettings(stored.settings());
        tq::ChmGenerator::Options options = panel.options();
        QCOMPARE(options.resolution, 0.5);
        QCOMPARE(options.percentile, 95.0);
        QCOMPARE(options.empty_cells, 1);
        QCOMPARE(options.median_filter, 3);
        QCOMPARE(options.source, 1);
        QCOMPARE(options.min_height, 5.0);
        QCOMPARE(panel.colormap(), QStringLiteral("jet"));

        // Overwrites three keys and loads them into the same panel, which still holds 0.5, 95 and
        // source 1. The results 0.05, 50 and 0 therefore show that bad values are clamped or
        // reset, not ignored in favor of the earlier ones.
        stored.settings().setValue("chmResolution", 0.01);
        stored.settings().setValue("chmPercentile", 20.0);
        stored.settings().setValue("chmSource", 9);
        panel.readSettings(stored.settings());
        options = panel.options();
        QCOMPARE(options.resolution, 0.05);
        QCOMPARE(options.percentile, 50.0);
        QCOMPARE(options.source, 0);
    }

    void chmSignalsRelayTheControls() {
        WidgetChm panel(nullptr);
        QSignalSpy colormap(&panel, &WidgetChm::colormapChanged);
        QSignalSpy raster(&panel, &WidgetChm::rasterShown);
        QSignalSpy create(&panel, &WidgetChm::createRequested);
        auto *colors = part<QComboBox>(&panel, "comboChmColormap");
        // Entry 0 is already current in a new panel, so selecting it must stay silent; moving on
        // to entry 2 gives the first signal.
        colors->setCurrentIndex(0);
        QCOMPARE(colormap.count(), 0);
        colors->setCurrentIndex(2);
        QCOMPARE(colormap.count(), 1);
        QCOMPARE(panel.colormap(), QStringLiteral("terrain"));
        auto *show = part<QCheckBox>(&panel, "checkChmShowRaster");
        // The box starts checked, so unchecking comes first to make both calls real changes. In
        // the other order the first call would emit nothing and the count would be 1.
        show->setChecked(false);
        show->setChecked(true);
        QCOMPARE(raster.count(), 2);
        QCOMPARE(raster.at(0).at(0).toBool(), false);
        QCOMPARE(raster.at(1).at(0).toBool(), true);
        part<QPushButton>(&panel, "buttonCreateChm")->click();
        QCOMPARE(create.count(), 1);
        panel.setExportEnabled(true);
        // Puts the two export buttons in different states. setExportEnabled(false) must still
        // reach the GeoTIFF button although the ASCII one is already off.
        part<QPushButton>(&panel, "buttonChmExportAscii")->setEnabled(false);
        panel.setExportEnabled(false);
        QVERIFY(!part<QPushButton>(&panel, "buttonChmExportAscii")->isEnabled());
        QVERIFY(!part<QPushButton>(&panel, "buttonChmExportGeoTiff")->isEnabled());
    }

    // A CRS name without spaces, as autzen_trim.laz's keys give it, neither widens the DTM or the CHM panel nor
    // hides: the line keeps the panel's width and tells the whole name in its tool tip.
    void longCrsNamesKeepThePanelsWidth() {
        const QString name = QStringLiteral("NAD_1983_HARN_Lambert_Conformal_Conic_with_a_name_longer_than_any_panel");
        WidgetDtm dtm(nullptr);
        WidgetChm chm(nullptr);
        // Pairs each panel with the name of its own CRS label, so both go through the same steps.
        const std::pair<QWidget *, const char *> panels[] = {{&dtm, "labelDtmExportCrs"}, {&chm, "labelChmExportCrs"}};
        for (const auto &panel : panels) {
            panel.first->resize(280, 700);
            panel.first->show();
            // Waiting for the window ensures that it is really on screen before measuring, and
            // isVisible() on the label is true only when its parents are shown too.
            QVERIFY(QTest::qWaitForWindowExposed(panel.first));
            // Taken before the name is set, as the baseline. The minimum size hint is compared
            // instead of the current width because it is what would force a surrounding layout to
            // grow.
            const int width = panel.first->minimumSizeHint().width();
            // setExportCrs() is called on the concrete panel, since the pair holds only a QWidget
            // pointer; comparing addresses tells which panel it is.
            if (panel.first == &dtm)
                dtm.setExportCrs(name);
            else
                chm.setExportCrs(name);
            auto *label = part<QLabel>(panel.first, panel.second);
            QVERIFY(label->isVisible());
            // text() must still return the whole name, so any shortening may happen only in the
            // drawing and not in the stored text.
            QCOMPARE(label->text(), name);
            QCOMPARE(label->toolTip(), name);
            QCOMPARE(panel.first->minimumSizeHint().width(), width);
        }
    }
};

TAV_REGISTER_QTEST(ForestPanelsTest);
#include "forest_panels_test.moc"
