// A shared library loaded at run time (dlopen) for parts of the engine that are optional: the
// desktop window host is only built where its toolkit is installed, so the engine must start
// and fall back cleanly when the file is missing, broken or lacks the entry point it wants.
//
// One owner; the library stays loaded until the object is destroyed or Unload is called, so a
// looked-up symbol must not be used after that. Not thread-safe: load, look up and unload on
// one thread (calling the looked-up functions from other threads is the caller's business).
#pragma once

#include <string>

namespace hrp::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Unload(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  // Loads the library at `path` (a path, never a bare name searched on the system's library
  // path). Symbols are bound at once and kept private to the library, so a broken library fails
  // here rather than in the middle of a call. False, with error() telling why, when it fails.
  bool Load(const std::string& path);

  bool loaded() const { return handle_ != nullptr; }

  // The address of an exported function or object, or nullptr when it is absent.
  void* Symbol(const char* name) const;

  // The exported function `name` cast to the given pointer type, or nullptr.
  template <typename Function>
  Function FunctionPointer(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

  // Releases the library; safe to call more than once.
  void Unload();

  // Why the last Load failed, as the system loader put it.
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace hrp::platform
