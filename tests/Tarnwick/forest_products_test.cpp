// The CHM, tree-height and canopy-area commands of the main window on the real forest scan and on small
// stands, and what a new or a vanished DTM does to them.

#include "common/log_records.h"
#include "forest_test_support.h"

using namespace tav_test;

class ForestProductsTest : public WindowTest {
    Q_OBJECT

private slots:

    // The DTM mesh leaves while the CHM command shows its status text: no CHM is made on a DTM that is gone.
    void chmOfADtmThatLeavesWhileItWaits() {
        auto window = startWindow(true);
        show(window.get(), slopedCloud("stand", 20, 2, 3));
        createDtm(window.get());
        tq::Model *mesh = window->viewer()->currentModel();
        QTimer::singleShot(0, window.get(), [&] { window->viewer()->deleteModel(mesh); });
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The CHM needs a DTM: create it in the DTM panel first."));
        QVERIFY(!part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void chmAndTreeProductsOfMixedConifer() {
        auto [window, viewer, cloud] = scanWindow("MixedConifer_trees.las");
        QVERIFY(cloud != nullptr);

        // Without a DTM there is no CHM.
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The CHM needs a DTM: create it in the DTM panel first."));

        tq::DtmGenerator::Report dtm_report;
        const tq::DtmGrid dtm = expectedDtm(window.get(), cloud, dtm_report);
        createDtm(window.get());
        tq::Model *mesh = viewer->currentModel();
        tq::DtmGrid chm;
        tq::ChmGenerator::Report report;
        std::string error;
        QVERIFY(tq::ChmGenerator::generate(cloud, dtm, window->findChild<WidgetChm *>()->options(), chm,
                                           report, error));
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QString expected = QStringLiteral("%1 x %2 cells from %3 points.\nCanopy cover %4%, mean height %5 m, highest %6 m.")
                               .arg(chm.cols)
                               .arg(chm.rows)
                               .arg(report.points)
                               .arg(static_cast<double>(report.canopy_cells) * 100.0 / report.cells, 0, 'f', 1)
                               .arg(static_cast<double>(report.mean_height), 0, 'f', 1)
                               .arg(static_cast<double>(report.max_height), 0, 'f', 1);
        if (report.points_above_holes != 0)
            expected += QStringLiteral("\n%1 points above holes of the DTM left out.").arg(report.points_above_holes);
        QCOMPARE(chmMessage(window.get()), expected);
        QCOMPARE(viewer->legendTitle(), std::string("CHM (m)"));
        QCOMPARE(viewer->legendMax(), report.max_height);
        const auto raster = std::count_if(viewer->drawables().begin(), viewer->drawables().end(),
                                          [](const tq::Drawable *d) { return d->name() == "canopy height model"; });
        QCOMPARE(raster, 1);

        // A scan without a CRS is exported in EPSG:28992, as the panels say, and the log says why.
        QCOMPARE(part<QLabel>(window.get(), "labelDtmExportCrs")->text(), QStringLiteral("RD New, EPSG:28992"));
        QCOMPARE(part<QLabel>(window.get(), "labelChmExportCrs")->text(), QStringLiteral("RD New, EPSG:28992"));
        QTemporaryDir dir;
        LogRecords log;
        {
            FileDialogAnswer answer(choose(dir.filePath("chm.tif")));
            part<QPushButton>(window.get(), "buttonChmExportGeoTiff")->click();
        }
        QCOMPARE(chmMessage(window.get()), QStringLiteral("Exported."));
        QVERIFY(log.contains(el::Level::Warning, "no coordinate reference system"));
        checkRaster(dir.filePath("chm.tif"), chm);
        {
            FileDialogAnswer answer(choose(dir.filePath("chm")));
            part<QPushButton>(window.get(), "buttonChmExportAscii")->click();
        }
        checkRaster(dir.filePath("chm.asc"), chm);

        // Tree heights: 205 trees, a label on every top, the tallest first.
        std::vector<tq::TreeHeight::Tree> trees;
        tq::TreeHeight::Report heights;
        QVERIFY(tq::TreeHeight::compute(cloud, dtm, trees, heights, error));
        QCOMPARE(trees.size(), std::size_t{205});
        part<QAction>(window.get(), "actionTreeHeight")->setChecked(true);
        QString height_text = QStringLiteral("205 trees: mean height %1 m, range %2 to %3 m")
                                  .arg(static_cast<double>(heights.mean_height), 0, 'f', 1)
                                  .arg(static_cast<double>(heights.min_height), 0, 'f', 1)
                                  .arg(static_cast<double>(heights.max_height), 0, 'f', 1);
        if (heights.above_holes != 0)
            height_text += QStringLiteral(", %1 above holes of the DTM left out").arg(heights.above_holes);
        QCOMPARE(statusText(window.get()), height_text);
        const std::vector<tq::GLViewer::Label> &labels = viewer->treeHeightLabels();
        QCOMPARE(labels.size(), std::size_t{205});
        QVERIFY(std::is_sorted(labels.begin(), labels.end(),
                               [](const auto &a, const auto &b) { return a.priority > b.priority; }));
        QCOMPARE(labels.front().text,
                 QString::number(static_cast<double>(heights.max_height), 'f', 1).toStdString());

        // The tallest tree's label is written above its top: the frame changes there when the labels go.
        viewer->viewTop();
        const QImage with_labels = viewer->grabFramebuffer();
        const tq::Vec<3, float> top = viewer->camera()->projectedCoordinatesOf(labels.front().position);
        const std::vector<tq::GLViewer::Label> kept = labels;
        viewer->hideTreeHeightLabels();
        const QImage without_labels = viewer->grabFramebuffer();
        const QRect above(static_cast<int>(top.x) - 30, static_cast<int>(top.y) - 30, 60, 28);
        if (changedPixels(with_labels, without_labels, above) < 10)
            with_labels.save(QDir::temp().filePath("forest_tree_labels.png"));
        QVERIFY(changedPixels(with_labels, without_labels, above) >= 10);
        viewer->showTreeHeightLabels(kept);

        // Canopy areas: one label per crown with an outline, a report without inf or nan.
        std::vector<tq::CanopyProjection::Crown> crowns;
        tq::CanopyProjection::Report cover;
        QVERIFY(tq::CanopyProjection::compute(cloud, crowns, cover, error));
        part<QAction>(window.get(), "actionCanopyProjection")->setChecked(true);
        QCOMPARE(statusText(window.get()),
                 QStringLiteral("205 trees: canopy cover %1 m2 (%2%), sum of the crowns %3 m2")
                     .arg(cover.cover_area, 0, 'f', 1)
                     .arg(cover.cover_area * 100.0 / cover.extent_area, 0, 'f', 1)
                     .arg(cover.crowns_area, 0, 'f', 1));
        const auto outlined = std::count_if(crowns.begin(), crowns.end(),
                                            [](const auto &crown) { return crown.outline.size() >= 3; });
        QCOMPARE(static_cast<long>(viewer->canopyLabels().size()), static_cast<long>(outlined));
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{205});

        // The DTM mesh leaves: the CHM and both products go with it.
        viewer->deleteModel(mesh);
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The DTM of the CHM is gone."));
        QVERIFY(!part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QVERIFY(!hasLegend(viewer, "CHM (m)"));
        QVERIFY(!part<QAction>(window.get(), "actionTreeHeight")->isChecked());
        QVERIFY(!part<QAction>(window.get(), "actionCanopyProjection")->isChecked());
        QVERIFY(viewer->treeHeightLabels().empty());
        QVERIFY(viewer->canopyLabels().empty());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        for (const tq::Drawable *drawable : viewer->drawables())
            QVERIFY2(!drawable->is_visible(), drawable->name().c_str());
    }

    // A new DTM recomputes the products that were shown on the old one; the window then closes with all
    // of them shown.
    void newDtmRecomputesTheProducts() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        show(window.get(), slopedCloud("stand", 30, 2, 5));
        createDtm(window.get());
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        part<QAction>(window.get(), "actionTreeHeight")->setChecked(true);
        part<QAction>(window.get(), "actionCanopyProjection")->setChecked(true);
        part<QAction>(window.get(), "actionSlope")->setChecked(true);
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{5});

        part<QDoubleSpinBox>(window.get(), "spinDtmResolution")->setValue(2.0);
        createDtm(window.get());
        QVERIFY(dtmMessage(window.get()).contains(" x 15 cells"));
        QVERIFY(chmMessage(window.get()).startsWith("30 x 30 cells"));
        QVERIFY(part<QAction>(window.get(), "actionTreeHeight")->isChecked());
        QVERIFY(part<QAction>(window.get(), "actionCanopyProjection")->isChecked());
        QVERIFY(part<QAction>(window.get(), "actionSlope")->isChecked());
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{5});
        QCOMPARE(viewer->canopyLabels().size(), std::size_t{5});
        QCOMPARE(viewer->models().size(), std::size_t{2});
        QVERIFY(part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        // The window goes while the CHM dock and the products are shown: its docks and actions change as Qt
        // deletes them, after the window's members have died, and no reaction may reach those members.
        window.reset();
    }
};

TAV_REGISTER_QTEST(ForestProductsTest);
#include "forest_products_test.moc"
