#include "shell/binding.h"

namespace zv::shell {

const BoundMethod* Binding::find(std::string_view name) const {
  for (const auto& m : methods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

namespace detail {

Result<> checkNewName(const Binding& binding, std::string_view name) {
  bool taken = binding.find(name) != nullptr || (name == kStartHookName && binding.startHook);
  if (taken) return fail("method " + std::string(name) + " is bound twice");
  return {};
}

std::unexpected<Error> wrongStartHookShape() {
  return fail(std::string(kStartHookName) +
              " must take exactly the runtime handle and return only an error value");
}

std::unexpected<Error> notCallableFromPage(std::string_view name) {
  return fail("method " + std::string(name) +
              " takes the runtime handle and cannot be called from the page");
}

}  // namespace detail

}  // namespace zv::shell
