#include "mainwindow.h"

#include <mutex>

#include <QBrush>
#include <QListWidgetItem>
#include <QThread>

#include "mainwindow_form.h"
#include "widget_log.h"

namespace tq {

namespace {

// Serialises the records of other threads with the closing of the relay. Leaked on purpose: records may
// arrive while static objects are destroyed at exit.
std::mutex &logRelayMutex() {
    static auto *mutex = new std::mutex;
    return *mutex;
}

// The text colour of a shown level; false for the levels that add no line.
bool lineColor(int level, Qt::GlobalColor &color) {
    switch (static_cast<el::Level>(level)) {
    case el::Level::Error:
        color = Qt::red;
        return true;
    case el::Level::Warning:
        color = Qt::darkRed;
        return true;
    case el::Level::Info:
        color = Qt::darkGray;
        return true;
    default:
        return false;
    }
}

} // namespace

void MainWindow::send(int level, const std::string &message) {
    if (QThread::currentThread() != thread()) {
        std::lock_guard<std::mutex> lock(logRelayMutex());
        if (log_relay_open_)
            postLogLine(level, message);
        return;
    }
    if (!log_relay_open_)
        return;
    // A record raised while a line is appended follows that line instead of re-entering the panel.
    if (appending_log_line_)
        postLogLine(level, message);
    else
        appendLogLine(level, QString::fromStdString(message));
}

void MainWindow::postLogLine(int level, const std::string &message) {
    const QString text = QString::fromStdString(message);
    QMetaObject::invokeMethod(
        this, [this, level, text] { appendLogLine(level, text); }, Qt::QueuedConnection);
}

void MainWindow::appendLogLine(int level, const QString &message) {
    if (!log_relay_open_)
        return;
    WidgetLog *panel = ui_->listWidgetLog;
    appending_log_line_ = true;
    Qt::GlobalColor color = Qt::black;
    if (lineColor(level, color)) {
        auto *item = new QListWidgetItem(QLatin1Char('-') + message);
        item->setForeground(QBrush(color));
        panel->addItem(item);
    }
    panel->scrollToBottom();
    appending_log_line_ = false;
}

void MainWindow::closeLogRelay() {
    std::lock_guard<std::mutex> lock(logRelayMutex());
    log_relay_open_ = false;
}

} // namespace tq
