// Snapshots of the viewer: the scene rendered off screen in tiles of the window's size and assembled into
// one image of any size.

#include <tavmar/viewer/viewer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/basic/matrix.h>
#include <tavmar/core/model.h>
#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/dialog.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Image = Matrix<Vec4uc>;
// The pixels are read into and copied out of the image as raw bytes, width x height x 4 of them,
// so padding in the type would shift the picture.
static_assert(sizeof(Vec4uc) == 4, "a pixel is four bytes");

// A new w x h image of transparent black, or null (logged) when it cannot be held.
std::unique_ptr<Image> allocate_image(double w, double h) {
    // The sizes come as doubles so that their product cannot overflow before it is tested: 50000 x
    // 50000 is 2.5 billion, above INT_MAX, and gives null.
    try {
        // The buffer indexes its pixels with int: larger images are refused like a failed allocation.
        if (w <= INT_MAX && h <= INT_MAX && w * h <= INT_MAX)
            return std::make_unique<Image>(static_cast<int>(h), static_cast<int>(w), Vec4uc(0, 0, 0, 0));
    } catch (const std::bad_alloc &) {
    }
    LOG(ERROR) << "Failed to allocate the image with size " << w << " x " << h;
    return nullptr;
}

// Copies the tile (rows from the top) into the image at (x, y), clipped to the image.
void copy_tile(const Image &tile, int x, int y, Image &image) {
    // Tiles in the last column and row may reach past the image: with an image 2000 wide and tiles
    // of 800, the tile at x = 1600 copies only 400 columns.
    const int rows = std::min(tile.rows(), image.rows() - y);
    const int cols = std::min(tile.cols(), image.cols() - x);
    for (int r = 0; r < rows; ++r)
        std::copy(tile[r], tile[r] + cols, image[y + r] + x);
}

// 1 gives opaque white, 2 white with zero alpha, and any other value the viewer's own colour.
Vec4f clear_color(int background, const Vec4f &own) {
    if (background == 1)
        return Vec4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (background == 2)
        return Vec4f(1.0f, 1.0f, 1.0f, 0.0f);
    return own;
}

} // namespace

bool Viewer::snapshot() const {
    std::string default_name = "untitled.png";
    if (const Model *model = current_model())
        default_name = file_system::replace_extension(model->name(), "png");
    const std::vector<std::string> filters = {"Image Files (*.png *.jpg *.bmp *.tga)", "*.png *.jpg *.bmp *.tga",
                                              "All Files (*.*)", "*"};
    const std::string file = dialog::save("Please choose a file name", default_name, filters, true);
    if (file.empty())
        return false;
    const std::string ext = file_system::extension(file, true);
    // The picture is taken at the window's scale with the window's own sample count, on opaque
    // white, showing at least what the window shows.
    if (ext == "png" || ext == "jpg" || ext == "bmp" || ext == "tga")
        return snapshot(file, 1.0f, m_samples, 1, true);
    LOG(ERROR) << "Snapshot format must be png, jpg, bmp, or tga";
    return false;
}

