// Opening a point cloud in the main window, as File > Open does, against the library's own load of the
// same file, with a generated 1-million-point cloud already shown in a 1280 x 720 view. Files: generated
// LAS and LAZ of 100 thousand and 10 million points (written once into a temporary folder) and the real
// scans of the data folder. For each file, the median of --repeat runs of:
//   library  PointCloudIO::load with no progress receiver;
//   open     MainWindow::open (the load with the window's progress, the hand-over to the viewer);
//   frame    one frame of the view with the new cloud shown (after its first frame, which uploads it);
// and the target: open <= 1.3 x library + frame. Beside them: the first frame after the open, the frames
// of the scene drawn during the open itself, the progress-bar steps, and the machine's load average. Run from
// build/bin under a display:
//   xvfb-run -a -s "-screen 0 1600x1200x24" ./bench_open [--repeat N] [--work DIR] [--only NAME]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/util/initializer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>

#include "mainwindow.h"
#include "startup.h"
#include "viewer/glviewer.h"
#include <bench/support/bench_run.h>
#include <bench/support/las_bench_file.h>

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using tq::bench::load_average;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One frame of the viewer, painted now and waited for (grabbing paints it whatever the window system says).
double paintViewer(tq::GLViewer *viewer) {
    const auto start = Clock::now();
    (void)viewer->grabFramebuffer();
    return since(start);
}

// The library's load with no progress receiver, so that nothing of the window runs meanwhile.
double libraryLoad(const std::string &file) {
    tq::internal::Progress *progress = tq::internal::Progress::instance();
    tq::ProgressClient *client = progress->client();
    progress->set_client(nullptr);
    const auto start = Clock::now();
    std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(file));
    const double seconds = since(start);
    progress->set_client(client);
    return cloud ? seconds : -1.0;
}

struct Case {
    std::string name;
    std::string file;
};

bool measure(tq::MainWindow &window, const Case &c, int repeat) {
    tq::GLViewer *viewer = window.viewer();
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    std::vector<double> library, open, first, frame, paints, steps;
    for (int r = 0; r < repeat; ++r) {
        const double seconds = libraryLoad(c.file);
        if (seconds < 0.0) {
            std::printf("%s: cannot load %s\n", c.name.c_str(), c.file.c_str());
            return false;
        }
        library.push_back(seconds);

        const std::uint64_t frames_before = viewer->frameCount();
        int bar_steps = 0;
        const QMetaObject::Connection connection =
            QObject::connect(bar, &QProgressBar::valueChanged, [&bar_steps] { ++bar_steps; });
        const auto start = Clock::now();
        tq::Model *model = window.open(c.file);
        open.push_back(since(start));
        QObject::disconnect(connection);
        paints.push_back(static_cast<double>(viewer->frameCount() - frames_before));
        steps.push_back(bar_steps);
        if (model == nullptr) {
            std::printf("%s: the window did not open %s\n", c.name.c_str(), c.file.c_str());
            return false;
        }
        first.push_back(paintViewer(viewer));
        frame.push_back(paintViewer(viewer));
        viewer->deleteModel(model);
        paintViewer(viewer);
    }
    const double l = median_of(library), o = median_of(open), f = median_of(frame);
    const double allowed = 1.3 * l + f;
    std::printf("%-26s %8.3f %8.3f %8.3f %8.3f %6.2f %6.0f %6.0f  %s  (load %s)\n", c.name.c_str(), l, o, f,
                median_of(first), o / l, median_of(paints), median_of(steps), o <= allowed ? "met    " : "NOT met",
                load_average().c_str());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const tq::bench::RunOptions options =
        tq::bench::parse_run_options(argc, argv, {3, QDir::temp().filePath("tarnwick_open_bench").toStdString(), ""});
    tq::setOpenGLDefaults();
    QApplication application(argc, argv);
    tq::useCNumericLocale();
    tq::initialize(false, false, tq::resourceDirectory(QCoreApplication::applicationDirPath()).toStdString());
    el::Loggers::setVerboseLevel(0);
    QDir().mkpath(QString::fromStdString(options.work));

    const struct {
        const char *name;
        uint64_t points;
        bool compressed;
    } generated[] = {
        {"shown_1M.las", 1000000, false}, {"gen_100k.las", 100000, false}, {"gen_100k.laz", 100000, true},
        {"gen_10M.las", 10000000, false}, {"gen_10M.laz", 10000000, true},
    };
    std::vector<Case> cases;
    for (const auto &g : generated) {
        const std::string file = options.work + "/" + g.name;
        if (!std::ifstream(file).good() && !tq::bench::generate_las_file(file, g.points, g.compressed)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        if (g.points != 1000000)
            cases.push_back({g.name, file});
    }
    for (const char *name : {"Megaplot.laz", "autzen_trim.laz", "MixedConifer.las"})
        cases.push_back({name, std::string(TAV_OPEN_BENCH_DATA) + "/" + name});

    tq::MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    tq::GLViewer *viewer = window.viewer();
    window.resize(window.width() + frame_width - viewer->width(), window.height() + frame_height - viewer->height());
    QTest::qWait(200);
    if (window.open(options.work + "/shown_1M.las") == nullptr)
        return 1;
    paintViewer(viewer);
    std::printf("view %d x %d, 1 million points shown, %d repeats, load %s\n", viewer->width(), viewer->height(),
                options.repeat, load_average().c_str());
    std::printf("%-26s %8s %8s %8s %8s %6s %6s %6s  %s\n", "file", "library", "open", "frame", "first", "o/l", "frames",
                "steps", "open <= 1.3 library + frame");
    for (const Case &c : cases)
        if (options.only.empty() || c.name.find(options.only) != std::string::npos)
            measure(window, c, options.repeat);
    std::printf("load at the end %s\n", load_average().c_str());
    return 0;
}
