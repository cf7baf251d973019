/*
 * Builds the main window around a GLViewer and turns menu actions into calls on it. The
 * constructor sets up the form, then the viewer, actions, docks and status bar. Long colourings
 * run on the GUI thread in colorizePoints, which makes the window the viewer's progress client.
 * Reports arrive in notify, which moves the bar and lets processOperationEvents run the event loop
 * at a limited rate, so that the window repaints meanwhile. BusyScope disables the inputs while it
 * lives and afterwards enables those it had disabled.
 */
#include "mainwindow.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>

#include <tavmar/core/model.h>
#include <tavmar/util/logging.h>

#include <pcd_algorithm/canopy_shadow.h>
#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/tree_wind.h>

#include "canopy/canopy_projection_display.h"
#include "canopy/chm_display.h"
#include "canopy/shadow_display.h"
#include "canopy/tree_height_display.h"
#include "mainwindow_form.h"
#include "viewer/glviewer.h"
#include "widget_log.h"

#ifndef TAV_MAINTAINER_CONTACT
// Used when the build does not define a contact; onAbout shows it.
#define TAV_MAINTAINER_CONTACT "the Tarnwick maintainers"
#endif

namespace tq {

namespace {

// How long a sentence stays in the status bar, in milliseconds.
const int kStatusMessageTimeout = 10000;

// Progress runs the event loop at most this often (milliseconds), and waits at least this many times as
// long as the last pass took, so that passes take at most a fourth of a long operation.
const qint64 kOperationEventsInterval = 100;
const qint64 kOperationEventsSpacing = 3;

} // namespace

// setupUi comes first, since the log connection and the view actions use objects of the form. The
// viewer is made before the actions, docks and status bar, and the settings are read once all of
// these exist.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui_(new Ui_MainWindow) {
    ui_->setupUi(this);
    log_relay_open_ = true;
    connect(ui_->listWidgetLog, &WidgetLog::statusMessage, this, &MainWindow::showStatusMessage);

    viewer_ = new GLViewer(this);
    connect(viewer_, &GLViewer::modelAboutToBeDeleted, this, &MainWindow::onModelAboutToBeDeleted);
    connect(viewer_, &GLViewer::currentModelChanged, this, &MainWindow::onCurrentModelChanged);
    connect(viewer_, &GLViewer::coordinateUnderMouseChanged, this, &MainWindow::onCoordinateUnderMouseChanged);
    setCentralWidget(viewer_);

    createFileActions();
    createViewActions();
    createDockWidgets();
    createStatusBar();

    setWindowIcon(QIcon(QStringLiteral(":/images/Tarnwick_vermillion_outline.png")));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    setBaseSize(1280, 960);

    readSettings();
    updateWindowTitle();
}

MainWindow::~MainWindow() {
    // The reactions connected to the viewer, the panels and the actions use members that die before Qt deletes
    // those children: nothing may reach this window any more.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    // Logged after the children are disconnected and before the relay is closed.
    LOG(INFO) << "Tarnwick bye bye";
    closeLogRelay();
}

