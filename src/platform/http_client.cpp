#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/proxy_settings.h"
#include "platform/system_proxy.h"

namespace zv::http {
namespace {

using Clock = std::chrono::steady_clock;

// Far above the few kilobytes real servers send in one response's head.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

// The version of the libcurl the process runs with, which may be older than
// the headers it was built with (a Mac's own is 7.64.1 on macOS 10.15).
unsigned curlVersion() {
  return curl_version_info(CURLVERSION_NOW)->version_num;
}

// The protocol options by name came with libcurl 7.85. A test build forces
// the older bitmask options, which no libcurl here would take otherwise.
bool hasProtocolNames() {
#ifdef ZV_HTTP_FORCE_PROTOCOL_BITMASKS
  return false;
#else
  return curlVersion() >= 0x075500;
#endif
}

std::string envAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string duration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// One of libcurl's phase times of the request, in microseconds; 0 when
// libcurl has not reached it.
curl_off_t phaseTime(CURL* easy, CURLINFO info) {
  curl_off_t t = 0;
  if (curl_easy_getinfo(easy, info, &t) != CURLE_OK) return 0;
  return t;
}

// The state of one request, seen by the libcurl callbacks on the calling thread.
struct Transfer {
  const Options* options = nullptr;
  CURL* easy = nullptr;
  Response response;
  const BodySink* sink = nullptr;
  const BodyReader* reader = nullptr;
  const HeadCheck* headCheck = nullptr;
  bool readerDone = false;
  std::optional<Error> abortError;
  // Bytes of the head of the response in hand.
  std::size_t headerBytes = 0;

