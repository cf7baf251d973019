/*
 * Implements the shared part of all models: the name, the links to the rendering side and a
 * bounding box computed on demand. The box and its flag are mutable, so the const query can fill
 * them. Changing points does not reset the flag, so a caller that moves points must invalidate the
 * box or ask for a recompute.
 */
#include <tavmar/core/model.h>

#include <ostream>

#include <tavmar/util/logging.h>

namespace tq {

Model::Model(const std::string &name) : name_(name), bbox_known_(false), renderer_(nullptr), manipulator_(nullptr) {}

Model::~Model() = default;

void Model::property_stats(std::ostream &output) const {
    output << "Model has no properties." << std::endl;
}

void Model::write_property_names(std::ostream &output, const char *heading, const std::vector<std::string> &names) {
    if (names.empty())
        return;
    output << heading << std::endl;
    for (const std::string &name : names)
        output << "\t" << name << std::endl;
}

// The returned reference is to the cached member, so a later recompute or invalidation changes
// what the caller sees through it.
const GenericBox<3, float> &Model::bounding_box(bool recompute) const {
    if (bbox_known_ && !recompute)
        return bbox_;
    bbox_.clear();
    for (const Vec<3, float> &p : points())
        bbox_.grow(p);
    bbox_known_ = bbox_.is_valid();
    if (!bbox_known_)
        LOG(WARNING) << "Model has no valid geometry";
    return bbox_;
}

void Model::invalidate_bounding_box() {
    bbox_.clear();
    bbox_known_ = false;
}

Renderer *Model::renderer() {
    if (renderer_ == nullptr)
        LOG(WARNING) << "The renderer of model '" << name_ << "' does not exist (or not created).";
    return renderer_;
}

const Renderer *Model::renderer() const {
    if (renderer_ == nullptr)
        LOG(WARNING) << "The renderer of model '" << name_ << "' does not exist (or not created).";
    return renderer_;
}

} // namespace tq