// Moves the bar on each report, but runs the event loop only when the wait set by the last pass is
// over. The second argument is not used.
void MainWindow::notify(std::size_t percent, bool) {
    if (progress_bar_ != nullptr) {
        // A new value repaints the bar at once, and the window with it: the passes below paint it instead.
        progress_bar_->setUpdatesEnabled(false);
        progress_bar_->setValue(static_cast<int>(percent));
        progress_bar_->setUpdatesEnabled(true);
    }
    // The timer is invalid until the first pass has run, so the first report goes straight
    // through.
    if (operation_events_.isValid() && !operation_events_.hasExpired(operation_events_wait_))
        return;
    // Clicks and keys are held back, so the user cannot start another action in the middle of the
    // running one. Qt keeps them for a later pass that accepts input.
    processOperationEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs one pass of the event loop with the scene frozen, times it and sets the wait that notify
// observes. colorizePoints calls it directly, without regard to that wait.
void MainWindow::processOperationEvents(QEventLoop::ProcessEventsFlags flags) {
    QElapsedTimer pass;
    pass.start();
    // The bar and the status text repaint; the scene, unchanged by the operation so far, keeps its frame.
    // (Progress can come before the viewer exists, while the window is being built.)
    if (viewer_ != nullptr)
        viewer_->holdFrames(true);
    QApplication::processEvents(flags);
    if (viewer_ != nullptr)
        viewer_->holdFrames(false);
    // A pass of 20 ms leaves the wait at 100 ms; one of 60 ms raises it to 180 ms, so passes take
    // 60 of every 240 ms.
    operation_events_wait_ = std::max(kOperationEventsInterval, kOperationEventsSpacing * pass.elapsed());
    // Started after the pass, so the wait counts from its end.
    operation_events_.start();
}

// Gives the dock's title bar the colour and its content a tint 18 % lighter. The dock must already
// have its widget, or only the title is styled.
void MainWindow::styleDockWidget(QDockWidget *dock, const QColor &color) {
    dock->setStyleSheet(QStringLiteral("QDockWidget::title { background: %1; padding: 4px; }").arg(color.name()));
    QWidget *content = dock->widget();
    if (content == nullptr)
        return;
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, color.lighter(118));
    // A scrolling dock shows its panel in the scroll area's viewport; neither shows the scroll area's palette
    // once the dock is styled, so both take the tint themselves.
    std::vector<QWidget *> tinted{content};
    // The cast gives null for a plain panel, which is then the only widget tinted. A scroll area
    // may still be without a panel, hence the inner test.
    if (auto *scroll = qobject_cast<QScrollArea *>(content); scroll != nullptr) {
        tinted.push_back(scroll->viewport());
        if (scroll->widget() != nullptr)
            tinted.push_back(scroll->widget());
    }
    for (QWidget *widget : tinted) {
        widget->setPalette(palette);
        // Without this, a child widget leaves its background to its parent and the palette colour
        // may not show.
        widget->setAutoFillBackground(true);
    }
}

// Ties the form's actions to the slots through one table. A slot listed here must take no
// arguments and return nothing; the checked flag that triggered carries is dropped by the
// connection.
void MainWindow::createViewActions() {
    const struct {
        QAction *action;
        void (MainWindow::*slot)();
    } connections[] = {
        {ui_->actionPerspectiveMode, &MainWindow::onPerspectiveView},
        {ui_->actionOrthographicMode, &MainWindow::onOrthographicView},
        {ui_->actionViewTop, &MainWindow::onViewTop},
        {ui_->actionViewBottom, &MainWindow::onViewBottom},
        {ui_->actionViewLeft, &MainWindow::onViewLeft},
        {ui_->actionViewRight, &MainWindow::onViewRight},
        {ui_->actionViewFront, &MainWindow::onViewFront},
        {ui_->actionViewBack, &MainWindow::onViewBack},
        {ui_->actionViewPanorama, &MainWindow::onPanView},
        {ui_->actionCenterAuto, &MainWindow::onSetAutoPivotPoint},
        {ui_->actionCenterManual, &MainWindow::onSetManualPivotPoint},
        {ui_->actionColoringHeight, &MainWindow::onColorPtsByHeight},
        {ui_->actionColoringIntensity, &MainWindow::onColorPtsByIntensity},
        {ui_->actionColoringUnique, &MainWindow::onColorPtsByUnique},
        {ui_->actionPointSizeIncrease, &MainWindow::onIncreasePtSize},
        {ui_->actionPointSizeDecrease, &MainWindow::onDecreasePtSize},
        {ui_->actionBackgroundColor, &MainWindow::setBackgroundColor},
        {ui_->actionSnapshot, &MainWindow::saveSnapshot},
        {ui_->actionShowAxes, &MainWindow::onShowCornerAxes},
        {ui_->actionShowLegend, &MainWindow::onShowColorLegend},
        {ui_->actionShowPivot, &MainWindow::onShowPivotPoint},
        {ui_->actionColoringGPSTime, &MainWindow::onColorPtsByGPSTime},
        {ui_->actionColoringClassification, &MainWindow::onColorPtsByClassification},
        {ui_->actionColoringReturnNumber, &MainWindow::onColorPtsByReturnNumber},
        {ui_->actionColoringNumberOfReturns, &MainWindow::onColorPtsByNumberOfReturns},
        {ui_->actionShowScaleBar, &MainWindow::onShowScaleBar},
        {ui_->actionColoringRGB, &MainWindow::onColorPtsByRGB},
        {ui_->actionShowBoundingBox, &MainWindow::onShowBoundingBox},
    };
    for (const auto &connection : connections)
        connect(connection.action, &QAction::triggered, this, connection.slot);
    // About is connected here only: a second connection would open the box twice.
    connect(ui_->actionAbout, &QAction::triggered, this, &MainWindow::onAbout, Qt::UniqueConnection);
}

