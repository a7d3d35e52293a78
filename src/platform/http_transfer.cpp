#include "platform/http_transfer.h"

#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zv::http {
namespace {

// Far above the few kilobytes real servers send in one response's head.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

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

bool anyConnected(const Transfer& t) {
  for (curl_socket_t socket : t.sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

void abortWith(Transfer& t, std::string message) {
  t.abortError = Error{std::move(message), 0, ErrorKind::kTransient};
}

// After the set-up: nothing for the stall limit, or too little over that
// long, ends the request.
bool tooSlow(Transfer& t, Transfer::Clock::time_point now) {
  const Options& options = t.options;
  if (now - t.lastActivity > options.stallTimeout) {
    abortWith(t, "no data received for " + duration(options.stallTimeout));
    return true;
  }
  if (now - t.windowStart < options.stallTimeout) return false;
  auto seconds = std::chrono::duration<double>(now - t.windowStart).count();
  if (static_cast<double>(t.windowBytes) < options.lowSpeedBytesPerSecond * seconds) {
    abortWith(t, "less than " + std::to_string(options.lowSpeedBytesPerSecond) +
                     " bytes a second received for " + duration(options.stallTimeout));
    return true;
  }
  t.windowStart = now;
  t.windowBytes = 0;
  return false;
}

}  // namespace

Transfer::Transfer(const Options& options, CURL* easy, const GetRequest* get)
    : options(options), easy(easy), get(get) {}

bool Transfer::checkHead() {
  if (headChecked) return true;
  headChecked = true;
  if (get == nullptr || !get->check) return true;
  // The fields in hand are the final response's: those of a redirect went
  // at its successor's status line.
  if (auto checked = get->check(response); !checked) {
    abortError = checked.error();
    return false;
  }
  return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Transfer::Clock::now();
  std::string_view line(data, size * count);
  t->windowBytes += static_cast<std::int64_t>(line.size());
  bool statusLine = line.starts_with("HTTP/");
  if (statusLine) {
    // A new response begins: a redirect's or a proxy's fields are dropped.
    t->response.headers.clear();
    t->headerBytes = 0;
    if (auto space = line.find(' '); space != std::string_view::npos) {
      t->response.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    }
  }
  // Every field is kept, so a server that never ends its head must not grow
  // them without end, whatever limits the library has.
  t->headerBytes += line.size();
  if (t->headerBytes > kMaxHeaderBytes) {
    t->abortError =
        Error{"response header fields longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
    return 0;
  }
  if (size_t colon = line.find(':'); !statusLine && colon != std::string_view::npos) {
    t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// A count other than the chunk's size ends the transfer; 0 does so under
// every libcurl, older ones included (chunks are never empty).
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Transfer::Clock::now();
  std::string_view chunk(data, size * count);
  t->windowBytes += static_cast<std::int64_t>(chunk.size());
  // A redirect's body is not passed on, so this is the final response's.
  if (!t->checkHead()) return 0;
  if (t->get == nullptr) return chunk.size();
  if (const auto* reader = std::get_if<BodyReader>(&t->get->body)) {
    auto need = (*reader)(chunk);
    if (!need) {
      t->abortError = need.error();
      return 0;
    }
    if (*need == BodyNeed::kMore) return chunk.size();
    // A short count ends the transfer now, whatever the server still holds.
    t->readerDone = true;
    return 0;
  }
  const auto& sink = std::get<BodySink>(t->get->body);
  if (!sink) return chunk.size();
  if (auto r = sink(chunk); !r) {
    t->abortError = r.error();
    return 0;
  }
  return chunk.size();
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
  t->phaseStart = Transfer::Clock::now();
  t->connectSeen = phaseTime(t->easy, CURLINFO_CONNECT_TIME_T);
  t->tlsConnectSeen = phaseTime(t->easy, CURLINFO_APPCONNECT_TIME_T);
  return CURL_SOCKOPT_OK;
}

// libcurl calls this about once a second while a request waits, and more
// often while data flows.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto now = Transfer::Clock::now();
  if (t->phase == Transfer::Phase::kConnecting &&
      (phaseTime(t->easy, CURLINFO_CONNECT_TIME_T) != t->connectSeen || anyConnected(*t))) {
    t->phase = Transfer::Phase::kHandshaking;
    t->phaseStart = now;
  }
  if (t->phase == Transfer::Phase::kHandshaking &&
      phaseTime(t->easy, CURLINFO_APPCONNECT_TIME_T) != t->tlsConnectSeen) {
    t->phase = Transfer::Phase::kIdle;
    t->lastActivity = now;
    t->windowStart = now;
    t->windowBytes = 0;
  }
  switch (t->phase) {
    case Transfer::Phase::kConnecting:
      if (now - t->phaseStart <= t->options.connectTimeout) return 0;
      abortWith(*t, "connection timeout");
      return 1;
    case Transfer::Phase::kHandshaking:
      if (now - t->phaseStart <= t->options.tlsHandshakeTimeout) return 0;
      abortWith(*t, "TLS handshake timeout");
      return 1;
    case Transfer::Phase::kIdle:
      return tooSlow(*t, now) ? 1 : 0;
  }
  return 0;
}

}  // namespace zv::http
