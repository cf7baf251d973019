/*
 * Builds the panel with the settings of a canopy height raster, its create and export buttons and
 * a status line. It computes no raster: clicks and changes leave as signals, and the receiver
 * reads the choices through options, colormap and isRasterShown. Results come back through the
 * setters for the status, the export buttons, the units and the coordinate system. The settings
 * are read and written under one set of keys, which ties the order of the combo box entries to
 * stored values.
 */
#include "widget_chm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "spin_box.h"
#include "widget_dtm.h"

WidgetChm::WidgetChm(QWidget *parent) : QWidget(parent) {
    resolution_ = createDoubleSpinBox(this, 0.05, 100.0, 1.0, 0.25, tr(" m"));
    // Object names let Qt's findChild and style sheets address a control; the other controls get
    // one for the same purpose.
    resolution_->setObjectName(QStringLiteral("spinChmResolution"));
    percentile_ = createDoubleSpinBox(this, 50.0, 100.0, 100.0, 1.0, tr(" %"));
    percentile_->setObjectName(QStringLiteral("spinChmPercentile"));
    percentile_->setToolTip(tr("The height of a cell, among the heights of its points. 100 % is the highest point; "
                               "lower values ignore stray points."));
    empty_cells_ = new QComboBox(this);
    empty_cells_->setObjectName(QStringLiteral("comboChmEmptyCells"));
    // The number attached to an entry is what options passes on, so the visible text can be
    // translated or changed. The settings store the position instead, so the order matters as
    // well.
    empty_cells_->addItem(tr("Ground (0 m)"), 0);
    empty_cells_->addItem(tr("No data"), 1);
    empty_cells_->setToolTip(tr("What a cell with no canopy points is."));
    median_filter_ = createSpinBox(this, 0, 10, 0);
    median_filter_->setObjectName(QStringLiteral("spinChmMedianFilter"));
    median_filter_->setToolTip(
        tr("Iterations of a 3 x 3 median filter. It removes pits in the crowns, and also lowers the tree tops."));
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("comboChmSource"));
    // The attached number goes to the generator as the source, in the same way as for the empty
    // cells.
    source_->addItem(tr("Tree points (class 3)"), 0);
    source_->addItem(tr("All above the ground"), 1);
    source_->setToolTip(tr("All above the ground also includes shrubs, and any unclassified points."));
    min_height_ = createDoubleSpinBox(this, 0.0, 100.0, 2.0, 0.5, tr(" m"));
    min_height_->setObjectName(QStringLiteral("spinChmMinHeight"));
    min_height_->setToolTip(tr("Points lower than this above the DTM are not canopy."));
    // Here the entry text itself is the value that colormap returns.
    colormap_ = new QComboBox(this);
    colormap_->setObjectName(QStringLiteral("comboChmColormap"));
    // Colour-map file names, not translated.
    colormap_->addItems(
        {QStringLiteral("viridis"), QStringLiteral("turbo"), QStringLiteral("terrain"), QStringLiteral("jet")});
    create_ = new QPushButton(tr("Create CHM"), this);
    create_->setObjectName(QStringLiteral("buttonCreateChm"));
    create_->setToolTip(tr("Needs a DTM: create it in the DTM panel first."));
    show_raster_ = new QCheckBox(tr("Show raster"), this);
    show_raster_->setObjectName(QStringLiteral("checkChmShowRaster"));
    // Set before the signals are connected below, so the initial state is not announced as a
    // change.
    show_raster_->setChecked(true);
    export_ascii_ = new QPushButton(tr("Esri ASCII grid..."), this);
    export_ascii_->setObjectName(QStringLiteral("buttonChmExportAscii"));
    export_geotiff_ = new QPushButton(tr("GeoTIFF..."), this);
    export_geotiff_->setObjectName(QStringLiteral("buttonChmExportGeoTiff"));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("labelChmMessage"));
    message_->setWordWrap(true);

    // Adding the controls to a form layout makes them children of its group box, although they
    // were created with the panel as parent.
    auto *raster = new QGroupBox(tr("Raster"), this);
    auto *raster_form = new QFormLayout(raster);
    raster_form->addRow(tr("Resolution"), resolution_);
    raster_form->addRow(tr("Cell height"), percentile_);
    raster_form->addRow(tr("Empty cells"), empty_cells_);
    raster_form->addRow(tr("Median filter"), median_filter_);

    auto *points = new QGroupBox(tr("Points"), this);
    auto *points_form = new QFormLayout(points);
    points_form->addRow(tr("Use"), source_);
    points_form->addRow(tr("Minimum height"), min_height_);

    auto *display = new QGroupBox(tr("Display"), this);
    auto *display_form = new QFormLayout(display);
    display_form->addRow(tr("Colors"), colormap_);

    // Created before the export group, which takes the label together with the two buttons.
    export_crs_ = new QLabel(this);
    export_crs_->setObjectName(QStringLiteral("labelChmExportCrs"));
    QGroupBox *exports = createExportGroup(this, export_crs_, export_ascii_, export_geotiff_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(raster);
    layout->addWidget(points);
    layout->addWidget(display);
    layout->addWidget(create_);
    layout->addWidget(show_raster_);
    layout->addWidget(exports);
    layout->addWidget(message_);
    layout->addStretch();

    // Button clicks are forwarded directly to signals of the panel, so whoever owns it decides
    // what happens.
    connect(create_, &QPushButton::clicked, this, &WidgetChm::createRequested);
    connect(show_raster_, &QCheckBox::toggled, this, &WidgetChm::rasterShown);
    // QOverload picks the int version of the signal, which Qt 5 also offers with a string.
    connect(colormap_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WidgetChm::colormapChanged);
    connect(export_ascii_, &QPushButton::clicked, this, &WidgetChm::exportAsciiRequested);
    connect(export_geotiff_, &QPushButton::clicked, this, &WidgetChm::exportGeoTiffRequested);
    // There is nothing to export at first; the buttons wait until the owner enables them.
    setExportEnabled(false);
}

