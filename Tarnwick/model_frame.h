#ifndef TARNWICK_MODEL_FRAME_H
#define TARNWICK_MODEL_FRAME_H

// The frame of a model's stored coordinates is its "translation" (absolute = stored + translation); a model
// without one holds absolute coordinates, frame (0, 0, 0). The readers translate each file by its own first
// point, so the application moves each model it opens into the frame the open models share, so that tiles
// lie side by side and every consumer that mixes models (roaming ground, voxels and DTM, camera fitting, the
// coordinate readout) sees one frame.
//
// GUI thread only, like the models.

#include <vector>

#include <tavmar/basic/vec.h>

namespace tq {

class Model;

// The frame of a point cloud, surface mesh, graph or polyhedral mesh; false, with `translation` zero, for a
// model without "translation" (or of another kind).
bool model_translation(const Model *model, Vec3d &translation);

// The frame of the open models: that of the first model, in the given order, that has a "translation";
// (0, 0, 0) when none has one.
Vec3d shared_frame(const std::vector<Model *> &models);

// The largest spacing of floats allowed at a model's positions in the shared frame: 1 mm.
constexpr double kMaxFrameStep = 0.001;

enum class FramePlacement {
    unchanged, // already in the frame (or without points)
    moved,     // positions shifted, "translation" set to the frame
    kept,      // left in its own frame: too far away, or its "translation" has another type
};

// Moves the model into `frame`: every stored position p becomes float(double(p) + (own - frame)), the
// difference of the two frames taken in double, and its "translation" becomes `frame`; the bounding box is
// recomputed. This happens only when the spacing of floats at the largest coordinate of the moved bounding
// box is at most kMaxFrameStep; otherwise nothing changes and a warning names the model and the distance
// between the two frames. Only positions depend on the frame among the properties that the readers make.
FramePlacement place_in_frame(Model *model, const Vec3d &frame);

} // namespace tq

#endif
