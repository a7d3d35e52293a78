// A local HTTPS server that misbehaves on purpose. Each request is answered
// with raw bytes exactly as a test spells them (status line, fields, body,
// chunk framing), followed by a close, a stall or an endless trickle; its
// certificate can be one for another name or one that has expired. It speaks
// HTTP/1.1 one request per connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::testing {

enum class ServerCertificate {
  kGood,       // for 127.0.0.1, from the test authority
  kOtherName,  // from the test authority, for another host name only
  kExpired,    // for 127.0.0.1, from the test authority, expired yesterday
};

struct FaultyReply {
  enum class End {
    kClose,    // a TLS close, then the connection is closed
    kDrop,     // the connection is dropped without a TLS close
    kStall,    // the connection stays open, silent, until the server stops
    kTrickle,  // `trickle` is written again and again, 50 ms apart, until the server stops
  };
  FaultyReply(std::string bytes = "", End end = End::kClose, std::string trickle = "")
      : bytes(std::move(bytes)), end(end), trickle(std::move(trickle)) {}

  std::string bytes;
  End end;
  std::string trickle;
  // When both are set, `bytes` goes out `piece` bytes at a time, `pace`
  // apart.
  std::size_t piece = 0;
  std::chrono::milliseconds pace{0};
};

// A whole answer: status line, Content-Length, Connection: close, any extra
// field lines (each ending in CRLF), then the body; closed afterwards.
FaultyReply httpReply(int status, const std::string& body, const std::string& extraFields = "");
// The same fields without the body, as a HEAD answer.
FaultyReply headReply(int status, std::size_t length, const std::string& extraFields = "");

// A request as the server read it: "METHOD", "/path" and the header fields.
struct FaultyRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field called `name` (any letter case); empty when there is none.
  std::string field(const std::string& name) const;
};

class FaultyServer {
 public:
  // Listens on 127.0.0.1:`port`, or on a free port when it is 0.
  explicit FaultyServer(ServerCertificate certificate = ServerCertificate::kGood, int port = 0);
  // Stops: stalled and trickling connections are dropped, every thread joined.
  ~FaultyServer();
  FaultyServer(const FaultyServer&) = delete;
  FaultyServer& operator=(const FaultyServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // How "METHOD path" is answered; anything not set gets a 404 and a close.
  void on(const std::string& method, const std::string& path, FaultyReply reply);
  // Answers every request by what `handler` makes of it, in place of the
  // replies set with `on`. It runs on the connection's thread.
  void handle(std::function<FaultyReply(const FaultyRequest&)> handler);
  // "METHOD path" of every request whose head arrived, in order.
  std::vector<std::string> requests() const;
  // The bytes of every reply written so far, trickles left out.
  std::size_t bytesSent() const;

 private:
  struct Tls;
  void acceptLoop();
  void serve(int fd);
  // Sleeps up to `ms`; false once the server is stopping.
  bool wait(int ms);

  Tls* tls_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stop_ = false;
  std::map<std::string, FaultyReply> replies_;
  std::function<FaultyReply(const FaultyRequest&)> handler_;
  std::size_t bytesSent_ = 0;
  std::vector<std::string> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace zv::testing
