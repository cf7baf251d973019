// GLEW before any Qt OpenGL header.
#include "wind_test_support.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <pcd_algorithm/tree_wind.h>

#include "test_support.h"
#include "viewer/glviewer.h"
#include "widget_wind.h"
#include "wind/wind_particles.h"

using namespace tav_test;

namespace {

// Two block trees, 6 m apart along x.
VoxelScene twoTrees() {
    // addBlockTree appends, so the tree at x = 10 has index 0 and the one at x = 16 index 1. The
    // tests rely on that order and count when they set trees[1] or expect two air vectors.
    VoxelScene scene;
    scene.addBlockTree(10, 10, 1, 3, 3, 8);
    scene.addBlockTree(16, 10, 1, 3, 3, 8);
    return scene;
}

} // namespace

// Each window test works the panel through its widgets, found by object name, and then looks at
// the members of the window, the tree wind and the particles behind it. Tests that need voxels
// call handVoxels first. Those that need a real paint show the window and wait for its exposure;
// the others run without showing it, so no paint comes between their steps.
class WindCommandsTest : public WindowTest {
    Q_OBJECT

    // The wind side of a voxel creation: what the voxel command hands to the tree wind and the particles.
    static void handVoxels(tq::MainWindow &window, const VoxelScene &scene) {
        window.stopWind();
        // The tree wind and the particles get the same scene.trees, because air is handed over by
        // tree index: entry i must mean the same tree on both sides.
        window.tree_wind_->set_trees(scene.trees);
        window.tree_wind_->set_options(window.widget_wind_->options());
        tq::WindParticles *particles = window.viewer()->windParticles();
        particles->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        // Zero seconds: the particles get the state of the tree wind without any time to step.
        particles->advance(*window.tree_wind_, 0.0);
        window.has_voxels_ = true;
    }

    // Reads the label at the moment of the call, so fetch it again after each action instead of
    // keeping the result.
    static QString message(const tq::MainWindow &window) { return part<QLabel>(&window, "messageLabel")->text(); }

private slots:
    // The viewer steps and draws its particles in every paint and frees them in its GL clean-up.
    void theViewerDrawsAndReleasesItsParticles() {
        tq::GLViewer viewer;
        viewer.resize(640, 480);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const VoxelScene scene = twoTrees();
        tq::WindParticles *particles = viewer.windParticles();
        QVERIFY(particles != nullptr);
        particles->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles->setParticleCount(2000);
        particles->setFlowShown(true);
        // The 0.05 s stay in pendingSeconds until a paint uses them, which is why the check after
        // the grab expects 0.0.
        particles->advance(tq::TreeWind(), 0.05);
        // Grabbing paints at once, without the event loop, so the allocation and the step are done
        // when the checks run.
        viewer.grabFramebuffer();
        QCOMPARE(particles->allocatedCount, 2000);
        QCOMPARE(particles->pendingSeconds, 0.0);
        QVERIFY(particles->particleBuffer != 0);

        // The clean-up deletes GL objects, so the viewer's context has to be current around both
        // calls.
        viewer.makeCurrent();
        viewer.cleanup();
        QVERIFY(viewer.windParticles() == nullptr);
        viewer.cleanup(); // finds nothing to release
        viewer.doneCurrent();
        // A paint after the clean-up has to cope with windParticles() being null; nothing is
        // compared, getting through the paint is the test.
        viewer.grabFramebuffer();
    }

    void aViewerNeverShownFreesItsParticlesWithoutGL() {
        auto viewer = std::make_unique<tq::GLViewer>();
        QVERIFY(viewer->windParticles() != nullptr);
        // Without a show there is no GL context, so the destructor must manage without GL calls.
        // The explicit reset runs it inside the test body.
        viewer.reset();
    }

    void aTickStepsByTheElapsedTimeUpToATenth_data() {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<double>("seconds");
        // Milliseconds become seconds, held between 0 and 0.1: 16 gives 0.016, 2000 would give 2.0
        // and is cut to 0.1, and -5 is raised to 0.
        QTest::newRow("one tick") << qint64(16) << 0.016;
        QTest::newRow("two seconds late") << qint64(2000) << 0.1;
        QTest::newRow("a clock that went back") << qint64(-5) << 0.0;
    }

