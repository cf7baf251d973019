// Drawing of the path and of the key-frame cameras.

#include <tavmar/renderer/key_frame_interpolator.h>

#include <vector>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/shape.h>

namespace tq {

void KeyFrameInterpolator::draw_path(const Camera *camera, float thickness, const Vec4f &color) {
    if (keyframes_.empty())
        return;
    // Both drawables come from the same key frames, so both are dropped: this call makes the path
    // valid again, and draw_cameras would otherwise take its old glyphs for current ones.
    if (!path_valid_) {
        delete_drawables();
        interpolate();
    }
    if (path_.empty())
        return;
    if (path_drawable_ == nullptr) {
        std::vector<Vec3f> points;
        // Each segment gets its own pair of end points: a path of 4 frames gives 0 1, 1 2, 2 3,
        // six points. A path of one frame gives none, so no drawable is created.
        for (std::size_t i = 0; i + 1 < path_.size(); ++i) {
            points.push_back(path_[i].position());
            points.push_back(path_[i + 1].position());
        }
        if (points.size() > 1) {
            path_drawable_ = new LinesDrawable("");
            path_drawable_->update_vertex_buffer(points, false);
            path_drawable_->set_uniform_coloring(color);
            path_drawable_->set_line_width(thickness);
            path_drawable_->set_impostor_type(LinesDrawable::CYLINDER);
        }
    }
    if (path_drawable_)
        path_drawable_->draw(camera);
}

void KeyFrameInterpolator::draw_cameras(const Camera *camera, float camera_width, const Vec4f &color) {
    if (keyframes_.empty())
        return;
    if (!path_valid_) {
        delete_drawables();
        interpolate();
    }
    if (path_.empty())
        return;
    if (cameras_drawable_ == nullptr) {
        // The casts keep the fraction: a height of 600 and a width of 800 give 0.75, where an
        // integer division would give 0.
        const float hw_ratio = static_cast<float>(camera->screenHeight()) / static_cast<float>(camera->screenWidth());
        std::vector<Vec3f> points;
        std::vector<unsigned int> indices;
        std::vector<Vec3f> glyph;
        std::vector<unsigned int> glyph_indices;
        for (const Keyframe &key : keyframes_) {
            glyph.clear();
            glyph_indices.clear();
            shape::create_camera(glyph, glyph_indices, camera_width, camera->fieldOfView(), hw_ratio);
            // Taken before this glyph's points are appended: if a glyph had 5 points, index 2 of
            // the second one would become 7 in the shared buffer.
            const unsigned int offset = static_cast<unsigned int>(points.size());
            for (const unsigned int index : glyph_indices)
                indices.push_back(offset + index);
            // Carries the glyph from the camera's own axes to the key frame's world position and
            // orientation.
            const Mat4f m = Frame(key.position(), key.orientation()).matrix();
            for (const Vec3f &p : glyph)
                points.push_back(m * p);
        }
        if (points.size() > 1) {
            cameras_drawable_ = new TrianglesDrawable("");
            cameras_drawable_->update_vertex_buffer(points, false);
            cameras_drawable_->update_element_buffer(indices);
            cameras_drawable_->set_uniform_coloring(color);
        }
    }
    if (cameras_drawable_)
        cameras_drawable_->draw(camera);
}

// The null pointers make the next draw call rebuild its drawable.
void KeyFrameInterpolator::delete_drawables() {
    delete path_drawable_;
    path_drawable_ = nullptr;
    delete cameras_drawable_;
    cameras_drawable_ = nullptr;
}

} // namespace tq
