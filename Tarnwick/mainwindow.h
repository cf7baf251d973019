#ifndef TARNWICK_MAINWINDOW_H
#define TARNWICK_MAINWINDOW_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <tavmar/basic/vec.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>

class QAction;
class QColor;
class QDockWidget;
class QLabel;
class QProgressBar;
class QSettings;
class QTimer;
class QToolBar;
class Ui_MainWindow;
class WidgetChm;
class WidgetDtm;
class WidgetOctree;
class WidgetSunDirection;
class WidgetSunlight;
class WidgetWind;
class WindCommandsTest;
class SunlightTest;
class OctreeCommandsTest;
class WidgetRoaming;

namespace tq {

class CanopyProjectionDisplay;
class CanopyShadow;
class ChmDisplay;
class GLViewer;
class Model;
class PointCloud;
class ShadowDisplay;
class TreeHeightDisplay;
class TreeWind;
struct DtmGrid;
enum class RasterFormat;

// The application's one top-level window: the viewer as central widget, the menus and tool bars that
// drive it, the status bar and the log dock. It is the process's log receiver and progress client.
// GUI thread only, except send(), which any thread may call.
class MainWindow : public QMainWindow, public logging::Logger, public ProgressClient {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows error, warning and info records as coloured lines of the log panel. A record from another
    // thread, or one raised while a line is being appended, reaches the panel later through the GUI
    // thread's event queue, in order.
    void send(int level, const std::string &message) override;
    // Sets the progress bar and, when the last pass of the event loop is long enough ago, processes pending
    // events other than user input.
    void notify(std::size_t percent, bool update_viewer) override;

    // Loads one file and hands the result to the viewer, which owns it; the model added (of a PTX file
    // the last scan) or null. Refused while another file is being opened.
    Model *open(const std::string &file_name);

    GLViewer *viewer() const { return viewer_; }

    // Colours a dock's title bar and fills its content with the colour lightened to 118 %.
    void styleDockWidget(QDockWidget *dock, const QColor &color);

    // The point cloud the forest commands analyse: the current model when it is a point cloud, else the
    // point cloud added last; null when the viewer shows none.
    PointCloud *sourcePointCloud() const;
    // The CRS of that point cloud; empty when there is none or it states none.
    CoordinateSystem sourceCrs() const;

public slots:
    // Drops the shadows and, while the Sunlight dock is shown, casts them anew from the DTM and the voxels
    // for the Sunlight panel's options, reporting in the panel.
    void updateSunlight();
    // Redraws the shadows in the panel's tone without casting them again; nothing without shadows.
    void updateSunlightDisplay();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected slots:
    bool onOpenFile();
    bool onSaveFile();
    void onOpenRecentFile();
    void onClearRecentFiles();
    void onCurrentModelChanged();
    void saveSnapshot();
    void setBackgroundColor();
    void onAbout();
    void onViewTop();
    void onViewBottom();
    void onViewFront();
    void onViewBack();
    void onViewLeft();
    void onViewRight();
    void onPanView();
    void onPerspectiveView();
    void onOrthographicView();
    void onSetManualPivotPoint();
    void onSetAutoPivotPoint();
    void onIncreasePtSize();
    void onDecreasePtSize();
    void onColorPtsByIntensity();
    void onColorPtsByHeight();
    void onColorPtsByReturnNumber();
    void onColorPtsByNumberOfReturns();
    void onColorPtsByClassification();
    void onColorPtsByGPSTime();
    void onColorPtsByRGB();
    void onColorPtsByUnique();
    void onShowCornerAxes();
    void onShowColorLegend();
    void onShowScaleBar();
    void onShowPivotPoint();
    void onShowBoundingBox();