    void aTickStepsByTheElapsedTimeUpToATenth() {
        QFETCH(qint64, milliseconds);
        QFETCH(double, seconds);
        QCOMPARE(tq::MainWindow::windStepSeconds(milliseconds), seconds);
    }

    void windWithoutVoxelsAsksForThem() {
        tq::MainWindow window;
        auto *wind_on = part<QPushButton>(&window, "windOnButton");
        for (const char *button : {"windOnButton", "gustButton"}) {
            // Emptied before each click, so that the message of the first button cannot pass for
            // the answer to the second.
            window.widget_wind_->setStatus(QString());
            part<QPushButton>(&window, button)->click();
            QCOMPARE(message(window), QStringLiteral("Create voxels in the Octree panel first."));
            // A click checks a checkable button by itself, so the window has to uncheck it again
            // when it refuses to start.
            QVERIFY(!wind_on->isChecked());
            QVERIFY(!window.wind_timer_->isActive());
        }
        // The import asks for voxels before it asks for a file.
        window.widget_wind_->setStatus(QString());
        // Model 4 is the imported wind. It has to be chosen first, since click() does nothing on a
        // disabled button.
        part<QComboBox>(&window, "flowModelCombo")->setCurrentIndex(4);
        // No dialog answer is prepared here: a file dialog opening at this point would wait for
        // input and hold up the test.
        part<QPushButton>(&window, "importButton")->click();
        QCOMPARE(message(window), QStringLiteral("Create voxels in the Octree panel first."));
    }

    void airFlowSwitchSaysWhatItNeeds() {
        tq::MainWindow window;
        QAction *air_flow = part<QAction>(&window, "actionAirFlow");
        auto *status = part<QLabel>(&window, "statusLabel");
        tq::WindParticles *particles = window.viewer()->windParticles();
        air_flow->setChecked(true);
        QCOMPARE(status->text(), QStringLiteral("The air flow needs voxels: create them in the Octree panel first"));
        // The switch is kept even without voxels; only the status text tells what is lacking.
        QVERIFY(particles->flowShown);
        handVoxels(window, twoTrees());
        // The text is expected after a toggle, so the switch goes off and on again to get the one
        // for a scene with voxels and no wind.
        air_flow->setChecked(false);
        QCOMPARE(status->text(), QStringLiteral("Ready"));
        QVERIFY(!particles->flowShown);
        air_flow->setChecked(true);
        QCOMPARE(status->text(), QStringLiteral("Press Wind on or Gust in the Wind panel to set the air moving"));
        QVERIFY(air_flow->isChecked());
    }

    void panelChangesReachTheWindAndTheField() {
        tq::MainWindow window;
        handVoxels(window, twoTrees());
        tq::WindParticles *particles = window.viewer()->windParticles();
        part<QDoubleSpinBox>(&window, "leanBox")->setValue(25.0);
        // The box holds percent and the option a fraction: 25.0 becomes 0.25.
        QCOMPARE(window.tree_wind_->options.lean, 0.25);
        part<QSpinBox>(&window, "particlesBox")->setValue(20000);
        QCOMPARE(particles->particleCount, 20000);
        part<QDoubleSpinBox>(&window, "streakBox")->setValue(0.5);
        QCOMPARE(particles->streakSeconds, 0.5f);
        part<QCheckBox>(&window, "movingCanopyCheck")->setChecked(true);
        QVERIFY(particles->field.movingCanopy);

        // "Simple" drops the field's air at once, for the field and for the trees.
        auto *model = part<QComboBox>(&window, "flowModelCombo");
        model->setCurrentIndex(3);
        QCOMPARE(particles->field.model, 3);
        // Made-up air, one vector per tree, takes the place of a solver run, so there is something
        // to drop without any paint.
        const std::vector<tq::Vec<3, float>> air(2, tq::Vec<3, float>(4.0f, 1.0f, 0.0f));
        particles->field.treeFlow = air;
        window.tree_wind_->flow = air;
        model->setCurrentIndex(0);
        QVERIFY(particles->field.treeFlow.empty());
        QVERIFY(window.tree_wind_->flow.empty());
    }

