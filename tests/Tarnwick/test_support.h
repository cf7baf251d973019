#ifndef TESTS_TARNWICK_TEST_SUPPORT_H
#define TESTS_TARNWICK_TEST_SUPPORT_H

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <tavmar/core/point_cloud.h>

#include "mainwindow.h"

namespace tav_test {

// One QtTest class per ctest entry; main() runs the class named on its command line.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, TestFactory> &testRegistry();

struct TestRegistration {
    TestRegistration(const char *name, TestFactory factory) { testRegistry()[name] = std::move(factory); }
};

#define TAV_REGISTER_QTEST(Class)                                                                                      \
    static const tav_test::TestRegistration Class##_registration(#Class, [] { return std::make_unique<Class>(); })

inline QString dataFile(const char *name) {
    return QStringLiteral(TAV_TEST_DATA_DIR "/") + QString::fromLatin1(name);
}

// dataFile() of a file the test function reads: the function fails, naming the file, when it is missing
// (a checkout without ../shared has none).
inline QString readDataFile(const char *name) {
    const QString path = dataFile(name);
    if (!QFileInfo(path).isFile())
        QTest::qFail(qPrintable(QStringLiteral("missing test data file: ") + path), __FILE__, __LINE__);
    return path;
}

// A fresh folder for Qt's settings store while it lives: nothing leaks between tests or into the
// user's own settings.
class SettingsFolder {
public:
    SettingsFolder() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Answers the modal file dialogs that open while it lives: `answer` sees each dialog and decides (select a
// file and accept, or reject). It polls for as long as it lives, however slowly the dialog comes up, and
// answers again a dialog that stays open; one that refuses every answer is rejected, so that the test goes
// on to fail on its own checks instead of hanging.
class FileDialogAnswer : public QObject {
public:
    explicit FileDialogAnswer(std::function<void(QFileDialog *)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            seen_ = true;
            if (++answers_ <= kMostAnswers)
                answer_(dialog);
            else
                dialog->reject();
        });
        timer_.start();
    }
    bool seen() const { return seen_; }

private:
    static constexpr int kMostAnswers = 50;
    std::function<void(QFileDialog *)> answer_;
    QTimer timer_;
    int answers_ = 0;
    bool seen_ = false;
};

// Accepts the next file dialog with `file` chosen. The name goes into the file name field too: selectFile
// leaves a focused field as it is while the dialog has not yet listed the folder.
inline std::function<void(QFileDialog *)> choose(const QString &file) {
    return [file](QFileDialog *dialog) {
        dialog->selectFile(file);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); name != nullptr)
            name->setText(QFileInfo(file).isAbsolute() ? QFileInfo(file).fileName() : file);
        static_cast<QDialog *>(dialog)->accept();
    };
}

// Closes every modal dialog as it appears and counts them.
class ModalCloser : public QObject {
public:
    ModalCloser() {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->isVisible()) {
                ++count_;
                modal->close();
            }
        });
        timer_.start();
    }
    int count() const { return count_; }

private:
    QTimer timer_;
    int count_ = 0;
};

// The base of the application's test classes: each test function runs with a settings folder of its own.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { settings_ = std::make_unique<SettingsFolder>(); }
    void cleanup() { settings_.reset(); }

private:
    std::unique_ptr<SettingsFolder> settings_;
};

// Small ASCII PLY files: a triangle's three vertices, with its face, or with two edges.
const char kPlyVerticesOnly[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
const char kPlyWithFace[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                            "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
const char kPlyWithEdge[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                            "property float z\nelement edge 2\nproperty int vertex1\nproperty int vertex2\nend_header\n"
                            "0 0 0\n1 0 0\n0 1 0\n0 1\n1 2\n";

// The main window of a fresh start. Shown on request only: showing creates the view's OpenGL context,
// which costs a few hundred milliseconds under the software renderer.
inline std::unique_ptr<tq::MainWindow> startWindow(bool shown = false) {
    auto window = std::make_unique<tq::MainWindow>();
    if (shown) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("main window not exposed");
    }
    return window;
}

// A key press sent straight to the widget.
inline void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A mouse move without buttons sent straight to the widget.
inline void moveMouse(QWidget *widget, const QPoint &pos) {
    QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Makes a model of the viewer current with the '.' key, as a user does (a template: the viewer's header needs
// GLEW first in some tests).
template <class Viewer> void makeCurrent(Viewer *viewer, const tq::Model *model) {
    for (std::size_t i = 0; i < viewer->models().size() && viewer->currentModel() != model; ++i)
        press(viewer, Qt::Key_Period);
    QVERIFY(viewer->currentModel() == model);
}

// The title as the user sees it: Qt's modified-mark placeholder is not shown.
inline QString shownTitle(const QWidget *window) {
    QString title = window->windowTitle();
    return title.replace(QStringLiteral("[*]"), window->isWindowModified() ? QStringLiteral("*") : QString());
}

template <class T> T *part(const QWidget *window, const char *object_name) {
    T *found = window->findChild<T *>(QString::fromLatin1(object_name));
    if (found == nullptr)
        qFatal("no %s in the %s", object_name, window->metaObject()->className());
    return found;
}

// The shown entries of File > Recent Files, without the separator and Clear.
inline QList<QAction *> recentFileEntries(const QWidget *window) {
    QList<QAction *> entries;
    for (QAction *action : part<QMenu>(window, "menuRecentFiles")->actions())
        if (action->isVisible() && !action->isSeparator() && action->objectName() != "actionClearRecentFiles")
            entries << action;
    return entries;
}

// The panel's lines, top to bottom.
inline QStringList logLines(const QWidget *window) {
    QStringList lines;
    const QListWidget *panel = part<QListWidget>(window, "listWidgetLog");
    for (int row = 0; row < panel->count(); ++row)
        lines << panel->item(row)->text();
    return lines;
}

// A one-point cloud, enough for the viewer to accept it.
inline std::unique_ptr<tq::PointCloud> tinyCloud(const std::string &name) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->add_vertex(tq::Vec<3, float>(1.0f, 2.0f, 3.0f));
    cloud->set_name(name);
    return cloud;
}

} // namespace tav_test

#endif
