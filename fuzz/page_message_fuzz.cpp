// The shell's side of the page channel: a message text from the page is
// decoded, a call's arguments are converted to the parameter types of a bound
// method, and the reply goes back as a script. Whatever the page sends, the
// shell must not crash, and every script it writes must be plain ASCII.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/binding.h"
#include "shell/json_text.h"
#include "shell/page_runtime.h"

namespace {

// One method per kind of parameter the binding can decode.
struct Target {
  zv::Result<std::string> Text(std::string s) { return s; }
  zv::Result<std::int64_t> Integers(int a, unsigned b, std::int64_t c, std::uint64_t d) {
    return a < 0 ? c : static_cast<std::int64_t>(b ^ d);
  }
  zv::Result<double> Number(double x, float y, bool flag) { return flag ? x : y; }
  zv::Result<std::vector<std::string>> List(std::vector<std::string> items) { return items; }
  zv::Result<std::map<std::string, int>> Map(std::map<std::string, int> items) { return items; }
  zv::Result<nlohmann::json> Any(nlohmann::json value) { return value; }
  zv::Result<> Fails(std::string text) { return zv::fail(text); }
  zv::Result<> InitRuntime(zv::shell::Runtime) { return {}; }
};

const zv::shell::Binding& binding() {
  static Target target;
  static const zv::shell::Binding b = [] {
    using zv::shell::method;
    return zv::shell::bindObject(
        "App", target, method<"Text">(&Target::Text), method<"Integers">(&Target::Integers),
        method<"Number">(&Target::Number), method<"List">(&Target::List),
        method<"Map">(&Target::Map), method<"Any">(&Target::Any), method<"Fails">(&Target::Fails),
        method<"InitRuntime">(&Target::InitRuntime));
  }();
  return b;
}

void checkAscii(std::string_view script) {
  for (unsigned char c : script) {
    if (c >= 0x80 || c == '\n' || c == '\r') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = zv::shell::parsePageMessage(text);
  if (!message) {
    if (message.error().message.empty()) std::abort();
    return 0;
  }
  if (message->kind != zv::shell::PageMessage::Kind::Call) return 0;
  const zv::shell::PageCall& call = message->call;

  // As the call processor does: an unknown method is rejected without
  // running anything; the binding rejects arguments that do not fit.
  zv::shell::CallResult result = zv::fail("not run");
  const zv::shell::BoundMethod* m =
      call.object == binding().objectName ? binding().find(call.method) : nullptr;
  if (m != nullptr) {
    try {
      result = m->invoke(call.args);
    } catch (const std::exception& e) {
      result = zv::fail(e.what());
    }
  }
  checkAscii(zv::shell::replyScript(call.id, result));

  // The arguments as an event's argument list travel back the same way.
  if (auto args = zv::shell::toJsonText(call.args)) {
    checkAscii(zv::shell::eventScript(call.method, *args));
  }
  return 0;
}