    void aGustStartsTheTimerAndTheStillTreesStopIt() {
        tq::MainWindow window;
        handVoxels(window, twoTrees());
        part<QPushButton>(&window, "gustButton")->click();
        QVERIFY(window.wind_timer_->isActive());
        QCOMPARE(window.tree_wind_->fronts.size(), std::size_t(1));

        // A tree leaning 0.3749 m shows as 0.37 (two decimals, in any locale).
        window.tree_wind_->trees[1].lean_x = 0.3749;
        // With the clock restarted, the direct tick steps by next to no time and the lean set
        // above barely changes. The margin is small: 0.3749 shows as 0.37, but from 0.375 on it
        // would round to 0.38.
        window.wind_clock_.restart();
        window.onWindTick();
        QCOMPARE(message(window), QStringLiteral("Largest lean of a tree top: 0.37 m"));
        QVERIFY(window.wind_timer_->isActive());

        // Once the gust has passed and the trees are still, the tick stops the timer.
        window.tree_wind_->reset();
        // The reset takes the place of waiting for the gust to pass. No event loop runs here, so
        // this direct call is the tick that finds everything still.
        window.onWindTick();
        QVERIFY(!window.wind_timer_->isActive());
        QVERIFY(message(window).isEmpty());
    }

    void hidingTheDockStopsTheWind() {
        tq::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        handVoxels(window, twoTrees());
        QDockWidget *dock = part<QDockWidget>(&window, "dockWidgetWind");
        dock->show();
        auto *wind_on = part<QPushButton>(&window, "windOnButton");
        wind_on->click();
        QVERIFY(window.wind_timer_->isActive());
        // The waiting macro runs the event loop, which lets the timer tick; 30 s is the limit, not
        // the usual duration.
        QTRY_VERIFY_WITH_TIMEOUT(window.tree_wind_->max_lean() > 0.01, 30000);
        QVERIFY(message(window).startsWith(QStringLiteral("Largest lean of a tree top: ")));

        dock->hide();
        QVERIFY(!window.wind_timer_->isActive());
        QVERIFY(!wind_on->isChecked());
        QVERIFY(!window.tree_wind_->continuous);
        // Hiding does not let the trees swing out: the lean is exactly zero as soon as hide()
        // returns.
        QCOMPARE(window.tree_wind_->max_lean(), 0.0);
        QVERIFY(window.tree_wind_->flow.empty());
        QVERIFY(message(window).isEmpty());
        // The particles take one more calm step.
        QCOMPARE(window.viewer()->windParticles()->meanSpeed, 0.0f);
        // The calm step is still waiting, as no paint has run since the dock was hidden.
        QVERIFY(window.viewer()->windParticles()->pendingSeconds > 0.0);
    }

    // With the fluid solver and the air flow shown, the paints step the field and the ticks hand the air it
    // read back to the trees.
    void theTreesFeelTheFieldsAir() {
        tq::MainWindow window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        handVoxels(window, twoTrees());
        part<QComboBox>(&window, "flowModelCombo")->setCurrentIndex(3);
        part<QSpinBox>(&window, "particlesBox")->setValue(1000);
        part<QAction>(&window, "actionAirFlow")->setChecked(true);
        part<QPushButton>(&window, "windOnButton")->click();
        // From the west: the air at the trees moves east once the field has spun up.
        const std::vector<tq::Vec<3, float>> &air = window.tree_wind_->flow;
        // The size is tested first, because the vector may be empty until a tick has handed over
        // air, and air[0] would then be out of range.
        QTRY_VERIFY_WITH_TIMEOUT(air.size() == 2 && air[0][0] > 1.0f, 30000);
        // The flow may bend around the trees but must stay within 45 degrees of east: (2.0, 0.5)
        // passes, (1.2, -1.5) does not.
        QVERIFY2(std::fabs(air[0][1]) < air[0][0], qPrintable(QString::number(air[0][1])));
        QVERIFY(!window.viewer()->windParticles()->hasFailed());
    }

