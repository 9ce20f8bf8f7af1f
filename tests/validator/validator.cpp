#include "validator.h"

namespace validator {
namespace {

std::string fileName(Library::Build build) {
    return build == Library::Build::Faultable ? pluginUnderTest() + "_faultable"
                                              : pluginUnderTest();
}

}  // namespace

Library::Library(Build build) : Host(fileName(build)) {
    if (build == Build::Faultable) {
        control_ = allocControl();
        if (control_ == nullptr)
            throw std::runtime_error("no allocator control in " + fileName(build));
    }
}

}  // namespace validator
