/*
 * Shows the DTM settings as controls and turns them into generator options on request, with two
 * helpers for naming a CRS and laying out an export group. The controls are the sole store of the
 * settings: options() and writeSettings() read them, readSettings() sets them, and no copy is kept
 * that could go stale. The constructor joins the buttons directly to the panel's signals, so a
 * click passes straight on to whoever is connected. A change of method or of the lowest-points
 * filter runs updateControls(), which greys out controls but leaves their values alone.
 */
#include "widget_dtm.h"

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

#include <pcd_algorithm/dtm_export.h>

#include "spin_box.h"

// Looks the CRS up in a temporary that lives until the other overload returns. A caller that
// already has an ExportCrs passes it to that overload and saves the second lookup.
QString exportCrsName(const tq::DtmGrid &grid) {
    return exportCrsName(grid, tq::ExportCrs(grid.crs));
}

QString exportCrsName(const tq::DtmGrid &grid, const tq::ExportCrs &crs) {
    // Tested on the grid before the lookup result is touched, so for a grid without a CRS the crs
    // argument has no influence on the text.
    if (grid.crs.empty())
        return WidgetDtm::tr("RD New, EPSG:28992");
    const std::string name = crs.name();
    if (!name.empty())
        return QString::fromStdString(name);
    // Reached only when the lookup gave no name. One format that can write the CRS is enough to
    // call it unnamed; only when both GeoTIFF and Esri ASCII cannot does the text say there is
    // none.
    const bool written = crs.writes(tq::RasterFormat::geotiff) || crs.writes(tq::RasterFormat::esri_ascii);
    return written ? WidgetDtm::tr("unnamed coordinate system") : WidgetDtm::tr("no coordinate reference system");
}

// The label and buttons must exist already. Adding them to the group's layout makes the group
// their Qt parent, so they are deleted with it, while the caller's pointers stay usable until
// then. The caller still has to place the returned group in a layout of its own.
QGroupBox *createExportGroup(QWidget *parent, QLabel *crs, QPushButton *ascii, QPushButton *geotiff) {
    // a line of its own: a CRS name may be longer than the panel is wide; one without spaces is cut at the
    // panel's edge rather than widen it, and is whole in the tool tip
    crs->setWordWrap(true);
    crs->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // An explicit hide survives the showing of the parent, so the line stays away, and takes no
    // room in the layout, until setVisible(true) is called on it.
    crs->hide();
    auto *group = new QGroupBox(WidgetDtm::tr("Export"), parent);
    auto *column = new QVBoxLayout(group);
    column->addWidget(crs);
    auto *row = new QHBoxLayout();
    row->addWidget(ascii);
    row->addWidget(geotiff);
    column->addLayout(row);
    return group;
}

