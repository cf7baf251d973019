/*
 * Runs the main window's save action against real files and checks what lands on disk and what the
 * window then reports. Most tests open or build a model, answer the save dialog through saveAs()
 * and read the result back, either with the library's loaders or byte by byte. Others cover a
 * refused path, a window without a model and the file name the dialog proposes. The data-driven
 * tests repeat one save for several formats or kinds of model.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/surface_mesh_io.h>

#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

// Runs File > Save answering its dialog with `file`; the dialog's filters go to `filters`.
void writeText(const QString &path, const char *text) {
    // A short or failed write stops the whole run, because the tests that follow would otherwise
    // judge a broken input file. The length comes from strlen(), so the text must not contain a
    // NUL. The file is closed when the function returns.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != static_cast<qint64>(std::strlen(text)))
        qFatal("cannot write %s", qPrintable(path));
}

// Returns what onSaveFile itself returned. The answer object is created before the call because
// the dialog opens and is answered while onSaveFile is still running.
bool saveAs(tq::MainWindow *window, const QString &file, QStringList *filters = nullptr) {
    FileDialogAnswer answer([&](QFileDialog *dialog) {
        // The filters are copied before choose() answers the dialog.
        if (filters != nullptr)
            *filters = dialog->nameFilters();
        choose(file)(dialog);
    });
    bool saved = false;
    // The slot is called by name. If the call itself fails the run stops, so that it cannot pass
    // for a save that returned false.
    if (!QMetaObject::invokeMethod(window, "onSaveFile", Q_RETURN_ARG(bool, saved)))
        qFatal("onSaveFile not invoked");
    if (!answer.seen())
        qWarning("no save dialog appeared");
    return saved;
}

} // namespace

class SaveFileTest : public WindowTest {
    Q_OBJECT

private slots:

    void savedCloudIsReportedAndBecomesRecent() {
        QTemporaryDir dir;
        const QString target = dir.filePath("copy.ply");
        auto window = startWindow();
        QVERIFY(window->open(readDataFile("simple.las").toStdString()) != nullptr);
        QStringList filters;
        QVERIFY(saveAs(window.get(), target, &filters));

        QCOMPARE(window->statusBar()->currentMessage(), "Model successfully saved to: " + target);
        // The saved copy moves to the front of the recent files, while the title still names
        // simple.las: saving a copy does not rename the open model.
        QCOMPARE(recentFileEntries(window.get())[0]->data().toString(), target);
        QCOMPARE(shownTitle(window.get()), QStringLiteral("simple.las - Tarnwick"));
        std::unique_ptr<tq::PointCloud> reread(tq::PointCloudIO::load(target.toStdString()));
        QVERIFY(reread != nullptr);
        QCOMPARE(reread->n_vertices(), 1065u);

        // What the point-cloud writer writes, then every file.
        QCOMPARE(filters.size(), 3);
        QCOMPARE(filters.back(), QStringLiteral("All formats (*.*)"));
        // The last filter is left out of the loop since it holds *.*, one of the patterns the
        // writer's own filters must not contain.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(filters[i].contains("*.las") && filters[i].contains("*.xyz"));
            for (const char *unwritable : {"*.ptx", "*.obj", "*.plm", "*.*"})
                QVERIFY2(!filters[i].contains(QLatin1String(unwritable)), qPrintable(filters[i]));
        }
    }

    // A cloud whose CRS is GeoTIFF keys, saved with a class above 31 (LAS 1.4 point format 6), states the
    // keys' CRS as WKT with the WKT bit, as that format requires; read with the bytes of the file alone.
    void wideLasStatesTheKeysAsWkt() {
        QTemporaryDir dir;
        auto window = startWindow();
        auto *cloud = dynamic_cast<tq::PointCloud *>(window->open(readDataFile("MixedConifer.las").toStdString()));
        QVERIFY(cloud != nullptr);
        // Point formats before 6 keep the class in five bits, so 31 is their highest value. One
        // point of class 40 is enough to need the wider format.
        cloud->get_vertex_property<unsigned short>("v:classification")[tq::PointCloud::Vertex(0)] = 40;
        const QString target = dir.filePath("wide.las");
        QVERIFY(saveAs(window.get(), target));

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 375 bytes is the size of a LAS 1.4 header. Checking it first keeps the fixed header
        // offsets below inside the data.
        QVERIFY(bytes.size() > 375);
        const auto u16 = [&bytes](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
        // Byte 25 holds the minor version, and the point format at byte 104 is masked to its low
        // six bits. Bit 0x10 of the global encoding at offset 6 is the WKT flag.
        QCOMPARE(static_cast<int>(bytes[25]), 4);
        QCOMPARE(bytes[104] & 0x3F, 6);
        QVERIFY(u16(6) & 0x10);
        QStringList records;
        QByteArray wkt;
        // The header states its own size at offset 94, and the first variable-length record starts
        // right after it. The number of records is read from offset 100.
        int at = u16(94);
        for (quint32 i = 0, n = qFromLittleEndian<quint32>(bytes.constData() + 100); i < n; ++i) {
            // The user id is a field of 16 bytes padded with NULs, so only the part before the
            // first NUL is compared.
            const QByteArray user = QByteArray(bytes.constData() + at + 2, 16).split('\0').front();
            const int record = u16(at + 18), length = u16(at + 20);
            if (user == "LASF_Projection")
                records << QString::number(record);
            if (user == "LASF_Projection" && record == 2112)
                wkt = QByteArray(bytes.constData() + at + 54, length).split('\0').front();
            // Each record has a header of 54 bytes before its data: with a length of 100, the next
            // one starts 154 bytes further on.
            at += 54 + length;
        }
        // The GeoTIFF key directory (34735) is kept and the WKT record (2112) follows it; no other
        // projection record may appear.
        QCOMPARE(records, QStringList({"34735", "2112"}));
        QVERIFY2(wkt.startsWith("PROJCS[\"NAD83 / UTM zone 12N\"") && wkt.contains("AUTHORITY[\"EPSG\",\"26912\"]]"),
                 wkt.constData());
    }

    // Linux lets no ordinary file be created in /proc, so the write fails whichever user runs the
    // test. The recent list must still hold only the opened file.
    void failedSaveIsReportedAndChangesNothing() {
        const QString target = QStringLiteral("/proc/tarnwick_cannot_write_here.ply");
        auto window = startWindow();
        QVERIFY(window->open(readDataFile("simple.las").toStdString()) != nullptr);
        QVERIFY(!saveAs(window.get(), target));
        QCOMPARE(window->statusBar()->currentMessage(), "Failed to save model to: " + target);
        QCOMPARE(recentFileEntries(window.get()).size(), 1);
        QCOMPARE(recentFileEntries(window.get())[0]->data().toString(), dataFile("simple.las"));
    }

    void saveWithoutModelOpensNoDialog() {
        auto window = startWindow();
        FileDialogAnswer answer([](QFileDialog *dialog) { dialog->reject(); });
        // Starts as true, so the false checked below must come from the slot.
        bool saved = true;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onSaveFile", Q_RETURN_ARG(bool, saved)));
        // Gives a dialog that opens late the time to appear before seen() is asked.
        QTest::qWait(100);
        QVERIFY(!saved);
        QVERIFY(!answer.seen());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No model exists"));
    }

    void nameWithoutExtensionIsProposedAsPly() {
        QTemporaryDir dir;
        auto window = startWindow();
        window->viewer()->addModel(tinyCloud(dir.filePath("cloud").toStdString()).release());
        QString proposed;
        FileDialogAnswer answer([&proposed](QFileDialog *dialog) {
            // value(0) gives an empty string when nothing is selected, so a missing proposal fails
            // the comparison instead of reading out of range.
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        bool saved = true;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "onSaveFile", Q_RETURN_ARG(bool, saved)));
        QVERIFY(!saved);
        QCOMPARE(proposed, dir.filePath("cloud.ply"));
    }

    // A facet at (1000, 2000, 10) opened after a tile whose frame is (995, 1990, 5) is moved into that frame;
    // File > Save writes it where it lies in every surface-mesh format, those that hold no offset included.
    void movedMeshSavesWhereItLies_data() {
        QTest::addColumn<QString>("target");
        // The rows come from the library's own list, so a newly added mesh writer is tested
        // without a change here.
        for (const std::string &extension : tq::SurfaceMeshIO::writable_extensions())
            QTest::newRow(extension.c_str()) << QString::fromStdString("saved." + extension);
    }

    void movedMeshSavesWhereItLies() {
        QFETCH(QString, target);
        QTemporaryDir dir;
        // The first point is the lowest corner of the tile and becomes the frame. The facet's
        // corner (1000, 2000, 10) is then held as (5, 10, 5).
        writeText(dir.filePath("tile.xyz"), "995 1990 5\n1005 2010 15\n");
        writeText(dir.filePath("facet.stl"), "solid facet\n  facet normal 0 0 1\n    outer loop\n"
                                             "      vertex 1000 2000 10\n      vertex 1001.5 2000 10\n"
                                             "      vertex 1000 2001.25 10\n    endloop\n  endfacet\nendsolid\n");
        auto window = startWindow();
        QVERIFY(window->open(dir.filePath("tile.xyz").toStdString()) != nullptr);
        auto *mesh = dynamic_cast<tq::SurfaceMesh *>(window->open(dir.filePath("facet.stl").toStdString()));
        QVERIFY(mesh != nullptr);
        tq::Vec3d frame;
        QVERIFY(tq::translation_of(*mesh, frame));
        QCOMPARE(frame, tq::Vec3d(995, 1990, 5));

        QVERIFY(saveAs(window.get(), dir.filePath(target)));
        std::unique_ptr<tq::SurfaceMesh> saved(tq::SurfaceMeshIO::load(dir.filePath(target).toStdString()));
        QVERIFY(saved != nullptr);
        tq::Vec3d offset;
        tq::translation_of(*saved, offset);
        std::vector<tq::Vec3d> corners;
        for (const auto v : saved->vertices())
            corners.push_back(tq::Vec3d(saved->position(v)) + offset);
        // The order of the corners in the file is not part of the check, so they are sorted by x,
        // then y, then z to match the expected list.
        std::sort(corners.begin(), corners.end(), [](const tq::Vec3d &a, const tq::Vec3d &b) {
            return std::make_tuple(a.x, a.y, a.z) < std::make_tuple(b.x, b.y, b.z);
        });
        const std::vector<tq::Vec3d> expected = {tq::Vec3d(1000, 2000, 10), tq::Vec3d(1000, 2001.25, 10),
                                                 tq::Vec3d(1001.5, 2000, 10)};
        QCOMPARE(corners.size(), expected.size());
        // The sizes were compared first, so the index is valid in both lists. The tolerance allows
        // for rounding in the formats.
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2((corners[i] - expected[i]).length() < 1e-4,
                     qPrintable(QString("corner at %1 %2 %3").arg(corners[i].x).arg(corners[i].y).arg(corners[i].z)));
    }

    void everyKindSavesThroughItsWriter_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("offered");
        QTest::newRow("surface mesh as OFF") << QByteArray(kPlyWithFace) << "mesh.off"
                                             << "Surface Mesh (*.ply *.obj";
        QTest::newRow("graph as PLY") << QByteArray(kPlyWithEdge) << "graph.ply"
                                      << "Graph (*.ply)";
    }

    void everyKindSavesThroughItsWriter() {
        QFETCH(QByteArray, source);
        QFETCH(QString, target);
        QFETCH(QString, offered);
        QTemporaryDir dir;
        // Both rows use the name source.ply, so the kind of model, and with it the filter offered,
        // depends on the content and not on the file name.
        QFile file(dir.filePath("source.ply"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(source) == source.size());
        // Closing writes out buffered bytes before the window opens the file.
        file.close();
        auto window = startWindow();
        QVERIFY(window->open(file.fileName().toStdString()) != nullptr);
        QStringList filters;
        QVERIFY(saveAs(window.get(), dir.filePath(target), &filters));
        QVERIFY(QFileInfo(dir.filePath(target)).size() > 0);
        // The second filter names the kind. value(1) is empty if there is none, which fails the
        // check without an index error.
        QVERIFY2(filters.value(1).startsWith(offered), qPrintable(filters.join(" | ")));
    }
};

TAV_REGISTER_QTEST(SaveFileTest);

#include "save_file_test.moc"
