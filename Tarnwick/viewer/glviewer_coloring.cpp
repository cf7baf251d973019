// The point colouring commands and the mesh colourings of the forest displays.

#include "viewer/glviewer.h"

#include <tavmar/util/resource.h>

namespace tq {

std::string GLViewer::colormapFile(const std::string &name) {
    return resource::directory() + "/colormaps/" + name + ".png";
}

} // namespace tq