void MainWindow::createStatusBar() {
    status_label_ = new QLabel(tr("Ready"), this);
    status_label_->setObjectName(QStringLiteral("statusLabel"));
    status_label_->setMinimumWidth(160);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch of 1 gives this label the room that the permanent widgets leave.
    statusBar()->addWidget(status_label_, 1);

    coordinate_label_ = new QLabel(tr("XYZ=[ -, -, -]"), this);
    coordinate_label_->setObjectName(QStringLiteral("coordinateLabel"));
    coordinate_label_->setMinimumWidth(320);
    coordinate_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Permanent widgets stay in view while a temporary message is shown, so the coordinates are
    // not covered by showStatusMessage.
    statusBar()->addPermanentWidget(coordinate_label_);

    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("progressBar"));
    // Matches the percentages that notify passes on.
    progress_bar_->setRange(0, 100);
    progress_bar_->setFixedWidth(220);
    progress_bar_->setTextVisible(true);
    // Hidden until colorizePoints shows it for the length of a colouring.
    progress_bar_->hide();
    statusBar()->addPermanentWidget(progress_bar_);
}

// The message covers the status label for its ten seconds; the label's own text is kept and comes
// back afterwards.
void MainWindow::showStatusMessage(const QString &text) {
    statusBar()->showMessage(text, kStatusMessageTimeout);
}

// Reports a failure twice: in the log, where it stays, and in the status bar, where it times out.
void MainWindow::reportFailure(const QString &action, const std::string &file_name, const char *what) {
    LOG(ERROR) << action.toStdString() << " " << file_name << ": " << what;
    // The three texts are filled in by a single arg call, so a "%1" inside a file name is not
    // taken for a placeholder.
    showStatusMessage(
        QStringLiteral("%1 %2: %3").arg(action, QString::fromStdString(file_name), QString::fromUtf8(what)));
}

// Shows the point with three decimals, or dashes when there is none under the mouse, so that no
// old position stays on display.
void MainWindow::onCoordinateUnderMouseChanged(const Vec3d &point, bool found) {
    if (found)
        coordinate_label_->setText(
            tr("XYZ=[%1, %2, %3]").arg(point[0], 0, 'f', 3).arg(point[1], 0, 'f', 3).arg(point[2], 0, 'f', 3));
    else
        coordinate_label_->setText(tr("XYZ=[ -, -, -]"));
}

void MainWindow::setBackgroundColor() {
    const Vec<4, float> &current = viewer_->backgroundColor();
    // The viewer holds fractions from 0 to 1 and the dialog starts from whole numbers; the cast
    // cuts off, so 0.5 becomes 127.
    const QColor initial(static_cast<int>(current[0] * 255), static_cast<int>(current[1] * 255),
                         static_cast<int>(current[2] * 255), static_cast<int>(current[3] * 255));
    const QColor chosen = QColorDialog::getColor(initial, this);
    // A cancelled dialog returns an invalid colour, and the background stays as it was.
    if (!chosen.isValid())
        return;
    viewer_->setBackgroundColor(Vec<4, float>(static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
                                              static_cast<float>(chosen.blueF()), static_cast<float>(chosen.alphaF())));
    viewer_->update();
}

