#ifndef TARNWICK_VIEWER_GLVIEWER_H
#define TARNWICK_VIEWER_GLVIEWER_H

#include <vector>

#include <QOpenGLWidget>
#include <QString>

#include <tavmar/basic/vec.h>

namespace tq {

class Model;

// The OpenGL view, the main window's central widget. It owns every model handed to addModel. This is
// the part the window shell relies on: the model list with its current model and signals, the state
// flags and the commands the window forwards. Drawing is limited to clearing to the background colour.
class GLViewer : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit GLViewer(QWidget *parent = nullptr);
    ~GLViewer() override;

    // Takes ownership of a model with points; a null model, one already shown or one without points
    // is refused with a warning and stays the caller's. The added model becomes current.
    void addModel(Model *model);
    // Removes a shown model and frees it; the last model becomes current.
    void deleteModel(Model *model);
    const std::vector<Model *> &models() const { return models_; }
    // The current model; null when there is none.
    Model *currentModel();
    // Fits the view to one model, or to everything shown.
    void fitScreen(Model *model = nullptr);
    // Releases the widget's GL-side objects; may run more than once.
    void cleanup();

    void viewTop() const;
    void viewBottom() const;
    void viewFront() const;
    void viewBack() const;
    void viewLeft() const;
    void viewRight() const;
    void viewPan() const;
    // Both do nothing while no model is shown.
    void setPerspectiveMode();
    void setOrthographicMode();
    bool isOrthographic() const { return orthographic_; }
    void setAutoPivotPoint();
    void setManualPivotPoint();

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
    bool isBoundingBoxShown() const { return bounding_boxes_shown_; }
    void showBoundingBox(bool shown) { bounding_boxes_shown_ = shown; }

    // Red, green, blue, alpha from 0 to 1.
    const Vec<4, float> &backgroundColor() const { return background_color_; }
    void setBackgroundColor(const Vec<4, float> &color);

    // Writes the view into an image file; true when the file was written.
    bool saveSnapshot(const QString &file_name);

signals:
    void currentModelChanged();
    void modelAboutToBeDeleted(tq::Model *model);
    void coordinateUnderMouseChanged(tq::Vec3d point, bool found);

protected:
    void closeEvent(QCloseEvent *event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    Vec<4, float> background_color_;
    bool pivot_point_shown_ = false;
    bool corner_axes_shown_ = true;
    bool color_legend_shown_ = false;
    bool scale_bar_shown_ = false;
    bool bounding_boxes_shown_ = false;
    bool orthographic_ = true;
    std::vector<Model *> models_;
    int current_model_ = -1;
};

} // namespace tq

#endif
