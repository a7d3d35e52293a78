/*
 * Table-driven tests of the proxy choice, each row run under SCOPED_TRACE so that a failure names
 * its row. They cover the order that proxyFromSettings applies: PAC, a usable proxy, simple names,
 * exceptions, then HTTPS before SOCKS. They also cover the forms of exception entries, the first
 * usable PAC entry, the NO_PROXY list as an old libcurl reads it, and hostOf.
 */
#include "platform/proxy_settings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zv::http {
namespace {

// Its host has dots, so excludeSimpleHostnames alone never sends it direct.
constexpr char kUrl[] = "https://updates.zentivarollo.com/jsonstatusV2.json";

// An HTTPS proxy at port 3128 with the given exceptions; each case below alters one field of it.
ProxySettings httpsProxy(std::vector<std::string> exceptions = {}) {
  ProxySettings s;
  s.httpsEnabled = true;
  s.httpsHost = "proxy.office.lan";
  s.httpsPort = 3128;
  s.exceptions = std::move(exceptions);
  return s;
}

TEST(ProxyFromSettings, TakesTheProxyTheSettingsGiveTheRequest) {
  ProxySettings socks;
  socks.socksEnabled = true;
  socks.socksHost = "socks.office.lan";
  socks.socksPort = 1081;
  ProxySettings both = httpsProxy();
  both.socksEnabled = true;
  both.socksHost = "socks.office.lan";
  ProxySettings disabled = httpsProxy();
  disabled.httpsEnabled = false;
  ProxySettings noHost = httpsProxy();
  noHost.httpsHost.clear();
  ProxySettings noPort = httpsProxy();
  noPort.httpsPort = 0;
  ProxySettings ipv6 = httpsProxy();
  ipv6.httpsHost = "fd00::3";
  ProxySettings simple = httpsProxy();
  simple.excludeSimpleHostnames = true;
  ProxySettings pac = httpsProxy();
  pac.pacEnabled = true;
  pac.pacUrl = "http://wpad.office.lan/proxy.pac";
  // PAC is switched on with no URL, so the HTTPS proxy still applies.
  ProxySettings pacWithoutUrl = httpsProxy();
  pacWithoutUrl.pacEnabled = true;

  struct Case {
    const char* name;
    ProxySettings settings;
    std::string url;
    std::optional<ProxyChoice> want;
  };
  const Case cases[] = {
      {"nothing set", ProxySettings{}, kUrl, ProxyChoice{}},
      {"HTTPS proxy", httpsProxy(), kUrl, ProxyChoice{"http://proxy.office.lan:3128"}},
      {"HTTPS proxy switched off", disabled, kUrl, ProxyChoice{}},
      {"HTTPS proxy without a host", noHost, kUrl, ProxyChoice{}},
      {"HTTPS proxy without a port", noPort, kUrl, ProxyChoice{"http://proxy.office.lan:80"}},
      {"HTTPS proxy at an IPv6 address", ipv6, kUrl, ProxyChoice{"http://[fd00::3]:3128"}},
      {"SOCKS proxy, names resolved by it", socks, kUrl,
       ProxyChoice{"socks5h://socks.office.lan:1081"}},
      {"HTTPS proxy before SOCKS", both, kUrl, ProxyChoice{"http://proxy.office.lan:3128"}},
      {"simple host names excluded", simple, "https://updates/x.zip", ProxyChoice{}},
      {"a dotted name under simple names excluded", simple, kUrl,
       ProxyChoice{"http://proxy.office.lan:3128"}},
      {"PAC file: run it", pac, kUrl, std::nullopt},
      {"PAC switched on without a URL", pacWithoutUrl, kUrl,
       ProxyChoice{"http://proxy.office.lan:3128"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = proxyFromSettings(c.settings, c.url);
    // Checked before the dereference below, since nullopt means the caller must run a PAC file.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->proxy, c.want->proxy);
    }
  }
}

// Each case puts a non-matching "example.org" first, so a match must be found past the first
// entry; otherwise the HTTPS proxy applies, so an empty proxy means direct.
TEST(ProxyFromSettings, HostsOfTheExceptionsListGoDirect) {
  struct Case {
    const char* exception;
    const char* url;
    bool direct;
  };
  // Both sides are lowered before comparing, a network matches only numeric hosts, a bad prefix
  // length matches nothing, and so does an empty entry.
  const Case cases[] = {
      {"updates.zentivarollo.com", kUrl, true},
      {"UPDATES.Zentivarollo.com", "https://updates.ZENTIVAROLLO.com/", true},
      {"zentivarollo.com", kUrl, false},  // a name stands for itself alone
      {".zentivarollo.com", kUrl, true},
      {"*.zentivarollo.com", kUrl, true},
      {"*.zentivarollo.com", "https://zentivarollo.com/", false},
      {"*.local", "https://mac-mini.local/x", true},
      {" *.local ", "https://mac-mini.local/x", true},
      {"*.local", kUrl, false},
      {"169.254/16", "https://169.254.10.1/x", true},
      {"169.254/16", "https://169.255.10.1/x", false},
      {"10.0.0.0/8", "https://10.20.30.40:8443/x", true},
      {"192.168.1.0/24", "https://192.168.2.1/x", false},
      {"192.168.1.0/33", "https://192.168.1.1/x", false},
      {"10.0.0.0/8", kUrl, false},  // a name is not in a network
      {"fd00::1", "https://[fd00::1]:8443/x", true},
      {"updates.zentivarollo.com", "https://user@updates.zentivarollo.com:443/x", true},
      {"", kUrl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exception) + " for " + c.url);
    auto got = proxyFromSettings(httpsProxy({"example.org", c.exception}), c.url);
    // No exception leads to nullopt; only a PAC URL does.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->proxy.empty(), c.direct) << got->proxy;
  }
}

TEST(ProxyFromPac, TakesTheFirstEntryLibcurlCanUse) {
  using Kind = PacEntry::Kind;
  struct Case {
    const char* name;
    std::vector<PacEntry> answer;
    std::string want;
  };
  // Order decides: the first DIRECT or usable proxy ends the search, and an empty answer is
  // direct.
  const Case cases[] = {
      {"DIRECT", {{Kind::kDirect, "", 0}}, ""},
      {"PROXY", {{Kind::kHttp, "proxy.office.lan", 8080}}, "http://proxy.office.lan:8080"},
      {"HTTPS", {{Kind::kHttps, "proxy.office.lan", 8443}}, "http://proxy.office.lan:8443"},
      {"SOCKS", {{Kind::kSocks, "socks.office.lan", 0}}, "socks5h://socks.office.lan:1080"},
      {"PROXY, then DIRECT",
       {{Kind::kHttp, "a.office.lan", 1}, {Kind::kDirect, "", 0}},
       "http://a.office.lan:1"},
      {"DIRECT, then PROXY", {{Kind::kDirect, "", 0}, {Kind::kHttp, "a.office.lan", 1}}, ""},
      {"an entry libcurl cannot take is passed over",
       {{Kind::kOther, "ftp.office.lan", 21}, {Kind::kHttp, "b.office.lan", 2}},
       "http://b.office.lan:2"},
      {"an entry without a host is passed over",
       {{Kind::kHttp, "", 8080}, {Kind::kSocks, "s.office.lan", 9}},
       "socks5h://s.office.lan:9"},
      {"no answer (the file failed)", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyFromPac(c.answer).proxy, c.want);
  }
}

// How a libcurl older than 7.86 reads NO_PROXY: each name matches itself and
// the names below it; "*" matches all; nothing else (no networks).
bool oldCurlSkipsProxy(const std::string& list, const std::string& host) {
  // Splits at commas without trimming, so entries must be written with no spaces.
  std::stringstream entries(list);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    if (entry == "*") return true;
    // A leading dot is dropped, so ".lan" and "lan" match the same hosts.
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    // The length check and the added dot make "lan" match "a.lan" but not "alan".
    if (host.size() > entry.size() && host.ends_with("." + entry)) return true;
  }
  return false;
}

