/*
 * Starts logging, settings and resources in that order, turning each flag into either the name
 * "default" or an empty string.
 */
#include <tavmar/util/initializer.h>

#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>
#include <tavmar/util/setting.h>

namespace tq {

void initialize(bool use_log_file, bool use_setting_file, const std::string &resource_dir) {
    logging::initialize(false, true, true, false, use_log_file ? "default" : "", 9);
    setting::initialize(use_setting_file ? "default" : "");
    resource::initialize(resource_dir);
}

} // namespace tq
