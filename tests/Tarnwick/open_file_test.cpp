/*
 * Opens files through the main window and checks what the user is left with: the viewer's models,
 * the title, the recent files, the status bar and the log. Small fixtures are written by writeFile
 * into a temporary directory, while real scans come from the data files. Each test starts its own
 * window, then goes through open(), the open dialog, a drop or a recent-file entry. Tests that
 * expect no model finish in expectNothingOpened, and slots of the window are invoked by name
 * through the meta-object. LogRecords objects are created just before the call whose messages
 * matter.
 */
#include <cstdint>
#include <vector>

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>

#include "common/log_records.h"
#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

// The name keeps its extension because the window picks a reader by it. A failed write aborts the
// whole run: a missing fixture would let the tests of bad files pass for the wrong reason. The
// file is closed on return, before anyone opens the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// Empty, failing the test function, when the file cannot be read.
QByteArray headOf(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // QVERIFY contains a bare return, which does not compile in a function returning a value,
        // so the failure is recorded directly.
        QTest::qFail(qPrintable("cannot read " + path), __FILE__, __LINE__);
        return QByteArray();
    }
    // Gives fewer bytes than asked for when the file is shorter.
    return file.read(size);
}

// Two scans of two points each.
QByteArray twoScanPtx() {
    // Two columns by one row make two points. Then come the scanner's position, its three axes and
    // a 4 x 4 identity matrix, so the points keep their coordinates.
    QByteArray scan = "2\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    return scan + "1.5 2.5 3.5 0.5\n4.5 5.5 6.5 0.5\n" + scan + "7.5 8.5 9.5 0.5\n1.5 1.5 1.5 0.5\n";
}

} // namespace

class OpenFileTest : public WindowTest {
    Q_OBJECT

private:
    // A failing check here returns only from this helper, not from the test that called it, so
    // callers use it as their last step.
    static void expectNothingOpened(const tq::MainWindow *window) {
        QVERIFY(window->viewer()->models().empty());
        QCOMPARE(shownTitle(window), QStringLiteral("Untitled - Tarnwick"));
        QVERIFY(recentFileEntries(window).isEmpty());
        QCOMPARE(part<QLabel>(window, "statusLabel")->text(), QStringLiteral("Ready"));
        QVERIFY(part<QProgressBar>(window, "progressBar")->isHidden());
    }

private slots:

    void opensRealLasWithItsNameInTitleAndRecentFiles_data() {
        QTest::addColumn<bool>("upper_case_link");
        QTest::newRow("as shipped") << false;
        QTest::newRow("upper-case extension") << true;
    }

    void opensRealLasWithItsNameInTitleAndRecentFiles() {
        QFETCH(bool, upper_case_link);
        QTemporaryDir dir;
        QString path = readDataFile("MixedConifer.las");
        if (upper_case_link) {
            // The link gives the same bytes a second name with an upper-case extension. The
            // model's name, the title and the recent entry must then follow the link, not its
            // target.
            const QString link = dir.filePath("Plot7.LAS");
            QVERIFY(QFile::link(path, link));
            path = link;
        }
        auto window = startWindow();
        tq::Model *model = window->open(path.toStdString());
        QVERIFY(model != nullptr);
        auto *cloud = dynamic_cast<tq::PointCloud *>(model);
        QVERIFY(cloud != nullptr);
        QCOMPARE(cloud->n_vertices(), 37657u);
        QCOMPARE(model->name(), path.toStdString());
        QCOMPARE(window->viewer()->models().size(), std::size_t{1});
        QCOMPARE(window->viewer()->currentModel(), model);

        const QString file_name = QFileInfo(path).fileName();
        QCOMPARE(shownTitle(window.get()), file_name + " - Tarnwick");
        const QList<QAction *> recent = recentFileEntries(window.get());
        QCOMPARE(recent.size(), 1);
        // The ampersand makes the digit the menu shortcut. The text shows the bare file name, and
        // the full path travels in the action's data.
        QCOMPARE(recent[0]->text(), "&1 " + file_name);
        QCOMPARE(recent[0]->data().toString(), path);
        QCOMPARE(part<QLabel>(window.get(), "statusLabel")->text(), QStringLiteral("Ready"));
        QVERIFY(part<QProgressBar>(window.get(), "progressBar")->isHidden());
    }