// A snapshot of the controls at the time of the call; later edits do not reach a copy already
// taken. The two combo boxes give their attached numbers, not their positions.
tq::ChmGenerator::Options WidgetChm::options() const {
    tq::ChmGenerator::Options options;
    options.resolution = resolution_->value();
    options.source = source_->currentData().toInt();
    options.percentile = percentile_->value();
    options.min_height = min_height_->value();
    options.empty_cells = empty_cells_->currentData().toInt();
    options.median_filter = median_filter_->value();
    return options;
}

QString WidgetChm::colormap() const {
    return colormap_->currentText();
}

bool WidgetChm::isRasterShown() const {
    return show_raster_->isChecked();
}

void WidgetChm::setExportEnabled(bool enabled) {
    export_ascii_->setEnabled(enabled);
    export_geotiff_->setEnabled(enabled);
}

// Changes only the text after the number. The value is not converted, so 1 m becomes 1 ft when the
// suffix is " ft".
void WidgetChm::setLengthUnit(const QString &suffix) {
    resolution_->setSuffix(suffix);
}

void WidgetChm::setHeightUnit(const QString &suffix) {
    min_height_->setSuffix(suffix);
    // The suffix brings its own leading space: " ft" gives "Ground (0 ft)". Changing the text of
    // entry 0 leaves its attached number as it is.
    empty_cells_->setItemText(0, tr("Ground (0%1)").arg(suffix));
}

void WidgetChm::setExportCrs(const QString &crs) {
    export_crs_->setText(crs);
    // The tooltip repeats the text, so it can be read in full even where the label is cut off.
    export_crs_->setToolTip(crs);
    // An empty text hides the label instead of leaving a blank row.
    export_crs_->setVisible(!crs.isEmpty());
}

void WidgetChm::setStatus(const QString &text) {
    message_->setText(text);
}

// For the controls read directly here, the current value is the fallback, so a missing key changes
// nothing. Since the signals are already connected, a stored colour map that differs from the
// current one emits colormapChanged.
void WidgetChm::readSettings(QSettings &settings) {
    readSetting(settings, "chmResolution", resolution_);
    readSetting(settings, "chmPercentile", percentile_);
    empty_cells_->setCurrentIndex(
        settings.value(QStringLiteral("chmEmptyCells"), empty_cells_->currentIndex()).toInt());
    // The spin box limits a stored number to its range of 0 to 10.
    median_filter_->setValue(settings.value(QStringLiteral("chmMedianFilter"), median_filter_->value()).toInt());
    source_->setCurrentIndex(settings.value(QStringLiteral("chmSource"), source_->currentIndex()).toInt());
    readSetting(settings, "chmMinHeight", min_height_);
    colormap_->setCurrentIndex(settings.value(QStringLiteral("chmColormap"), colormap_->currentIndex()).toInt());
}

// The keys must match those in readSettings. The raster check box is not stored, so it starts
// checked in each new panel.
void WidgetChm::writeSettings(QSettings &settings) const {
    settings.setValue(QStringLiteral("chmResolution"), resolution_->value());
    settings.setValue(QStringLiteral("chmPercentile"), percentile_->value());
    // Stored as a position: reordering or inserting entries would give saved settings another
    // meaning. The same holds for the source and the colour map.
    settings.setValue(QStringLiteral("chmEmptyCells"), empty_cells_->currentIndex());
    settings.setValue(QStringLiteral("chmMedianFilter"), median_filter_->value());
    settings.setValue(QStringLiteral("chmSource"), source_->currentIndex());
    settings.setValue(QStringLiteral("chmMinHeight"), min_height_->value());
    settings.setValue(QStringLiteral("chmColormap"), colormap_->currentIndex());
}
