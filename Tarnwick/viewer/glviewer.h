#ifndef TARNWICK_VIEWER_GLVIEWER_H
#define TARNWICK_VIEWER_GLVIEWER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <QOpenGLWidget>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <tavmar/basic/vec.h>

class QOpenGLFramebufferObject;
class QOpenGLFunctions;

namespace tq {

class AmbientOcclusion;
class Camera;
class Drawable;
class EyeDomeLighting;
class Model;
class ProgressClient;
class Roamer;
class SurfaceMesh;
class TextRenderer;
class TrianglesDrawable;
class PointCloud;
class VoxelDisplay;
class Texture;
class WindParticles;

// The OpenGL view, the main window's central widget. It owns every model handed to addModel (with the
// renderer it makes for it), the viewer drawables handed to addDrawable and the camera; it draws them with
// their overlays and answers the mouse and the keyboard. GL work happens only while a context exists: a
// widget that was never shown makes no GL call, and its models are drawn from their first paint on; the
// colour maps of colourings asked for before then are made in the GL set-up.
// GUI thread only.
class GLViewer : public QOpenGLWidget {
    Q_OBJECT

public:
    // One text label over the scene; position in the models' coordinates, larger priority drawn first.
    struct Label {
        Vec<3, float> position;
        float priority = 0.0f;
        std::string text;
    };

    // One saved colour legend; categories are empty for a continuous legend.
    // The range is double: a float cannot hold the ends of a field such as GPS times (16 s apart at 2.2e8 s).
    struct LegendEntry {
        std::string title;
        const Texture *texture = nullptr;
        double min = 0.0;
        double max = 0.0;
        std::vector<unsigned short> categories;
        bool shown = false;
    };

    // The ranks of one discrete attribute: its distinct values in ascending order and their colours.
    struct DiscreteRank {
        int categories = 0;
        float min = 0.0f;
        float max = 0.0f;
        std::vector<unsigned short> values;
        const Texture *texture = nullptr;
    };

    explicit GLViewer(QWidget *parent = nullptr);
    ~GLViewer() override;

    // The help text that F1 prints.
    virtual std::string usage() const;

    // Models. addModel takes ownership of a model with points and makes it current; a null model, one
    // already shown or one without points is refused with a warning and stays the caller's.
    void addModel(Model *model);
    // Removes a shown model and frees it; the last model becomes current.
    void deleteModel(Model *model);
    const std::vector<Model *> &models() const { return models_; }
    // The current model; null when there is none.
    Model *currentModel();
    // Takes ownership of a drawable that is drawn after the models; false when null or already held.
    bool addDrawable(Drawable *drawable);
    const std::vector<Drawable *> &drawables() const { return drawables_; }
    // Fits the view to one model, or to every model and viewer drawable.
    void fitScreen(Model *model = nullptr);
    // Releases the widget's GL-side objects and the process's shader and texture caches; runs only while
    // the widget has a context, and may run more than once.
    void cleanup();

    Camera *camera() const { return camera_; }
    // The streak particles of the air flow, drawn after the scene; null once the GL clean-up has run.
    WindParticles *windParticles() const { return wind_particles_; }
    // Walks, flies or follows a route through the scene; made with the viewer and going with it.
    Roamer *roamer() const { return roamer_; }
    // The tree voxels, drawn after the models; null once the GL clean-up has run.
    VoxelDisplay *voxelDisplay() const { return voxel_display_; }

    // Fixed views, panorama, projection and pivot; none does anything while no model is shown.
    void viewTop() const;
    void viewBottom() const;
    void viewFront() const;
    void viewBack() const;
    void viewLeft() const;
    void viewRight() const;
    void viewPan() const;
    void setPerspectiveMode() const;
    void setOrthographicMode() const;
    bool isOrthographic() const;
    void setAutoPivotPoint();
    void setManualPivotPoint();

    // Point colourings of every point cloud; progress goes to the progress client while one is set.
    void colorizePtsByHeight();
    void colorizePtsByIntensity();
    void colorizePtsByGPSTime();
    void colorizePtsByClassification();
    void colorizePtsByReturnNumber();
    void colorizePtsByNumberOfReturns();
    // By rank of a 16-bit unsigned vertex property ("v:" and a word); the ranks are cached per property.
    void colorizePtsByDiscreteProperty(const std::string &property, const std::string &title);
    void colorizePtsByRGB();
    const Vec<4, float> &uniformColor() const { return uniform_color_; }
    void setUniformColor(const Vec<4, float> &color);
    // Mesh colourings of the forest displays.
    void colorizeMeshByHeight(SurfaceMesh *mesh, bool legend);
    void colorizeMeshBySlope(SurfaceMesh *mesh, float min, float max);
    void setProgressClient(ProgressClient *client) { progress_ = client; }
    // resource folder + "/colormaps/" + name + ".png"
    static std::string colormapFile(const std::string &name);

