#ifndef TAVMAR_RENDERER_BUFFER_ARRAYS_H
#define TAVMAR_RENDERER_BUFFER_ARRAYS_H

// The plain arrays an upload assembles for a drawable (no OpenGL), and the one function that hands them
// over. Assembling runs anywhere; the hand-over needs the drawable's context current.

#include <utility>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Drawable;

namespace buffer {

// One buffer's part in an upload: sent from the upload's own array or from an array of the model (not
// copied; it must outlive the hand-over), released, or left as the drawable holds it.
template <class T> class Array {
public:
    enum Action { RELEASE, KEEP, SEND };

    void borrow(const std::vector<T> &values) {
        borrowed_ = &values;
        owned_.clear();
        action_ = SEND;
    }
    // The upload's own array, to be filled by the caller (emptied first).
    std::vector<T> &own() {
        borrowed_ = nullptr;
        owned_.clear();
        action_ = SEND;
        return owned_;
    }
    void own(std::vector<T> &&values) {
        borrowed_ = nullptr;
        owned_ = std::move(values);
        action_ = SEND;
    }
    void release() {
        borrowed_ = nullptr;
        owned_.clear();
        action_ = RELEASE;
    }
    void keep() {
        borrowed_ = nullptr;
        owned_.clear();
        action_ = KEEP;
    }

    Action action() const { return action_; }
    bool sent() const { return action_ == SEND; }
    // The values to send; empty unless sent.
    const std::vector<T> &values() const { return borrowed_ != nullptr ? *borrowed_ : owned_; }
    bool is_borrowed() const { return borrowed_ != nullptr; }

private:
    Action action_ = RELEASE;
    const std::vector<T> *borrowed_ = nullptr;
    std::vector<T> owned_;
};

// Everything one upload sends. Positions are always sent; an attribute that is not sent is released by
// default, so that no buffer of an earlier colouring outlives the upload (set keep() where the drawable's
// own buffer must stay). Indices released means the drawable draws its vertex list as it stands.
struct Arrays {
    Array<Vec3f> positions;
    Array<Vec3f> normals;
    Array<Vec3f> colors;
    Array<Vec2f> texcoords;
    Array<unsigned int> indices;
};

// Gives the arrays to the drawable: positions first, then normals, colours, texture coordinates and
// indices; released buffers are deleted. An array whose content the drawable's buffer already holds (the
// same values, as the last hand-over to that buffer left it) is not sent again, so a change of colouring
// re-sends only what changed. GL thread, context current.
TAV_RENDERER_EXPORT void hand_over(const Arrays &arrays, Drawable *drawable);

} // namespace buffer

} // namespace tq

#endif
