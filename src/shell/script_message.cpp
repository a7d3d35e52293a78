/*
 * Builds the web views' message transport around the handler named kMessageHandlerName.
 */
#include "shell/script_message.h"

namespace zv::shell {

// The wrapper runs at once with the handler as its argument, so the returned closure never reads
// window.webkit again.
std::string scriptMessageTransport() {
  return std::string(
             "(function (handler) { return function (text) { handler.postMessage(text); "
             "}; })(window.webkit.messageHandlers.") +
         kMessageHandlerName + ")";
}

}  // namespace zv::shell
