// The system's proxy settings, as macOS keeps them, turned into the proxy
// one request takes. Pure: the lookup that reads the settings and runs a
// proxy auto-configuration (PAC) file is in system_proxy_macos.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::http {

// The proxy of one request, in the form libcurl takes it: empty for a
// direct connection, else "http://host:port" or "socks5h://host:port".
struct ProxyChoice {
  std::string proxy;

  bool operator==(const ProxyChoice&) const = default;
};

// The settings dictionary of the system (its kCFNetworkProxies... keys).
struct ProxySettings {
  bool httpsEnabled = false;  // HTTPSEnable, HTTPSProxy, HTTPSPort
  std::string httpsHost;
  int httpsPort = 0;
  bool socksEnabled = false;  // SOCKSEnable, SOCKSProxy, SOCKSPort
  std::string socksHost;
  int socksPort = 0;
  bool pacEnabled = false;  // ProxyAutoConfigEnable, ProxyAutoConfigURLString
  std::string pacUrl;
  // ExceptionsList: host names, "*" patterns ("*.local") and IPv4 networks
  // ("169.254/16", "10.0.0.0/8").
  std::vector<std::string> exceptions;
  bool excludeSimpleHostnames = false;  // ExcludeSimpleHostnames
};

// One entry of what a PAC file answers for a URL ("DIRECT", "PROXY h:p",
// "HTTPS h:p", "SOCKS h:p"), in its order of preference.
struct PacEntry {
  enum class Kind { kDirect, kHttp, kHttps, kSocks, kOther };
  Kind kind = Kind::kDirect;
  std::string host;
  int port = 0;
};

// What the settings say for a request to `url`: the proxy it takes, or,
// when a PAC file decides, nothing (the caller runs the file and maps its
// answer with proxyFromPac).
std::optional<ProxyChoice> proxyFromSettings(const ProxySettings& settings, std::string_view url);

// The first entry of a PAC file's answer that libcurl can take; a direct
// connection when there is none.
ProxyChoice proxyFromPac(const std::vector<PacEntry>& answer);

// The NO_PROXY list a request takes: `fromEnvironment` (may be empty) and
// the loopback addresses, which are never reached through a proxy. They are
// named one by one as well as by network: a libcurl older than 7.86 (macOS
// 10.15 to 12) reads no network ("127.0.0.0/8") in the list.
std::string noProxyList(std::string_view fromEnvironment);

// The host of an "https://..." URL: lower case, without brackets, user or
// port; empty when there is none.
std::string hostOf(std::string_view url);

}  // namespace zv::http
