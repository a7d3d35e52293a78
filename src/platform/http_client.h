// The launcher's HTTP client over libcurl: HTTPS only, certificates and host
// names always verified, proxies from the environment, no headers of our own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zv::http {

// The status and header fields of the final response of a request.
struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // The URL of the final response, after any redirects.
  std::string finalUrl;

  // The value of the first field called `name`, the name compared without
  // regard to case; empty text when there is none.
  std::string header(std::string_view name) const;
};

// Receives the body in chunks as it arrives; an error ends the transfer and
// becomes the request's result.
using BodySink = std::function<Result<>(std::string_view chunk)>;

// What a reader of the body wants after a chunk.
enum class BodyNeed { kMore, kNoMore };
// Receives the body in chunks as it arrives, until it has what it needs: then
// the transfer ends at once, and that is a success whatever the server would
// still have sent. An error ends the transfer and becomes the request's result.
using BodyReader = std::function<Result<BodyNeed>(std::string_view chunk)>;

struct Options {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  // Once connected, a request that receives no byte for this long ends: a
  // server that stops sending must not hold the caller for ever.
  std::chrono::milliseconds stallTimeout{60000};
  long maxRedirects = 10;
  // A PEM file of authorities trusted besides the system's store, never
  // instead of it; empty for the system's store alone. Requests fail when the
  // HTTP library keeps the system's store where the file cannot join it.
  std::string extraCAFile;
};

// Whether the HTTP library in use can trust an extra authority file beside
// the system's store (it keeps the store as a folder of certificates).
bool canTrustExtraAuthority();

class Client {
 public:
  explicit Client(Options options = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  Result<Response> head(const std::string& url);
  // A GET whose body goes to `sink`; the status code is not examined.
  Result<Response> get(const std::string& url, const BodySink& sink);
  // A GET whose body goes to `reader` until it needs no more; the status
  // code is not examined.
  Result<Response> getUntilDone(const std::string& url, const BodyReader& reader);
  // A GET whose whole body is returned; the status code is not examined.
  Result<std::string> getBody(const std::string& url);

 private:
  struct Shared;
  Options options_;
  Shared* shared_;
};

}  // namespace zv::http
