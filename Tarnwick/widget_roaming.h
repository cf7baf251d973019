#ifndef TARNWICK_WIDGET_ROAMING_H
#define TARNWICK_WIDGET_ROAMING_H

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The Roaming panel: how to roam (free fly, walk, follow a drawn path), the path's buttons and route
// options, eye height, speeds and field of view, and the start button. It holds no roaming state: it sends
// requests and values as signals and shows what the roamer reports. GUI thread only.
class WidgetRoaming : public QWidget {
    Q_OBJECT

public:
    explicit WidgetRoaming(QWidget *parent = nullptr);

    double eyeHeight() const;
    double walkSpeed() const;
    double flySpeed() const;
    double fastFactor() const;
    double fieldOfView() const;
    double clearance() const;
    bool isAvoidVoxels() const;
    // Each setter rounds and clamps as its box does; a changed value emits the box's signal.
    void setEyeHeight(double meters);
    void setWalkSpeed(double metersPerSecond);
    void setFlySpeed(double metersPerSecond);
    void setFastFactor(double factor);
    void setFieldOfView(double degrees);
    void setClearance(double meters);
    void setAvoidVoxels(bool avoid);

    // Start button, mode and path controls for a running or stopped roamer.
    void setRoaming(bool roaming);
    void setStatus(const QString &text);
    void setDrawing(bool drawing);
    void setPathPoints(int n);
    void setRouteText(const QString &text);
    // The path group and the key help of the checked mode.
    void updateMode();

signals:
    void startRequested(int mode);
    void stopRequested();
    void eyeHeightChanged(double meters);
    void walkSpeedChanged(double metersPerSecond);
    void flySpeedChanged(double metersPerSecond);
    void fastFactorChanged(double factor);
    void fieldOfViewChanged(double degrees);
    void followGroundChanged(bool follow);
    void avoidVoxelsChanged(bool avoid);
    void clearanceChanged(double meters);
    void drawingRequested(bool drawing);
    void undoRequested();
    void clearRequested();

private:
    void onStartClicked(bool checked);

    QRadioButton *radioFreeFly = nullptr;
    QRadioButton *radioWalk = nullptr;
    QRadioButton *radioFollowPath = nullptr;
    QDoubleSpinBox *spinEyeHeight = nullptr;
    QDoubleSpinBox *spinWalkSpeed = nullptr;
    QDoubleSpinBox *spinFlySpeed = nullptr;
    QDoubleSpinBox *spinFastFactor = nullptr;
    QDoubleSpinBox *spinFieldOfView = nullptr;
    QGroupBox *groupPath = nullptr;
    QPushButton *buttonDrawPath = nullptr;
    QPushButton *buttonUndo = nullptr;
    QPushButton *buttonClear = nullptr;
    QCheckBox *checkFollowGround = nullptr;
    QCheckBox *checkAvoidVoxels = nullptr;
    QDoubleSpinBox *spinClearance = nullptr;
    QLabel *labelRoute = nullptr;
    QLabel *labelPoints = nullptr;
    QPushButton *buttonStart = nullptr;
    QLabel *labelKeys = nullptr;
    QLabel *labelStatus = nullptr;
    QButtonGroup *modeGroup = nullptr;
};

#endif
