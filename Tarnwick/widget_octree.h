#ifndef TARNWICK_WIDGET_OCTREE_H
#define TARNWICK_WIDGET_OCTREE_H

#include <QWidget>

#include <pcd_algorithm/point_cloud_voxelizer.h>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

// The Octree panel: how the trees are voxelised (an octree level or a wanted voxel size), how the voxels
// are shown, its buttons and the message line of the last voxel command. It computes nothing; the main
// window answers its signals. GUI thread only.
class WidgetOctree : public QWidget {
    Q_OBJECT

public:
    explicit WidgetOctree(QWidget *parent);

    tq::PointCloudVoxelizer::Options options() const;
    // The cube size as a fraction of the voxel edge.
    double cubeSize() const;
    // The item data of the current mode.
    int displayMode() const;
    bool isPointCloudShown() const;
    void setStatus(const QString &text);
    // The unit suffix of the voxel size, that of the source cloud's coordinates; " m" at first.
    void setLengthUnit(const QString &suffix);

    // The five keys "octree...", read with the controls' values as defaults (clamped to their ranges),
    // written from the controls.
    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

signals:
    void createRequested();
    void clearRequested();
    void displayChanged();
    void pointCloudShown(bool shown);

private:
    void updateEnabled();

    QRadioButton *use_level_ = nullptr;
    QRadioButton *use_size_ = nullptr;
    QButtonGroup *depth_choice_ = nullptr;
    QSpinBox *level_ = nullptr;
    QDoubleSpinBox *voxel_size_ = nullptr;
    QComboBox *mode_ = nullptr;
    QDoubleSpinBox *cube_size_ = nullptr;
    QCheckBox *show_point_cloud_ = nullptr;
    QPushButton *create_ = nullptr;
    QPushButton *clear_ = nullptr;
    QLabel *message_ = nullptr;
};

#endif
