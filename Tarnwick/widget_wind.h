#ifndef TARNWICK_WIDGET_WIND_H
#define TARNWICK_WIDGET_WIND_H

#include <QWidget>

#include <pcd_algorithm/tree_wind.h>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSettings;
class QSpinBox;
class WidgetSkyDial;

// The Wind panel: the wind that sways the trees (direction, speeds, gust width, lean, shelter), the air
// flow of the GPU field and its particles (flow model, moving canopy, import, particle count, streak
// length), the "Wind on" and "Gust" buttons and a message line. It only emits signals; the main window
// turns them into wind commands. GUI thread only.
class WidgetWind : public QWidget {
    Q_OBJECT

public:
    explicit WidgetWind(QWidget *parent = nullptr);

    // The wind options shown: the lean box is in percent, the record holds the fraction.
    tq::TreeWind::Options options() const;

    // The ten "wind..." keys; a missing key leaves its control as it is. Restored values that differ emit
    // the controls' signals.
    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

    // Checks or unchecks "Wind on" without emitting windToggled.
    void setWindOn(bool on);
    void setStatus(const QString &text);

signals:
    void optionsChanged();
    void windToggled(bool on);
    void gustRequested();
    void particleCountChanged(int count);
    void streakLengthChanged(double seconds);
    void flowModelChanged(int model);
    void movingCanopyChanged(bool moving);
    void importRequested();

private:
    void onFlowModelIndexChanged();

    WidgetSkyDial *dial = nullptr;
    QDoubleSpinBox *directionBox = nullptr;
    QDoubleSpinBox *speedBox = nullptr;
    QDoubleSpinBox *gustSpeedBox = nullptr;
    QDoubleSpinBox *gustWidthBox = nullptr;
    QDoubleSpinBox *leanBox = nullptr;
    QCheckBox *shelterCheck = nullptr;
    QComboBox *flowModelCombo = nullptr;
    QCheckBox *movingCanopyCheck = nullptr;
    QPushButton *importButton = nullptr;
    QSpinBox *particlesBox = nullptr;
    QDoubleSpinBox *streakBox = nullptr;
    QPushButton *windOnButton = nullptr;
    QPushButton *gustButton = nullptr;
    QLabel *messageLabel = nullptr;
};

#endif
