// The viewer tests are the viewer's client: like a program that ships the viewer, they name the resource
// folder, here the staged one of the build (<executable folder>/../resources, with its made fonts and colour
// maps).

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

namespace {

class ResourceFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tq::resource::initialize(tq::file_system::parent_directory(tq::file_system::executable_directory()) +
                                 "/resources");
    }
};

const ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new ResourceFolderEnvironment);

} // namespace