  // Connection set-up is timed in two phases: TCP connect (from the socket's
  // creation) and TLS handshake (from the end of the connect), the same way
  // whatever TLS library libcurl is built on. The connect has ended once one
  // of the request's sockets has a peer (newer libcurl reports its connect
  // time only with the handshake's); the handshake once libcurl's TLS-connect
  // time moves. That time is kept from one hop of a redirect to the next, so
  // it counts as moved when it differs from the one seen at the socket's
  // creation.
  enum class Phase { kIdle, kConnecting, kHandshaking } phase = Phase::kIdle;
  Clock::time_point phaseStart;
  curl_off_t connectSeen = 0;
  curl_off_t tlsConnectSeen = 0;
  // The sockets libcurl has opened for the connection being made. One it
  // gave up on may be closed and its number given to another socket; that
  // can at worst end the connect phase early, and the handshake's limit
  // then applies. (A close callback cannot be used: libcurl keeps it with
  // the connection, which may outlive this request.)
  std::vector<curl_socket_t> sockets;
  // The last time a byte of the response arrived, or the set-up ended.
  Clock::time_point lastActivity = Clock::now();
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  std::string_view line(data, size * count);
  bool statusLine = line.starts_with("HTTP/");
  if (statusLine) {
    // A new response begins: a redirect's or a proxy's fields are dropped.
    t->response.headers.clear();
    t->headerBytes = 0;
  }
  // Every field is kept, so a server that never ends its head must not grow
  // them without end, whatever limits the library has.
  t->headerBytes += line.size();
  if (t->headerBytes > kMaxHeaderBytes) {
    t->abortError =
        fail("response header fields longer than " + std::to_string(kMaxHeaderBytes) + " bytes")
            .error();
    return 0;
  }
  if (size_t colon = line.find(':'); !statusLine && colon != std::string_view::npos) {
    t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// A count other than the chunk's size ends the transfer; 0 does so under
// every libcurl, older ones included (chunks are never empty).
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  // The fields in hand are the final response's: those of a redirect went
  // at its successor's status line, and a redirect's body is not passed on.
  if (t->headCheck != nullptr && *t->headCheck) {
    auto checked = (*t->headCheck)(t->response);
    t->headCheck = nullptr;
    if (!checked) {
      t->abortError = checked.error();
      return 0;
    }
  }
  if (t->reader != nullptr) {
    auto need = (*t->reader)(std::string_view(data, size * count));
    if (!need) {
      t->abortError = need.error();
      return 0;
    }
    if (*need == BodyNeed::kMore) return size * count;
    // A short count ends the transfer now, whatever the server still holds.
    t->readerDone = true;
    return 0;
  }
  if (t->sink == nullptr) return size * count;
  if (auto r = (*t->sink)(std::string_view(data, size * count)); !r) {
    t->abortError = r.error();
    return 0;
  }
  return size * count;
}

int onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  if (t->phase == Transfer::Phase::kConnecting) {
    // Another address tried for the same connection.
    t->sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
  }
  t->sockets.assign(1, socket);
  t->phase = Transfer::Phase::kConnecting;
  t->phaseStart = Clock::now();
  t->connectSeen = phaseTime(t->easy, CURLINFO_CONNECT_TIME_T);
  t->tlsConnectSeen = phaseTime(t->easy, CURLINFO_APPCONNECT_TIME_T);
  return CURL_SOCKOPT_OK;
}

bool anyConnected(const Transfer& t) {
  for (curl_socket_t socket : t.sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

// libcurl calls this about once a second while a request waits, and more
// often while data flows; it enforces the set-up limits and the stall limit.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto now = Clock::now();
  if (t->phase == Transfer::Phase::kConnecting &&
      (phaseTime(t->easy, CURLINFO_CONNECT_TIME_T) != t->connectSeen || anyConnected(*t))) {
    t->phase = Transfer::Phase::kHandshaking;
    t->phaseStart = now;
  }
  if (t->phase == Transfer::Phase::kHandshaking &&
      phaseTime(t->easy, CURLINFO_APPCONNECT_TIME_T) != t->tlsConnectSeen) {
    t->phase = Transfer::Phase::kIdle;
    t->lastActivity = now;
  }
  const Options& options = *t->options;
  switch (t->phase) {
    case Transfer::Phase::kConnecting:
      if (now - t->phaseStart <= options.connectTimeout) return 0;
      t->abortError = fail("connection timeout").error();
      return 1;
    case Transfer::Phase::kHandshaking:
      if (now - t->phaseStart <= options.tlsHandshakeTimeout) return 0;
      t->abortError = fail("TLS handshake timeout").error();
      return 1;
    case Transfer::Phase::kIdle:
      if (now - t->lastActivity <= options.stallTimeout) return 0;
      t->abortError = fail("no data received for " + duration(options.stallTimeout)).error();
      return 1;
  }
  return 0;
}

// Sets the options of one request and keeps the first the library refuses:
// a refused option must fail the request, never quietly drop a rule of it.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  CURL* easy() const { return easy_; }
  void check(CURLcode code, const char* name) {
    if (code == CURLE_OK || error_) return;
    error_ = fail(std::string("the HTTP library refused ") + name + ": " + curl_easy_strerror(code))
                 .error();
  }
  const std::optional<Error>& error() const { return error_; }

 private:
  CURL* easy_;
  std::optional<Error> error_;
};

// A macro, so that the option's name goes into the error and libcurl's own
// type checks of the value still apply.
#define ZV_SET(setter, option, value) \
  (setter).check(curl_easy_setopt((setter).easy(), option, value), #option)

// Only https, for the request and every redirect: what the launcher
// downloads, it runs. libcurl before 7.85 has only the bitmask options, which
// later ones deprecate; the choice is made for the libcurl the process runs
// with, not the one it was built with (a Mac's own is 7.64.1 on 10.15).
void allowHttpsOnly(OptionSetter& set) {
#if LIBCURL_VERSION_NUM >= 0x075500
  if (hasProtocolNames()) {
    ZV_SET(set, CURLOPT_PROTOCOLS_STR, "https");
    ZV_SET(set, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    return;
  }
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ZV_SET(set, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
  ZV_SET(set, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

// The folder of system certificates the library reads besides its
// certificate file, when it keeps the system's store that way (OpenSSL and
// GnuTLS builds do; one on the Keychain does not); known from libcurl 7.84.
std::optional<std::string> systemCertificateFolder() {
#if LIBCURL_VERSION_NUM >= 0x075400
  if (curlVersion() < 0x075400) return std::nullopt;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::nullopt;
  char* folder = nullptr;
  std::optional<std::string> found;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
      *folder != '\0') {
    found = folder;
  }
  curl_easy_cleanup(easy);
  return found;
#else
  return std::nullopt;
#endif
}

// The extra authorities take the place of the library's certificate file,
// while the system's store stays in force through its folder of
// certificates. Where the library has no such folder, the file could only
// replace the store, so the request fails instead.
void trustExtraAuthority(OptionSetter& set, const std::string& file) {
  static const std::optional<std::string> folder = systemCertificateFolder();
  if (!folder) {
    set.check(CURLE_NOT_BUILT_IN, "CURLOPT_CAINFO beside the system's certificate store");
    return;
  }
  ZV_SET(set, CURLOPT_CAINFO, file.c_str());
  ZV_SET(set, CURLOPT_CAPATH, folder->c_str());
}

// Only https is fetched: what the launcher downloads, it runs.
Result<> checkScheme(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return fail("cannot read the URL " + url + ": out of memory");
  Result<> checked;
  // A URL libcurl cannot read is left to the request, which reports it.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    CURLUcode got = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    if (got != CURLUE_OK || scheme == nullptr) {
      checked = fail("cannot read the scheme of the URL " + url);
    } else if (std::string_view(scheme) != "https") {
      checked = fail("not an https URL: " + url);
    }
    curl_free(scheme);
  }
  curl_url_cleanup(u);
  return checked;
}

}  // namespace

// What all requests of one client share: connections, TLS sessions and DNS
// answers, behind locks since requests run on several threads.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Set when the library refused to share: every request then fails with it.
  std::optional<Error> setupError;

  void check(CURLSHcode code, const char* name) {
    if (code == CURLSHE_OK || setupError) return;
    setupError =
        fail(std::string("the HTTP library refused ") + name + ": " + curl_share_strerror(code))
            .error();
  }
};

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return {};
}

bool canTrustExtraAuthority() {
  return systemCertificateFolder().has_value();
}

Client::Client(Options options) : options_(options), shared_(new Shared) {
  static std::once_flag globalInit;
  static CURLcode initialised = CURLE_OK;
  std::call_once(globalInit, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialised != CURLE_OK) {
    shared_->setupError =
        fail(std::string("cannot start the HTTP library: ") + curl_easy_strerror(initialised))
            .error();
    return;
  }
  shared_->share = curl_share_init();
  if (shared_->share == nullptr) {
    shared_->setupError = fail("cannot start the HTTP library: out of memory").error();
    return;
  }
  curl_lock_function lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  };
  curl_unlock_function unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  };
  CURLSH* share = shared_->share;
  shared_->check(curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock), "CURLSHOPT_LOCKFUNC");
  shared_->check(curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock), "CURLSHOPT_UNLOCKFUNC");
  shared_->check(curl_share_setopt(share, CURLSHOPT_USERDATA, shared_), "CURLSHOPT_USERDATA");
  for (auto [data, name] : {std::pair{CURL_LOCK_DATA_DNS, "CURL_LOCK_DATA_DNS"},
                            std::pair{CURL_LOCK_DATA_SSL_SESSION, "CURL_LOCK_DATA_SSL_SESSION"},
                            std::pair{CURL_LOCK_DATA_CONNECT, "CURL_LOCK_DATA_CONNECT"}}) {
    shared_->check(curl_share_setopt(share, CURLSHOPT_SHARE, data), name);
  }
}

