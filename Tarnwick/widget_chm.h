#ifndef TARNWICK_WIDGET_CHM_H
#define TARNWICK_WIDGET_CHM_H

#include <QString>
#include <QWidget>

#include <pcd_algorithm/chm_generator.h>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSettings;
class QSpinBox;

// The CHM panel: the raster settings of the canopy height model, the colour map of its display, its
// buttons and the message line of the last CHM command. It holds no CHM; the main window answers its
// signals. GUI thread only.
class WidgetChm : public QWidget {
    Q_OBJECT

public:
    explicit WidgetChm(QWidget *parent);

    // Every field from its control; a list without a current item gives 0.
    tq::ChmGenerator::Options options() const;
    // The name of the current colour map ("viridis", ...); empty when none is current.
    QString colormap() const;
    bool isRasterShown() const;
    void setExportEnabled(bool enabled);
    // Names the CRS that the exports write, in a line of the export group; an empty name hides the line.
    void setExportCrs(const QString &crs);
    // The unit suffix of the resolution, which is in the unit of the DTM's coordinates; " m" at first.
    void setLengthUnit(const QString &suffix);
    // The unit suffix of the minimum height and of "Ground (0 m)", that of the DTM's heights; " m" at first.
    void setHeightUnit(const QString &suffix);
    void setStatus(const QString &text);

    // The seven settings under the keys "chm...": read with the controls' values as defaults (clamped to
    // their ranges), written from the controls.
    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

signals:
    void createRequested();
    void exportAsciiRequested();
    void exportGeoTiffRequested();
    void rasterShown(bool shown);
    void colormapChanged();

private:
    QDoubleSpinBox *resolution_ = nullptr;
    QDoubleSpinBox *percentile_ = nullptr;
    QComboBox *empty_cells_ = nullptr;
    QSpinBox *median_filter_ = nullptr;
    QComboBox *source_ = nullptr;
    QDoubleSpinBox *min_height_ = nullptr;
    QComboBox *colormap_ = nullptr;
    QPushButton *create_ = nullptr;
    QCheckBox *show_raster_ = nullptr;
    QPushButton *export_ascii_ = nullptr;
    QPushButton *export_geotiff_ = nullptr;
    QLabel *export_crs_ = nullptr;
    QLabel *message_ = nullptr;
};

#endif
