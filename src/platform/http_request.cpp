#include "platform/http_request.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/proxy_settings.h"
#include "platform/system_proxy.h"

namespace zv::http {
namespace {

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

// Sets the options of one request and keeps the first the library refuses.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  CURL* easy() const { return easy_; }
  void check(CURLcode code, const char* name) {
    if (code == CURLE_OK || error_) return;
    error_ =
        Error{std::string("the HTTP library refused ") + name + ": " + curl_easy_strerror(code)};
  }
  Result<> result() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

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
  EasyHandle easy(curl_easy_init());
  if (!easy) return std::nullopt;
  char* folder = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
      *folder != '\0') {
    return std::string(folder);
  }
  return std::nullopt;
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

// Failures that a later try of the same request may not meet.
bool isTransient(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool hasSystemCertificateFolder() {
  return systemCertificateFolder().has_value();
}

Request::Request(EasyHandle easy, const Options& options, const GetRequest* get)
    : easy_(std::move(easy)), transfer_(options, easy_.get(), get) {}

Result<std::unique_ptr<Request>> Request::make(EasyHandle easy, CURLSH* share,
                                               const Options& options, const std::string& url,
                                               const GetRequest* get) {
  if (!easy) return fail("cannot create an HTTP request");
  std::unique_ptr<Request> request(new Request(std::move(easy), options, get));
  if (auto r = request->setOptions(share, url); !r) return std::unexpected(r.error());
  return request;
}

Result<> Request::setOptions(CURLSH* share, const std::string& url) {
  const Options& options = transfer_.options;
  OptionSetter set(easy_.get());
  // The only field curl would add of its own accord is "Accept"; it goes, so
  // that a request carries what HTTP requires, and what its caller names.
  fields_.reset(curl_slist_append(nullptr, "Accept:"));
  if (transfer_.get != nullptr) {
    for (const auto& [name, value] : transfer_.get->fields) {
      if (!fields_) break;
      std::string line = name + ": " + value;
      if (curl_slist* longer = curl_slist_append(fields_.get(), line.c_str())) {
        (void)fields_.release();
        fields_.reset(longer);
      } else {
        fields_.reset();
      }
    }
  }
  if (!fields_) set.check(CURLE_OUT_OF_MEMORY, "CURLOPT_HTTPHEADER");
  proxy_ = envAny("HTTPS_PROXY", "https_proxy");
  noProxy_ = envAny("NO_PROXY", "no_proxy");
  // A program started from the Finder or the Dock has no proxy variables:
  // the system's settings stand in for them.
  if (proxy_.empty() && noProxy_.empty()) {
    if (auto system = systemProxyFor(url)) proxy_ = system->proxy;
  }
  noProxy_ = noProxyList(noProxy_);

  Transfer* t = &transfer_;
  ZV_SET(set, CURLOPT_URL, url.c_str());
  ZV_SET(set, CURLOPT_SHARE, share);
  ZV_SET(set, CURLOPT_ERRORBUFFER, errorText_);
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
  ZV_SET(set, CURLOPT_SOCKOPTDATA, t);
  ZV_SET(set, CURLOPT_NOPROGRESS, 0L);
  ZV_SET(set, CURLOPT_XFERINFOFUNCTION, onProgress);
  ZV_SET(set, CURLOPT_XFERINFODATA, t);
  ZV_SET(set, CURLOPT_TCP_KEEPALIVE, 1L);
  ZV_SET(set, CURLOPT_PROXY, proxy_.c_str());
  ZV_SET(set, CURLOPT_NOPROXY, noProxy_.c_str());
  ZV_SET(set, CURLOPT_HTTPHEADER, fields_.get());
  ZV_SET(set, CURLOPT_HEADERFUNCTION, onHeader);
  ZV_SET(set, CURLOPT_HEADERDATA, t);
  ZV_SET(set, CURLOPT_WRITEFUNCTION, onBody);
  ZV_SET(set, CURLOPT_WRITEDATA, t);
  if (transfer_.get == nullptr) {
    ZV_SET(set, CURLOPT_NOBODY, 1L);
    // A HEAD answer has no body, so its "Content-Length" is only text for
    // the caller to read, however it is written.
    ZV_SET(set, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  }
  return set.result();
}

Result<Response> Request::perform() {
  Transfer& t = transfer_;
  t.lastActivity = Transfer::Clock::now();
  CURLcode code = curl_easy_perform(easy_.get());
  if (code == CURLE_WRITE_ERROR && t.readerDone) code = CURLE_OK;
  // An answer without a body is checked too, before it counts as a success.
  if (code == CURLE_OK && !t.checkHead()) return std::unexpected(*t.abortError);
  if (code != CURLE_OK) {
    if (t.abortError) return std::unexpected(*t.abortError);
    std::string message = curl_easy_strerror(code);
    if (errorText_[0] != '\0') message += std::string(": ") + errorText_;
    return std::unexpected(Error{std::move(message), 0,
                                 isTransient(code) ? ErrorKind::kTransient : ErrorKind::kOther});
  }
  if (curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &t.response.status) != CURLE_OK) {
    t.response.status = 0;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    t.response.finalUrl = effective;
  }
  return std::move(t.response);
}

EasyHandle Request::giveBackHandle() && {
  curl_easy_reset(easy_.get());
  return std::move(easy_);
}

}  // namespace zv::http
