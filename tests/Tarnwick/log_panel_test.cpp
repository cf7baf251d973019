/*
 * Runs the window's log list against records written through the logging library. A record from
 * the GUI thread is in the list as soon as the LOG statement ends, while one from another thread
 * waits until the GUI thread processes its events, so the tests choose deliberately where to call
 * processEvents. Copy, export and clear are reached as slots by name, and file dialogs are
 * answered by a helper set up beforehand. The last tests cover records raised while a line is
 * being added and windows that are destroyed with records still pending.
 */
#include <thread>

#include <QClipboard>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/util/logging.h>

#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

QListWidget *panelOf(const tq::MainWindow *window) {
    return part<QListWidget>(window, "listWidgetLog");
}

// A window whose panel holds nothing yet.
std::unique_ptr<tq::MainWindow> windowWithEmptyPanel() {
    // Starting the window may leave records queued; the event pass delivers them before the clear,
    // so that row 0 is the first record of the test itself.
    auto window = startWindow();
    QCoreApplication::processEvents();
    panelOf(window.get())->clear();
    return window;
}

// The slot is looked up by name at run time. An unknown name ends the program, because a call that
// silently did nothing could let a test pass for the wrong reason.
void invokePanelSlot(const tq::MainWindow *window, const char *slot) {
    if (!QMetaObject::invokeMethod(panelOf(window), slot))
        qFatal("no slot %s", slot);
}

// An unreadable file gives the single line "<missing>", which keeps it apart from an empty file,
// whose result is an empty list.
QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and an empty tail; the tail is only the final line break
    // and is dropped. An empty file splits into one empty string, which goes the same way.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class LogPanelTest : public WindowTest {
    Q_OBJECT

