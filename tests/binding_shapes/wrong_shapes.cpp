// Bindings the shell refuses while compiling. tests/binding_shapes builds
// each case on its own and expects its message; with no case chosen the file
// is a sound binding and must build.
#include <string>
#include <vector>

#include "shell/binding.h"

namespace zv::binding_shapes {

using zv::Result;
using zv::shell::method;
using zv::shell::Runtime;

// The shape every case is measured against: InitRuntime takes a const Runtime& and returns an
// empty Result, Add takes and returns plain values; the default branch binds both.
struct Sound {
  Result<> InitRuntime(const Runtime&) { return {}; }
  Result<int> Add(int a, int b) { return a + b; }
};

// Each member is bound in exactly one macro case, except InitRuntimeWithValue, which
// ZV_OTHER_CLASS also uses against a Sound object; the InitRuntime variants differ from Sound's
// only in parameters or return type.
struct Wrong {
  Result<> InitRuntimeWithoutParameter() { return {}; }
  Result<> InitRuntimeWithTwo(Runtime, int) { return {}; }
  Result<> InitRuntimeWithOther(int) { return {}; }
  void InitRuntimeWithoutError(Runtime) {}
  Result<int> InitRuntimeWithValue(Runtime) { return 1; }
  // Bound under its own name "Emit", not as InitRuntime, yet it takes a Runtime.
  Result<> Emit(Runtime, std::string) { return {}; }
  Result<> Pointer(const char*) { return {}; }
  Result<> Objects(std::vector<Sound>) { return {}; }
};

// The #elif chain compiles only the first defined macro's call; wrong is untouched in the default
// branch, hence [[maybe_unused]]. The (void) casts drop bindObject's result.
void bindForTheCheck(Sound& sound, [[maybe_unused]] Wrong& wrong) {
#if defined(ZV_HOOK_WITHOUT_PARAMETER)
  (void)zv::shell::bindObject("App", wrong,
                              method<"InitRuntime">(&Wrong::InitRuntimeWithoutParameter));
#elif defined(ZV_HOOK_WITH_TWO_PARAMETERS)
  (void)zv::shell::bindObject("App", wrong, method<"InitRuntime">(&Wrong::InitRuntimeWithTwo));
#elif defined(ZV_HOOK_WITH_OTHER_PARAMETER)
  (void)zv::shell::bindObject("App", wrong, method<"InitRuntime">(&Wrong::InitRuntimeWithOther));
#elif defined(ZV_HOOK_WITHOUT_ERROR)
  (void)zv::shell::bindObject("App", wrong, method<"InitRuntime">(&Wrong::InitRuntimeWithoutError));
#elif defined(ZV_HOOK_WITH_VALUE)
  (void)zv::shell::bindObject("App", wrong, method<"InitRuntime">(&Wrong::InitRuntimeWithValue));
#elif defined(ZV_RUNTIME_FOR_PAGE)
  (void)zv::shell::bindObject("App", wrong, method<"Emit">(&Wrong::Emit));
#elif defined(ZV_POINTER_PARAMETER)
  (void)zv::shell::bindObject("App", wrong, method<"Pointer">(&Wrong::Pointer));
#elif defined(ZV_OBJECT_PARAMETER)
  (void)zv::shell::bindObject("App", wrong, method<"Objects">(&Wrong::Objects));
#elif defined(ZV_NAME_TWICE)
  (void)zv::shell::bindObject("App", sound, method<"Add">(&Sound::Add),
                              method<"InitRuntime">(&Sound::InitRuntime),
                              method<"Add">(&Sound::Add));
#elif defined(ZV_OTHER_CLASS)
  (void)zv::shell::bindObject("App", sound, method<"InitRuntime">(&Wrong::InitRuntimeWithValue));
#else
  (void)zv::shell::bindObject("App", sound, method<"InitRuntime">(&Sound::InitRuntime),
                              method<"Add">(&Sound::Add));
#endif
}

}  // namespace zv::binding_shapes
