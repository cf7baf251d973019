#include "mainwindow.h"

#include <QCloseEvent>
#include <QSettings>

#include <algorithm>
#include <cmath>

#include <tavmar/util/file_system.h>

#include "viewer/glviewer.h"
#include "widget_chm.h"
#include "widget_dtm.h"
#include "widget_octree.h"
#include "widget_sun_direction.h"
#include "widget_sunlight.h"
#include "widget_wind.h"

namespace tq {

namespace {

const char *const kOrganization = "tavmar";
const char *const kApplication = "Viewer";

// The sun direction panel's initial direction, degrees.
const double kSunAzimuth = 135.0;
const double kSunElevation = 45.0;

// A stored angle as the sun panel's boxes hold it: clamped to their range and rounded to one decimal; a
// value that is not a number gives the fallback.
double boxAngle(double value, double minimum, double maximum, double fallback) {
    if (std::isnan(value))
        return fallback;
    return std::round(std::min(maximum, std::max(minimum, value)) * 10.0) / 10.0;
}

} // namespace

void MainWindow::readSettings() {
    QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    recent_files_ = settings.value(QStringLiteral("recentFiles")).toStringList();
    updateRecentFileActions();
    current_directory_ = settings.value(QStringLiteral("currentDirectory")).toString();
    readPanelSettings(settings);
}

void MainWindow::writeSettings() {
    QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    settings.setValue(QStringLiteral("recentFiles"), recent_files_);
    if (!current_directory_.isEmpty() && file_system::is_directory(current_directory_.toStdString()))
        settings.setValue(QStringLiteral("currentDirectory"), current_directory_);
    writePanelSettings(settings);
}

// The sun direction, the roaming values and the forest panels' options follow the window's own keys, the
// panels in the order DTM, CHM, Sunlight, Octree, Wind. Each panel reads and writes its own keys.
void MainWindow::readPanelSettings(QSettings &settings) {
    // The viewer and the sun panels all get the direction the panels can hold, so they agree.
    const double azimuth =
        boxAngle(settings.value(QStringLiteral("sunAzimuth"), kSunAzimuth).toDouble(), 0.0, 360.0, kSunAzimuth);
    const double elevation =
        boxAngle(settings.value(QStringLiteral("sunElevation"), kSunElevation).toDouble(), 0.0, 90.0, kSunElevation);
    widget_sun_direction_->setDirection(azimuth, elevation);
    widget_sunlight_->setDirection(azimuth, elevation);
    viewer_->setSunDirection(static_cast<float>(azimuth), static_cast<float>(elevation));
    readRoamingSettings(settings);
    widget_dtm_->readSettings(settings);
    widget_chm_->readSettings(settings);
    widget_sunlight_->readSettings(settings);
    widget_octree_->readSettings(settings);
    widget_wind_->readSettings(settings);
}

void MainWindow::writePanelSettings(QSettings &settings) {
    settings.setValue(QStringLiteral("sunAzimuth"), widget_sun_direction_->azimuth());
    settings.setValue(QStringLiteral("sunElevation"), widget_sun_direction_->elevation());
    writeRoamingSettings(settings);
    widget_dtm_->writeSettings(settings);
    widget_chm_->writeSettings(settings);
    widget_sunlight_->writeSettings(settings);
    widget_octree_->writeSettings(settings);
    widget_wind_->writeSettings(settings);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Closing would free the models an operation still works on.
    if (busy_) {
        event->ignore();
        return;
    }
    writeSettings();
    event->accept();
}

} // namespace tq
