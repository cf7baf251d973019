#ifndef TARNWICK_WIDGET_DTM_H
#define TARNWICK_WIDGET_DTM_H

#include <QWidget>

#include <pcd_algorithm/dtm_generator.h>

namespace tq {
class ExportCrs;
} // namespace tq

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSettings;
class QSpinBox;

// The CRS that the raster exports write for a grid, for the panels' export groups: "RD New, EPSG:28992"
// for a grid without a CRS, else its name and EPSG code as far as known, or that it has none the exports
// can write.
QString exportCrsName(const tq::DtmGrid &grid);
// The same with the grid's CRS as looked up for its export (ExportCrs of grid.crs).
QString exportCrsName(const tq::DtmGrid &grid, const tq::ExportCrs &crs);

// The export group of the DTM and CHM panels: the line naming the CRS (hidden until it is set) over the two
// export buttons, all put under the new group.
QGroupBox *createExportGroup(QWidget *parent, QLabel *crs, QPushButton *ascii, QPushButton *geotiff);

// The DTM panel: the interpolation options of the DTM, its buttons and the message line of the last DTM
// command. It computes nothing; the main window answers its signals. GUI thread only.
class WidgetDtm : public QWidget {
    Q_OBJECT

public:
    explicit WidgetDtm(QWidget *parent);

    // Every field from its control, disabled ones included.
    tq::DtmGenerator::Options options() const;

    // The ten options under the keys "dtm...": read with the controls' values as defaults (clamped to
    // their ranges), written from the controls.
    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

    bool isPointCloudShown() const;
    // A change of state emits pointCloudShown, as a click does.
    void setPointCloudShown(bool shown);
    void setExportEnabled(bool enabled);
    // Names the CRS that the exports write, in a line of the export group; an empty name hides the line.
    void setExportCrs(const QString &crs);
    // The unit suffix of the horizontal distances (resolution, cell size, maximum distance), which are in the
    // unit of the point cloud's coordinates; " m" at first.
    void setLengthUnit(const QString &suffix);
    void setStatus(const QString &text);

signals:
    void createRequested();
    void exportAsciiRequested();
    void exportGeoTiffRequested();
    void pointCloudShown(bool shown);

private:
    void updateControls();

    QComboBox *method_ = nullptr;
    QDoubleSpinBox *resolution_ = nullptr;
    QSpinBox *neighbors_ = nullptr;
    QDoubleSpinBox *power_ = nullptr;
    QCheckBox *keep_lowest_ = nullptr;
    QDoubleSpinBox *filter_cell_ = nullptr;
    QDoubleSpinBox *keep_percent_ = nullptr;
    QDoubleSpinBox *max_distance_ = nullptr;
    QCheckBox *fill_holes_ = nullptr;
    QSpinBox *smoothing_ = nullptr;
    QPushButton *create_ = nullptr;
    QCheckBox *show_point_cloud_ = nullptr;
    QPushButton *export_ascii_ = nullptr;
    QPushButton *export_geotiff_ = nullptr;
    QLabel *export_crs_ = nullptr;
    QLabel *message_ = nullptr;
};

#endif