void MainWindow::onAbout() {
    // The contact is put into HTML, so characters such as < and & are escaped to show as text.
    const QString contact = QString::fromUtf8(TAV_MAINTAINER_CONTACT).toHtmlEscaped();
    QMessageBox::about(this, tr("About Viewer"),
                       tr("<h3>Tarnwick</h3>") + tr("<p>3D LiDAR point cloud data</p>") +
                           tr("<p>Questions and reports:<br>%1</p>").arg(contact));
}

// The view and projection slots share one pattern: the viewer changes its camera, then a repaint
// is requested.
void MainWindow::onViewTop() {
    viewer_->viewTop();
    viewer_->update();
}

void MainWindow::onViewBottom() {
    viewer_->viewBottom();
    viewer_->update();
}

void MainWindow::onViewFront() {
    viewer_->viewFront();
    viewer_->update();
}

void MainWindow::onViewBack() {
    viewer_->viewBack();
    viewer_->update();
}

void MainWindow::onViewLeft() {
    viewer_->viewLeft();
    viewer_->update();
}

void MainWindow::onViewRight() {
    viewer_->viewRight();
    viewer_->update();
}

void MainWindow::onPanView() {
    viewer_->viewPan();
    viewer_->update();
}

void MainWindow::onPerspectiveView() {
    viewer_->setPerspectiveMode();
    viewer_->update();
}

// onShowScaleBar works in this mode only.
void MainWindow::onOrthographicView() {
    viewer_->setOrthographicMode();
    viewer_->update();
}

// The pivot and point-size slots just forward to the viewer and request no repaint themselves.
void MainWindow::onSetManualPivotPoint() {
    viewer_->setManualPivotPoint();
}

void MainWindow::onSetAutoPivotPoint() {
    viewer_->setAutoPivotPoint();
}

void MainWindow::onIncreasePtSize() {
    viewer_->increasePointSize();
}

void MainWindow::onDecreasePtSize() {
    viewer_->decreasePointSize();
}

// Runs one of the viewer's colourings with the status text and the bar in view. The call blocks
// until the colouring is done; in between, the window repaints through notify. The status text is
// read as Latin-1.
void MainWindow::colorizePoints(const char *status, void (GLViewer::*colorize)()) {
    status_label_->setText(QString::fromLatin1(status));
    // Reset before the bar is shown, so it does not flash the end value of the previous run.
    progress_bar_->setValue(0);
    progress_bar_->show();
    // Paints the new text and the empty bar before the work starts, rather than at the first
    // progress report.
    processOperationEvents(QEventLoop::AllEvents);
    viewer_->setProgressClient(this);
    (viewer_->*colorize)();
    // Ends the reports to this window before the bar is hidden.
    viewer_->setProgressClient(nullptr);
    progress_bar_->hide();
    status_label_->setText(tr("Ready"));
}

// This slot and the similar ones below differ only in the status text and the viewer method they
// hand to colorizePoints.
void MainWindow::onColorPtsByIntensity() {
    colorizePoints("Colorizing by Intensity...", &GLViewer::colorizePtsByIntensity);
}

void MainWindow::onColorPtsByHeight() {
    colorizePoints("Colorizing by Height...", &GLViewer::colorizePtsByHeight);
}

void MainWindow::onColorPtsByReturnNumber() {
    colorizePoints("Colorizing by Return Number...", &GLViewer::colorizePtsByReturnNumber);
}

void MainWindow::onColorPtsByNumberOfReturns() {
    colorizePoints("Colorizing by Number of Returns...", &GLViewer::colorizePtsByNumberOfReturns);
}

void MainWindow::onColorPtsByClassification() {
    colorizePoints("Colorizing by Classification...", &GLViewer::colorizePtsByClassification);
}

void MainWindow::onColorPtsByGPSTime() {
    colorizePoints("Colorizing by GPS Time...", &GLViewer::colorizePtsByGPSTime);
}

