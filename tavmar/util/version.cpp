/*
 * Reports the library version; the text and the three numbers must change together.
 */
#include <tavmar/util/version.h>

namespace tq {

std::string version() {
    return "0.1.1";
}
int version_major() {
    return 0;
}
int version_minor() {
    return 1;
}
int version_patch() {
    return 1;
}

} // namespace tq