    // Forest commands.
    void onCreateDtm();
    void onShowSlope(bool shown);
    void onShowDtmPointCloud(bool shown);
    void onExportDtmAscii();
    void onExportDtmGeoTiff();
    void onExportChmAscii();
    void onExportChmGeoTiff();
    void onCreateChm();
    void updateChmDisplay();
    void onShowTreeHeight(bool shown);
    void onShowCanopyProjection(bool shown);
    // The "Terrain shading" switch: normals estimated under the wait cursor.
    void onSurfaceShading(bool enabled);
    void onWindToggled(bool on);
    void onGust();
    void onWindOptionsChanged();
    void onWindTick();
    void onShowWindFlow(bool shown);
    void onImportWindField();
    void onCreateVoxels();
    void onClearVoxels();
    void onVoxelDisplayChanged();
    void onShowVoxelPointCloud(bool shown);

private:
    // While it lives, the window is busy: the commands that open, save, close, delete or edit models
    // are disabled, and the viewer and the panels take no input. Events pumped meanwhile (the open's
    // own event processing, progress) therefore cannot start a second operation or remove a model.
    class BusyScope {
    public:
        explicit BusyScope(MainWindow *window);
        ~BusyScope();
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        MainWindow *window_;
        std::vector<QPointer<QAction>> actions_;
        std::vector<QPointer<QWidget>> widgets_;
    };

    void createFileActions();
    void createViewActions();
    void createDockWidgets();
    void createDockWidgetSunDirection();
    void createDockWidgetRoaming();
    void createDockWidgetDtm();
    void createDockWidgetChm();
    void createDockWidgetOctree();
    void createDockWidgetWind();
    void createDockWidgetSunlight();
    // A hidden forest dock in the right area around `panel`, titled, named and coloured, whose toggle action
    // carries the icon and the tool tip; the caller places the toggle.
    QDockWidget *addForestDock(QWidget *panel, const QString &title, const char *object_name, const QColor &color,
                               const char *icon, const QString &tool_tip);
    void createStatusBar();
    void readSettings();
    void writeSettings();
    void readPanelSettings(QSettings &settings);
    void writePanelSettings(QSettings &settings);
    // The seven "roam..." keys, each read with the panel's value as default and set through the panel.
    void readRoamingSettings(QSettings &settings);
    void writeRoamingSettings(QSettings &settings);

    void setCurrentFile(const QString &file_name);
    void updateRecentFileActions();
    void updateWindowTitle();

    // The reader for the extension; null when it fails.
    Model *readModel(const std::string &file_name, const std::string &extension, bool has_faces);
    // The scans of a PTX file go to the viewer one by one; the last one added, or null.
    Model *openScans(const std::string &file_name);
    // The writer for the model's kind; false when it fails or the kind has none.
    bool writeModel(const std::string &file_name, const Model *model);
    // Gives a model to the viewer; true when the viewer took it. A refused model is freed here.
    bool handOver(std::unique_ptr<Model> model);
    // An exception a library let through: logged and shown as the status-bar sentence.
    void reportFailure(const QString &action, const std::string &file_name, const char *what);
    void showStatusMessage(const QString &text);
    // A point colouring of the viewer with its status text and progress in the status bar.
    void colorizePoints(const char *status, void (GLViewer::*colorize)());
    // Processes pending events during an operation and decides when progress may do so next: each pass
    // composes the window, which costs milliseconds under a software renderer, so passes are spaced out.
    void processOperationEvents(QEventLoop::ProcessEventsFlags flags);

    void appendLogLine(int level, const QString &message);
    void postLogLine(int level, const std::string &message);
    // From here on no record reaches this window, from any thread.
    void closeLogRelay();
    void onCoordinateUnderMouseChanged(const Vec3d &point, bool found);

    // Wind. startWind starts the wind timer when there are voxels (false, with the panel's message, when
    // there are none); stopWind stops it and sets the trees at rest. Both are also called by the voxel commands.
    bool startWind();
    void stopWind();
    // The step of one wind tick: the elapsed time in seconds, at most 0.1.
    static double windStepSeconds(qint64 elapsed_milliseconds);
    // The Wind panel's message, followed by the air flow's failure while its programs are missing.
    void setWindMessage(const QString &text);

    // Forest hub. A model pointer of the hub counts only while the viewer shows that model.
    bool isShown(const Model *model) const;
    // A DTM grid whose mesh and source cloud the viewer still shows.
    bool hasDtmModels() const;
    void onModelAboutToBeDeleted(Model *model);
    // Shows a cloud again that the DTM no longer uses, unless the voxels keep it hidden; never hides one.
    void showReleasedCloud(Model *cloud);
    // Voxelises the cloud and hands the voxels to the display, the wind, the roamer and the shadows.
    void createVoxels(PointCloud *cloud);
    // The DTM steps after a generation that succeeded; false when nothing changed.
    bool createDtm(PointCloud *cloud);
    // Drops the CHM when the DTM it was made on has left the viewer.
    void discardChm();
    // Asks for the file and writes the grid; false when the user cancelled.
    bool exportRaster(const DtmGrid &grid, const QString &caption, RasterFormat format, QString &message);

