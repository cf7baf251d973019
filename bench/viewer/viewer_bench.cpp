// The viewer on a generated 10-million-point LAS file at 1280 x 720: open to first frame, frame time and
// recolouring latency, each against the same work done bare in the viewer's own context (the plain LAS
// load, one upload of the positions to a buffer, one draw with a pass-through program; recolouring bare:
// the colour-map coordinates of the field computed, uploaded and drawn; the plain frame also into a framebuffer
// multisampled as the viewer's). Every frame waits for the GPU
// (glFinish). Run from build/bin under a display large enough for the window:
//   xvfb-run -a -s "-screen 0 1600x1200x24" ./bench_viewer [points]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/renderer/opengl.h> // GLEW before Qt's GL headers

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/types.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/initializer.h>
#include <tavmar/util/logging.h>

#include <tavmar/renderer/renderer.h>

#include <bench/support/las_bench_file.h>
#include "mainwindow.h"
#include "startup.h"
#include "viewer/glviewer.h"

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Positions (and, for recolouring, one colour-map coordinate per point) drawn by a pass-through program.
class BareRenderer {
public:
    explicit BareRenderer(int samples) : fbo_(frame_width, frame_height, samples) {
        fbo_.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        fbo_.add_depth_buffer(GL_DEPTH24_STENCIL8);
        program_ = tq::ShaderManager::create_program_from_codes(
            "#version 430 core\nin vec3 vtx_position;\nin float vtx_coord;\nuniform mat4 MVP;\nout float coord;\n"
            "void main() { coord = vtx_coord; gl_Position = MVP * vec4(vtx_position, 1.0); }\n",
            "#version 430 core\nin float coord;\nout vec4 color;\n"
            "void main() { color = vec4(coord, 0.67, 1.0 - coord, 1.0); }\n",
            "", {{tq::ShaderProgram::POSITION, "vtx_position"}, {tq::ShaderProgram::TEXCOORD, "vtx_coord"}}, {});
        glGenVertexArrays(1, &vao_);
        glGenBuffers(2, buffers_);
    }
    ~BareRenderer() {
        glDeleteBuffers(2, buffers_);
        glDeleteVertexArrays(1, &vao_);
        delete program_;
    }
    BareRenderer(const BareRenderer &) = delete;
    BareRenderer &operator=(const BareRenderer &) = delete;

    void uploadPositions(const std::vector<tq::Vec3f> &points) {
        count_ = points.size();
        upload(0, points.data(), points.size() * sizeof(tq::Vec3f), 3);
    }
    void uploadCoordinates(const std::vector<float> &coordinates) {
        upload(1, coordinates.data(), coordinates.size() * sizeof(float), 1);
    }
    void draw(const tq::Camera &camera) {
        fbo_.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, frame_width, frame_height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_PROGRAM_POINT_SIZE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // The viewer's default point size.
        glPointSize(3.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const tq::Mat4f mvp = camera.modelViewProjectionMatrix();
        program_->bind();
        program_->set_uniform("MVP", mvp.data());
        glBindVertexArray(vao_);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count_));
        glBindVertexArray(0);
        program_->release();
        glFinish();
        fbo_.release(GL_FRAMEBUFFER);
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            std::printf("bare draw: GL error 0x%x\n", error);
    }
    // Pixels of the last frame that are not the background.
    std::size_t drawnPixels() {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(frame_width) * frame_height * 4);
        fbo_.bind(GL_FRAMEBUFFER);
        glReadPixels(0, 0, frame_width, frame_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        fbo_.release(GL_FRAMEBUFFER);
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            drawn += pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0 ? 1 : 0;
        return drawn;
    }

private:
    void upload(int index, const void *data, std::size_t bytes, int components) {
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[index]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
        glEnableVertexAttribArray(static_cast<GLuint>(index == 0 ? tq::ShaderProgram::POSITION
                                                                 : tq::ShaderProgram::TEXCOORD));
        glVertexAttribPointer(static_cast<GLuint>(index == 0 ? tq::ShaderProgram::POSITION : tq::ShaderProgram::TEXCOORD),
                              components, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }

    tq::FramebufferObject fbo_;
    tq::ShaderProgram *program_ = nullptr;
    GLuint vao_ = 0;
    GLuint buffers_[2] = {0, 0};
    std::size_t count_ = 0;
};

// One frame of the viewer, painted now and waited for.
void paintViewer(tq::GLViewer *viewer) {
    viewer->repaint();
    viewer->makeCurrent();
    glFinish();
    viewer->doneCurrent();
}

} // namespace