    void aMissingComputeShaderIsShownInThePanel() {
        QTemporaryDir dir;
        const QString shaders = dir.filePath("shaders/wind");
        QVERIFY(QDir().mkpath(shaders));
        // Taken before ScopedResourceDir switches the resource folder; afterwards the path would
        // point into the temporary copy.
        const QString source = QString::fromStdString(tq::resource::directory()) + "/shaders/wind/";
        for (const char *name : {"wind_common.glsl", "wind_field.comp", "wind_solid.comp", "wind_tree_flow.comp",
                                 "wind_particles.comp", "wind_lines.vert", "wind_lines.frag"})
            QVERIFY(QFile::copy(source + name, shaders + "/" + name));
        // Declared after the temporary folder and before the window, so the window goes first,
        // then the resource folder is put back, and the files are deleted last.
        ScopedResourceDir folder(dir.path().toStdString());

        tq::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        handVoxels(window, twoTrees());
        part<QAction>(&window, "actionAirFlow")->setChecked(true);
        window.viewer()->update();
        // Shaders are loaded in a paint, so the failure appears only after the event loop has run
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(window.viewer()->windParticles()->hasFailed(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(message(window).contains(QStringLiteral("compute shader")), 30000);
        // The wind still blows, on the uniform wind; the failure stays in the message.
        part<QPushButton>(&window, "gustButton")->click();
        window.onWindTick();
        QVERIFY(message(window).startsWith(QStringLiteral("Largest lean of a tree top: ")));
        QVERIFY(message(window).contains(QStringLiteral("compute shader")));
    }

    void importReadsTheFileIntoTheField() {
        tq::MainWindow window;
        handVoxels(window, twoTrees());
        // Samples are in world coordinates and are moved by this translation: (1012, 2010, 105)
        // becomes (12, 10, 5), among the trees. The 9999 sample stays far outside, which leaves
        // two of the three to count.
        window.voxel_translation_ = tq::Vec3d(1000.0, 2000.0, 100.0);
        part<QComboBox>(&window, "flowModelCombo")->setCurrentIndex(4);
        QTemporaryDir dir;
        const QString file = dir.filePath("wind.csv");
        {
            // The inner block closes the file, so its text is on disk before the import reads it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("# x,y,z,u,v,w\n1012,2010,105,3,0,0\n1014,2011,106,5,0,0\n9999,9999,9999,1,1,1\n");
        }
        auto *import = part<QPushButton>(&window, "importButton");
        {
            // The answer has to exist before the click, because the click returns only once the
            // dialog has closed.
            FileDialogAnswer answer(choose(file));
            import->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(message(window), QStringLiteral("Imported 2 samples."));
        const tq::WindField &field = window.viewer()->windParticles()->field;
        QVERIFY(field.importDirty);
        // Four floats per grid cell. The cast comes first so that the whole product is computed in
        // std::size_t.
        QCOMPARE(field.imported.size(), static_cast<std::size_t>(field.nx) * field.ny * field.nz * 4);

        // A file with no sample in the plot keeps the import; a cancelled dialog changes nothing.
        const QString outside = dir.filePath("outside.txt");
        {
            QFile out(outside);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // These numbers would fit the plot only without the translation: 12 - 1000 = -988 lies
            // far outside. The line also separates its values by spaces instead of commas.
            out.write("12 10 5 1 0 0\n");
        }
        // A copy, because field is a reference and would show whatever the next import writes.
        const std::vector<float> kept = field.imported;
        {
            FileDialogAnswer answer(choose(outside));
            import->click();
        }
        QCOMPARE(message(window), QStringLiteral("No samples of this file are in the plot."));
        QCOMPARE(field.imported, kept);
        {
            FileDialogAnswer answer([](QFileDialog *dialog) { dialog->reject(); });
            import->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(message(window), QStringLiteral("No samples of this file are in the plot."));
    }

    void settingsRestoreTheImportedModel() {
        {
            // The settings are written before the window exists, and their block ends first, so
            // the new window finds them when it restores its panel.
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue(QStringLiteral("windFlowModel"), 4);
            settings.setValue(QStringLiteral("windParticles"), 30000);
        }
        tq::MainWindow window;
        QVERIFY(part<QPushButton>(&window, "importButton")->isEnabled());
        // No widget is touched here: the restored values must reach the field and the particles as
        // well as the panel.
        QCOMPARE(window.viewer()->windParticles()->field.model, 4);
        QCOMPARE(window.viewer()->windParticles()->particleCount, 30000);
    }
};

TAV_REGISTER_QTEST(WindCommandsTest);

#include "wind_commands_test.moc"
