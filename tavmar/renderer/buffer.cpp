#include <tavmar/renderer/buffer.h>

#include <tavmar/core/model.h>
#include <tavmar/renderer/drawable.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

// The uploads of each model kind are dispatched from here.
void update(Model *model, Drawable *drawable) {
    if (model == nullptr || drawable == nullptr)
        return;
    if (model->points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return;
    }
}

} // namespace buffer

} // namespace tq