    GLViewer *viewer_ = nullptr;
    QStringList recent_files_;
    QString current_directory_;
    static constexpr int kMaxRecentFiles = 5;
    QAction *recent_file_actions_[kMaxRecentFiles] = {};
    QLabel *status_label_ = nullptr;
    QLabel *coordinate_label_ = nullptr;
    QProgressBar *progress_bar_ = nullptr;
    // Since the end of the last pass of the event loop during an operation; invalid before the first.
    QElapsedTimer operation_events_;
    // Milliseconds that progress waits after that pass before it runs the event loop again.
    qint64 operation_events_wait_ = 0;
    bool busy_ = false;
    // Log records reach the panel only while true: from the form's creation to the farewell record.
    std::atomic<bool> log_relay_open_{false};
    bool appending_log_line_ = false;

    // The forest hub: the docks and panels (owned by Qt's parent tree), the forest results and their
    // displays, which live as long as the window. The DTM and voxel source models are the viewer's.
    QDockWidget *dock_sun_direction_ = nullptr;
    WidgetSunDirection *widget_sun_direction_ = nullptr;
    QDockWidget *dock_roaming_ = nullptr;
    WidgetRoaming *widget_roaming_ = nullptr;
    QDockWidget *dock_dtm_ = nullptr;
    WidgetDtm *widget_dtm_ = nullptr;
    std::unique_ptr<DtmGrid> dtm_; // null until the first DTM
    Model *dtm_mesh_ = nullptr;
    Model *dtm_cloud_ = nullptr;
    QAction *action_slope_ = nullptr;
    std::unique_ptr<CanopyProjectionDisplay> canopy_projection_display_;
    QAction *action_canopy_projection_ = nullptr;
    std::unique_ptr<TreeHeightDisplay> tree_height_display_;
    QAction *action_tree_height_ = nullptr;
    QDockWidget *dock_chm_ = nullptr;
    QAction *action_chm_ = nullptr;
    WidgetChm *widget_chm_ = nullptr;
    std::unique_ptr<DtmGrid> chm_; // null while there is no CHM
    std::unique_ptr<ChmDisplay> chm_display_;
    float chm_max_height_ = 0.0f;
    QDockWidget *dock_sunlight_ = nullptr;
    QAction *action_sunlight_ = nullptr; // the Sunlight dock's toggle: checked while the dock is shown
    WidgetSunlight *widget_sunlight_ = nullptr;
    std::unique_ptr<CanopyShadow> canopy_shadow_; // holds the voxels that cast the shadows
    std::unique_ptr<ShadowDisplay> shadow_display_;
    std::unique_ptr<DtmGrid> light_grid_; // null while no shadows are cast
    QAction *action_non_ground_points_ = nullptr;
    QToolBar *forest_tool_bar_ = nullptr;
    QDockWidget *dock_octree_ = nullptr;
    WidgetOctree *widget_octree_ = nullptr;
    // The viewer's voxel display is asked of the viewer at each use: its clean-up frees it.
    Model *voxel_cloud_ = nullptr; // the voxels' source cloud
    bool has_voxels_ = false;
    Vec3d voxel_translation_{0.0, 0.0, 0.0}; // the voxel source's translation: real minus local coordinates
    QDockWidget *dock_wind_ = nullptr;
    WidgetWind *widget_wind_ = nullptr;
    std::unique_ptr<TreeWind> tree_wind_;
    QAction *action_air_flow_ = nullptr;
    QTimer *wind_timer_ = nullptr; // 16 ms while the wind moves
    QElapsedTimer wind_clock_;
    bool wind_flow_failed_ = false; // a compute program of the air flow is missing

    std::unique_ptr<Ui_MainWindow> ui_;

    friend class ::WindCommandsTest;
    friend class ::SunlightTest;
    friend class ::OctreeCommandsTest;
};

} // namespace tq

#endif