    // Legends and labels.
    void pushLegend(const std::string &title, const Texture *texture, float min, float max);
    void removeLegend(const std::string &title);
    void restoreLegend(const LegendEntry &entry);
    void showChmLegend(const std::string &colormap, float maxHeight);
    void hideChmLegend();
    void hideSlopeLegend();
    void hideHeightLegend();
    // The unit of the heights of the DTM height and CHM legends pushed from now on ("m" at start, "ft", ...):
    // "Height (m)" and "CHM (m)", or "Height" and "CHM" for an empty unit. Each of the two legends is stacked
    // once, whatever its unit, and hidden by its hide operation.
    void setHeightUnit(const std::string &unit);
    void showTreeHeightLabels(const std::vector<Label> &labels);
    void hideTreeHeightLabels();
    void showCanopyLabels(const std::vector<Label> &labels);
    void hideCanopyLabels();
    // Fixed-point notation with `precision` digits after the point.
    std::string formatNumber(double value, int precision) const;
    const std::string &legendTitle() const { return legend_title_; }
    const Texture *legendTexture() const { return legend_texture_; }
    double legendMin() const { return legend_min_; }
    double legendMax() const { return legend_max_; }
    // The texts beside the ticks of the shown continuous legend, from the bottom of the bar up; empty for a
    // legend of categories or without a range.
    std::vector<std::string> legendLabels() const;
    const std::vector<unsigned short> &legendCategories() const { return legend_categories_; }
    const std::vector<LegendEntry> &legendStack() const { return legend_stack_; }
    const std::vector<Label> &treeHeightLabels() const { return tree_height_labels_; }
    const std::vector<Label> &canopyLabels() const { return canopy_labels_; }

    // State commands.
    void setGroundPointsHidden(bool hidden);
    bool isGroundPointsHidden() const { return ground_points_hidden_; }
    void applyGroundPointsHidden(Model *model);
    void setSurfaceShading(bool enabled);
    bool isSurfaceShading() const { return surface_shading_; }
    void applySurfaceShading(Model *model);
    // Degrees: azimuth 0 along +y, 90 along +x; elevation 90 straight up.
    void setSunDirection(float azimuth, float elevation);
    const Vec<3, float> &sunDirection() const { return sun_direction_; }
    void setSunFixed(bool fixed);
    bool isSunFixed() const { return sun_fixed_; }
    void setEdlEnabled(bool enabled);
    bool isEdlEnabled() const { return edl_enabled_; }
    void setSsaoEnabled(bool enabled);
    bool isSsaoEnabled() const { return ssao_enabled_; }
    // Red, green, blue, alpha from 0 to 1.
    const Vec<4, float> &backgroundColor() const { return background_color_; }
    void setBackgroundColor(const Vec<4, float> &color);
    void increasePointSize();
    void decreasePointSize();
    bool isPivotPointShown() const { return pivot_point_shown_; }
    void showPivotPoint(bool shown) { pivot_point_shown_ = shown; }
    bool isCornerAxesShown() const { return corner_axes_shown_; }
    void showCornerAxes(bool shown) { corner_axes_shown_ = shown; }
    bool isColorLegendShown() const { return color_legend_shown_; }
    void showColorLegend(bool shown);
    bool isScaleBarShown() const { return scale_bar_shown_; }
    void showScaleBar(bool shown) { scale_bar_shown_ = shown; }
    // The unit of the scene's distances that the scale bar names ("m" at start, "ft", ...; none when empty).
    void setLengthUnit(const std::string &unit) { length_unit_ = unit; }
    // The text of the scale bar for the current orthographic view ("500 m", "200 ft"); empty without a view
    // width.
    std::string scaleBarText() const;
    bool isBoundingBoxShown() const { return bounding_boxes_shown_; }
    void showBoundingBox(bool shown) { bounding_boxes_shown_ = shown; }

    // The scene point under a widget pixel (logical pixels, origin upper left) from the depth of the last
    // frame; found is false over the background or before the first frame.
    Vec<3, float> pointUnderPixel(const QPoint &pixel, bool &found);

    // Renders the scene pass off-screen on white and writes it to an image file; true when it was written.
    bool saveSnapshot(const QString &file_name);

