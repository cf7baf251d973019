/*
 * Keeps log lines as list entries and offers copying, exporting and clearing through a context
 * menu. The entries themselves are the only store, so an export writes what the list holds at that
 * moment. A failed export is both logged and passed on through statusMessage.
 */
#include "widget_log.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>
#include <QStringList>

#include <tavmar/util/logging.h>

WidgetLog::WidgetLog(QWidget *parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    // With this policy Qt emits customContextMenuRequested on a right click, which is what brings
    // up the menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &WidgetLog::showContextMenu);
}

void WidgetLog::showContextMenu(const QPoint &p) {
    // Built at the first request and reused afterwards; the panel is its parent and deletes it.
    if (context_menu_ == nullptr) {
        context_menu_ = new QMenu(this);
        context_menu_->addAction(tr("Copy"), this, &WidgetLog::copySelected);
        context_menu_->addSeparator();
        context_menu_->addAction(tr("Export log"), this, &WidgetLog::exportLog);
        context_menu_->addSeparator();
        context_menu_->addAction(tr("Clear log"), this, &WidgetLog::clearLog);
    }
    context_menu_->popup(mapToGlobal(p));
}

void WidgetLog::copySelected() {
    // Top to bottom, whatever order the lines were selected in.
    QList<QListWidgetItem *> selected = selectedItems();
    std::sort(selected.begin(), selected.end(),
              [this](QListWidgetItem *a, QListWidgetItem *b) { return row(a) < row(b); });
    QStringList lines;
    for (const QListWidgetItem *item : selected)
        lines << item->text();
    // Newlines go between the lines only, so the last one has none, unlike in an exported file.
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void WidgetLog::exportLog() {
    // The time runs from year to second in fixed width, so the proposed names sort by age.
    const QString proposed =
        QStringLiteral("Tarnwick_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + ".log";
    const QString file_name = QFileDialog::getSaveFileName(
        this, tr("Export log to file"), proposed, tr("Tarnwick log file (*.log)") + "\n" + tr("All formats (*.*)"));
    // An empty name means that the dialog was cancelled, which is no failure.
    if (file_name.isEmpty())
        return;
    if (!writeLines(file_name)) {
        LOG(WARNING) << "Failed to export log to: " << file_name.toStdString();
        emit statusMessage(tr("Failed to export log to: %1").arg(file_name));
    }
}

bool WidgetLog::writeLines(const QString &file_name) const {
    QSaveFile file(file_name);
    // Text mode turns each '\n' into the line ending of the platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (int row = 0; row < count(); ++row) {
        const QByteArray line = item(row)->text().toUtf8() + '\n';
        if (file.write(line) != line.size()) {
            // After this, commit() discards the temporary file and returns false, so the break
            // needs no return value of its own.
            file.cancelWriting();
            break;
        }
    }
    // Also false when the data cannot be flushed or the target cannot be replaced. An empty list
    // gives an empty file.
    return file.commit();
}

void WidgetLog::clearLog() {
    clear();
}