// Renders the image tile by tile into one off-screen framebuffer, narrowing the camera's
// projection to each tile, then restores the viewer's state before it writes the file. False means
// that no file was saved.
bool Viewer::snapshot(const std::string &file_name, float scaling, int samples, int background, bool expand) const {
    if (!m_window)
        return false;
    glfwMakeContextCurrent(m_window);
    int max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    if (samples > max_samples) {
        LOG(WARNING) << "Requested samples (" << samples << ") exceeds the supported maximum samples (" << max_samples
                     << ")";
        return false;
    }
    // The negated comparison also refuses NaN, for which every ordered comparison is false.
    if (!(scaling > 0.0f) || !std::isfinite(scaling)) {
        LOG(ERROR) << "Snapshot scaling must be a positive number, not " << scaling;
        return false;
    }

    int fw = 0;
    int fh = 0;
    framebuffer_size(fw, fh);
    const int tw = static_cast<int>(static_cast<float>(m_width) * m_dpiScaling);
    const int th = static_cast<int>(static_cast<float>(m_height) * m_dpiScaling);
    if (fw <= 0 || fh <= 0 || tw <= 0 || th <= 0) {
        LOG(WARNING) << "No snapshot of a window without pixels (minimised?): " << file_name;
        return false;
    }
    // Products and rounding in float, as the window's own sizes are.
    const double wd = std::ceil(static_cast<float>(fw) * scaling);
    // A part of a pixel counts as a whole one: 601 rows at scaling 1.5 are 901.5, so 902.
    const double hd = std::ceil(static_cast<float>(fh) * scaling);
    const std::unique_ptr<Image> image = allocate_image(wd, hd);
    if (!image)
        return false;
    const int w = image->cols();
    const int h = image->rows();
    const std::unique_ptr<Image> tile_pixels = allocate_image(tw, th);
    if (!tile_pixels)
        return false;

    int viewport[4];
    // The returns above come before any state of the camera is changed; from here on, each path
    // has to pass the restoring code after the loops.
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Mat4f kept_projection = m_camera->projectionMatrix();
    // Only the viewer's own slot is taken off: the per-tile projections must not make it redraw.
    m_camera->changed.disconnect(m_cameraConnection);

    FramebufferObject fbo(tw, th, samples);
    // A failure does not return at once: the flag skips both loops, so the viewport, projection
    // and camera connection are still put back.
    bool drawn = fbo.add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE) && fbo.add_depth_buffer(GL_DEPTH24_STENCIL8);
    if (!drawn)
        LOG(ERROR) << "Snapshot: the off-screen framebuffer of " << tw << " x " << th << " could not be made";

    SnapshotTile tile;
    tile.width = tw;
    tile.height = th;
    tile.image_width = w;
    tile.image_height = h;
    tile.scaling = scaling;
    tile.expand = expand;
    tile.z_near = m_camera->zNear();
    tile.z_far = m_camera->zFar();
    const Vec4f clear = clear_color(background, m_backgroundColor);
    // Division rounded up: 2000 pixels in tiles of 800 make 2 + 1 = 3 tiles, 1600 make exactly 2.
    const int nx = w / tw + (w % tw ? 1 : 0);
    const int ny = h / th + (h % th ? 1 : 0);
    for (int i = 0; i < nx && drawn; ++i) {
        for (int j = 0; j < ny && drawn; ++j) {
            tile.x = i * tw;
            tile.y = j * th;
            // Bound anew for each tile, because it is released before its pixels are read. The
            // clear below removes the colours and depths of the tile before.
            fbo.bind(GL_FRAMEBUFFER);
            glViewport(0, 0, tw, th);
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            draw_snapshot_tile(tile);
            fbo.release(GL_FRAMEBUFFER);
            drawn = fbo.read_color(0, reinterpret_cast<unsigned char *>(tile_pixels->data()), GL_RGBA, true);
            if (drawn)
                copy_tile(*tile_pixels, tile.x, tile.y, *image);
        }
    }

    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(m_backgroundColor[0], m_backgroundColor[1], m_backgroundColor[2], m_backgroundColor[3]);
    // The projection goes back before the slot is connected again, so restoring it asks for no
    // redraw.
    m_camera->set_projection_matrix(kept_projection);
    m_cameraConnection = m_camera->changed.connect([this]() { update(); });
    if (!drawn) {
        LOG(ERROR) << "Snapshot not written: the off-screen picture could not be read: " << file_name;
        return false;
    }

    std::vector<unsigned char> bytes;
    try {
        // The byte count is worked out in size_t: 30000 x 30000 pixels fit an int, but their 3.6
        // billion bytes do not.
        bytes.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "Failed to allocate the image with size " << w << " x " << h;
        return false;
    }
    std::memcpy(bytes.data(), image->data(), bytes.size());
    return ImageIO::save(file_name, bytes, w, h, 4, false);
}

// Treats the whole framebuffer as one view. A tile the view does not touch keeps its clear colour.
void Viewer::draw_snapshot_tile(const SnapshotTile &tile) const {
    int viewport[4] = {0, 0, 0, 0};
    framebuffer_size(viewport[2], viewport[3]);
    if (set_snapshot_view(tile, viewport))
        draw();
}

