#ifndef TAVMAR_RENDERER_BUFFER_ARRAYS_H
#define TAVMAR_RENDERER_BUFFER_ARRAYS_H

// The plain arrays an upload assembles for a drawable (no OpenGL), and the one function that hands them
// over. Assembling runs anywhere; the hand-over needs the drawable's context current.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Drawable;

namespace buffer {

// One buffer's part in an upload: sent from the upload's own array, from an array of the model (not
// copied; it must outlive the hand-over) or written by a function straight into the buffer; released; or
// left as the drawable holds it.
template <class T> class Array {
public:
    enum Action { RELEASE, KEEP, SEND };
    // Writes the `count` values to send into the given place (which holds room for them).
    using Writer = std::function<void(T *)>;

    void borrow(const std::vector<T> &values) {
        reset(SEND);
        borrowed_ = &values;
    }
    // The upload's own array, to be filled by the caller (emptied first).
    std::vector<T> &own() {
        reset(SEND);
        return owned_;
    }
    void own(std::vector<T> &&values) {
        reset(SEND);
        owned_ = std::move(values);
    }
    // `count` values made by `writer` where they go; what `writer` reads must outlive the hand-over.
    void generate(std::size_t count, Writer writer) {
        reset(SEND);
        count_ = count;
        writer_ = std::move(writer);
    }
    void release() { reset(RELEASE); }
    void keep() { reset(KEEP); }

    Action action() const { return action_; }
    bool sent() const { return action_ == SEND; }
    bool is_borrowed() const { return borrowed_ != nullptr; }
    bool is_generated() const { return static_cast<bool>(writer_); }
    std::size_t size() const { return writer_ ? count_ : values().size(); }
    // The values to send (those of a writer made here on first call); empty unless sent.
    const std::vector<T> &values() const {
        if (writer_ && owned_.size() != count_) {
            owned_.resize(count_);
            writer_(owned_.data());
        }
        return borrowed_ != nullptr ? *borrowed_ : owned_;
    }
    // Writes the values into room for size() of them.
    void write(T *target) const {
        if (writer_)
            writer_(target);
        else
            std::copy(values().begin(), values().end(), target);
    }

private:
    void reset(Action action) {
        action_ = action;
        borrowed_ = nullptr;
        owned_.clear();
        writer_ = nullptr;
        count_ = 0;
    }

    Action action_ = RELEASE;
    const std::vector<T> *borrowed_ = nullptr;
    mutable std::vector<T> owned_;
    Writer writer_;
    std::size_t count_ = 0;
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
// re-sends only what changed. Generated texture coordinates are written straight into the buffer (always,
// as a colouring that makes them has changed); other generated arrays are made first. GL thread, context
// current.
TAV_RENDERER_EXPORT void hand_over(const Arrays &arrays, Drawable *drawable);

} // namespace buffer

} // namespace tq

#endif
