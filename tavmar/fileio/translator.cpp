#include <tavmar/fileio/translator.h>

namespace tq {

Translator *Translator::instance() {
    // Trivially destructible, so it stays usable during static destruction.
    static Translator translator;
    return &translator;
}

} // namespace tq
