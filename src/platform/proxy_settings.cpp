/*
 * Turns the macOS proxy settings, or the answer of a PAC file, into the one proxy URL a request
 * takes, and builds the NO_PROXY list. proxyFromSettings reads the host with hostOf and sends the
 * request direct for a simple name or a host that excepted matches. excepted chooses exact,
 * domain, wildcard or IPv4-network matching by the entry's form. Otherwise proxyFromSettings
 * formats the HTTPS or SOCKS proxy with proxyUrl, and proxyFromPac maps a PAC answer the same way.
 * No state is kept between calls.
 */
#include "platform/proxy_settings.h"

#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace zv::http {
namespace {

// Each byte goes through unsigned char so that non-ASCII bytes reach tolower in range; exceptions
// and URL hosts then compare without regard to case.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips only spaces and tabs; an all-blank entry becomes empty, which excepted then ignores.
std::string trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// The address comes back in host byte order so that masks work with plain shifts; a name or an
// IPv6 address is not read by inet_pton as IPv4 and gives nothing.
std::optional<std::uint32_t> ipv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

// "169.254/16", "10.0.0.0/8": the missing parts of the address are zero.
bool inNetwork(const std::string& host, const std::string& network) {
  auto address = ipv4(host);
  if (!address) return false;
  size_t slash = network.find('/');
  std::string prefix = network.substr(0, slash);
  std::string bitsText = network.substr(slash + 1);
  // At most two digits, so stoi cannot overflow; a sign, a third digit or nothing after the slash
  // rejects the entry.
  if (bitsText.empty() || bitsText.size() > 2 ||
      !std::all_of(bitsText.begin(), bitsText.end(), ::isdigit)) {
    return false;
  }
  int bits = std::stoi(bitsText);
  if (bits > 32) return false;
  int parts = static_cast<int>(std::count(prefix.begin(), prefix.end(), '.')) + 1;
  for (; parts < 4; ++parts) prefix += ".0";
  auto base = ipv4(prefix);
  if (!base) return false;
  // A zero-bit network gets mask 0 directly, because shifting a 32-bit value by 32 is undefined.
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (*address & mask) == (*base & mask);
}

bool excepted(const std::string& host, const std::string& entry) {
  std::string pattern = lowerCase(trimmed(entry));
  if (pattern.empty()) return false;
  if (pattern.find('/') != std::string::npos) return inNetwork(host, pattern);
  if (pattern.find('*') != std::string::npos) {
    // With no flags a star also matches dots, so "*.local" takes "a.b.local", but not "local"
    // itself, which lacks the dot.
    return ::fnmatch(pattern.c_str(), host.c_str(), 0) == 0;
  }
  // ".example.com": the domain's hosts.
  if (pattern.front() == '.') return host.ends_with(pattern);
  return host == pattern;
}

std::string proxyUrl(std::string_view scheme, const std::string& host, int port) {
  std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(scheme) + "://" + name + ":" + std::to_string(port);
}

// Loopback addresses are never reached through a proxy, whatever the
// environment or the system says.
constexpr char kNeverProxied[] = "localhost,127.0.0.1,::1,127.0.0.0/8";

}  // namespace

std::string noProxyList(std::string_view fromEnvironment) {
  // The environment's entries come first; when it is empty the list is the loopback entries alone,
  // with no leading comma.
  if (fromEnvironment.empty()) return kNeverProxied;
  return std::string(fromEnvironment) + "," + kNeverProxied;
}

std::string hostOf(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends any user part, so a password that holds '@' still leaves the host.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? std::string() : lowerCase(rest.substr(1, close - 1));
  }
  return lowerCase(rest.substr(0, rest.find(':')));
}

std::optional<ProxyChoice> proxyFromSettings(const ProxySettings& settings, std::string_view url) {
  // A PAC URL outranks the manual proxies; PAC switched on with an empty URL falls through to
  // them.
  if (settings.pacEnabled && !settings.pacUrl.empty()) return std::nullopt;
  bool https = settings.httpsEnabled && !settings.httpsHost.empty();
  bool socks = settings.socksEnabled && !settings.socksHost.empty();
  // Neither proxy is usable, so the request goes direct without the URL being read.
  if (!https && !socks) return ProxyChoice{};

  std::string host = hostOf(url);
  // A name without a dot (an IPv6 address has colons) is on the local network.
  if (settings.excludeSimpleHostnames && host.find_first_of(".:") == std::string::npos) {
    return ProxyChoice{};
  }
  for (const std::string& entry : settings.exceptions) {
    if (excepted(host, entry)) return ProxyChoice{};
  }
  // Every request is HTTPS: its proxy is the one set for HTTPS, else SOCKS.
  if (https) {
    return ProxyChoice{
        proxyUrl("http", settings.httpsHost, settings.httpsPort > 0 ? settings.httpsPort : 80)};
  }
  // The proxy resolves the names: behind it this machine may know none.
  return ProxyChoice{
      proxyUrl("socks5h", settings.socksHost, settings.socksPort > 0 ? settings.socksPort : 1080)};
}

ProxyChoice proxyFromPac(const std::vector<PacEntry>& answer) {
  for (const PacEntry& entry : answer) {
    switch (entry.kind) {
      case PacEntry::Kind::kDirect:
        return {};
      // An HTTPS proxy is the one for HTTPS requests, reached by CONNECT.
      case PacEntry::Kind::kHttp:
      case PacEntry::Kind::kHttps:
        if (entry.host.empty()) continue;
        return {proxyUrl("http", entry.host, entry.port > 0 ? entry.port : 80)};
      case PacEntry::Kind::kSocks:
        if (entry.host.empty()) continue;
        return {proxyUrl("socks5h", entry.host, entry.port > 0 ? entry.port : 1080)};
      case PacEntry::Kind::kOther:
        continue;
    }
  }
  return {};
}

}  // namespace zv::http
