// A local HTTPS server on 127.0.0.1 and a free port, with the certificate the
// test programs trust, serving what a test sets up and logging each request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace zv::testing {

// The authority that signed the local servers' certificates, for clients to
// trust besides the system's store.
inline constexpr char kTestAuthority[] = ZV_TEST_CERT_DIR "/ca.pem";

class HttpsServer {
 public:
  // One request per connection, so that no kept-alive connection holds the
  // server's shutdown; or connections kept for the next request of the
  // same client (for a second at most).
  enum class Connections { kOnePerRequest, kKeptAlive };

  HttpsServer() : HttpsServer(0) {}
  // Listens on `port`, or on a free one when it is 0.
  explicit HttpsServer(int port, Connections connections = Connections::kOnePerRequest);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;

  // GET answers `body` with `status`; HEAD answers the same fields with
  // Content-Length = body size.
  void serve(const std::string& path, std::string body, int status = 200,
             std::string contentType = "application/zip");
  // Like serve, but the HEAD answer carries `headLength` as its
  // Content-Length text, or no Content-Length at all when it is absent. A
  // `pause` holds the GET's body back that long.
  void serveWithHeadLength(const std::string& path, std::string body,
                           std::optional<std::string> headLength,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // `path` answers a redirect that takes `hops` redirects in all to reach
  // `target` (a path on this server).
  void redirectChain(const std::string& path, int hops, const std::string& target);
  // The body goes out in `chunks` pieces with `pause` before each one.
  void serveSlow(const std::string& path, std::string body, int chunks,
                 std::chrono::milliseconds pause);
  // Announces the whole body, sends its first `sentBytes` and drops the
  // connection.
  void serveBroken(const std::string& path, std::string body, std::size_t sentBytes);
  // Sends `body` whole but announces `owed` bytes more, then holds the
  // connection open for `hold` (or until the server stops) and drops it.
  void serveThenHold(const std::string& path, std::string body, std::size_t owed,
                     std::chrono::milliseconds hold);
  // Sends `body`, then `fill` bytes without end, until the client goes away
  // or the server stops.
  void serveThenEndless(const std::string& path, std::string body, char fill);

  // "METHOD /path" of every request so far, in order of arrival.
  std::vector<std::string> requests() const;
  void clearRequests();
  // The client's port of every request so far, in order of arrival: the
  // same port, the same connection.
  std::vector<int> clientPorts() const;
  // The header field names the last request carried, in the server's order.
  std::vector<std::string> lastRequestFields() const;

  struct Route;
  struct Stopping;

 private:
  void add(const std::string& path, Route route);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Route>> routes_;
  std::vector<std::string> log_;
  std::vector<int> clientPorts_;
  std::vector<std::string> lastFields_;
  std::shared_ptr<Stopping> stopping_;
};

}  // namespace zv::testing
