/*
 * Runs a loopback TLS server that answers each connection with exactly the bytes a test
 * registered, then ends the connection in the way the reply asks. The constructor loads or issues
 * a certificate, binds a listening socket and starts acceptLoop, which starts one serve thread per
 * accepted connection. serve completes the handshake, reads one request head, logs "METHOD path",
 * takes a reply from the handler or from the on() table, writes it whole or paced, and then
 * closes, drops, stalls or trickles. The reply table, handler, log, byte count, open descriptors
 * and stop flag are all guarded by mutex_. The destructor sets stop_ and shuts every socket down
 * so that blocked threads wake up, and it joins them before the TLS context is freed.
 */
#include "support/faulty_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace zv::testing {

namespace {

// Adapts an OpenSSL free function to unique_ptr, so keys and certificates are released on every
// early return in issue and in the constructor.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Returns null when the file cannot be opened or holds no readable PEM private key; in both
// outcomes the file is closed before returning.
KeyPtr readKey(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

CertPtr readCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

// Builds one v3 extension from OpenSSL's text form (such as "CA:FALSE") in a context naming the
// issuer and the subject, and appends it at the end (-1). Returns false when the text cannot be
// turned into an extension or adding it fails.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A server certificate from the test authority with `altName` and a validity
// from `fromSeconds` to `toSeconds`, both relative to now.
CertPtr issue(EVP_PKEY* key, const char* altName, long fromSeconds, long toSeconds) {
  // The authority's certificate and key are read afresh on each call; if either is missing the
  // result is null, and the constructor reports that as a setup failure.
  CertPtr ca = readCert(ZV_TEST_CERT_DIR "/ca.pem");
  KeyPtr caKey = readKey(ZV_TEST_CERT_DIR "/ca.key");
  if (!ca || !caKey) return nullptr;
  CertPtr cert(X509_new());
  // Version value 2 marks an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  // The serial comes from the steady clock, masked to 31 bits so it stays a positive long: a count
  // of 0x123456789 becomes 0x23456789.
  ASN1_INTEGER_set(
      X509_get_serialNumber(cert.get()),
      static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff));
  // Offsets are added to the current time, so a fromSeconds of -day makes the certificate valid
  // from a day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("faulty test server"), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  // The steps short-circuit, and the first failure returns null; the unique_ptrs then free the
  // partial certificate and the authority's certificate and key.
  if (!addExtension(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE") ||
      !addExtension(cert.get(), ca.get(), NID_subject_alt_name, altName) ||
      !addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0) {
    return nullptr;
  }
  return cert;
}

std::string statusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// For example, head(200, 5, "") gives "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection:
// close\r\n\r\n". Each line in extraFields must end in CRLF, because the text goes straight in
// front of the blank line.
std::string head(int status, std::size_t length, const std::string& extraFields) {
  return "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n" +
         extraFields + "\r\n";
}

// "METHOD /path HTTP/1.1", then one field a line.
FaultyRequest parseRequest(const std::string& head) {
  // `head` stops before the blank line. The path is the text between the first and the last space,
  // so "GET /a b HTTP/1.1" gives "/a b".
  FaultyRequest request;
  std::size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  std::size_t space = line.find(' ');
  request.method = line.substr(0, space);
  request.path = line.substr(space + 1, line.rfind(' ') - space - 1);
  // Walks the lines one CRLF at a time, and the last line runs to the end of the text. Lines
  // without a colon are skipped. A value loses its leading spaces but keeps its trailing ones.
  // Repeated names are kept in the order they were sent.
  while (lineEnd != std::string::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string field =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = field.find_first_not_of(' ', colon + 1);
    request.fields.emplace_back(field.substr(0, colon),
                                value == std::string::npos ? "" : field.substr(value));
  }
  return request;
}

}  // namespace

// Content-Length is the body's byte size; the end is the FaultyReply default, kClose.
FaultyReply httpReply(int status, const std::string& body, const std::string& extraFields) {
  return {head(status, body.size(), extraFields) + body};
}

// Only announces `length`; no body bytes follow the head.
FaultyReply headReply(int status, std::size_t length, const std::string& extraFields) {
  return {head(status, length, extraFields)};
}

// Holds the OpenSSL context outside the header. It is deleted last in the server's destructor,
// after every thread that uses it has been joined.
struct FaultyServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

FaultyServer::FaultyServer(ServerCertificate certificate, int port) : tls_(new Tls) {
  // A client that hangs up must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  KeyPtr key;
  CertPtr cert;
  if (certificate == ServerCertificate::kGood) {
    key = readKey(ZV_TEST_CERT_DIR "/server.key");
    cert = readCert(ZV_TEST_CERT_DIR "/server.pem");
  } else {
    key.reset(EVP_EC_gen("P-256"));
    const long day = 24 * 3600;
    cert = certificate == ServerCertificate::kOtherName
               ? issue(key.get(), "DNS:updates.example.net", -day, 30 * day)
               : issue(key.get(), "DNS:localhost,IP:127.0.0.1", -30 * day, -day);
  }
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  // A failed setup is only reported, and the constructor goes on to bind and listen regardless.
  if (!key || !cert || SSL_CTX_use_certificate(tls_->ctx, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->ctx, key.get()) != 1) {
    ADD_FAILURE() << "cannot set up the faulty server's certificate";
  }

  // macOS has neither SOCK_CLOEXEC nor accept4.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  ::fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
  // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it closed.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ADD_FAILURE() << "faulty server cannot listen on port " << port;
  }
  // Reads back the real port, which is the one the kernel picked when `port` was 0.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts last, once tls_->ctx and port_ are set, because the serve threads read the
  // context.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// stop_ is set under the lock, so acceptLoop, woken when the listening socket is shut down, sees
// it and starts no more threads. The notify wakes the pauses in wait() used by pacing, stalls and
// trickles. Threads are joined before tls_ is deleted because serve uses its context.
FaultyServer::~FaultyServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Wakes every thread blocked in accept, a handshake, a read or a write.
    ::shutdown(listenFd_, SHUT_RDWR);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopping_.notify_all();
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listenFd_);
  delete tls_;
}

