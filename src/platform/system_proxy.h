// The proxy the system's own settings give a request, for a process that
// has no proxy variables: an application started from the Finder, the Dock
// or `open` gets none, whatever the user set in the system's settings.
#pragma once

#include <optional>
#include <string>

#include "platform/proxy_settings.h"

namespace zv::http {

// What the system's settings say for a request to `url` (a PAC file's
// answer included); nothing where the system keeps no such settings for
// programs (on Linux the environment is the only source).
std::optional<ProxyChoice> systemProxyFor(const std::string& url);

}  // namespace zv::http
