// The shell's side of the page: the start document, the page runtime script
// that the shell puts into it, and the scripts and messages that pass
// between the two.
//
// Page scripts see `window.zentivarollo`: one namespace object per bound
// object (`window.zentivarollo.App.CheckUpdates()` returns a promise) and
// `window.zentivarollo.on(name, listener)`. The page runtime sends JSON texts
// through the transport the window back end gives it (Window::messageTransport):
//   {"kind":"ready"}
//   {"kind":"call","id":7,"object":"App","method":"CheckUpdates","args":[]}
// The shell answers by evaluating calls of `window.__zentivarolloShell`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/binding.h"

namespace zv::shell {

// HTML5, UTF-8, language "en", a body with one empty element of id "app",
// followed by `firstFrame`: markup that the web view paints as soon as it
// has the document, before any script has run (the page's first frame).
std::string startDocument(std::string_view firstFrame = {});
// The page runtime, posting its messages through `transport`: a JavaScript
// expression whose value is a function that takes one message text. Its
// calls are numbered from `firstCallId`, so that a page loaded afresh takes
// no reply meant for a call of the page before it.
std::string pageRuntimeScript(std::string_view transport, std::int64_t firstCallId = 1);

// Creates the page function `object.method`.
std::string bindScript(std::string_view object, std::string_view method);
// Appends a style element with `css` to the document's head.
std::string styleScript(const std::string& css);
// Runs the page script; an error it throws goes to the shell's log as a page
// message of the kind "error".
std::string pageScriptRunner(const std::string& script);
// Runs `script`, as a script of the document's own, only once the web view
// has painted the document with its images: at the second animation frame
// after they are decoded, or after a second should the engine not paint (a
// window never shown). Until then the page's scripts stand aside for the
// first frame.
std::string afterFirstPaint(const std::string& script);
// Calls the listeners of `name`; `argsJson` is the argument list as JSON text.
std::string eventScript(const std::string& name, const std::string& argsJson);
// Settles the promise of call `id`. A result that cannot be JSON rejects it.
std::string replyScript(std::int64_t id, const CallResult& result);

struct PageCall {
  std::int64_t id = 0;
  std::string object;
  std::string method;
  nlohmann::json args = nlohmann::json::array();
};

struct PageMessage {
  enum class Kind { Ready, Call, Error };
  Kind kind = Kind::Ready;
  PageCall call;      // for Kind::Call
  std::string error;  // for Kind::Error: an error the page did not catch
};

Result<PageMessage> parsePageMessage(std::string_view text);

}  // namespace zv::shell
