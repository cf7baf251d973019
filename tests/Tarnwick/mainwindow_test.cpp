/*
 * Checks the main window from outside: its starting state, the commands in its menus and tool
 * bars, the overlay toggles, the progress bar and the docks. Widgets and actions are found by
 * object name, so renaming one breaks the tests that look for it. The progress tests combine an
 * event filter that notes each painted bar value with the viewer's frame count, to tell repaints
 * of the bar from redraws of the scene. The dock tests look at real pixels and send a real wheel
 * event, which requires a window that is shown and laid out.
 */
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>
#include <QtTest>

#include <tavmar/util/progress.h>

#include "test_support.h"
#include "viewer/glviewer.h"

#include "common/log_records.h"

using namespace tav_test;

namespace {

// The values a progress bar shows each time it is painted.
class BarPaints : public QObject {
public:
    // The filter sees a paint event before the bar does, so the value noted is the one about to be
    // drawn. Qt drops a destroyed filter from the object it watches, so this object may go before
    // the bar.
    explicit BarPaints(QProgressBar *bar) : bar_(bar) { bar->installEventFilter(this); }
    std::vector<int> values;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            values.push_back(bar_->value());
        // Returning false passes the event on; returning true would keep the bar from being
        // painted at all.
        return false;
    }

private:
    QProgressBar *bar_;
};

// A shown window with a painted cloud, its bar shown as an operation shows it.
std::unique_ptr<tq::MainWindow> windowWithPaintedCloud() {
    auto window = startWindow(true);
    window->viewer()->addModel(tinyCloud("cloud").release());
    // A timeout here only warns, so a test that relies on a drawn scene has to check the frame
    // count itself.
    if (!QTest::qWaitFor([&window] { return window->viewer()->frameCount() > 0; }, 10000))
        qWarning("the cloud was not drawn");
    part<QProgressBar>(window.get(), "progressBar")->show();
    // Gives the newly shown bar time for its layout and first paint, before a caller starts to
    // record paints.
    QTest::qWait(20);
    return window;
}

// An action list as texts, "|" for a separator and the title for a submenu.
QStringList texts(const QList<QAction *> &actions) {
    // Separators are kept as entries, so that a comparison also covers the grouping of the
    // commands and not just their order.
    QStringList out;
    for (const QAction *action : actions)
        out << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return out;
}

} // namespace

class MainWindowTest : public WindowTest {
    Q_OBJECT

private slots:

    void startsEmptyAndReady() {
        auto window = startWindow(true);
        QCOMPARE(shownTitle(window.get()), QStringLiteral("Untitled - Tarnwick"));
        QCOMPARE(part<QLabel>(window.get(), "statusLabel")->text(), QStringLiteral("Ready"));
        QCOMPARE(part<QLabel>(window.get(), "coordinateLabel")->text(), QStringLiteral("XYZ=[ -, -, -]"));
        // isHidden asks whether the bar itself is hidden, whereas a plain visibility check would
        // also depend on its parents.
        QVERIFY(part<QProgressBar>(window.get(), "progressBar")->isHidden());
        QVERIFY(recentFileEntries(window.get()).isEmpty());
        QVERIFY(qobject_cast<tq::GLViewer *>(window->centralWidget()) != nullptr);
    }

    // Each row pairs the object name of a menu, menu bar or tool bar with its full list of
    // entries. The comparison is exact: adding, removing, renaming or moving a command means
    // changing the row here, and a command that appears in both a menu and a tool bar has to be
    // changed in both rows.
    void menusAndToolBarsListTheirCommands_data() {
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("menu bar") << "menubar" << QStringList{"File", "View", "Help"};
        QTest::newRow("File") << "menuFile" << QStringList{"Open", "Save", "|", "Recent Files", "Exit"};
        QTest::newRow("View") << "menuView"
                              << QStringList{"View Mode",  "View Directions", "View Center", "Point Color",
                                             "Point Size", "Options",         "|",           "Type Here"};
        QTest::newRow("View Directions") << "menuView_Directions"
                                         << QStringList{"Top", "Bottom", "Left", "Right", "Front", "Back", "Panorama"};
        QTest::newRow("Point Color") << "menuPoint_Color"
                                     << QStringList{"Height",  "Intensity", "GPS time",         "Return number",
                                                    "Classes", "RGB color", "Number of return", "Unique"};
        QTest::newRow("Options") << "menuOptions" << QStringList{"Show axes",        "Show legend",      "Show Pivot",
                                                                 "Show boundingbox", "Sun Direction", "Roaming", "Background Color",
                                                                 "Snapshot"};
        QTest::newRow("view tool bar") << "toolbarView"
                                       << QStringList{"Perspective",
                                                      "Orthographic",
                                                      "|",
                                                      "Auto Center",
                                                      "Pick Center",
                                                      "|",
                                                      "Top",
                                                      "Left",
                                                      "Bottom",
                                                      "Front",
                                                      "Right",
                                                      "Back",
                                                      "Panorama",
                                                      "|",
                                                      "Show Pivot",
                                                      "Show axes",
                                                      "Show legend",
                                                      "Show scale bar",
                                                      "Show boundingbox",
                                                      "Sun Direction",
                                                      "Roaming",
                                                      "Background Color",
                                                      "Snapshot"};
        // The list ends in "|" because the tool bar's last action is a separator, which counts
        // like any other entry.
        QTest::newRow("point-cloud tool bar")
            << "toolbarPointCloud" << QStringList{"Decrease Size", "Increase Size", "|",
                                                  "Height",        "Intensity",     "GPS time",
                                                  "Return number", "Classes",       "Number of return",
                                                  "RGB color",     "Unique",        "|"};
    }