TEST(NoProxyList, LoopbackGoesDirectEvenForALibcurlThatReadsNoNetworks) {
  for (const char* environment : {"", "intranet.lan"}) {
    std::string list = noProxyList(environment);
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
      SCOPED_TRACE(std::string(host) + " with NO_PROXY=" + environment);
      EXPECT_TRUE(oldCurlSkipsProxy(list, host)) << list;
    }
  }
  // The environment's entries keep their place ahead of the loopback ones.
  EXPECT_TRUE(noProxyList("intranet.lan").starts_with("intranet.lan,"));
  EXPECT_NE(noProxyList("").find("127.0.0.0/8"), std::string::npos)
      << "a newer libcurl keeps the whole loopback network direct";
}

TEST(HostOf, TakesTheHostAloneInLowerCase) {
  struct Case {
    const char* url;
    const char* host;
  };
  // Cases cover user info, a port, a query with no path, a bracketed IPv6 literal, and two that
  // give an empty host: no scheme and an unclosed bracket.
  const Case cases[] = {
      {"https://Updates.Zentivarollo.com/a.zip", "updates.zentivarollo.com"},
      {"https://updates.zentivarollo.com:8443", "updates.zentivarollo.com"},
      {"https://u:p@host.lan:1/x?y#z", "host.lan"},
      {"https://[::1]:8443/x", "::1"},
      {"https://host.lan?x=/y", "host.lan"},
      {"no scheme", ""},
      {"https://[::1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(hostOf(c.url), c.host);
  }
}

}  // namespace
}  // namespace zv::http