WidgetDtm::WidgetDtm(QWidget *parent) : QWidget(parent) {
    method_ = new QComboBox(this);
    method_->setObjectName(QStringLiteral("comboDtmMethod"));
    // The item data (0, 1, 2) is the method number that options() passes on and updateControls()
    // tests, while the settings store the list position. The two agree only in this order; moving
    // an entry would make a stored position select another method.
    method_->addItem(tr("Local plane fit"), 0);
    method_->addItem(tr("Inverse distance (IDW)"), 1);
    method_->addItem(tr("Triangulation (TIN)"), 2);
    resolution_ = createDoubleSpinBox(this, 0.05, 100.0, 1.0, 0.25, tr(" m"));
    resolution_->setObjectName(QStringLiteral("spinDtmResolution"));
    neighbors_ = createSpinBox(this, 3, 256, 16);
    neighbors_->setObjectName(QStringLiteral("spinDtmNeighbors"));
    power_ = createDoubleSpinBox(this, 0.5, 8.0, 2.0, 0.5, QString());
    power_->setObjectName(QStringLiteral("spinDtmPower"));
    keep_lowest_ = new QCheckBox(tr("Keep lowest points per cell"), this);
    keep_lowest_->setObjectName(QStringLiteral("checkDtmKeepLowest"));
    keep_lowest_->setToolTip(tr("Removes the higher ground points, which may be shrubs or logs classified as ground."));
    filter_cell_ = createDoubleSpinBox(this, 0.1, 100.0, 1.0, 0.25, tr(" m"));
    filter_cell_->setObjectName(QStringLiteral("spinDtmFilterCell"));
    keep_percent_ = createDoubleSpinBox(this, 1.0, 100.0, 30.0, 5.0, tr(" %"));
    keep_percent_->setObjectName(QStringLiteral("spinDtmKeepPercent"));
    max_distance_ = createDoubleSpinBox(this, 0.1, 10000.0, 10.0, 1.0, tr(" m"));
    max_distance_->setObjectName(QStringLiteral("spinDtmMaxDistance"));
    max_distance_->setToolTip(tr("Cells further than this from a ground point are not interpolated."));
    fill_holes_ = new QCheckBox(tr("Fill holes"), this);
    fill_holes_->setObjectName(QStringLiteral("checkDtmFillHoles"));
    fill_holes_->setChecked(true);
    fill_holes_->setToolTip(tr("Fills those cells with a smooth surface. When off, they stay empty."));
    smoothing_ = createSpinBox(this, 0, 100, 0);
    smoothing_->setObjectName(QStringLiteral("spinDtmSmoothing"));
    smoothing_->setToolTip(tr("Iterations of mesh smoothing."));
    create_ = new QPushButton(tr("Create DTM"), this);
    create_->setObjectName(QStringLiteral("buttonCreateDtm"));
    // A display switch only: it is neither part of options() nor stored with the settings, so a
    // new panel starts with it unchecked.
    show_point_cloud_ = new QCheckBox(tr("Show point cloud"), this);
    show_point_cloud_->setObjectName(QStringLiteral("checkDtmShowPointCloud"));
    show_point_cloud_->setToolTip(tr("The point cloud hides most of the DTM."));
    export_ascii_ = new QPushButton(tr("Esri ASCII grid..."), this);
    export_ascii_->setObjectName(QStringLiteral("buttonDtmExportAscii"));
    export_geotiff_ = new QPushButton(tr("GeoTIFF..."), this);
    export_geotiff_->setObjectName(QStringLiteral("buttonDtmExportGeoTiff"));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("labelDtmMessage"));
    message_->setWordWrap(true);

    auto *interpolation = new QGroupBox(tr("Interpolation"), this);
    auto *interpolation_form = new QFormLayout(interpolation);
    interpolation_form->addRow(tr("Method"), method_);
    interpolation_form->addRow(tr("Resolution"), resolution_);
    interpolation_form->addRow(tr("Neighbors"), neighbors_);
    interpolation_form->addRow(tr("IDW power"), power_);

    auto *ground = new QGroupBox(tr("Ground points (class 2)"), this);
    auto *ground_form = new QFormLayout(ground);
    ground_form->addRow(keep_lowest_);
    ground_form->addRow(tr("Cell size"), filter_cell_);
    ground_form->addRow(tr("Keep lowest"), keep_percent_);

    auto *surface = new QGroupBox(tr("Surface"), this);
    auto *surface_form = new QFormLayout(surface);
    surface_form->addRow(tr("Max distance"), max_distance_);
    surface_form->addRow(fill_holes_);
    surface_form->addRow(tr("Smoothing"), smoothing_);

    export_crs_ = new QLabel(this);
    export_crs_->setObjectName(QStringLiteral("labelDtmExportCrs"));
    // Has to follow the creation of the label and both export buttons, since the helper puts them
    // into its layouts.
    QGroupBox *exports = createExportGroup(this, export_crs_, export_ascii_, export_geotiff_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(interpolation);
    layout->addWidget(ground);
    layout->addWidget(surface);
    layout->addWidget(create_);
    layout->addWidget(show_point_cloud_);
    layout->addWidget(exports);
    layout->addWidget(message_);
    layout->addStretch();

    // The overload is spelled out because some Qt versions also have a text variant of this
    // signal. The new index is dropped; updateControls() reads the list itself.
    connect(method_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WidgetDtm::updateControls);
    connect(keep_lowest_, &QCheckBox::toggled, this, &WidgetDtm::updateControls);
    connect(create_, &QPushButton::clicked, this, &WidgetDtm::createRequested);
    connect(show_point_cloud_, &QCheckBox::toggled, this, &WidgetDtm::pointCloudShown);
    connect(export_ascii_, &QPushButton::clicked, this, &WidgetDtm::exportAsciiRequested);
    connect(export_geotiff_, &QPushButton::clicked, this, &WidgetDtm::exportGeoTiffRequested);
    // Nothing can be exported at first; the owner switches the buttons on through
    // setExportEnabled().
    setExportEnabled(false);
    // The controls got their initial values before the connections existed, so the enabled states
    // must be set once by hand. With method 0 and the filter off, only the neighbors stay enabled
    // among the four dependent controls.
    updateControls();
}

