// The state of one request while libcurl runs it, and the callbacks through
// which libcurl reports to it: the response's head and body, the sockets it
// opens, and its progress, on which the set-up limits and the stall and
// low-speed rules are enforced.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.h"
#include "platform/http_client.h"

namespace zv::http {

struct Transfer {
  using Clock = std::chrono::steady_clock;

  Transfer(const Options& options, CURL* easy, const GetRequest* get);

  // Runs the caller's head check once, if it has not run yet; false, with
  // abortError set, when it refuses the response.
  bool checkHead();

  const Options& options;
  CURL* easy;
  const GetRequest* get;  // null for a HEAD
  Response response;
  bool headChecked = false;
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
  // The low-speed rule's window: bytes received since it began.
  Clock::time_point windowStart = Clock::now();
  std::int64_t windowBytes = 0;
};

// libcurl's callbacks; `user` is the Transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);
int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace zv::http
