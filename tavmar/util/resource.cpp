/*
 * Finds the folder of run-time resources and remembers it for later calls. A folder set through
 * initialize() is used first if it exists; otherwise the search walks upwards from the
 * executable's folder. One mutex guards the stored path and the two log flags, so calls from
 * several threads take turns.
 */
#include <tavmar/util/resource.h>

#include <mutex>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#ifndef TAV_DEFAULT_RESOURCE_DIR
#define TAV_DEFAULT_RESOURCE_DIR ""
#endif

namespace tq {

namespace resource {

namespace {

std::mutex &resource_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to shared state, so callers hold resource_mutex() while they use it.
std::string &stored_folder() {
    static std::string folder = file_system::convert_to_native_style(TAV_DEFAULT_RESOURCE_DIR);
    return folder;
}

// Keep each message to one per process; read and written under the mutex.
bool found_logged = false;
bool missing_logged = false;

} // namespace

void initialize(const std::string &dir) {
    const std::lock_guard<std::mutex> lock(resource_mutex());
    stored_folder() = file_system::convert_to_native_style(dir);
}

std::string directory() {
    return internal::directory(file_system::executable_directory());
}

namespace internal {

std::string directory(const std::string &start_folder) {
    const std::lock_guard<std::mutex> lock(resource_mutex());
    std::string &stored = stored_folder();
    // is_directory("") is true (a bare root); an empty stored folder is no resource folder.
    if (!stored.empty() && file_system::is_directory(stored)) {
        if (!found_logged) {
            found_logged = true;
            VLOG(1) << "Resource directory: " << stored;
        }
        return stored;
    }
    std::string dir = start_folder;
    // Six probes: for /a/b/bin they begin with /a/b/bin/resources, /a/b/resources and
    // /a/resources.
    for (int level = 0; level <= 5; ++level) {
        stored = file_system::convert_to_native_style(dir + "/resources");
        if (file_system::is_directory(stored))
            return stored;
        dir = file_system::parent_directory(dir);
    }
    if (!missing_logged) {
        missing_logged = true;
        LOG(ERROR) << "could not find the resource directory";
    }
    return file_system::current_working_directory();
}

} // namespace internal

} // namespace resource

} // namespace tq