void MainWindow::onColorPtsByRGB() {
    colorizePoints("Colorizing by RGB...", &GLViewer::colorizePtsByRGB);
}

// Asks for one colour for the points. It bypasses colorizePoints and so shows no progress;
// cancelling the dialog changes nothing.
void MainWindow::onColorPtsByUnique() {
    const Vec<4, float> &current = viewer_->uniformColor();
    const QColor initial(static_cast<int>(current[0] * 255.0f), static_cast<int>(current[1] * 255.0f),
                         static_cast<int>(current[2] * 255.0f), static_cast<int>(current[3] * 255.0f));
    const QColor chosen = QColorDialog::getColor(initial, this, QString());
    if (!chosen.isValid())
        return;
    viewer_->setUniformColor(Vec<4, float>(static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
                                           static_cast<float>(chosen.blueF()), static_cast<float>(chosen.alphaF())));
    viewer_->update();
}

// The new state is the opposite of what the viewer reports, not of the action's check mark. The
// legend, pivot and bounding-box slots work the same way.
void MainWindow::onShowCornerAxes() {
    viewer_->showCornerAxes(!viewer_->isCornerAxesShown());
    viewer_->update();
}

void MainWindow::onShowColorLegend() {
    viewer_->showColorLegend(!viewer_->isColorLegendShown());
    viewer_->update();
}

void MainWindow::onShowScaleBar() {
    // In perspective mode the bar is switched neither on nor off; the user gets a warning in the
    // log instead.
    if (!viewer_->isOrthographic()) {
        LOG(WARNING) << "Scale bar is only available in Orthographic mode. Please switch to Orthographic view first "
                        "(View -> Orthographic).";
        return;
    }
    viewer_->showScaleBar(!viewer_->isScaleBarShown());
    viewer_->update();
}

void MainWindow::onShowPivotPoint() {
    viewer_->showPivotPoint(!viewer_->isPivotPointShown());
    viewer_->update();
}

void MainWindow::onShowBoundingBox() {
    viewer_->showBoundingBox(!viewer_->isBoundingBoxShown());
    viewer_->update();
}

// Disables the actions, the viewer and the docks, except for the log dock, and remembers what it
// disabled. It keeps a plain pointer to the window, which must outlive it.
MainWindow::BusyScope::BusyScope(MainWindow *window) : window_(window) {
    window_->busy_ = true;
    QWidget *log_dock = window_->ui_->dockWidgetLog;
    for (QAction *action : window_->findChildren<QAction *>()) {
        bool in_log_dock = false;
        // Climbs the parents, because an action can sit several levels below the log dock.
        for (QObject *owner = action->parent(); owner != nullptr && !in_log_dock; owner = owner->parent())
            in_log_dock = owner == log_dock;
        // An action that is already disabled is not recorded, so the destructor does not enable it
        // by mistake. Actions that open a menu stay enabled: menus can still be opened, with their
        // entries greyed out.
        if (action->isEnabled() && !in_log_dock && !action->menu()) {
            action->setEnabled(false);
            actions_.emplace_back(action);
        }
    }
    // Disabling a dock or the viewer also disables the widgets inside it, so the children need no
    // entries of their own.
    std::vector<QWidget *> inputs{window_->viewer_};
    for (QDockWidget *dock : window_->findChildren<QDockWidget *>())
        if (dock != log_dock)
            inputs.push_back(dock);
    for (QWidget *widget : inputs) {
        if (widget->isEnabled()) {
            widget->setEnabled(false);
            widgets_.emplace_back(widget);
        }
    }
}

// Enables again just what the constructor disabled. The guarded pointers turn null when their
// object is deleted in the meantime, and such entries are passed over.
MainWindow::BusyScope::~BusyScope() {
    for (const QPointer<QWidget> &widget : widgets_)
        if (widget)
            widget->setEnabled(true);
    for (const QPointer<QAction> &action : actions_)
        if (action)
            action->setEnabled(true);
    // Cleared last, once the inputs are back.
    window_->busy_ = false;
}

} // namespace tq