    // While frames are held (holds nest), a paint asked for by the widget or its window keeps the last frame
    // on screen instead of drawing the scene again, unless the widget's size changed since that frame. The
    // last release repaints once when a frame was held back. Progress passes of the event loop hold them,
    // so that the status bar repaints during a long operation without a frame of the scene each time.
    void holdFrames(bool held);
    // The frames drawn so far.
    std::uint64_t frameCount() const { return frame_count_; }

signals:
    void currentModelChanged();
    void modelAboutToBeDeleted(tq::Model *model);
    void coordinateUnderMouseChanged(tq::Vec3d point, bool found);

protected:
    virtual void init();
    virtual void preDraw();
    virtual void draw();
    virtual void postDraw();

    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    void drawCornerAxes();
    void drawScaleBar();
    // The scene units per logical pixel of the orthographic view (0 when it has no width), and the length of
    // the scale bar for it: the largest 1, 2 or 5 times a power of ten that 400 pixels cover.
    float scaleBarUnitsPerPixel() const;
    static float scaleBarLength(float units_per_pixel);
    void drawColorLegend(const std::string &title, double min, double max, const Texture *colormap);

private:
    // Makes the widget's context current; false (and nothing made current) when it has none yet.
    bool makeContextCurrent();
    // Runs a key of the key table; false when the key matches no row.
    bool runKey(int key, Qt::KeyboardModifiers modifiers);
    void printModelStatistics(Model *model) const;
    void switchModel(int step);
    void pickPivot(const QPoint &pixel);
    // The shown model at a widget pixel (logical, origin upper left) where the last frame found `point`, for
    // the frame of the coordinate readout. Candidates are the shown models whose box holds the point (with a
    // margin of 1 % of the scene radius); when they share one frame the first is taken, else the model drawn
    // on top there; null when no box holds the point.
    Model *modelUnderPixel(const QPoint &pixel, const Vec<3, float> &point);
    // The model drawn on top at a device pixel (origin lower left) among `models`: they are drawn once more
    // off-screen, each marking its fragments with its index, over a block of 64 x 64 pixels around it, and the
    // marks are kept for the pixels of that block asked about in the same frame about the same models. Null
    // when none is drawn there, or more than 255 are asked about.
    Model *drawnModelAt(int x, int y, const std::vector<Model *> &models);
    // One model's drawables, as the scene pass draws them.
    void drawModel(Model *model);
    void orientCamera(const Vec<3, float> &x_axis, const Vec<3, float> &y_axis, const Vec<3, float> &z_axis) const;
    // False when its program cannot be made: the overlay pass ends there.
    bool drawPivotCross();
    // The seams of the rendering effects and of the forest objects.
    void beginEyeDomeLighting();
    void endEyeDomeLighting();
    void applyAmbientOcclusion();
    void drawForestAnimations();
    void drawForestScene();
    void drawLabels();
    // (0.05, 0.05, 0.05) on a light background, else white.
    Vec<3, float> overlayColor() const;
    // The element buffer that hides the ground points of a cloud's points drawable while hiding is on.
    void uploadGroundIndices(PointCloud *cloud, Drawable *drawable);
    // Progress to the client, when one is set.
    void reportProgress(std::size_t percent) const;
    // What a colour-map texture is made from: a colour map of the resource folder, or, with no name, the
    // category texture of `categories` ranks.
    struct TextureSource {
        std::string colormap;
        int categories = 0;
    };
    // Made with the context current (the caller's); null when it cannot be made.
    const Texture *makeTexture(const TextureSource &source) const;
    // The texture, made now when the widget has a context. Without one it is null and `deferred` is set
    // unless the colour map is missing: the colouring goes on with a null texture, recorded in the pending
    // maps, and the GL set-up makes it.
    const Texture *requestTexture(const TextureSource &source, bool &deferred);
    // Gives what the colourings left waiting their textures; runs with the context current.
    void resolvePendingTextures();
    // Hands every reference of the drawables, legends and rank cache to a texture this widget requested back
    // to the pending maps, so that the textures are requested again (from the cache or anew) before use.
    void releaseTextures();
    // The text renderer and its fonts; the widget counts as a user of the shared GL caches from then on.
    void createTextRenderer();
    // The widgets whose GL set-up has run and has not been cleaned up since. They share the process-wide
    // shader and texture caches, which the last of them frees in its cleanup.
    static std::vector<const GLViewer *> &viewersWithGL();
    // Counts this widget among them (once).
    void joinGLUsers();
    void colorizeContinuous(const std::string &property, const std::string &colormap, const std::string &title);
    // The range of the shown continuous point legend, from the current model.
    void refreshPointLegendRange();
    // "title (unit)" in the unit of setHeightUnit; the title alone without a unit.
    std::string withHeightUnit(const char *title) const;
    void clearShownLegend();
    // Colours the mesh's faces by a scalar property and pushes the legend when one is named; false when the
    // colour map cannot be made.
    bool colorizeMesh(SurfaceMesh *mesh, const std::string &property, const std::string &colormap,
                      const std::string &legend, float min, float max);
    // The depth of the last frame, read once per frame at the first pick after it; false before any frame.
    bool depthAt(int x, int y, float &depth);

