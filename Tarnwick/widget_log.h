#ifndef TARNWICK_WIDGET_LOG_H
#define TARNWICK_WIDGET_LOG_H

#include <QListWidget>

class QMenu;

// The log panel: one entry per shown log record. Its context menu copies the selected lines, exports
// every line to a text file and clears the panel. GUI thread only.
class WidgetLog : public QListWidget {
    Q_OBJECT

public:
    explicit WidgetLog(QWidget *parent = nullptr);

signals:
    // A sentence for the status bar (a failed export).
    void statusMessage(const QString &text);

private slots:
    void showContextMenu(const QPoint &p);
    void copySelected();
    void exportLog();
    void clearLog();

private:
    // Writes every entry as a line of UTF-8 text; the file is replaced only when all was written.
    bool writeLines(const QString &file_name) const;

    QMenu *context_menu_ = nullptr;
};

#endif
