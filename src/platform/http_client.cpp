#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace zv::http {
namespace {

using Clock = std::chrono::steady_clock;

// Loopback addresses are never reached through a proxy, whatever the
// environment says.
constexpr char kNeverProxied[] = "localhost,127.0.0.0/8,::1";

// Far above the few kilobytes real servers send in one response's head.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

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

// The state of one request, seen by the libcurl callbacks on the calling thread.
struct Transfer {
  const Options* options = nullptr;
  CURL* easy = nullptr;
  Response response;
  const BodySink* sink = nullptr;
  const BodyReader* reader = nullptr;
  bool readerDone = false;
  std::optional<Error> abortError;
  // Bytes of the head of the response in hand.
  std::size_t headerBytes = 0;

  // Connection set-up is timed in two phases: TCP connect (from the socket's
  // creation) and TLS handshake (from the TLS context's creation).
  enum class Phase { kIdle, kConnecting, kHandshaking } phase = Phase::kIdle;
  Clock::time_point phaseStart;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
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

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->reader != nullptr) {
    auto need = (*t->reader)(std::string_view(data, size * count));
    if (!need) {
      t->abortError = need.error();
      return CURL_WRITEFUNC_ERROR;
    }
    if (*need == BodyNeed::kMore) return size * count;
    // A short count ends the transfer now, whatever the server still holds.
    t->readerDone = true;
    return 0;
  }
  if (t->sink == nullptr) return size * count;
  if (auto r = (*t->sink)(std::string_view(data, size * count)); !r) {
    t->abortError = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int onSocket(void* user, curl_socket_t, curlsocktype purpose) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && t->phase != Transfer::Phase::kConnecting) {
    t->phase = Transfer::Phase::kConnecting;
    t->phaseStart = Clock::now();
  }
  return CURL_SOCKOPT_OK;
}

CURLcode onTlsContext(CURL*, void* sslContext, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->phase = Transfer::Phase::kHandshaking;
  t->phaseStart = Clock::now();
  // The extra authorities are added to the store libcurl has filled from the
  // system; they never replace it.
  if (const std::string& file = t->options->extraCAFile; !file.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr || X509_STORE_load_file(store, file.c_str()) != 1) {
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  return CURLE_OK;
}

// libcurl calls this about once a second while a request waits, and more
// often while data flows; it enforces the two set-up limits.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->phase == Transfer::Phase::kIdle) return 0;
  if (t->phase == Transfer::Phase::kHandshaking) {
    struct curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info != nullptr &&
        info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr &&
        SSL_is_init_finished(static_cast<SSL*>(info->internals))) {
      t->phase = Transfer::Phase::kIdle;
      return 0;
    }
  }
  auto elapsed = Clock::now() - t->phaseStart;
  if (t->phase == Transfer::Phase::kConnecting && elapsed > t->options->connectTimeout) {
    t->abortError = fail("connection timeout").error();
    return 1;
  }
  if (t->phase == Transfer::Phase::kHandshaking && elapsed > t->options->tlsHandshakeTimeout) {
    t->abortError = fail("TLS handshake timeout").error();
    return 1;
  }
  return 0;
}

// Only https is fetched: what the launcher downloads, it runs.
Result<> checkScheme(const std::string& url) {
  CURLU* u = curl_url();
  Result<> checked;
  char* scheme = nullptr;
  // A URL libcurl cannot read is left to the request, which reports it.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      std::string_view(scheme) != "https") {
    checked = fail("not an https URL: " + url);
  }
  curl_free(scheme);
  curl_url_cleanup(u);
  return checked;
}

}  // namespace

// What all requests of one client share: connections, TLS sessions and DNS
// answers, behind locks since requests run on several threads.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return {};
}

Client::Client(Options options) : options_(options), shared_(new Shared) {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->share = curl_share_init();
  curl_lock_function lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  };
  curl_unlock_function unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  };
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, unlock);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

Client::~Client() {
  curl_share_cleanup(shared_->share);
  delete shared_;
}

namespace {

Result<Response> perform(CURLSH* share, const Options& options, const std::string& url,
                         bool headOnly, const BodySink* sink, const BodyReader* reader = nullptr) {
  if (auto checked = checkScheme(url); !checked) return std::unexpected(checked.error());
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return fail("cannot create an HTTP request");
  Transfer t;
  t.options = &options;
  t.easy = easy;
  t.sink = sink;
  t.reader = reader;
  char errorText[CURL_ERROR_SIZE] = "";
  // The only field curl would add of its own accord is "Accept"; it goes, so
  // that a request carries what HTTP requires and nothing else.
  curl_slist* fields = curl_slist_append(nullptr, "Accept:");
  std::string proxy = envAny("HTTPS_PROXY", "https_proxy");
  std::string noProxy = envAny("NO_PROXY", "no_proxy");
  noProxy = noProxy.empty() ? kNeverProxied : noProxy + "," + kNeverProxied;

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
  // Backstop only: the two phases are timed separately in onProgress.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((options.connectTimeout + options.tlsHandshakeTimeout +
                                      std::chrono::seconds(2))
                                         .count()));
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (headOnly) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // A HEAD answer has no body, so its "Content-Length" is only text for
    // the caller to read, however it is written.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  }

  CURLcode code = curl_easy_perform(easy);
  if (code == CURLE_WRITE_ERROR && t.readerDone) code = CURLE_OK;
  if (code == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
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
  return perform(shared_->share, options_, url, true, nullptr);
}

Result<Response> Client::get(const std::string& url, const BodySink& sink) {
  return perform(shared_->share, options_, url, false, &sink);
}

Result<Response> Client::getUntilDone(const std::string& url, const BodyReader& reader) {
  return perform(shared_->share, options_, url, false, nullptr, &reader);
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