    void menusAndToolBarsListTheirCommands() {
        QFETCH(QString, object_name);
        QFETCH(QStringList, entries);
        auto window = startWindow();
        // The lookup is by QWidget, the base that menu bars, menus and tool bars share and the one
        // that holds the action list.
        QWidget *holder = window->findChild<QWidget *>(object_name);
        QVERIFY(holder != nullptr);
        QCOMPARE(texts(holder->actions()), entries);
    }

    void everyActionIconIsEmbedded() {
        auto window = startWindow();
        for (const QAction *action : window->findChildren<QAction *>()) {
            // Actions without such a name, for instance separators and the toggles that docks
            // create for themselves, are passed over, and so is Exit, which needs no icon.
            if (!action->objectName().startsWith("action") || action->objectName() == "actionExit")
                continue;
            // An icon made from a path that cannot be loaded is not an error in Qt; it shows up
            // only as a null pixmap, so one is requested for every action checked.
            QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(action->objectName()));
        }
        QVERIFY(!window->windowIcon().isNull());
    }

    void aboutBoxOpensOnce() {
        auto window = startWindow();
        // Has to be in place before the trigger, because the box is opened and closed within that
        // call; the count is then read straight afterwards.
        ModalCloser closer;
        part<QAction>(window.get(), "actionAbout")->trigger();
        QCOMPARE(closer.count(), 1);
    }

    void overlayTogglesFlipAndScaleBarNeedsOrthographic() {
        auto window = startWindow();
        tq::GLViewer *viewer = window->viewer();
        // The starting state is read instead of assumed, so the test holds whichever default the
        // axes have. Two triggers must bring it back.
        const bool axes = viewer->isCornerAxesShown();
        part<QAction>(window.get(), "actionShowAxes")->trigger();
        QCOMPARE(viewer->isCornerAxesShown(), !axes);
        part<QAction>(window.get(), "actionShowAxes")->trigger();
        QCOMPARE(viewer->isCornerAxesShown(), axes);

        viewer->addModel(tinyCloud("cloud").release());
        // Perspective is chosen explicitly, since the refusal tested next depends on the view
        // mode.
        part<QAction>(window.get(), "actionPerspectiveMode")->trigger();
        // Recording starts only here, so the warning found below cannot stem from the setup.
        tav_test::LogRecords log;
        part<QAction>(window.get(), "actionShowScaleBar")->trigger();
        QVERIFY(!viewer->isScaleBarShown());
        QVERIFY(log.contains(el::Level::Warning, "Scale bar is only available in Orthographic mode. Please switch to "
                                                 "Orthographic view first (View -> Orthographic)."));
        // The refused trigger must leave the scale bar off without remembering the request: a
        // single trigger in orthographic mode then turns it on.
        part<QAction>(window.get(), "actionOrthographicMode")->trigger();
        part<QAction>(window.get(), "actionShowScaleBar")->trigger();
        QVERIFY(viewer->isScaleBarShown());
    }

    void progressSetsTheBarWithoutShowingIt() {
        auto window = startWindow();
        auto *bar = part<QProgressBar>(window.get(), "progressBar");
        // A report changes the bar's value only. Showing the bar is left to the operation, which
        // is why the helper above shows it by itself.
        window->notify(100, false);
        QCOMPARE(bar->value(), 100);
        QVERIFY(bar->isHidden());
    }

    // A long operation reporting through the progress relay, as a file load does: the bar is repainted with
    // its advancing value while the scene keeps its frame; a frame asked for meanwhile is drawn afterwards.
    void progressRepaintsTheBarDuringALongOperation() {
        auto window = windowWithPaintedCloud();
        tq::GLViewer *viewer = window->viewer();
        QVERIFY(viewer->frameCount() > 0);
        BarPaints paints(part<QProgressBar>(window.get(), "progressBar"));
        // The count is taken before the update request, so that the requested frame can be
        // recognised later as one beyond it.
        const std::uint64_t frames = viewer->frameCount();
        // Asks for a frame and leaves the request pending. The event passes during the operation
        // must not serve it, or the frame comparison below fails.
        viewer->update();
        std::vector<int> shown;
        {
            // The window runs an event pass for a report once its pause after the last pass is over: 100 ms,
            // or three times that pass when it took longer. Each step waits out the pause, reckoned from the
            // longest report so far (a pass lies within one), so that every step after the first pass runs one,
            // however slow the machine is.
            QElapsedTimer report;
            report.start();
            // With 100 steps each call of next() moves the operation on by one per cent, so the
            // values stay small and distinct.
            tq::ProgressLogger progress(100, false);
            qint64 longest_report = report.elapsed();
            // Ends at three distinct values, normally after a few steps. The limit of 99 steps
            // keeps the operation short of 100 per cent and stops the loop if the bar is never
            // painted.
            for (int step = 1; step < 100 && shown.size() < 3; ++step) {
                // If the longest report took 20 ms, the wait is 100 + 60 + 1 = 161 ms. Adding both
                // terms exceeds either form of the pause, and the last millisecond takes it past
                // the boundary.
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + 3 * longest_report + 1));
                report.restart();
                progress.next();
                longest_report = std::max(longest_report, report.elapsed());
                // The list is rebuilt from all paints at every step. Values 0 and 100 are left out
                // as they may come from before or after the work, and repeats in a row count once:
                // paints at 0, 1, 1, 2 give 1, 2.
                shown.clear();
                for (const int value : paints.values)
                    if (value > 0 && value < 100 && (shown.empty() || shown.back() != value))
                        shown.push_back(value);
            }
        }
        QVERIFY2(shown.size() >= 3, "the bar was painted at fewer than three values during the operation");
        // Looks at all paints, including those left out above, so a bar that jumps back even once
        // is caught.
        QVERIFY(std::is_sorted(paints.values.begin(), paints.values.end()));
        // Must come before anything that runs the event loop, because the pending frame would then
        // be drawn and the counts would differ. The next line runs the loop and expects just that.
        QCOMPARE(viewer->frameCount(), frames);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->frameCount() > frames, 30000);
    }

    // Reports in quick succession run the event loop now and then, not once each.
    void quickProgressReportsPaintTheBarNowAndThen() {
        auto window = windowWithPaintedCloud();
        auto *bar = part<QProgressBar>(window.get(), "progressBar");
        BarPaints paints(bar);
        // The loop takes far less time than the pause between two event passes, so the 100 reports
        // should lead to only a handful of paints. The value itself is set by every report,
        // painted or not.
        for (std::size_t percent = 1; percent <= 100; ++percent)
            window->notify(percent, false);
        QCOMPARE(bar->value(), 100);
        QVERIFY2(paints.values.size() < 10, qPrintable(QString::number(paints.values.size()) + " paints"));
    }

    void dockStyleColoursTitleAndContent() {
        auto window = startWindow();
        QDockWidget dock;
        auto *content = new QWidget;
        // The dock takes ownership of the content here. This has to precede the styling, which
        // colours the widget the dock holds at that moment.
        dock.setWidget(content);
        window->styleDockWidget(&dock, QColor(100, 150, 200));
        // The title takes the colour unchanged: 100, 150, 200 is 64, 96, c8 in hexadecimal.
        QCOMPARE(dock.styleSheet(), QStringLiteral("QDockWidget::title { background: #6496c8; padding: 4px; }"));
        // The content is lighter than the title: lighter(118) multiplies the HSV value by 1.18,
        // here from 200 to about 236.
        QCOMPARE(content->palette().color(QPalette::Window), QColor(100, 150, 200).lighter(118));
        // Without this flag a plain child widget does not paint its palette's window colour, and
        // the tint would be set but not seen.
        QVERIFY(content->autoFillBackground());
    }

    // The colours are those of the dock titles; the test derives the panel tint from them. A dock
    // given another colour needs its row changed as well.
    void forestPanelsShowTheirTintInTheWindow_data() {
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QColor>("color");
        QTest::newRow("Sun Direction") << "dockWidgetSun" << QColor(255, 214, 138);
        QTest::newRow("Roaming") << "dockWidgetRoaming" << QColor(170, 225, 175);
        QTest::newRow("DTM") << "dockWidgetDtm" << QColor(170, 208, 245);
        QTest::newRow("CHM") << "dockWidgetChm" << QColor(186, 228, 170);
        QTest::newRow("Octree") << "dockWidgetOctree" << QColor(214, 190, 240);
        QTest::newRow("Wind") << "dockWidgetWind" << QColor(160, 226, 222);
        QTest::newRow("Sunlight") << "dockWidgetSunlight" << QColor(250, 232, 150);
    }

    // Each forest dock as the window shows it, in its scroll area: the panel's free background is the dock
    // colour lightened by 118, not the window's plain grey.
    void forestPanelsShowTheirTintInTheWindow() {
        QFETCH(QString, dock);
        QFETCH(QColor, color);
        auto window = startWindow(true);
        window->resize(1400, 1000);
        auto *shown = part<QDockWidget>(window.get(), dock.toLatin1().constData());
        shown->show();
        // Lets the dock be laid out, since the positions mapped below are only meaningful after
        // that.
        QTest::qWait(50);
        auto *scroll = qobject_cast<QScrollArea *>(shown->widget());
        QVERIFY(scroll != nullptr && scroll->widget() != nullptr);
        const QWidget *panel = scroll->widget();
        const QImage frame = window->grab().toImage();
        // The grabbed image covers the whole window, so the panel's rectangle is mapped to window
        // coordinates first.
        const QRect area(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
        // A panel can be taller than its scroll area. Cutting it to the viewport leaves out parts
        // that are scrolled away, where the image shows other widgets.
        const QRect visible = area.intersected(
            scroll->viewport()->rect().translated(scroll->viewport()->mapTo(window.get(), QPoint(0, 0))));
        // Also protects the division below, as an empty rectangle has no pixels to take a share
        // of.
        QVERIFY(!visible.isEmpty());
        // For these colours a factor of 1.18 goes past the full HSV value, for example 225 to 265
        // with a limit of 255. Qt then caps the value and lowers the saturation, so the tint is
        // computed by the same call instead of being written out.
        const QRgb tint = color.lighter(118).rgb();
        int tinted = 0;
        for (int y = visible.top(); y <= visible.bottom(); ++y)
            for (int x = visible.left(); x <= visible.right(); ++x)
                tinted += frame.pixel(x, y) == tint ? 1 : 0;
        // Integer division rounds down: of 180000 visible pixels 18000 must match for a share of
        // 10, and one fewer gives 9. Only exact matches count, so blended edges do not.
        const int share = 100 * tinted / (visible.width() * visible.height());
        // Group boxes and controls cover much of a panel; the margins and gaps between them are free.
        if (share < 10)
            frame.copy(visible).save(QDir::temp().filePath(QString("panel_%1.png").arg(dock)));
        QVERIFY2(share >= 10, qPrintable(QString("%1 per cent of the panel tinted").arg(share)));
    }

    // Two tall docks in a short window: the lower one scrolls to its last button, and the wheel over a box
    // that has no focus scrolls the dock instead of changing the box.
    void tallDocksScrollAndTheWheelLeavesBoxesAlone() {
        auto window = startWindow(true);
        window->resize(1100, 700);
        part<QDockWidget>(window.get(), "dockWidgetOctree")->show();
        auto *dock = part<QDockWidget>(window.get(), "dockWidgetWind");
        dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(50);
        auto *scroll = qobject_cast<QScrollArea *>(dock->widget());
        QVERIFY(scroll != nullptr);
        QScrollBar *bar = scroll->verticalScrollBar();
        // A precondition for the rest: with nothing to scroll, the wheel could not move the bar.
        QVERIFY2(bar->maximum() > 0, "the wind panel is taller than its half of the column");

        QDoubleSpinBox *box = nullptr;
        // Each match replaces the one before, so the last usable box is kept, which makes it
        // likely that the dock must scroll to reach it. isVisibleTo also accepts boxes that are
        // merely scrolled out of view, but not those hidden within the panel.
        for (QDoubleSpinBox *candidate : scroll->widget()->findChildren<QDoubleSpinBox *>())
            if (candidate->isVisibleTo(scroll->widget()) && candidate->isEnabled())
                box = candidate;
        QVERIFY(box != nullptr);
        scroll->ensureWidgetVisible(box);
        // Read after scrolling to the box, so that only the wheel event can account for a later
        // change.
        const int position = bar->value();
        const double value = box->value();
        const QPoint centre = box->rect().center();
        // An angle of 120 is one notch of an ordinary wheel, and positive means away from the
        // user, which scrolls up. A spin box left to itself would step its value by this event.
        QWheelEvent up(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        // Sent straight to the box, without a click or a focus change, so the box is in the
        // unfocused state the test is about.
        QApplication::sendEvent(box, &up);
        QCOMPARE(box->value(), value);
        // Scrolling up lowers the bar's value, which needs room above. At position 0 the last
        // check could not succeed even if the dock handled the wheel correctly.
        QVERIFY(position > 0);
        QVERIFY(bar->value() < position);
    }
};

TAV_REGISTER_QTEST(MainWindowTest);

#include "mainwindow_test.moc"
