#ifndef TARNWICK_STARTUP_H
#define TARNWICK_STARTUP_H

#include <QString>

namespace tq {

// The steps of the program's start that come before the main window, each its own call so the tests
// take the same road as main().

// The default OpenGL surface (4.3 core, depth 24, stencil 8, 4 samples) and the application attributes
// for desktop OpenGL, shared contexts and high-DPI; before the application object exists.
void setOpenGLDefaults();

// Numbers are parsed and printed with a decimal point whatever the user's locale: the C library's
// LC_NUMERIC goes back to "C" after the application object has adopted the environment's locale.
void useCNumericLocale();

// Makes the executable's folder the current folder; false when it cannot be entered.
bool enterExecutableFolder();

// The resource folder beside the executable's folder: `executable_dir` + "/../resources", absolute, with
// the ".." step resolved.
QString resourceDirectory(const QString &executable_dir);

} // namespace tq

#endif
