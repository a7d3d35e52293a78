// The launcher's HTTP client over libcurl: HTTPS only, certificates and host
// names always verified, proxies from the environment, no headers of our own
// beyond those a caller names for one request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zv::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The status and header fields of the final response of a request.
struct Response {
  long status = 0;
  Fields headers;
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

// Where a GET's body goes: all of it to a sink, or to a reader until it has
// enough.
using Body = std::variant<BodySink, BodyReader>;

// Sees the status and fields of the final response once, before the first
// byte of its body (or, for an answer without a body, before the request
// returns); an error ends the transfer and becomes the request's result.
using HeadCheck = std::function<Result<>(const Response& head)>;

struct GetRequest {
  std::string url;
  Body body;
  HeadCheck check;
  // Header fields sent besides those HTTP requires (a range, its validator).
  Fields fields;
};

struct Options {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  // Once connected, a request that receives no byte for this long ends, and
  // so does one that receives less than `lowSpeedBytesPerSecond` on average
  // over that long: a server that stops sending, or trickles, must not hold
  // the caller for ever.
  std::chrono::milliseconds stallTimeout{60000};
  std::int64_t lowSpeedBytesPerSecond = 1024;
  long maxRedirects = 10;
  // A PEM file of authorities trusted besides the system's store, never
  // instead of it; empty for the system's store alone. Requests fail when the
  // HTTP library keeps the system's store where the file cannot join it.
  std::string extraCAFile;
};

// Whether the HTTP library in use can trust an extra authority file beside
// the system's store (it keeps the store as a folder of certificates).
bool canTrustExtraAuthority();

// Errors of a request that a later try may not meet (the connection lost or
// refused, a stall, a name that did not resolve) have ErrorKind::kTransient;
// a refused certificate, a refused option or a caller's own error do not.
class Client {
 public:
  explicit Client(Options options = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  Result<Response> head(const std::string& url);
  // The status code is not examined: a caller's check sees it.
  Result<Response> get(const GetRequest& request);
  // A GET whose body goes to `sink`; the status code is not examined. A
  // `check`, when given, sees the response's head before the body.
  Result<Response> get(const std::string& url, const BodySink& sink,
                       const HeadCheck& check = nullptr);
  // A GET whose body goes to `reader` until it needs no more; the status
  // code is not examined.
  Result<Response> getUntilDone(const std::string& url, const BodyReader& reader);
  // A GET whose whole body is returned; the status code is not examined.
  Result<std::string> getBody(const std::string& url);

 private:
  struct Shared;
  Result<Response> perform(const std::string& url, bool headOnly, const GetRequest* get);

  Options options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace zv::http
