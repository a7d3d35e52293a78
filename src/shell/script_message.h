// The page's way to the back end, alike in both web views: each message text
// is posted to a script message handler that the window registers under
// kMessageHandlerName.
#pragma once

#include <string>

namespace zv::shell {

inline constexpr char kMessageHandlerName[] = "zentivarollo";

// A JavaScript expression whose value is a function that posts one message
// text to the handler. It takes hold of the handler when it is evaluated,
// before any page script could replace window.webkit.
std::string scriptMessageTransport();

}  // namespace zv::shell
