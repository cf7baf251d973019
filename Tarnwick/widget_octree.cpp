/*
 * Shows the voxel settings as controls and reports them when asked. The settings fall into two
 * groups with different timing: level and voxel size are merely read through options(), while mode
 * and cube size emit displayChanged at once, and the receiver then fetches them with displayMode()
 * and cubeSize(). An exclusive pair of radio buttons decides whether level or size counts, and
 * updateEnabled() greys out the other.
 */
#include "widget_octree.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "spin_box.h"

WidgetOctree::WidgetOctree(QWidget *parent) : QWidget(parent) {
    use_level_ = new QRadioButton(tr("Subdivision level"), this);
    use_level_->setObjectName(QStringLiteral("radioOctreeLevel"));
    use_level_->setChecked(true);
    use_size_ = new QRadioButton(tr("Voxel size"), this);
    use_size_->setObjectName(QStringLiteral("radioOctreeVoxelSize"));
    use_size_->setToolTip(tr("An octree only halves, so the voxels are this size or the next smaller one."));
    // Checking one button unchecks the other, whichever parent widgets the layouts give them, so
    // exactly one is checked from here on.
    depth_choice_ = new QButtonGroup(this);
    depth_choice_->setExclusive(true);
    depth_choice_->addButton(use_level_);
    depth_choice_->addButton(use_size_);
    level_ = createSpinBox(this, 0, 12, 6);
    level_->setObjectName(QStringLiteral("spinOctreeLevel"));
    voxel_size_ = createDoubleSpinBox(this, 0.01, 1000.0, 1.0, 0.25, tr(" m"));
    voxel_size_->setObjectName(QStringLiteral("spinOctreeVoxelSize"));
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("comboOctreeMode"));
    mode_->addItem(tr("Wires"), 0);
    mode_->addItem(tr("Cubes"), 1);
    mode_->addItem(tr("Cubes with edges"), 2);
    mode_->addItem(tr("Points"), 3);
    // Looked up by item data, so the cubes stay the initial mode if entries move. It runs before
    // the connections are made and therefore emits no displayChanged.
    mode_->setCurrentIndex(mode_->findData(1));
    cube_size_ = createDoubleSpinBox(this, 10.0, 100.0, 100.0, 5.0, tr(" %"));
    cube_size_->setDecimals(0);
    cube_size_->setObjectName(QStringLiteral("spinOctreeCubeSize"));
    cube_size_->setToolTip(tr("Smaller cubes leave gaps that show the voxels behind them."));
    show_point_cloud_ = new QCheckBox(tr("Show point cloud"), this);
    show_point_cloud_->setObjectName(QStringLiteral("checkOctreeShowPointCloud"));
    create_ = new QPushButton(tr("Create voxels"), this);
    create_->setObjectName(QStringLiteral("buttonCreateVoxels"));
    clear_ = new QPushButton(tr("Clear"), this);
    clear_->setObjectName(QStringLiteral("buttonClearVoxels"));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("labelOctreeMessage"));
    message_->setWordWrap(true);

    auto *voxels = new QGroupBox(tr("Voxels of each tree (class 3)"), this);
    auto *voxels_form = new QFormLayout(voxels);
    // The radio button takes the place of the row's label, so each choice stands beside its own
    // value.
    voxels_form->addRow(use_level_, level_);
    voxels_form->addRow(use_size_, voxel_size_);

    auto *display = new QGroupBox(tr("Display"), this);
    auto *display_form = new QFormLayout(display);
    display_form->addRow(tr("Mode"), mode_);
    display_form->addRow(tr("Cube size"), cube_size_);
    display_form->addRow(show_point_cloud_);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(create_);
    buttons->addWidget(clear_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(voxels);
    layout->addWidget(display);
    layout->addLayout(buttons);
    layout->addWidget(message_);
    layout->addStretch();

    // One connection is enough: in an exclusive pair this button toggles at every switch, in
    // either direction.
    connect(use_level_, &QRadioButton::toggled, this, &WidgetOctree::updateEnabled);
    connect(create_, &QPushButton::clicked, this, &WidgetOctree::createRequested);
    connect(clear_, &QPushButton::clicked, this, &WidgetOctree::clearRequested);
    connect(show_point_cloud_, &QCheckBox::toggled, this, &WidgetOctree::pointCloudShown);
    connect(mode_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WidgetOctree::displayChanged);
    connect(cube_size_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetOctree::displayChanged);
    // The first button was checked before the connection existed, so the initial state is set
    // here: level enabled, voxel size disabled.
    updateEnabled();
}

void WidgetOctree::updateEnabled() {
    level_->setEnabled(use_level_->isChecked());
    voxel_size_->setEnabled(use_size_->isChecked());
}

// Both values are filled in, the disabled one too; use_level says which of them was chosen.
tq::PointCloudVoxelizer::Options WidgetOctree::options() const {
    tq::PointCloudVoxelizer::Options options;
    options.use_level = use_level_->isChecked();
    options.level = level_->value();
    options.voxel_size = voxel_size_->value();
    return options;
}

// The control holds a percentage: 85 % gives 0.85, and 100 % gives 1.0, cubes as large as their
// voxels.
double WidgetOctree::cubeSize() const {
    return cube_size_->value() / 100.0;
}

int WidgetOctree::displayMode() const {
    return mode_->currentData().toInt();
}

bool WidgetOctree::isPointCloudShown() const {
    return show_point_cloud_->isChecked();
}

void WidgetOctree::setStatus(const QString &text) {
    message_->setText(text);
}

// Only the suffix changes; the number is not converted to the new unit.
void WidgetOctree::setLengthUnit(const QString &suffix) {
    voxel_size_->setSuffix(suffix);
}

void WidgetOctree::readSettings(QSettings &settings) {
    // The wanted button is checked rather than the other one unchecked, because Qt ignores
    // unchecking the checked button of an exclusive group.
    if (settings.value(QStringLiteral("octreeUseLevel"), use_level_->isChecked()).toBool())
        use_level_->setChecked(true);
    else
        use_size_->setChecked(true);
    level_->setValue(settings.value(QStringLiteral("octreeLevel"), level_->value()).toInt());
    readSetting(settings, "octreeVoxelSize", voxel_size_);
    // A stored index outside the list keeps a mode.
    const int mode = settings.value(QStringLiteral("octreeMode"), mode_->currentIndex()).toInt();
    // With four modes, a stored 9 becomes 3 and -1 becomes 0. A change of mode here, like one of
    // the cube size below, emits displayChanged, so a connected receiver may be called twice
    // during one read.
    mode_->setCurrentIndex(std::clamp(mode, 0, mode_->count() - 1));
    readSetting(settings, "octreeCubeSize", cube_size_);
}

// The mode is stored as its list position, not as the item data that displayMode() returns, so
// reordering the list changes what a stored value means. The point cloud check box is not stored.
void WidgetOctree::writeSettings(QSettings &settings) const {
    settings.setValue(QStringLiteral("octreeUseLevel"), use_level_->isChecked());
    settings.setValue(QStringLiteral("octreeLevel"), level_->value());
    settings.setValue(QStringLiteral("octreeVoxelSize"), voxel_size_->value());
    settings.setValue(QStringLiteral("octreeMode"), mode_->currentIndex());
    settings.setValue(QStringLiteral("octreeCubeSize"), cube_size_->value());
}