private slots:

    void showsErrorWarningAndInfoInTheirColours() {
        auto window = windowWithEmptyPanel();
        // The two trailing breaks must not show in the list: the expected line is "-plain info".
        LOG(INFO) << "plain info\n\n";
        LOG(WARNING) << "a warning";
        LOG(ERROR) << "an error";
        // Neither the verbose nor the fatal record may add a line. The checks below also need the
        // process to survive the fatal one.
        VLOG(1) << "verbose detail";
        LOG(FATAL) << "fatal record";
        QListWidget *panel = panelOf(window.get());
        QCOMPARE(logLines(window.get()), (QStringList{"-plain info", "-a warning", "-an error"}));
        QCOMPARE(panel->item(0)->foreground().color(), QColor(Qt::darkGray));
        QCOMPARE(panel->item(1)->foreground().color(), QColor(Qt::darkRed));
        QCOMPARE(panel->item(2)->foreground().color(), QColor(Qt::red));
    }

    void fileOpenedTwiceShowsOneDarkRedLine() {
        auto window = startWindow();
        const std::string path = readDataFile("simple.las").toStdString();
        QVERIFY(window->open(path) != nullptr);
        // Clearing between the two calls leaves the second open's message as the only line, so
        // item 0 is the one whose colour is read.
        panelOf(window.get())->clear();
        QVERIFY(window->open(path) == nullptr);
        QCOMPARE(logLines(window.get()), QStringList{QString::fromStdString("-Model already loaded: " + path)});
        QCOMPARE(panelOf(window.get())->item(0)->foreground().color(), QColor(Qt::darkRed));
    }

    void copiesSelectedLinesWithoutFinalBreak() {
        auto window = windowWithEmptyPanel();
        for (const char *text : {"one", "two", "three", "four", "five"})
            LOG(INFO) << text;
        QListWidget *panel = panelOf(window.get());
        panel->clearSelection();
        // Rows are selected in the order 3, 1, 2, yet the clipboard must hold them in list order:
        // two, three, four.
        for (const int row : {3, 1, 2})
            panel->item(row)->setSelected(true);
        invokePanelSlot(window.get(), "copySelected");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-two\n-three\n-four"));
    }

    void exportsEveryLineAsUtf8_data() {
        QTest::addColumn<QStringList>("records");
        QTest::newRow("empty panel") << QStringList{};
        // The umlaut and the sharp s take two bytes each in UTF-8, so an export in another
        // encoding would read back differently.
        QTest::newRow("three lines") << QStringList{"first", "Größe 2,5 m", "third"};
    }

    void exportsEveryLineAsUtf8() {
        QFETCH(QStringList, records);
        auto window = windowWithEmptyPanel();
        for (const QString &record : records)
            LOG(INFO) << record.toStdString();
        QTemporaryDir dir;
        const QString target = dir.filePath("panel.log");
        QString proposed;
        // The answer has to exist before the slot is called, since the dialog is handled while
        // that call runs. The proposed name is noted first, because choosing the target replaces
        // the selection.
        FileDialogAnswer answer([&](QFileDialog *dialog) {
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            choose(target)(dialog);
        });
        invokePanelSlot(window.get(), "exportLog");
        QVERIFY(QRegularExpression("^Tarnwick_\\d{14}\\.log$").match(proposed).hasMatch());
        QStringList expected;
        for (const QString &record : records)
            expected << "-" + record;
        // With no records the export must still create a file, one that holds no lines.
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(fileLines(target), expected);
    }

    void failedExportIsShownInStatusBar() {
        auto window = windowWithEmptyPanel();
        LOG(INFO) << "a line";
        // Linux lets nobody create a file directly in /proc, not even root, so the export fails
        // whatever rights the test runs with.
        const QString target = QStringLiteral("/proc/tarnwick_cannot_write_here.log");
        FileDialogAnswer answer(choose(target));
        invokePanelSlot(window.get(), "exportLog");
        QVERIFY(answer.seen());
        QCOMPARE(window->statusBar()->currentMessage(), "Failed to export log to: " + target);
    }

    void clearedPanelStartsAgainAtTheTop() {
        auto window = windowWithEmptyPanel();
        LOG(INFO) << "old";
        invokePanelSlot(window.get(), "clearLog");
        LOG(WARNING) << "new";
        QCOMPARE(logLines(window.get()), QStringList{"-new"});
    }

    void recordsOfOtherThreadsArriveThroughTheGuiThreadInOrder() {
        auto window = windowWithEmptyPanel();
        std::thread worker([] {
            for (int i = 0; i < 50; ++i)
                LOG(INFO) << "worker " << i;
        });
        // After the join all 50 records have been written, but the GUI thread has not run its
        // events since, so the list must still be empty.
        worker.join();
        QVERIFY(logLines(window.get()).isEmpty());
        QCoreApplication::processEvents();
        QStringList expected;
        for (int i = 0; i < 50; ++i)
            expected << QStringLiteral("-worker %1").arg(i);
        QCOMPARE(logLines(window.get()), expected);
    }

    void recordRaisedWhileAppendingFollowsWithoutDeadlock() {
        auto window = windowWithEmptyPanel();
        // The nested record inserts a row too and calls this handler again; the flag stops it from
        // logging without end.
        bool nested = false;
        connect(panelOf(window.get())->model(), &QAbstractItemModel::rowsInserted, window.get(), [&nested] {
            if (!nested) {
                nested = true;
                LOG(WARNING) << "raised while appending";
            }
        });
        LOG(INFO) << "outer";
        QCoreApplication::processEvents();
        // The logging library writes a record raised inside another's delivery on the same thread after
        // the outer text; that record still comes as a line of its own after the outer one.
        const QStringList lines = logLines(window.get());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("-outer"));
        QVERIFY(lines[1].endsWith(QStringLiteral("raised while appending")));
    }

    // The farewell still reaches the panel; nothing after it, nor anything queued for a window that is
    // gone, and a newer window keeps receiving when an older one goes.
    void destroyedWindowsReceiveNothing() {
        auto older = startWindow();
        auto window = windowWithEmptyPanel();
        QStringList seen;
        QListWidget *panel = panelOf(window.get());
        // Texts are copied as rows arrive, because the list itself is gone by the time they are
        // compared.
        connect(panel->model(), &QAbstractItemModel::rowsInserted, panel,
                [&seen, panel](const QModelIndex &, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        seen << panel->item(row)->text();
                });
        // This record is raised in the middle of the window's destruction, after the farewell, and
        // must not reach the list.
        connect(window->viewer(), &QObject::destroyed, [] { LOG(WARNING) << "raised while the window goes"; });
        // Joined without an event pass, so the record is still pending when the window is
        // destroyed; the pass after the reset must not deliver it.
        std::thread worker([] { LOG(INFO) << "queued for a window that goes"; });
        worker.join();
        window.reset();
        QCoreApplication::processEvents();
        QCOMPARE(seen, QStringList{"-Tarnwick bye bye"});

        auto newer = windowWithEmptyPanel();
        // The older window's farewell lands in the newer window's list, which explains the first
        // expected line.
        older.reset();
        LOG(INFO) << "after the older window went";
        QCOMPARE(logLines(newer.get()), (QStringList{"-Tarnwick bye bye", "-after the older window went"}));
        newer.reset();
        // With every window destroyed there is no list to compare; the event pass merely has to
        // get through without a crash.
        std::thread late([] { LOG(INFO) << "no window left"; });
        late.join();
        QCoreApplication::processEvents();
    }
};

TAV_REGISTER_QTEST(LogPanelTest);

#include "log_panel_test.moc"
