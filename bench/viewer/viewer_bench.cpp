// The viewer on a generated 10-million-point LAS file at 1280 x 720: open to first frame, frame time and
// recolouring latency, each against the same work done bare in the viewer's own context (the plain LAS
// load, one upload of the positions to a buffer, one draw with a pass-through program; recolouring bare:
// the colour-map coordinates of the field computed, uploaded and drawn). The viewer must draw every point
// as a shaded sphere into its 4x multisampled frame, so the frame is also set against the bare program
// into a framebuffer multisampled like the viewer's, and against the renderer's points drawable drawn as
// spheres into it: what remains above the last is the viewer's own work. Recolouring latency is the
// command with the upload of the new colours until they are on the GPU; the same with the next frame is
// shown beside it (a frame of millions of points under a software renderer takes seconds). Every frame
// waits for the GPU (glFinish); each figure is wall time and processor time of the whole process
// (llvmpipe's threads included), the median of three where repeated. Run from build/bin
// under a display large enough for the window:
//   xvfb-run -a -s "-screen 0 1600x1200x24" ./bench_viewer [points]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include <tavmar/renderer/buffer.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/initializer.h>
#include <tavmar/util/logging.h>

#include <tavmar/renderer/renderer.h>

#include "mainwindow.h"
#include "startup.h"
#include "viewer/glviewer.h"
#include <bench/support/las_bench_file.h>

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

double process_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Wall and processor seconds.
struct Cost {
    double wall = 0.0;
    double cpu = 0.0;
    Cost operator+(const Cost &other) const { return {wall + other.wall, cpu + other.cpu}; }
};

