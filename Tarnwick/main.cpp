#include <QApplication>
#include <QCoreApplication>

#include <tavmar/util/initializer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

#include "mainwindow.h"
#include "qt_scheduler.h"
#include "startup.h"

// Command-line arguments reach the Qt application only; no file named there is opened.
int main(int argc, char **argv) {
    tq::setOpenGLDefaults();
    QApplication application(argc, argv);
    tq::useCNumericLocale();

    tq::enterExecutableFolder();
    const QString resource_dir = tq::resourceDirectory(QCoreApplication::applicationDirPath());
    tq::initialize(true, true, resource_dir.toStdString());

    // The renderer's timers (camera animations, key-frame playback) run on this event loop.
    const tq::ScopedQtScheduler scheduler;
    int result = 0;
    {
        tq::MainWindow window;
        if (!tq::logging::log_file().empty())
            LOG(INFO) << "------------------------ Logging started at: " << tq::strings::date_time()
                      << " ------------------------";
        window.show();
        result = application.exec();
    }
    return result;
}
