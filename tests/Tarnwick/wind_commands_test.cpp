// GLEW before any Qt OpenGL header.
#include "wind_test_support.h"

#include <memory>

#include <QtTest>

#include "test_support.h"
#include "viewer/glviewer.h"
#include "wind/wind_particles.h"

using namespace tav_test;

class WindCommandsTest : public WindowTest {
    Q_OBJECT

private slots:
    // The viewer steps and draws its particles in every paint and frees them in its GL clean-up.
    void theViewerDrawsAndReleasesItsParticles() {
        tq::GLViewer viewer;
        viewer.resize(640, 480);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        VoxelScene scene;
        scene.addBlockTree(10, 10, 1, 3, 3, 8);
        tq::WindParticles *particles = viewer.windParticles();
        QVERIFY(particles != nullptr);
        particles->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles->setParticleCount(2000);
        particles->setFlowShown(true);
        particles->advance(tq::TreeWind(), 0.05);
        viewer.grabFramebuffer();
        QCOMPARE(particles->allocatedCount, 2000);
        QCOMPARE(particles->pendingSeconds, 0.0);
        QVERIFY(particles->particleBuffer != 0);

        viewer.makeCurrent();
        viewer.cleanup();
        QVERIFY(viewer.windParticles() == nullptr);
        viewer.cleanup(); // finds nothing to release
        viewer.doneCurrent();
        viewer.grabFramebuffer();
    }

    void aViewerNeverShownFreesItsParticlesWithoutGL() {
        auto viewer = std::make_unique<tq::GLViewer>();
        QVERIFY(viewer->windParticles() != nullptr);
        viewer.reset();
    }
};

TAV_REGISTER_QTEST(WindCommandsTest);

#include "wind_commands_test.moc"
