#ifndef TESTS_TARNWICK_COLOURING_SUPPORT_H
#define TESTS_TARNWICK_COLOURING_SUPPORT_H

// Checking a colouring: what a drawable uploaded, and the values the colour legend states. Brings in GLEW,
// which must come before any Qt OpenGL header.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <tavmar/renderer/opengl.h>

#include <QString>
#include <QStringList>

#include <tavmar/renderer/drawable.h>

#include "viewer/glviewer.h"

namespace tav_test {

// The first `count` values of an array buffer; the context that owns the buffer must be current.
template <class T> std::vector<T> readBuffer(unsigned int buffer, std::size_t count) {
    std::vector<T> values(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(T)), values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

// The smallest and the largest colour-map coordinate u that a drawable of the viewer uploaded at its last
// paint; (1, 0) when it uploaded none.
inline std::pair<float, float> uploadedCoordinateRange(tq::GLViewer &viewer, const tq::Drawable &drawable) {
    std::pair<float, float> range(1.0f, 0.0f);
    if (drawable.texcoord_buffer() == 0)
        return range;
    viewer.makeCurrent();
    const std::vector<tq::Vec2f> texcoords = readBuffer<tq::Vec2f>(drawable.texcoord_buffer(), drawable.num_vertices());
    viewer.doneCurrent();
    for (std::size_t i = 0; i < texcoords.size(); ++i) {
        range.first = i == 0 ? texcoords[i][0] : std::min(range.first, texcoords[i][0]);
        range.second = i == 0 ? texcoords[i][0] : std::max(range.second, texcoords[i][0]);
    }
    return range;
}

// The values the labels of the shown continuous legend state, from the bottom of the bar up.
inline std::vector<double> legendLabelValues(const tq::GLViewer &viewer) {
    std::vector<double> values;
    for (const std::string &label : viewer.legendLabels()) {
        std::istringstream in(label);
        in.imbue(std::locale::classic());
        double value = 0.0;
        in >> value;
        values.push_back(in && in.eof() ? value : std::nan(""));
    }
    return values;
}

// The labels of the shown continuous legend in one line, for failure messages.
inline QString legendText(const tq::GLViewer &viewer) {
    QStringList labels;
    for (const std::string &label : viewer.legendLabels())
        labels << QString::fromStdString(label);
    return labels.join(", ");
}

} // namespace tav_test

#endif
