#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/util/initializer.h>

#include "qt_scheduler.h"
#include "startup.h"
#include "test_support.h"

#include <tests/common/x_display.h>

namespace tav_test {

std::map<std::string, TestFactory> &testRegistry() {
    static std::map<std::string, TestFactory> registry;
    return registry;
}

} // namespace tav_test

// test_Tarnwick <TestClass> [QtTest options]: starts the application as main() does (without a log
// file, a settings file or the main window) and runs one test class.
int main(int argc, char **argv) {
    if (argc < 2 || tav_test::testRegistry().count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: %s <test class> [QtTest options]; classes:", argv[0]);
        for (const auto &entry : tav_test::testRegistry())
            std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string test_class = argv[1];

    // Nothing of the user's configuration is read or written.
    QTemporaryDir config_home;
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());

    // Qt's X platform, unless another is chosen, needs the display: waited for, then held for the run.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith("xcb"))
        tav_test::require_x_display("test_Tarnwick");

    tq::setOpenGLDefaults();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    tq::useCNumericLocale();
    tq::initialize(false, false, tq::resourceDirectory(QCoreApplication::applicationDirPath()).toStdString());

    const tq::ScopedQtScheduler scheduler;
    std::unique_ptr<QObject> test = tav_test::testRegistry()[test_class]();
    // QtTest sees the program name and the options after the class name.
    argv[1] = argv[0];
    return QTest::qExec(test.get(), argc - 1, argv + 1);
}