std::string FaultyServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// The key has the same "METHOD path" form that serve looks up; a later call for the same key
// replaces the earlier reply.
void FaultyServer::on(const std::string& method, const std::string& path, FaultyReply reply) {
  std::lock_guard lock(mutex_);
  replies_[method + " " + path] = std::move(reply);
}

// An empty function brings the on() table back into use, since serve calls the handler only when
// it is set.
void FaultyServer::handle(std::function<FaultyReply(const FaultyRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy taken under the lock, so callers get a consistent list while connections keep
// appending to it.
std::vector<std::string> FaultyServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FaultyServer::bytesSent() const {
  std::lock_guard lock(mutex_);
  return bytesSent_;
}

// The lengths are compared first, so strncasecmp over name.size() compares the whole name:
// "content-length" matches "Content-Length" but not "Content-Length-X".
std::string FaultyRequest::field(const std::string& name) const {
  for (const auto& [key, value] : fields) {
    if (key.size() == name.size() && ::strncasecmp(key.c_str(), name.c_str(), name.size()) == 0) {
      return value;
    }
  }
  return {};
}

// The predicate is checked before sleeping, so the call returns false at once if stopping has
// already begun, and spurious wakeups do not cut the sleep short.
bool FaultyServer::wait(int ms) {
  std::unique_lock lock(mutex_);
  return !stopping_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

// accept blocks without the lock. After the destructor shuts the listening socket down, accept
// fails and the loop returns on stop_. A connection accepted in that race is closed at once. Each
// thread is recorded under the same lock as stop_, so the destructor joins every one.
void FaultyServer::acceptLoop() {
  for (;;) {
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stop_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    openFds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Handles one request per connection.
void FaultyServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  FaultyReply reply;
  bool answered = false;
  // A failed handshake, for example a client that rejects the certificate, leaves `answered`
  // false: nothing is logged, and the connection is only freed and closed.
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, 64 KiB, a read error or the peer's close.
    // Bytes after the blank line are read but ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // A head without its blank line gets no reply and is not logged.
    if (request.find("\r\n\r\n") != std::string::npos) {
      FaultyRequest parsed = parseRequest(request.substr(0, request.find("\r\n\r\n")));
      std::string key = parsed.method + " " + parsed.path;
      // The handler is copied under the lock and called outside it, so a slow handler does not
      // block other connections, and a handler may call on() or requests() without deadlocking.
      std::function<FaultyReply(const FaultyRequest&)> handler;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(key);
        handler = handler_;
        auto it = replies_.find(key);
        reply = it != replies_.end() ? it->second : httpReply(404, "not found\n");
      }
      if (handler) reply = handler(parsed);
      answered = true;
    }
  }
  if (answered) {
    // Paced: the bytes in pieces, a pause before each but the first.
    std::size_t piece =
        reply.pace.count() > 0 && reply.piece > 0 ? reply.piece : reply.bytes.size();
    bool ok = true;
    for (std::size_t at = 0; ok && at < reply.bytes.size(); at += piece) {
      // A false from wait means the server is stopping; writing stops and the end step is skipped.
      if (at > 0 && !wait(static_cast<int>(reply.pace.count()))) {
        ok = false;
        break;
      }
      std::size_t n = std::min(piece, reply.bytes.size() - at);
      ok = SSL_write(ssl, reply.bytes.data() + at, static_cast<int>(n)) > 0;
      if (ok) {
        std::lock_guard lock(mutex_);
        bytesSent_ += n;
      }
    }
    // kClose sends the TLS close before the socket is closed. kDrop, a failed write and a stop all
    // fall through to freeing and closing with no TLS close.
    if (ok && reply.end == FaultyReply::End::kClose) {
      SSL_shutdown(ssl);
    } else if (ok && reply.end == FaultyReply::End::kStall) {
      // Keeps the connection open and silent, one second at a time, until the destructor's notify
      // ends the wait.
      while (wait(1000)) {
      }
    } else if (ok && reply.end == FaultyReply::End::kTrickle) {
      // Writes `trickle` every 50 ms until the server stops or a write fails because the client is
      // gone; these bytes are not added to bytesSent_.
      while (wait(50) &&
             SSL_write(ssl, reply.trickle.data(), static_cast<int>(reply.trickle.size())) > 0) {
      }
    }
  }
  // The descriptor leaves openFds_ under the lock before it is closed, so the destructor never
  // shuts down a number that has already been closed and possibly reused.
  SSL_free(ssl);
  {
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
  }
  ::close(fd);
}

}  // namespace zv::testing
