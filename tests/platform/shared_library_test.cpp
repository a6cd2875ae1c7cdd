// Loading a library by path and finding its functions; the engine's optional window library
// relies on these failing cleanly.
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace hrp::platform {
namespace {

// The C library's own path, which every test machine has.
std::string LibcPath() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&getpid), &info), 0);
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(SharedLibraryTest, LoadsByPathFindsExportsAndMoves) {
  SharedLibrary library;
  ASSERT_TRUE(library.Load(LibcPath())) << library.error();
  EXPECT_TRUE(library.loaded());
  EXPECT_NE(library.Symbol("getpid"), nullptr);
  EXPECT_EQ(library.Symbol("no_such_function_here"), nullptr);
  using GetpidFunction = pid_t (*)();
  EXPECT_EQ(library.FunctionPointer<GetpidFunction>("getpid"), &getpid);

  SharedLibrary moved = std::move(library);
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.Symbol("getpid"), nullptr);
  EXPECT_TRUE(moved.loaded());
  moved.Unload();
  moved.Unload();  // a second unload does nothing
  EXPECT_FALSE(moved.loaded());
  EXPECT_EQ(moved.Symbol("getpid"), nullptr);
}

TEST(SharedLibraryTest, RefusesWhatItCannotLoad) {
  testing::TempDir dir;
  testing::WriteFile(dir / "not-a-library.so", "plain text");
  struct Case {
    const char* name;
    std::string path;
    std::string error;  // exact, or "" when it is the system loader's own text
  };
  const Case cases[] = {
      {"a bare name is never searched for", "libc.so.6",
       "The library path libc.so.6 is not a path."},
      {"a missing file", dir / "missing.so", ""},
      {"a file that is no library", dir / "not-a-library.so", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedLibrary library;
    EXPECT_FALSE(library.Load(c.path));
    EXPECT_FALSE(library.loaded());
    if (!c.error.empty()) {
      EXPECT_EQ(library.error(), c.error);
    } else {
      EXPECT_NE(library.error().find(c.path), std::string::npos) << library.error();
    }
    EXPECT_EQ(library.Symbol("getpid"), nullptr);
  }
}

}  // namespace
}  // namespace hrp::platform
