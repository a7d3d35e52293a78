#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/http_request.h"

namespace zv::http {
namespace {

// Only https is fetched: what the launcher downloads, it runs.
Result<> checkScheme(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return fail("cannot read the URL " + url + ": out of memory");
  // A URL libcurl cannot read is left to the request, which reports it.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  char* scheme = nullptr;
  CURLUcode got = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  std::unique_ptr<char, decltype(&curl_free)> owned(scheme, curl_free);
  if (got != CURLUE_OK || scheme == nullptr)
    return fail("cannot read the scheme of the URL " + url);
  if (std::string_view(scheme) != "https") return fail("not an https URL: " + url);
  return {};
}

}  // namespace

// What all requests of one client share: TLS sessions and DNS answers, behind
// locks since requests run on several threads. Connections are not shared
// that way: libcurl does not support a connection cache shared between
// threads that run requests at the same time. Instead a finished request's
// handle, which keeps its connection, waits for the next request: a HEAD
// and the GET after it go over one connection, as they did when each
// client had one handle, and requests running at once each have their own.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Set when the library refused to share: every request then fails with it.
  std::optional<Error> setupError;
  // Handles given back, each with at most its one live connection; a few
  // are enough for the requests one client runs at once.
  static constexpr std::size_t kMaxIdleHandles = 2;
  std::mutex idleLock;
  std::vector<EasyHandle> idle;

  ~Shared() {
    // The handles leave the share before it goes.
    idle.clear();
    if (share != nullptr) curl_share_cleanup(share);
  }
  EasyHandle takeHandle() {
    {
      std::lock_guard lock(idleLock);
      if (!idle.empty()) {
        EasyHandle easy = std::move(idle.back());
        idle.pop_back();
        return easy;
      }
    }
    return EasyHandle(curl_easy_init());
  }
  void giveBack(EasyHandle easy) {
    std::lock_guard lock(idleLock);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(easy));
  }
  void check(CURLSHcode code, const char* name) {
    if (code == CURLSHE_OK || setupError) return;
    setupError =
        Error{std::string("the HTTP library refused ") + name + ": " + curl_share_strerror(code)};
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
  return hasSystemCertificateFolder();
}

Client::Client(Options options) : options_(std::move(options)), shared_(new Shared) {
  static std::once_flag globalInit;
  static CURLcode initialised = CURLE_OK;
  std::call_once(globalInit, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialised != CURLE_OK) {
    shared_->setupError =
        Error{std::string("cannot start the HTTP library: ") + curl_easy_strerror(initialised)};
    return;
  }
  shared_->share = curl_share_init();
  if (shared_->share == nullptr) {
    shared_->setupError = Error{"cannot start the HTTP library: out of memory"};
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
  shared_->check(curl_share_setopt(share, CURLSHOPT_USERDATA, shared_.get()), "CURLSHOPT_USERDATA");
  for (auto [data, name] : {std::pair{CURL_LOCK_DATA_DNS, "CURL_LOCK_DATA_DNS"},
                            std::pair{CURL_LOCK_DATA_SSL_SESSION, "CURL_LOCK_DATA_SSL_SESSION"}}) {
    shared_->check(curl_share_setopt(share, CURLSHOPT_SHARE, data), name);
  }
}

Client::~Client() = default;

Result<Response> Client::perform(const std::string& url, bool headOnly, const GetRequest* get) {
  if (shared_->setupError) return std::unexpected(*shared_->setupError);
  if (auto checked = checkScheme(url); !checked) return std::unexpected(checked.error());
  auto request =
      Request::make(shared_->takeHandle(), shared_->share, options_, url, headOnly ? nullptr : get);
  if (!request) return std::unexpected(request.error());
  auto response = (*request)->perform();
  shared_->giveBack(std::move(**request).giveBackHandle());
  return response;
}

Result<Response> Client::head(const std::string& url) {
  return perform(url, true, nullptr);
}

Result<Response> Client::get(const GetRequest& request) {
  return perform(request.url, false, &request);
}

Result<Response> Client::get(const std::string& url, const BodySink& sink, const HeadCheck& check) {
  return get(GetRequest{.url = url, .body = sink, .check = check, .fields = {}});
}

Result<Response> Client::getUntilDone(const std::string& url, const BodyReader& reader) {
  return get(GetRequest{.url = url, .body = reader, .check = nullptr, .fields = {}});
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