    // Shown legend.
    std::string legend_title_;
    const Texture *legend_texture_ = nullptr;
    double legend_max_ = 0.0;
    double legend_min_ = 0.0;
    std::vector<unsigned short> legend_categories_;
    // The property of a continuous point colouring whose legend is shown; empty for any other legend.
    std::string point_legend_property_;
    std::string point_legend_title_;
    std::vector<LegendEntry> legend_stack_;
    // Colourings asked for before the widget had a context: the drawables and the legends (by title) that
    // wait with a null texture, and what their texture is made from.
    std::unordered_map<const Drawable *, TextureSource> pending_drawables_;
    std::unordered_map<std::string, TextureSource> pending_legends_;
    // What each texture this widget requested from the process-wide cache was made from.
    mutable std::unordered_map<const Texture *, TextureSource> texture_sources_;
    LegendEntry base_legend_;
    std::string height_unit_ = "m";
    std::string length_unit_ = "m";
    // The titles of the DTM height and CHM legends last pushed.
    std::string height_legend_title_ = "Height (m)";
    std::string chm_legend_title_ = "CHM (m)";
    std::vector<Label> tree_height_labels_;
    std::vector<Label> canopy_labels_;

    QOpenGLFunctions *gl_ = nullptr;
    float dpi_scaling_ = 1.0f;
    TextRenderer *text_renderer_ = nullptr;
    // The GL set-up ran and cleanup has undone it since: the next paint sets up again.
    bool cleaned_up_ = false;
    // Made at the first paint that needs it.
    EyeDomeLighting *edl_ = nullptr;
    // Made at the first pick among models in different frames; its size follows the widget's.
    QOpenGLFramebufferObject *pick_fbo_ = nullptr;
    AmbientOcclusion *ssao_ = nullptr;
    TrianglesDrawable *corner_axes_ = nullptr;
    Camera *camera_ = nullptr;
    Roamer *roamer_ = nullptr;
    Vec<4, float> background_color_;
    Vec<4, float> uniform_color_;

    // Mouse and pick state.
    Qt::MouseButton pressed_button_ = Qt::NoButton;
    QPoint mouse_pressed_pos_;
    QPoint mouse_previous_pos_;
    // Depth of the last frame in device pixels, lower-left origin; valid for frame depth_frame_.
    std::vector<float> depth_cache_;
    int depth_width_ = 0;
    int depth_height_ = 0;
    std::uint64_t depth_frame_ = 0;
    // The marks of the last pick pass over pick_block_ (device pixels, lower-left origin), rows from the
    // bottom: index + 1 into pick_models_, 0 for none; valid for frame pick_frame_ and those models.
    std::vector<unsigned char> pick_cache_;
    QRect pick_block_;
    std::vector<Model *> pick_models_;
    std::uint64_t pick_frame_ = 0;
    std::uint64_t frame_count_ = 0;
    // Frame holds and whether a paint was held back; the size (device pixels) of the last frame drawn.
    int frame_holds_ = 0;
    bool frame_held_back_ = false;
    QSize last_frame_size_;

    bool pivot_point_shown_ = false;
    bool corner_axes_shown_ = true;
    bool color_legend_shown_ = false;
    bool scale_bar_shown_ = false;
    ProgressClient *progress_ = nullptr;
    std::unordered_map<std::string, DiscreteRank> discrete_ranks_;
    bool bounding_boxes_shown_ = false;
    bool sun_fixed_ = false;
    Vec<3, float> sun_direction_;
    Vec<4, float> saved_light_position_;
    bool surface_shading_ = false;
    bool ground_points_hidden_ = false;
    bool edl_enabled_ = false;
    bool ssao_enabled_ = false;

    std::vector<Model *> models_;
    int current_model_ = -1;
    std::vector<Drawable *> drawables_;
    bool pick_pivot_pending_ = false;
    VoxelDisplay *voxel_display_ = nullptr;
    WindParticles *wind_particles_ = nullptr;
};

} // namespace tq

#endif
