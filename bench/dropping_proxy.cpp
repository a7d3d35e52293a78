// A TCP relay that drops each connection once it has passed DROP bytes from
// the server to the client, as a flaky network does; TLS passes through it
// untouched. On SIGTERM it writes the bytes it passed to the client in all.
//
// usage: zv_bench_dropping_proxy LISTEN_PORT SERVER_PORT DROP_BYTES COUNT_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<unsigned long long> passed{0};
std::atomic<bool> stopping{false};

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, ssize_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, static_cast<size_t>(n));
    if (w <= 0) return false;
    data += w;
    n -= w;
  }
  return true;
}

void relay(int client, int serverPort, unsigned long long dropAfter) {
  int server = connectTo(serverPort);
  unsigned long long down = 0;
  char buffer[64 * 1024];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (server >= 0 && !stopping) {
    if (::poll(fds, 2, 500) < 0) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0 || !writeAll(server, buffer, n)) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(server, buffer, sizeof buffer);
      if (n <= 0) break;
      // Only up to the drop point: the rest of this read is lost with the connection.
      if (down + static_cast<unsigned long long>(n) > dropAfter)
        n = static_cast<ssize_t>(dropAfter - down);
      if (n > 0 && !writeAll(client, buffer, n)) break;
      down += static_cast<unsigned long long>(n);
      passed += static_cast<unsigned long long>(n);
      if (down >= dropAfter) break;
    }
  }
  // Closed in the middle of a TLS record: what the client has received it
  // may read, but the rest of the answer never comes. (A reset would also
  // throw away what waits unread in the client's socket, a loss neither
  // client can help.)
  ::close(client);
  if (server >= 0) ::close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT SERVER_PORT DROP_BYTES COUNT_FILE\n", argv[0]);
    return 2;
  }
  const int listenPort = std::atoi(argv[1]);
  const int serverPort = std::atoi(argv[2]);
  const unsigned long long dropAfter = std::strtoull(argv[3], nullptr, 10);
  const char* countFile = argv[4];
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(listenPort));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 16) != 0) {
    std::perror("listen");
    return 1;
  }
  std::thread acceptor([&] {
    for (;;) {
      int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;
      std::thread(relay, client, serverPort, dropAfter).detach();
    }
  });
  acceptor.detach();
  int signal = 0;
  ::sigwait(&stop, &signal);
  stopping = true;
  if (FILE* f = std::fopen(countFile, "w")) {
    std::fprintf(f, "%llu\n", passed.load());
    std::fclose(f);
  }
  return 0;
}