// Disabled controls keep and report their values: with triangulation chosen, the IDW power is
// still filled in, and the method number tells which fields matter.
tq::DtmGenerator::Options WidgetDtm::options() const {
    tq::DtmGenerator::Options options;
    options.method = method_->currentData().toInt();
    options.resolution = resolution_->value();
    options.neighbors = neighbors_->value();
    options.power = power_->value();
    options.keep_lowest = keep_lowest_->isChecked();
    options.filter_cell = filter_cell_->value();
    options.keep_percent = keep_percent_->value();
    options.max_distance = max_distance_->value();
    options.fill_holes = fill_holes_->isChecked();
    options.smoothing = smoothing_->value();
    return options;
}

// A missing key falls back to what the control shows, so it changes nothing. Changes to the method
// or the filter check box emit their usual signals, which brings the enabled states up to date
// without a call here.
void WidgetDtm::readSettings(QSettings &settings) {
    // A stored position outside the list leaves no current item, which options() and
    // updateControls() both read as method 0.
    method_->setCurrentIndex(settings.value(QStringLiteral("dtmMethod"), method_->currentIndex()).toInt());
    readSetting(settings, "dtmResolution", resolution_);
    neighbors_->setValue(settings.value(QStringLiteral("dtmNeighbors"), neighbors_->value()).toInt());
    readSetting(settings, "dtmPower", power_);
    keep_lowest_->setChecked(settings.value(QStringLiteral("dtmKeepLowest"), keep_lowest_->isChecked()).toBool());
    readSetting(settings, "dtmFilterCell", filter_cell_);
    readSetting(settings, "dtmKeepPercent", keep_percent_);
    readSetting(settings, "dtmMaxDistance", max_distance_);
    fill_holes_->setChecked(settings.value(QStringLiteral("dtmFillHoles"), fill_holes_->isChecked()).toBool());
    smoothing_->setValue(settings.value(QStringLiteral("dtmSmoothing"), smoothing_->value()).toInt());
}

// The keys must match those in readSettings() letter for letter, or a setting silently returns to
// its default at the next start.
void WidgetDtm::writeSettings(QSettings &settings) const {
    settings.setValue(QStringLiteral("dtmMethod"), method_->currentIndex());
    settings.setValue(QStringLiteral("dtmResolution"), resolution_->value());
    settings.setValue(QStringLiteral("dtmNeighbors"), neighbors_->value());
    settings.setValue(QStringLiteral("dtmPower"), power_->value());
    settings.setValue(QStringLiteral("dtmKeepLowest"), keep_lowest_->isChecked());
    settings.setValue(QStringLiteral("dtmFilterCell"), filter_cell_->value());
    settings.setValue(QStringLiteral("dtmKeepPercent"), keep_percent_->value());
    settings.setValue(QStringLiteral("dtmMaxDistance"), max_distance_->value());
    settings.setValue(QStringLiteral("dtmFillHoles"), fill_holes_->isChecked());
    settings.setValue(QStringLiteral("dtmSmoothing"), smoothing_->value());
}

bool WidgetDtm::isPointCloudShown() const {
    return show_point_cloud_->isChecked();
}

void WidgetDtm::setPointCloudShown(bool shown) {
    show_point_cloud_->setChecked(shown);
}

void WidgetDtm::setExportEnabled(bool enabled) {
    export_ascii_->setEnabled(enabled);
    export_geotiff_->setEnabled(enabled);
}

// Changes the text behind the numbers, not the numbers: 1.0 with " m" becomes 1.0 with the new
// suffix, with no conversion. The percentage and the power have no length unit and are left out.
void WidgetDtm::setLengthUnit(const QString &suffix) {
    resolution_->setSuffix(suffix);
    filter_cell_->setSuffix(suffix);
    max_distance_->setSuffix(suffix);
}

// This is where the line hidden by createExportGroup() becomes visible. The tool tip is set along
// with the text so that both name the same CRS.
void WidgetDtm::setExportCrs(const QString &crs) {
    export_crs_->setText(crs);
    export_crs_->setToolTip(crs);
    export_crs_->setVisible(!crs.isEmpty());
}

void WidgetDtm::setStatus(const QString &text) {
    message_->setText(text);
}

// A list without a current entry counts as method 0.
void WidgetDtm::updateControls() {
    const int method = method_->currentData().toInt();
    // Method 0 uses the neighbors alone, method 1 the neighbors and the power, method 2 neither.
    // Disabling keeps the value, so it is back when the user returns to the method.
    neighbors_->setEnabled(method != 2);
    power_->setEnabled(method == 1);
    filter_cell_->setEnabled(keep_lowest_->isChecked());
    keep_percent_->setEnabled(keep_lowest_->isChecked());
}