int main(int argc, char **argv) {
    const long long points = argc > 1 ? std::atoll(argv[1]) : 10000000LL;
    tq::setOpenGLDefaults();
    QApplication application(argc, argv);
    tq::useCNumericLocale();
    tq::initialize(false, false, tq::resourceDirectory(QCoreApplication::applicationDirPath()).toStdString());
    el::Loggers::setVerboseLevel(0);

    const std::string file = QDir::temp().filePath("tarnwick_viewer_bench.las").toStdString();
    if (!tq::bench::generate_las_file(file, static_cast<uint64_t>(points))) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }

    auto window = std::make_unique<tq::MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    tq::GLViewer *viewer = window->viewer();
    // The view at 1280 x 720 whatever the docks and bars around it take.
    window->resize(window->width() + frame_width - viewer->width(), window->height() + frame_height - viewer->height());
    QTest::qWait(200);
    std::printf("viewer %d x %d, %lld points\n", viewer->width(), viewer->height(), points);

    // Bare, in the viewer's context: into a plain framebuffer, and into one multisampled as the viewer's.
    double bare_open = 0.0;
    double bare_frame = 0.0;
    double bare_recolor = 0.0;
    double bare_frame_msaa = 0.0;
    for (const int samples : {0, 4}) {
        viewer->makeCurrent();
        BareRenderer bare(samples);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(file));
        if (!cloud)
            return 1;
        // The load's progress lets the window paint, which leaves no context current.
        viewer->makeCurrent();
        bare.uploadPositions(cloud->points());
        bare.uploadCoordinates(std::vector<float>(cloud->n_vertices(), 0.5f));
        tq::Camera camera;
        camera.setScreenWidthAndHeight(frame_width, frame_height);
        tq::Box3f box;
        for (const tq::Vec3f &p : cloud->points())
            box.grow(p);
        camera.setSceneBoundingBox(box.min_point(), box.max_point());
        camera.showEntireScene();
        bare.draw(camera);
        const double open = seconds_since(start);

        std::vector<double> frames;
        for (int i = 0; i < 3; ++i) {
            const auto t = std::chrono::steady_clock::now();
            bare.draw(camera);
            frames.push_back(seconds_since(t));
        }
        if (samples > 0) {
            bare_frame_msaa = median(frames);
            viewer->doneCurrent();
            continue;
        }
        bare_open = open;
        bare_frame = median(frames);
        std::printf("bare frame: %zu pixels drawn\n", bare.drawnPixels());

        const auto intensity = tq::get_property(*cloud, tq::prop::intensity);
        std::vector<double> recolors;
        for (int i = 0; i < 3; ++i) {
            const auto t = std::chrono::steady_clock::now();
            const std::vector<double> &values = intensity.vector();
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            const double span = *high > *low ? *high - *low : 1.0;
            std::vector<float> coordinates(values.size());
            for (std::size_t k = 0; k < values.size(); ++k)
                coordinates[k] = static_cast<float>((values[k] - *low) / span);
            bare.uploadCoordinates(coordinates);
            bare.draw(camera);
            recolors.push_back(seconds_since(t));
        }
        bare_recolor = median(recolors);
        viewer->doneCurrent();
    }

    // The viewer: opened through the main window as File > Open does, then painted.
    auto start = std::chrono::steady_clock::now();
    if (window->open(file) == nullptr)
        return 1;
    paintViewer(viewer);
    const double viewer_open = seconds_since(start);

    std::vector<double> frames;
    for (int i = 0; i < 3; ++i) {
        const auto t = std::chrono::steady_clock::now();
        paintViewer(viewer);
        frames.push_back(seconds_since(t));
    }
    const double viewer_frame = median(frames);
    // What the viewer adds to a frame besides drawing the cloud (overlays, composition).
    for (tq::Model *model : viewer->models())
        model->renderer()->set_visible(false);
    auto t = std::chrono::steady_clock::now();
    paintViewer(viewer);
    const double empty_frame = seconds_since(t);
    for (tq::Model *model : viewer->models())
        model->renderer()->set_visible(true);

    // Recolouring: the command and the frame that uploads the new colours; intensity first (a continuous
    // field), then classification (ranks computed once, then taken from the cache), alternating so that
    // every call changes the colours.
    std::vector<double> intensity_recolors, intensity_commands, class_recolors;
    double first_class = 0.0;
    for (int i = 0; i < 3; ++i) {
        t = std::chrono::steady_clock::now();
        viewer->colorizePtsByIntensity();
        intensity_commands.push_back(seconds_since(t));
        paintViewer(viewer);
        intensity_recolors.push_back(seconds_since(t));
        t = std::chrono::steady_clock::now();
        viewer->colorizePtsByClassification();
        paintViewer(viewer);
        if (i == 0)
            first_class = seconds_since(t);
        else
            class_recolors.push_back(seconds_since(t));
    }
    const double viewer_recolor = median(intensity_recolors);

    std::printf("%-28s %10s %10s %7s\n", "", "viewer s", "bare s", "ratio");
    std::printf("%-28s %10.3f %10.3f %7.2f\n", "open to first frame", viewer_open, bare_open, viewer_open / bare_open);
    std::printf("%-28s %10.3f %10.3f %7.2f\n", "frame", viewer_frame, bare_frame, viewer_frame / bare_frame);
    std::printf("%-28s %10.3f %10.3f %7.2f\n", "frame, bare 4x multisampled", viewer_frame, bare_frame_msaa,
                viewer_frame / bare_frame_msaa);
    std::printf("%-28s %10.3f\n", "frame without the cloud", empty_frame);
    std::printf("%-28s %10.3f %10.3f %7.2f\n", "recolour (intensity)", viewer_recolor, bare_recolor,
                viewer_recolor / bare_recolor);
    std::printf("%-28s %10.3f\n", "intensity command alone", median(intensity_commands));
    std::printf("%-28s %10.3f\n", "classification, first", first_class);
    std::printf("%-28s %10.3f\n", "classification, cached", median(class_recolors));

    window.reset();
    std::remove(file.c_str());
    return 0;
}
