/*
 * Owns one dlopen handle and the message from the last failed Load. A move hands the handle over
 * and nulls the source, so only one object ever calls dlclose on it.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace hrp::platform {

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // A self-move is skipped; otherwise this object's own library is released before it takes over
    // the other's.
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool SharedLibrary::Load(const std::string& path) {
  Unload();
  error_.clear();
  if (path.find('/') == std::string::npos) {
    // A bare name would be searched on LD_LIBRARY_PATH and the system folders.
    error_ = "The library path " + path + " is not a path.";
    return false;
  }
  // RTLD_NOW resolves every symbol during dlopen, and RTLD_LOCAL keeps them out of the namespace
  // that later loaded libraries see.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : "The library " + path + " could not be loaded.";
    return false;
  }
  return true;
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void SharedLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace hrp::platform
