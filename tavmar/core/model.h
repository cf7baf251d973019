#ifndef TAVMAR_CORE_MODEL_H
#define TAVMAR_CORE_MODEL_H

#include <iosfwd>
#include <string>
#include <vector>

#include <tavmar/basic/box.h>
#include <tavmar/basic/vec.h>
#include <tavmar/core/export.h>

namespace tq {

// Set by the rendering side; the core only keeps the links.
class Renderer;
class Manipulator;

// The virtual base of every model: a name, a cached bounding box of the points and two non-owning links that
// the rendering side sets (the model's renderer and manipulator).
class TAV_CORE_EXPORT Model {
public:
    explicit Model(const std::string &name = "unknown");
    virtual ~Model();

    virtual const std::vector<Vec<3, float>> &points() const = 0;
    virtual std::vector<Vec<3, float>> &points() = 0;
    // Writes "Model has no properties." and a line end.
    virtual void property_stats(std::ostream &output) const;

    const std::string &name() const { return name_; }
    void set_name(const std::string &name) { name_ = name; }

    // The cached box of points(), computed when not known or when recompute is true. Without points a
    // warning is logged and the cleared box returned; the next call tries again.
    const GenericBox<3, float> &bounding_box(bool recompute = false) const;
    // The next bounding_box() recomputes.
    void invalidate_bounding_box();

    // A null link logs a warning.
    Renderer *renderer();
    const Renderer *renderer() const;
    void set_renderer(Renderer *r) { renderer_ = r; }
    Manipulator *manipulator() { return manipulator_; }
    const Manipulator *manipulator() const { return manipulator_; }
    void set_manipulator(Manipulator *m) { manipulator_ = m; }

protected:
    // For property_stats: the heading and one tab-indented name a line; nothing without names.
    static void write_property_names(std::ostream &output, const char *heading, const std::vector<std::string> &names);

    std::string name_;
    mutable GenericBox<3, float> bbox_;
    mutable bool bbox_known_;
    Renderer *renderer_;
    Manipulator *manipulator_;
};

} // namespace tq

#endif