    // The progress of a load repaints the bar, not the scene shown meanwhile; the scene is drawn again once
    // the new cloud is in it.
    void openingDrawsNoFrameOfTheSceneUntilTheCloudIsAdded() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        QVERIFY(window->open(dataFile("MixedConifer.las").toStdString()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->frameCount() > 0, 30000);
        // Lets repaints still pending after the first frame finish, so that the count taken next
        // is settled.
        QTest::qWait(50);
        const std::uint64_t frames = viewer->frameCount();
        std::vector<std::uint64_t> frames_at_steps;
        auto *bar = part<QProgressBar>(window.get(), "progressBar");
        // Notes the frame count at each step of the bar. A scene redrawn during the load would
        // show up as a higher number in the list.
        connect(bar, &QProgressBar::valueChanged, [&] { frames_at_steps.push_back(viewer->frameCount()); });
        QVERIFY(window->open(dataFile("autzen_trim.laz").toStdString()) != nullptr);
        // Without this check a load that reported no progress would pass, since two empty lists
        // are equal.
        QVERIFY(frames_at_steps.size() > 10);
        QCOMPARE(frames_at_steps, std::vector<std::uint64_t>(frames_at_steps.size(), frames));
        // Even after open() returns no frame has been drawn. The new one appears only once the
        // event loop runs, in the wait below.
        QCOMPARE(viewer->frameCount(), frames);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->frameCount() > frames, 30000);
    }

    void openingTheSameFileAgainAddsNothing() {
        auto window = startWindow();
        const std::string path = readDataFile("MixedConifer.las").toStdString();
        QVERIFY(window->open(path) != nullptr);
        LogRecords log;
        // A duplicate returns null although its model is in the viewer, so null does not mean that
        // the file is unreadable.
        QVERIFY(window->open(path) == nullptr);
        QCOMPARE(log.warnings(), std::vector<std::string>{"Model already loaded: " + path});
        QCOMPARE(window->viewer()->models().size(), std::size_t{1});
        QCOMPARE(recentFileEntries(window.get()).size(), 1);
    }

    void badFilesOpenNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty LAS") << "empty.las" << QByteArray() << "Load point cloud failed";
        // A LAS header takes at least 227 bytes, so 150 bytes end inside it.
        QTest::newRow("LAS cut in its header")
            << "cut.las" << headOf(dataFile("MixedConifer.las"), 150) << "Load point cloud failed";
        // The header promises 4e9 x 12 bytes, or 48 GB, and 12 bytes follow. The count fits an
        // unsigned 32-bit integer but not a signed one, and the load must fail at the header.
        QTest::newRow("PLY declaring 4e9 vertices")
            << "huge.ply"
            << QByteArray("ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
                          "property float y\nproperty float z\nend_header\n") +
                   QByteArray(12, '\0')
            << "Failed to read ply header";
        // All three vertices are present (36 bytes), followed by room for one triangle: 1 count
        // byte + 3 x 4 index bytes = 13. Only the face count is out of proportion.
        QTest::newRow("PLY declaring 4e9 faces")
            << "faces.ply"
            << QByteArray("ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                          "property float y\nproperty float z\nelement face 4000000000\n"
                          "property list uchar int vertex_indices\nend_header\n") +
                   QByteArray(3 * 12 + 13, '\0')
            << "Failed to read ply header";
        QTest::newRow("XYZ without numbers")
            << "words.xyz" << QByteArray("north east up\n") << "Load point cloud failed";
        // The content would be a valid XYZ line, so the refusal comes from the extension alone.
        QTest::newRow("unknown extension") << "cloud.txt" << QByteArray("1 2 3\n") << "Unknown file format: txt";
        QTest::newRow("no extension") << "cloud" << QByteArray("1 2 3\n") << "Unknown file format: no extension";
        QTest::newRow("GeoJSON goes to the point-cloud reader")
            << "area.geojson" << QByteArray("{\"type\": \"FeatureCollection\", \"features\": []}")
            << "Unknown file format: geojson";
    }

    void badFilesOpenNothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        auto window = startWindow();
        LogRecords log;
        QVERIFY(window->open(path.toStdString()) == nullptr);
        // The expected message ties the refusal to its cause; a null result alone would also fit a
        // file that was never found.
        QVERIFY2(log.contains(logged.toStdString()), qPrintable(logged));
        expectNothingOpened(window.get());
    }

    void plyKindFollowsItsElements_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::newRow("faces") << QByteArray(kPlyWithFace) << "surface mesh";
        QTest::newRow("edges") << QByteArray(kPlyWithEdge) << "graph";
        QTest::newRow("vertices only") << QByteArray(kPlyVerticesOnly) << "point cloud";
    }

    void plyKindFollowsItsElements() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The same file name serves all rows, so only the elements in the header can decide the
        // kind of model.
        const QString path = writeFile(dir, "model.ply", bytes);
        auto window = startWindow();
        tq::Model *model = window->open(path.toStdString());
        QVERIFY(model != nullptr);
        const QString found = dynamic_cast<tq::SurfaceMesh *>(model)  ? "surface mesh"
                              : dynamic_cast<tq::Graph *>(model)      ? "graph"
                              : dynamic_cast<tq::PointCloud *>(model) ? "point cloud"
                                                                      : "other";
        QCOMPARE(found, kind);
    }

    void ptxScansOpenOnceByTheirPrefix() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "station.ptx", twoScanPtx());
        auto window = startWindow();
        tq::Model *last = window->open(path.toStdString());
        QVERIFY(last != nullptr);
        QCOMPARE(window->viewer()->models().size(), std::size_t{2});
        // One file gives two models, and open() returns the one added last.
        QCOMPARE(last, window->viewer()->models().back());
        // The scan's name is the path without its extension plus an index, and the second scan
        // carries 1.
        QCOMPARE(QString::fromStdString(last->name()), dir.filePath("station-#1"));
        QCOMPARE(recentFileEntries(window.get())[0]->data().toString(), path);

        LogRecords log;
        // No model is named station.ptx, so comparing the path with the model names would miss
        // this duplicate.
        QVERIFY(window->open(path.toStdString()) == nullptr);
        QVERIFY(log.contains(el::Level::Warning, "Model already loaded: " + path.toStdString()));
        QCOMPARE(window->viewer()->models().size(), std::size_t{2});
    }

    void openDialogOffersReadableFormatsThenAllFiles() {
        // a dialog told to open a missing file would stay open
        const QString simple = readDataFile("simple.las");
        // A failure inside readDataFile does not end this function, so it has to be asked for
        // here.
        if (QTest::currentTestFailed())
            return;
        auto window = startWindow();
        QStringList filters;
        FileDialogAnswer answer([&filters, &simple](QFileDialog *dialog) {
            filters = dialog->nameFilters();
            // choose() returns a callable that answers the dialog, applied here once the filters
            // have been noted.
            choose(simple)(dialog);
        });
        bool opened = false;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onOpenFile", Q_RETURN_ARG(bool, opened)));
        QVERIFY(answer.seen());
        QVERIFY(opened);
        QCOMPARE(window->viewer()->models().size(), std::size_t{1});
        // The readable formats, then every file.
        QVERIFY(filters.size() > 1);
        QCOMPARE(filters.back(), QStringLiteral("All formats (*.*)"));
        // Stops before the last entry, which is the "All formats" one checked above.
        for (int i = 0; i + 1 < filters.size(); ++i) {
            for (const char *unreadable : {"geojson", "trilist", "*.*"})
                QVERIFY2(!filters[i].contains(QLatin1String(unreadable)), qPrintable(filters[i]));
        }
        QVERIFY(filters[0].contains("*.las") && filters[0].contains("*.ptx") && filters[0].contains("*.plm"));
    }

    void cancelledOpenDialogChangesNothing() {
        auto window = startWindow();
        FileDialogAnswer answer([](QFileDialog *dialog) { dialog->reject(); });
        // Starts as true, so the false expected below must come from the slot.
        bool opened = true;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onOpenFile", Q_RETURN_ARG(bool, opened)));
        // Makes sure that a dialog really appeared; otherwise a slot that did nothing would pass
        // as a cancelled one.
        QVERIFY(answer.seen());
        QVERIFY(!opened);
        expectNothingOpened(window.get());
    }

    // Events processed while a file opens can neither start a second open nor close the window, which
    // would free the models; the commands come back afterwards.
    void busyWindowRefusesSecondOpenAndClose() {
        auto window = startWindow(true);
        QAction *open_action = part<QAction>(window.get(), "actionFileOpen");
        QAction *save_action = part<QAction>(window.get(), "actionFileSave");
        // Each flag starts at the value that fails its check, so a probe that never ran cannot
        // pass.
        bool sampled = false, commands_enabled = true, viewer_enabled = true, second_refused = false, closed = true;
        QTimer probe;
        // A zero interval fires whenever events are processed, which here happens in the middle of
        // the load.
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, [&] {
            if (sampled)
                return;
            // Set before the calls below, since they may process events themselves and enter the
            // probe again.
            sampled = true;
            commands_enabled = open_action->isEnabled() || save_action->isEnabled();
            viewer_enabled = window->viewer()->isEnabled();
            // A different file from the one being loaded, so the refusal cannot be that of a model
            // already open.
            second_refused = window->open(readDataFile("simple.las").toStdString()) == nullptr;
            closed = window->close();
        });
        probe.start();
        tq::Model *model = window->open(readDataFile("MixedConifer.las").toStdString());
        probe.stop();

        QVERIFY(sampled);
        QVERIFY(!commands_enabled);
        QVERIFY(!viewer_enabled);
        QVERIFY(second_refused);
        QVERIFY(!closed);
        QVERIFY(model != nullptr);
        QCOMPARE(window->viewer()->models().size(), std::size_t{1});
        QVERIFY(window->isVisible());
        QVERIFY(open_action->isEnabled() && save_action->isEnabled());
        QVERIFY(window->viewer()->isEnabled());
    }

    void droppedFilesOpenEach() {
        QTemporaryDir dir;
        const QString bad = writeFile(dir, "bad.las", QByteArray("not a LAS file"));
        auto window = startWindow();
        QMimeData mime;
        // The bad file sits between two good ones: two models and the title of the last show that
        // a failure does not stop the rest.
        mime.setUrls({QUrl::fromLocalFile(readDataFile("simple.las")), QUrl::fromLocalFile(bad),
                      QUrl::fromLocalFile(readDataFile("Topography.las"))});
        // The drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QCOMPARE(window->viewer()->models().size(), std::size_t{2});
        QCOMPARE(shownTitle(window.get()), QStringLiteral("Topography.las - Tarnwick"));
    }

    void recentFileEntryOpensItsFile() {
        {
            // Stored before the window starts, so that its menu can be filled from it. The braces
            // end the settings object, which writes the value out.
            QSettings settings("tavmar", "Viewer");
            settings.setValue("recentFiles", QStringList{readDataFile("simple.las")});
        }
        auto window = startWindow();
        const QList<QAction *> recent = recentFileEntries(window.get());
        QCOMPARE(recent.size(), 1);
        recent[0]->trigger();
        QCOMPARE(window->viewer()->models().size(), std::size_t{1});
        QCOMPARE(window->viewer()->currentModel()->name(), dataFile("simple.las").toStdString());
    }

    void snapshotProposesTheModelNameAsPng() {
        auto window = startWindow();
        QString proposed;
        // Keeps the proposed path and cancels, so no image is written. value(0) gives an empty
        // string when nothing is selected.
        const auto remember = [&proposed](QFileDialog *dialog) {
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
        };
        {
            FileDialogAnswer answer(remember);
            QVERIFY(QMetaObject::invokeMethod(window.get(), "saveSnapshot"));
            QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("untitled.png"));
        }
        // Only the name matters here, so a tiny cloud carries the path of the real file. release()
        // hands the cloud over to the viewer.
        window->viewer()->addModel(tinyCloud(readDataFile("MixedConifer.las").toStdString()).release());
        {
            FileDialogAnswer answer(remember);
            QVERIFY(QMetaObject::invokeMethod(window.get(), "saveSnapshot"));
            // The whole path is compared: the image is proposed in the model's folder, with .las
            // replaced by .png.
            QCOMPARE(proposed, dataFile("MixedConifer.png"));
        }
    }
};

TAV_REGISTER_QTEST(OpenFileTest);

#include "open_file_test.moc"