// Sets the camera's projection and the viewport for the part of a view that falls in the tile.
// When it returns false it has changed neither, and the caller must not draw.
bool Viewer::set_snapshot_view(const SnapshotTile &tile, const int viewport[4]) const {
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    const float s = tile.scaling;
    // The view in the image, rows from the top; image edges as the image size (rounded up in float).
    const auto scaled = [s](int v) { return static_cast<int>(std::ceil(static_cast<float>(v) * s)); };
    // Both edges are scaled, not the width, so views that touch in the window touch in the image:
    // an edge at 401 lands on 602 at scaling 1.5 for both neighbours.
    const int x0 = std::clamp(scaled(viewport[0]), 0, tile.image_width);
    const int x1 = std::clamp(scaled(viewport[0] + viewport[2]), 0, tile.image_width);
    // Viewports count from the bottom, image rows from the top. With 600 framebuffer rows at
    // scaling 2, a view at y = 300 of height 300 gets rows 0 to 600, the upper half.
    const int image_rows = scaled(framebuffer_height());
    const int y0 = std::clamp(image_rows - scaled(viewport[1] + viewport[3]), 0, tile.image_height);
    const int y1 = std::clamp(image_rows - scaled(viewport[1]), 0, tile.image_height);
    // The part inside the tile.
    const int ix0 = std::max(x0, tile.x);
    const int ix1 = std::min(x1, tile.x + tile.width);
    const int iy0 = std::max(y0, tile.y);
    const int iy1 = std::min(y1, tile.y + tile.height);
    // This also catches a view scaled or clamped to nothing, so the divisions by its width and
    // height below never divide by zero.
    if (ix0 >= ix1 || iy0 >= iy1)
        return false;

    // Half extents of the whole view's frustum at the near plane.
    const double aw = static_cast<double>(viewport[2]) / viewport[3];
    const double ai = static_cast<double>(x1 - x0) / (y1 - y0);
    // Decides whether the height or the width of the window's view is kept. For a window view of
    // aspect 1.5, an image of aspect 2 and half height 1, expanding gives half extents 2 x 1, and
    // not expanding gives 1.5 x 0.75, which cuts off top and bottom.
    const bool wide = (tile.expand && ai > aw) || (!tile.expand && ai < aw);
    const bool perspective = m_camera->type() == Camera::PERSPECTIVE;
    double hw = 0.0;
    double hh = 0.0;
    if (perspective) {
        const double t = std::tan(m_camera->fieldOfView() * 0.5) * tile.z_near;
        hh = wide ? t : t * aw / ai;
        hw = wide ? t * ai : t * aw;
    } else {
        float ow = 0.0f;
        float oh = 0.0f;
        m_camera->getOrthoWidthHeight(ow, oh);
        hw = wide ? oh * ai : ow;
        hh = wide ? oh : ow / ai;
    }

    // The slice of that frustum the tile shows.
    const double left = -hw + 2.0 * hw * (ix0 - x0) / (x1 - x0);
    // Pixel edges map linearly to the near plane: with hw = 1 and a view 1600 wide, the tile from
    // 800 to 1600 runs from 0 to 1. Neighbouring tiles compute their common edge from the same
    // pixel, so they meet.
    const double right = -hw + 2.0 * hw * (ix1 - x0) / (x1 - x0);
    const double top = hh - 2.0 * hh * (iy0 - y0) / (y1 - y0);
    const double bottom = hh - 2.0 * hh * (iy1 - y0) / (y1 - y0);
    const auto f = [](double v) { return static_cast<float>(v); };
    m_camera->set_projection_matrix(
        perspective ? transform::frustum(f(left), f(right), f(bottom), f(top), tile.z_near, tile.z_far)
                    : transform::ortho(f(left), f(right), f(bottom), f(top), tile.z_near, tile.z_far));
    // Flips back to OpenGL's bottom origin: in a tile 600 high at y = 0, a part ending at row 400
    // starts 200 pixels above the bottom.
    glViewport(ix0 - tile.x, tile.y + tile.height - iy1, ix1 - ix0, iy1 - iy0);
    return true;
}

} // namespace tq
