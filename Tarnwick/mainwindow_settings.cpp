#include "mainwindow.h"

#include <QCloseEvent>
#include <QSettings>

#include <tavmar/util/file_system.h>

namespace tq {

namespace {

const char *const kOrganization = "tavmar";
const char *const kApplication = "Viewer";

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

// The sun direction, the roaming values and the forest panels' options follow the window's own keys.
void MainWindow::readPanelSettings(QSettings &) {}

void MainWindow::writePanelSettings(QSettings &) {}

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