Client::~Client() {
  if (shared_->share != nullptr) curl_share_cleanup(shared_->share);
  delete shared_;
}

namespace {

// Every option of one request, each checked.
void setOptions(OptionSetter& set, CURLSH* share, const Options& options, const std::string& url,
                bool headOnly, Transfer& t, char* errorText, curl_slist* fields,
                const std::string& proxy, const std::string& noProxy) {
  ZV_SET(set, CURLOPT_URL, url.c_str());
  ZV_SET(set, CURLOPT_SHARE, share);
  ZV_SET(set, CURLOPT_ERRORBUFFER, errorText);
  ZV_SET(set, CURLOPT_NOSIGNAL, 1L);
  allowHttpsOnly(set);
  ZV_SET(set, CURLOPT_FOLLOWLOCATION, 1L);
  ZV_SET(set, CURLOPT_MAXREDIRS, options.maxRedirects);
  ZV_SET(set, CURLOPT_SSL_VERIFYPEER, 1L);
  ZV_SET(set, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.extraCAFile.empty()) trustExtraAuthority(set, options.extraCAFile);
  // Backstop only: the two phases are timed separately in onProgress.
  ZV_SET(set, CURLOPT_CONNECTTIMEOUT_MS,
         static_cast<long>(
             (options.connectTimeout + options.tlsHandshakeTimeout + std::chrono::seconds(2))
                 .count()));
  ZV_SET(set, CURLOPT_SOCKOPTFUNCTION, onSocket);
  ZV_SET(set, CURLOPT_SOCKOPTDATA, &t);
  ZV_SET(set, CURLOPT_NOPROGRESS, 0L);
  ZV_SET(set, CURLOPT_XFERINFOFUNCTION, onProgress);
  ZV_SET(set, CURLOPT_XFERINFODATA, &t);
  ZV_SET(set, CURLOPT_TCP_KEEPALIVE, 1L);
  ZV_SET(set, CURLOPT_PROXY, proxy.c_str());
  ZV_SET(set, CURLOPT_NOPROXY, noProxy.c_str());
  ZV_SET(set, CURLOPT_HTTPHEADER, fields);
  ZV_SET(set, CURLOPT_HEADERFUNCTION, onHeader);
  ZV_SET(set, CURLOPT_HEADERDATA, &t);
  ZV_SET(set, CURLOPT_WRITEFUNCTION, onBody);
  ZV_SET(set, CURLOPT_WRITEDATA, &t);
  if (headOnly) {
    ZV_SET(set, CURLOPT_NOBODY, 1L);
    // A HEAD answer has no body, so its "Content-Length" is only text for
    // the caller to read, however it is written.
    ZV_SET(set, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  }
}

// `setupError` is the client's, when it could not be made.
Result<Response> perform(CURLSH* share, const std::optional<Error>& setupError,
                         const Options& options, const std::string& url, bool headOnly,
                         const BodySink* sink, const BodyReader* reader = nullptr,
                         const HeadCheck* headCheck = nullptr) {
  if (setupError) return std::unexpected(*setupError);
  if (auto checked = checkScheme(url); !checked) return std::unexpected(checked.error());
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return fail("cannot create an HTTP request");
  Transfer t;
  t.options = &options;
  t.easy = easy;
  t.sink = sink;
  t.reader = reader;
  t.headCheck = headCheck;
  char errorText[CURL_ERROR_SIZE] = "";
  // The only field curl would add of its own accord is "Accept"; it goes, so
  // that a request carries what HTTP requires and nothing else.
  curl_slist* fields = curl_slist_append(nullptr, "Accept:");
  std::string proxy = envAny("HTTPS_PROXY", "https_proxy");
  std::string noProxy = envAny("NO_PROXY", "no_proxy");
  // A program started from the Finder or the Dock has no proxy variables:
  // the system's settings stand in for them.
  if (proxy.empty() && noProxy.empty()) {
    if (auto system = systemProxyFor(url)) proxy = system->proxy;
  }
  noProxy = noProxyList(noProxy);

  OptionSetter set(easy);
  if (fields == nullptr) set.check(CURLE_OUT_OF_MEMORY, "CURLOPT_HTTPHEADER");
  setOptions(set, share, options, url, headOnly, t, errorText, fields, proxy, noProxy);
  if (set.error()) {
    curl_easy_cleanup(easy);
    curl_slist_free_all(fields);
    return std::unexpected(*set.error());
  }

  t.lastActivity = Clock::now();
  CURLcode code = curl_easy_perform(easy);
  if (code == CURLE_WRITE_ERROR && t.readerDone) code = CURLE_OK;
  if (code == CURLE_OK) {
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status) != CURLE_OK) {
      t.response.status = 0;
    }
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      t.response.finalUrl = effective;
    }
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(fields);

  if (code != CURLE_OK) {
    if (t.abortError) return std::unexpected(*t.abortError);
    std::string message = curl_easy_strerror(code);
    if (errorText[0] != '\0') message += std::string(": ") + errorText;
    return fail(std::move(message));
  }
  return std::move(t.response);
}

}  // namespace

Result<Response> Client::head(const std::string& url) {
  return perform(shared_->share, shared_->setupError, options_, url, true, nullptr);
}

Result<Response> Client::get(const std::string& url, const BodySink& sink, const HeadCheck& check) {
  return perform(shared_->share, shared_->setupError, options_, url, false, &sink, nullptr, &check);
}

Result<Response> Client::getUntilDone(const std::string& url, const BodyReader& reader) {
  return perform(shared_->share, shared_->setupError, options_, url, false, nullptr, &reader);
}

Result<std::string> Client::getBody(const std::string& url) {
  std::string body;
  BodySink sink = [&body](std::string_view chunk) -> Result<> {
    body.append(chunk);
    return {};
  };
  auto r = get(url, sink);
  if (!r) return std::unexpected(r.error());
  return body;
}

}  // namespace zv::http
