#ifndef TAVMAR_RENDERER_BUFFER_H
#define TAVMAR_RENDERER_BUFFER_H

#include <tavmar/renderer/export.h>

namespace tq {

class Drawable;
class Model;

namespace buffer {

// Fills the drawable's buffers from the model according to the drawable's kind and colouring state (the
// rebuild of Drawable calls it). A model without points logs "Model has no valid geometry" and changes
// nothing. GL thread only, with the context current.
TAV_RENDERER_EXPORT void update(Model *model, Drawable *drawable);

} // namespace buffer

} // namespace tq

#endif
