#ifndef TAVMAR_CORE_TYPES_H
#define TAVMAR_CORE_TYPES_H

// The math value types shared by every library.

#include <tavmar/basic/box.h>
#include <tavmar/basic/line.h>
#include <tavmar/basic/mat.h>
#include <tavmar/basic/plane.h>
#include <tavmar/basic/polygon.h>
#include <tavmar/basic/quat.h>
#include <tavmar/basic/rect.h>
#include <tavmar/basic/vec.h>

#endif
