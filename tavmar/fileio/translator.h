#ifndef TAVMAR_FILEIO_TRANSLATOR_H
#define TAVMAR_FILEIO_TRANSLATOR_H

#include <tavmar/basic/vec.h>
#include <tavmar/fileio/export.h>

namespace tq {

// The process-wide coordinate translator. Readers subtract a reference point from every coordinate
// so that large survey coordinates survive as small floats; the offset is kept in the model property
// "translation" (absolute = stored + translation), which the writers add back.
//
// Not thread-safe: loads run one at a time on the caller's thread.
class TAV_FILEIO_EXPORT Translator {
public:
    enum Mode : int {
        OFF = 0,             // coordinates stored as read, no "translation"
        FIRST_VERTEX = 1,    // the first point of the file becomes the reference point
        REFERENCE_POINT = 2, // the current reference point is used unchanged
    };

    // The single instance; the same pointer for the life of the process.
    static Translator *instance();

    Mode mode = OFF;
    // The last reference point taken (absolute coordinates).
    Vec3d reference_point;

    Translator(const Translator &) = delete;
    Translator &operator=(const Translator &) = delete;

private:
    Translator() = default;
};

} // namespace tq

#endif
