/*
 * Starts the viewer window, opens and closes it, and checks what passes through the persistent
 * settings from one run to the next: the recent-file list and the last folder. The tests and the
 * window share one QSettings store, which stored() and store() reach by the same two names. Values
 * a window should pick up must be stored before startWindow(), and values it leaves behind are
 * read after close().
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "test_support.h"

using namespace tav_test;

namespace {

QVariant stored(const char *key) {
    return QSettings(QStringLiteral("tavmar"), QStringLiteral("Viewer")).value(QLatin1String(key));
}

void store(const char *key, const QVariant &value) {
    QSettings(QStringLiteral("tavmar"), QStringLiteral("Viewer")).setValue(QLatin1String(key), value);
}

// The local QFile closes when the function returns, which flushes the two points to disk before a
// caller opens the path. A failed open or write ends the run through qFatal.
QString touch(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("0 0 0\n1 1 1\n") <= 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class WindowSettingsTest : public WindowTest {
    Q_OBJECT

private slots:

    void settingsWrittenOnCloseAreReadAtNextStart() {
        const QString path = readDataFile("simple.las");
        {
            // The inner scope destroys the first window before the second one starts, so the
            // second can know the file only from the settings.
            auto window = startWindow();
            QVERIFY(window->open(path.toStdString()) != nullptr);
            QVERIFY(window->close());
        }
        QCOMPARE(stored("recentFiles").toStringList(), QStringList{path});
        QCOMPARE(stored("currentDirectory").toString(), QStringLiteral(TAV_TEST_DATA_DIR));

        auto window = startWindow();
        const QList<QAction *> recent = recentFileEntries(window.get());
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0]->data().toString(), path);
        QString start_folder;
        FileDialogAnswer answer([&start_folder](QFileDialog *dialog) {
            start_folder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onOpenFile"));
        QCOMPARE(start_folder, QDir(QStringLiteral(TAV_TEST_DATA_DIR)).absolutePath());
    }

    void recentListKeepsFilesThatExistAndShowsFive() {
        QTemporaryDir dir;
        QStringList listed, existing;
        for (int i = 0; i < 8; ++i) {
            const QString path = dir.filePath(QStringLiteral("cloud%1.xyz").arg(i));
            listed << path;
            // cloud2 and cloud5 are listed but not created, so six files remain: 0, 1, 3, 4, 6 and
            // 7. The menu stops at cloud6, while the list saved on close still holds cloud7.
            if (i != 2 && i != 5)
                existing << touch(path);
        }
        store("recentFiles", listed);

        auto window = startWindow();
        const QList<QAction *> recent = recentFileEntries(window.get());
        QCOMPARE(recent.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(recent[i]->data().toString(), existing[i]);
            QCOMPARE(recent[i]->text(), QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(existing[i]).fileName()));
        }
        QVERIFY(window->close());
        QCOMPARE(stored("recentFiles").toStringList(), existing);
    }

    void vanishedFolderLeavesStoredFolder() {
        QTemporaryDir kept;
        store("currentDirectory", kept.path());
        auto window = startWindow();
        {
            // The temporary folder is deleted at the end of this block while the window is still
            // open, so close() meets a last folder that no longer exists.
            QTemporaryDir vanishing;
            QVERIFY(window->open(touch(vanishing.filePath("cloud.xyz")).toStdString()) != nullptr);
        }
        QVERIFY(window->close());
        QCOMPARE(stored("currentDirectory").toString(), kept.path());
    }

    void clearEmptiesTheRecentList() {
        store("recentFiles", QStringList{dataFile("simple.las")});
        auto window = startWindow();
        QCOMPARE(recentFileEntries(window.get()).size(), 1);
        part<QAction>(window.get(), "actionClearRecentFiles")->trigger();
        QVERIFY(recentFileEntries(window.get()).isEmpty());
        QVERIFY(window->close());
        QVERIFY(stored("recentFiles").toStringList().isEmpty());
    }
};

TAV_REGISTER_QTEST(WindowSettingsTest);

#include "window_settings_test.moc"