class Stopwatch {
public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(process_seconds()) {}
    Cost elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                process_seconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

double median_of(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Wall and processor time each their own median.
Cost median(const std::vector<Cost> &costs) {
    std::vector<double> wall, cpu;
    for (const Cost &c : costs) {
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
    }
    return {median_of(wall), median_of(cpu)};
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
    // The pass-through program over the uploaded positions.
    void draw(const tq::Camera &camera) {
        frame([&] {
            const tq::Mat4f mvp = camera.modelViewProjectionMatrix();
            program_->bind();
            program_->set_uniform("MVP", mvp.data());
            glBindVertexArray(vao_);
            glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count_));
            glBindVertexArray(0);
            program_->release();
        });
    }
    // The renderer's own drawable into the same framebuffer.
    void draw(const tq::Camera &camera, const tq::PointsDrawable &drawable) {
        frame([&] { drawable.draw(&camera); });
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
    // One cleared frame painted by `paint` and waited for.
    void frame(const std::function<void()> &paint) {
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
        paint();
        glFinish();
        fbo_.release(GL_FRAMEBUFFER);
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            std::printf("bare draw: GL error 0x%x\n", error);
    }

    void upload(int index, const void *data, std::size_t bytes, int components) {
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[index]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
        glEnableVertexAttribArray(
            static_cast<GLuint>(index == 0 ? tq::ShaderProgram::POSITION : tq::ShaderProgram::TEXCOORD));
        glVertexAttribPointer(
            static_cast<GLuint>(index == 0 ? tq::ShaderProgram::POSITION : tq::ShaderProgram::TEXCOORD), components,
            GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }

    tq::FramebufferObject fbo_;
    tq::ShaderProgram *program_ = nullptr;
    GLuint vao_ = 0;
    GLuint buffers_[2] = {0, 0};
    std::size_t count_ = 0;
};

// Frames that returned at once: nothing was painted.
int unpainted_frames = 0;

// One frame of the viewer, painted now and waited for. Grabbing the frame paints it whatever the window
// system says (a repaint can come back without painting); its readback is a few milliseconds.
void paintViewer(tq::GLViewer *viewer) {
    const Stopwatch watch;
    (void)viewer->grabFramebuffer();
    viewer->makeCurrent();
    glFinish();
    viewer->doneCurrent();
    unpainted_frames += watch.elapsed().wall < 1e-3 ? 1 : 0;
}

void print_row(const char *what, const Cost &viewer, const Cost &bare) {
    std::printf("%-44s %9.3f %9.3f %6.2f   %9.3f %9.3f %6.2f\n", what, viewer.wall, bare.wall, viewer.wall / bare.wall,
                viewer.cpu, bare.cpu, viewer.cpu / bare.cpu);
}

void print_row(const char *what, const Cost &viewer) {
    std::printf("%-44s %9.3f %9s %6s   %9.3f\n", what, viewer.wall, "", "", viewer.cpu);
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

    // Bare, in the viewer's context.
    Cost bare_open, bare_frame, bare_recolor, bare_frame_msaa, bare_frame_spheres, bare_frame_drawable_plain,
        bare_frame_spheres_single;
    {
        Stopwatch open;
        std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(file));
        if (!cloud)
            return 1;
        // The load's progress lets the window paint, which leaves no context current.
        viewer->makeCurrent();
        auto bare = std::make_unique<BareRenderer>(0);
        bare->uploadPositions(cloud->points());
        bare->uploadCoordinates(std::vector<float>(cloud->n_vertices(), 0.5f));
        // The viewer's view: orthographic, z up, looking along -x.
        tq::Camera camera;
        camera.setType(tq::Camera::ORTHOGRAPHIC);
        camera.setUpVector(tq::Vec3f(0, 0, 1), true);
        camera.setViewDirection(tq::Vec3f(-1, 0, 0));
        camera.setScreenWidthAndHeight(frame_width, frame_height);
        tq::Box3f box;
        for (const tq::Vec3f &p : cloud->points())
            box.grow(p);
        camera.setSceneBoundingBox(box.min_point(), box.max_point());
        camera.showEntireScene();
        bare->draw(camera);
        bare_open = open.elapsed();

        std::vector<Cost> frames;
        for (int i = 0; i < 3; ++i) {
            Stopwatch t;
            bare->draw(camera);
            frames.push_back(t.elapsed());
        }
        bare_frame = median(frames);
        std::printf("bare frame: %zu pixels drawn\n", bare->drawnPixels());

        const auto intensity = tq::get_property(*cloud, tq::prop::intensity);
        std::vector<Cost> recolors;
        for (int i = 0; i < 3; ++i) {
            Stopwatch t;
            const std::vector<double> &values = intensity.vector();
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            const double span = *high > *low ? *high - *low : 1.0;
            std::vector<float> coordinates(values.size());
            for (std::size_t k = 0; k < values.size(); ++k)
                coordinates[k] = static_cast<float>((values[k] - *low) / span);
            bare->uploadCoordinates(coordinates);
            bare->draw(camera);
            recolors.push_back(t.elapsed());
        }
        bare_recolor = median(recolors);

        // The same program into a framebuffer multisampled as the viewer's.
        bare = std::make_unique<BareRenderer>(4);
        bare->uploadPositions(cloud->points());
        bare->uploadCoordinates(std::vector<float>(cloud->n_vertices(), 0.5f));
        frames.clear();
        bare->draw(camera);
        for (int i = 0; i < 3; ++i) {
            Stopwatch t;
            bare->draw(camera);
            frames.push_back(t.elapsed());
        }
        bare_frame_msaa = median(frames);

        // The renderer's points drawable as the viewer draws it: spheres of the viewer's point size coloured
        // by the points' colours, lit, into the multisampled framebuffer; then, to part the costs, as plain
        // points into it and as spheres into the single-sampled one.
        {
            tq::PointsDrawable drawable("vertices");
            drawable.update_vertex_buffer(cloud->points());
            drawable.update_color_buffer(tq::get_property(*cloud, tq::prop::color).vector());
            drawable.set_coloring(tq::State::COLOR_PROPERTY, tq::State::VERTEX, "v:color");
            drawable.set_point_size(3.0f);
            const auto frame_of = [&](BareRenderer &target, tq::PointsDrawable::ImpostorType type) {
                drawable.set_impostor_type(type);
                std::vector<Cost> costs;
                target.draw(camera, drawable);
                for (int i = 0; i < 3; ++i) {
                    Stopwatch t;
                    target.draw(camera, drawable);
                    costs.push_back(t.elapsed());
                }
                return median(costs);
            };
            bare_frame_spheres = frame_of(*bare, tq::PointsDrawable::SPHERE);
            bare_frame_drawable_plain = frame_of(*bare, tq::PointsDrawable::PLAIN);
            BareRenderer single(0);
            bare_frame_spheres_single = frame_of(single, tq::PointsDrawable::SPHERE);
        }
        bare.reset();
        viewer->doneCurrent();
    }

    // The viewer: opened through the main window as File > Open does, then painted.
    Stopwatch open;
    if (window->open(file) == nullptr)
        return 1;
    const Cost viewer_load = open.elapsed();
    paintViewer(viewer);
    const Cost viewer_open = open.elapsed();

    std::vector<Cost> frames;
    for (int i = 0; i < 3; ++i) {
        Stopwatch t;
        paintViewer(viewer);
        frames.push_back(t.elapsed());
    }
    const Cost viewer_frame = median(frames);
    // What the viewer adds to a frame besides drawing the cloud (overlays, composition).
    for (tq::Model *model : viewer->models())
        model->renderer()->set_visible(false);
    Stopwatch empty;
    paintViewer(viewer);
    const Cost empty_frame = empty.elapsed();
    for (tq::Model *model : viewer->models())
        model->renderer()->set_visible(true);

    // Recolouring: the command, the upload of the new colours (in the next paint) and that frame; intensity
    // first (a continuous field), then classification (ranks computed once, then taken from the cache),
    // alternating so that every call changes the colours.
    std::vector<Cost> intensity_recolors, intensity_commands, class_recolors;
    Cost first_class;
    for (int i = 0; i < 3; ++i) {
        Stopwatch t;
        viewer->colorizePtsByIntensity();
        intensity_commands.push_back(t.elapsed());
        paintViewer(viewer);
        intensity_recolors.push_back(t.elapsed());
        Stopwatch c;
        viewer->colorizePtsByClassification();
        paintViewer(viewer);
        if (i == 0)
            first_class = c.elapsed();
        else
            class_recolors.push_back(c.elapsed());
    }
    // The command and the upload without the frame, until the colours are on the GPU: the upload the paint
    // would run, called directly. Intensity and classification alternate as above (the texture-coordinate
    // buffer exists); then intensity after RGB colours, where that buffer is made anew.
    auto *cloud = dynamic_cast<tq::PointCloud *>(viewer->models().front());
    tq::PointsDrawable *vertices = cloud->renderer()->get_points_drawable("vertices");
    const auto upload = [&] {
        viewer->makeCurrent();
        tq::buffer::update(cloud, vertices);
        glFinish();
        viewer->doneCurrent();
    };
    std::vector<Cost> intensity_uploads, class_uploads, from_rgb_uploads;
    for (int i = 0; i < 3; ++i) {
        Stopwatch t;
        viewer->colorizePtsByIntensity();
        upload();
        intensity_uploads.push_back(t.elapsed());
        Stopwatch c;
        viewer->colorizePtsByClassification();
        upload();
        class_uploads.push_back(c.elapsed());
    }
    for (int i = 0; i < 3; ++i) {
        viewer->colorizePtsByRGB();
        upload();
        Stopwatch t;
        viewer->colorizePtsByIntensity();
        upload();
        from_rgb_uploads.push_back(t.elapsed());
    }

    std::printf("%-44s %9s %9s %6s   %9s %9s %6s\n", "", "viewer s", "bare s", "ratio", "viewer cpu", "bare cpu",
                "ratio");
    print_row("open to first frame", viewer_open, bare_open);
    print_row("  of which load and add (File > Open)", viewer_load);
    print_row("frame", viewer_frame, bare_frame);
    print_row("frame, bare 4x multisampled", viewer_frame, bare_frame_msaa);
    print_row("frame, bare drawable spheres 4x multisampled", viewer_frame, bare_frame_spheres);
    print_row("  bare drawable plain points 4x multisampled", bare_frame_drawable_plain);
    print_row("  bare drawable spheres single-sampled", bare_frame_spheres_single);
    print_row("frame without the cloud", empty_frame);
    print_row("recolour intensity: command+upload+frame", median(intensity_recolors), bare_recolor);
    print_row("recolour intensity: command+upload", median(intensity_uploads));
    print_row("recolour classification: command+upload", median(class_uploads));
    print_row("intensity after RGB: command+upload", median(from_rgb_uploads));
    print_row("intensity command alone", median(intensity_commands));
    print_row("classification, first (with frame)", first_class);
    print_row("classification, cached (with frame)", median(class_recolors));

    // The coordinate readout: mouse moves over the middle of the view after a frame, the first and the median
    // of the next eight, with the cloud alone and then with a small model 30 km away, which keeps its own frame
    // and so lies over the cloud on screen.
    const auto readout = [&](Cost &first) {
        paintViewer(viewer);
        std::vector<Cost> moves;
        for (int i = 0; i < 9; ++i) {
            const QPoint pixel(viewer->width() / 2 + 7 * (i - 4), viewer->height() / 2 + 3 * (i - 4));
            QMouseEvent event(QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            Stopwatch t;
            QApplication::sendEvent(viewer, &event);
            (i == 0 ? first : moves.emplace_back()) = t.elapsed();
        }
        return median(moves);
    };
    Cost first_alone, first_two_frames;
    const Cost readout_alone = readout(first_alone);
    {
        tq::Vec3d frame;
        if (auto translation = cloud->get_model_property<tq::Vec3d>("translation"))
            frame = translation[0];
        const tq::Box3f &box = cloud->bounding_box();
        const std::string far_file = QDir::temp().filePath("tarnwick_viewer_bench_far.xyz").toStdString();
        FILE *far = std::fopen(far_file.c_str(), "w");
        if (far == nullptr)
            return 1;
        std::fprintf(far, "%.3f %.3f %.3f\n", frame.x + 30000.0, frame.y, frame.z);
        for (int corner = 0; corner < 8; ++corner)
            std::fprintf(far, "%.3f %.3f %.3f\n", frame.x + 30000.0 + box.min_coord(0) + (corner & 1) * box.range(0),
                         frame.y + box.min_coord(1) + ((corner >> 1) & 1) * box.range(1),
                         frame.z + box.min_coord(2) + ((corner >> 2) & 1) * box.range(2));
        std::fclose(far);
        const bool opened = window->open(far_file) != nullptr;
        std::remove(far_file.c_str());
        if (!opened)
            return 1;
    }
    const Cost readout_two_frames = readout(first_two_frames);
    print_row("readout: first mouse move after a frame", first_alone);
    print_row("readout: next mouse moves", readout_alone);
    print_row("readout, model in another frame: first move", first_two_frames);
    print_row("readout, model in another frame: next moves", readout_two_frames);

    if (unpainted_frames > 0)
        std::printf("warning: %d viewer frames were not painted: the figures are void\n", unpainted_frames);
    window.reset();
    std::remove(file.c_str());
    return 0;
}
