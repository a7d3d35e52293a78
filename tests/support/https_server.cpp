/*
 * Serves HTTPS with cpp-httplib's SSL server. Routes are kept by exact path as shared Route
 * records under mutex_. A pre-routing handler takes every request, logs its method, path, client
 * port and field names, and turns the matching Route into a response through answer, which picks a
 * plain body, a redirect or a content provider. The constructor binds, starts the listening thread
 * and waits until the server is running. The destructor flags the shared Stopping before it stops
 * and joins the server, so held and endless bodies give up. The macro must be set before httplib.h
 * is included, because httplib declares SSLServer only with it.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "support/https_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

namespace zv::testing {

// Lets a route that holds a connection give up as soon as the server stops.
struct HttpsServer::Stopping {
  // Guards `now`; stop and wait share the mutex, so a stop that lands between the check and the
  // sleep is not missed.
  std::mutex mutex;
  std::condition_variable wake;
  bool now = false;

  // Sets the flag and wakes every body provider waiting on it; calling it again changes nothing.
  void stop() {
    std::lock_guard lock(mutex);
    now = true;
    wake.notify_all();
  }
  // Waits up to `time`; false once the server is stopping.
  bool wait(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    // The predicate is checked first, so the call returns false at once after a stop.
    return !wake.wait_for(lock, time, [this] { return now; });
  }
  // Polled by the endless provider before each block.
  bool stopped() {
    std::lock_guard lock(mutex);
    return now;
  }
};

// Holds settings for every kind, and each kind reads only some of them: kRedirect uses location,
// kSlow uses chunks and pause, kBroken uses sentBytes, kHold uses owed and pause, and kEndless
// uses fill. add fills in `stopping`.
struct HttpsServer::Route {
  enum class Kind { kBody, kRedirect, kSlow, kBroken, kHold, kEndless } kind = Kind::kBody;
  std::string body;
  int status = 200;
  std::string contentType = "application/octet-stream";
  bool headHasLength = true;
  std::string headLength;  // empty: the body's size
  std::string location;
  int chunks = 1;
  std::chrono::milliseconds pause{0};
  std::size_t sentBytes = 0;
  std::size_t owed = 0;
  char fill = ' ';
  std::shared_ptr<HttpsServer::Stopping> stopping;
};

namespace {

// status is set first, but a redirect always answers 302 to `location`. HEAD is settled here for
// every kind except redirects, so slow, broken, held and endless routes answer HEAD like plain
// ones.
void answer(const HttpsServer::Route& route, const httplib::Request& req, httplib::Response& res) {
  using Kind = HttpsServer::Route::Kind;
  res.status = route.status;
  if (route.kind == Kind::kRedirect) {
    res.set_redirect(route.location, 302);
    return;
  }
  if (req.method == "HEAD") {
    if (!route.headHasLength) {
      // A chunked answer carries no Content-Length.
      res.set_chunked_content_provider(route.contentType,
                                       [](std::size_t, httplib::DataSink&) { return false; });
    } else if (!route.headLength.empty()) {
      res.set_header("Content-Length", route.headLength);
      res.set_header("Content-Type", route.contentType);
    } else {
      res.set_content(route.body, route.contentType);
    }
    return;
  }
  if (route.kind == Kind::kBody) {
    res.set_content(route.body, route.contentType);
    return;
  }
  // The providers run after this call returns, so they get their own copy of the route. That copy
  // also stays unchanged if the test replaces the route in the meantime.
  auto shared = std::make_shared<HttpsServer::Route>(route);
  if (route.kind == Kind::kHold) {
    // Announces body plus owed bytes. The first call sends the whole body; the next call, at
    // offset body size, waits `pause` or until the stop and then returns false, which ends the
    // response short. Example: a 10-byte body with owed 5 announces 15, sends 10, waits and drops
    // the connection.
    res.set_content_provider(route.body.size() + route.owed, route.contentType,
                             [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const auto& r = *shared;
                               if (offset < r.body.size()) {
                                 return sink.write(r.body.data() + offset, r.body.size() - offset);
                               }
                               r.stopping->wait(r.pause);
                               return false;
                             });
    return;
  }
  if (route.kind == Kind::kEndless) {
    // One 64 KiB block of `fill` is shared by every call. Offset 0 sends the body and each later
    // call sends the block. The answer is chunked, so no length is announced, and it ends when the
    // server stops or a write to a departed client fails.
    auto block = std::make_shared<std::string>(1 << 16, route.fill);
    res.set_chunked_content_provider(route.contentType,
                                     [shared, block](std::size_t offset, httplib::DataSink& sink) {
                                       const auto& r = *shared;
                                       if (r.stopping->stopped()) return false;
                                       if (offset == 0)
                                         return sink.write(r.body.data(), r.body.size());
                                       return sink.write(block->data(), block->size());
                                     });
    return;
  }
  // kSlow and kBroken both announce the body's full size. For kBroken with a 100-byte body and
  // sentBytes 40, the first call writes 40 bytes and returns true, and the next call at offset 40
  // returns false, which drops the connection. With sentBytes 0 nothing is sent.
  res.set_content_provider(
      route.body.size(), route.contentType,
      [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        const auto& r = *shared;
        if (r.kind == Kind::kBroken) {
          if (offset < r.sentBytes) sink.write(r.body.data() + offset, r.sentBytes - offset);
          // Dropping the connection with bytes still owed.
          return offset < r.sentBytes;
        }
        // The step is body size divided by chunks, at least 1, and a chunks value below 1 counts
        // as 1. A 10-byte body with chunks 3 gives steps of 3, so the pieces are 3, 3, 3 and 1,
        // each after a pause.
        std::size_t step = std::max<std::size_t>(1, r.body.size() / std::max(1, r.chunks));
        std::this_thread::sleep_for(r.pause);
        sink.write(r.body.data() + offset, std::min(step, r.body.size() - offset));
        return true;
      });
}

}  // namespace

HttpsServer::HttpsServer(int port, Connections connections)
    : server_(std::make_unique<httplib::SSLServer>(ZV_TEST_CERT_DIR "/server.pem",
                                                   ZV_TEST_CERT_DIR "/server.key")),
      stopping_(std::make_shared<Stopping>()) {
  if (!server_->is_valid()) ADD_FAILURE() << "cannot load the test server certificate";
  // With one request per connection, a keep-alive count of 1 closes each connection after one
  // answer. Kept-alive connections serve up to 100 requests, with a one-second idle timeout.
  if (connections == Connections::kKeptAlive) {
    server_->set_keep_alive_max_count(100);
    server_->set_keep_alive_timeout(1);
  } else {
    server_->set_keep_alive_max_count(1);
  }
  server_->set_tcp_nodelay(true);
  // Returning Handled makes this handler answer every request, so httplib's own routing table is
  // never consulted. Logging and the route lookup happen under mutex_, and answer runs outside the
  // lock.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Route> route;
    {
      std::lock_guard lock(mutex_);
      log_.push_back(req.method + " " + req.path);
      clientPorts_.push_back(req.remote_port);
      // Replaced on each request, so it always describes only the latest one.
      lastFields_.clear();
      for (const auto& [name, value] : req.headers) {
        // The server's own notes on the connection are not fields.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
          lastFields_.push_back(name);
        }
      }
      auto it = routes_.find(req.path);
      if (it != routes_.end()) route = it->second;
    }
    if (route == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
    } else {
      answer(*route, req, res);
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // A fixed port that cannot be bound yields -1. Any non-positive port is reported, and the wait
  // loop below is then skipped.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) ADD_FAILURE() << "cannot bind the test server";
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost, and the loop would never end.
  while (port_ > 0 && !server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Flags Stopping before stopping the server, so held and endless providers return and their worker
// threads can finish; only then is the listening thread joined.
HttpsServer::~HttpsServer() {
  stopping_->stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Every route shares the server's Stopping. A second route for the same path replaces the first,
// while connections already answering keep their own copy.
void HttpsServer::add(const std::string& path, Route route) {
  route.stopping = stopping_;
  std::lock_guard lock(mutex_);
  routes_[path] = std::make_shared<Route>(std::move(route));
}

void HttpsServer::serve(const std::string& path, std::string body, int status,
                        std::string contentType) {
  Route r;
  r.body = std::move(body);
  r.status = status;
  r.contentType = std::move(contentType);
  add(path, std::move(r));
}

// A positive pause makes the route kSlow with one chunk, so the whole body goes out after one
// pause. An absent headLength clears headHasLength, which makes the HEAD answer chunked.
void HttpsServer::serveWithHeadLength(const std::string& path, std::string body,
                                      std::optional<std::string> headLength,
                                      std::chrono::milliseconds pause) {
  Route r;
  if (pause.count() > 0) {
    r.kind = Route::Kind::kSlow;
    r.pause = pause;
  }
  r.body = std::move(body);
  r.headHasLength = headLength.has_value();
  r.headLength = headLength.value_or("");
  add(path, std::move(r));
}

// Example: "/r" with 3 hops to "/t" adds "/r" to "/r/hop1", "/r/hop1" to "/r/hop2" and "/r/hop2"
// to "/t". One hop redirects "/r" straight to the target, and 0 hops adds nothing.
void HttpsServer::redirectChain(const std::string& path, int hops, const std::string& target) {
  for (int i = 0; i < hops; ++i) {
    Route r;
    r.kind = Route::Kind::kRedirect;
    r.location = i + 1 == hops ? target : path + "/hop" + std::to_string(i + 1);
    add(i == 0 ? path : path + "/hop" + std::to_string(i), std::move(r));
  }
}

void HttpsServer::serveSlow(const std::string& path, std::string body, int chunks,
                            std::chrono::milliseconds pause) {
  Route r;
  r.kind = Route::Kind::kSlow;
  r.body = std::move(body);
  r.chunks = chunks;
  r.pause = pause;
  add(path, std::move(r));
}

void HttpsServer::serveBroken(const std::string& path, std::string body, std::size_t sentBytes) {
  Route r;
  r.kind = Route::Kind::kBroken;
  r.body = std::move(body);
  r.sentBytes = sentBytes;
  add(path, std::move(r));
}

void HttpsServer::serveThenHold(const std::string& path, std::string body, std::size_t owed,
                                std::chrono::milliseconds hold) {
  Route r;
  r.kind = Route::Kind::kHold;
  r.body = std::move(body);
  r.owed = owed;
  r.pause = hold;
  r.contentType = "application/json";
  add(path, std::move(r));
}

void HttpsServer::serveThenEndless(const std::string& path, std::string body, char fill) {
  Route r;
  r.kind = Route::Kind::kEndless;
  r.body = std::move(body);
  r.fill = fill;
  r.contentType = "application/json";
  add(path, std::move(r));
}

// Each accessor returns a copy taken under the lock.
std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> HttpsServer::lastRequestFields() const {
  std::lock_guard lock(mutex_);
  return lastFields_;
}

// lastFields_ is left as it was.
void HttpsServer::clearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
  clientPorts_.clear();
}

std::vector<int> HttpsServer::clientPorts() const {
  std::lock_guard lock(mutex_);
  return clientPorts_;
}

}  // namespace zv::testing
