/*
 * Always returns nothing, so on Linux only the environment picks a proxy.
 */
#include "platform/system_proxy.h"

namespace zv::http {

std::optional<ProxyChoice> systemProxyFor(const std::string&) {
  return std::nullopt;
}

}  // namespace zv::http
