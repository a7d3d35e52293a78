#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/faulty_server.h"
#include "support/https_server.h"
#include "support/result_matchers.h"

namespace zv::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using zv::testing::HasErrorMessage;
using zv::testing::HttpsServer;
using zv::testing::IsOk;

// The local servers' certificates come from the test authority.
Client& client() {
  static Client shared({.extraCAFile = zv::testing::kTestAuthority});
  return shared;
}

const BodySink ignore = [](std::string_view) -> Result<> { return {}; };

// Requests to the local servers need their authority beside the system's
// store, which a libcurl on the Keychain cannot give.
class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canTrustExtraAuthority()) {
      GTEST_SKIP() << "this libcurl cannot trust the test authority beside the system's store";
    }
  }
};

// Binds a port on 127.0.0.1 and listens, accepting nothing: a connection
// made to it waits in the backlog, where `connected` finds it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  bool connected() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The test authority is in no system store: a client trusts it only when its
// options name it, and sends nothing to a server it does not trust.
TEST(HttpClientTrust, TrustsTheExtraAuthorityOfItsOptionsBesidesTheSystemStore) {
  HttpsServer server;
  server.serve("/a", "trusted");
  struct Case {
    const char* name;
    std::string extraCAFile;
    const char* wantError;  // the start of curl's text; nullptr for success
  } cases[] = {
      {"the test authority", zv::testing::kTestAuthority, nullptr},
      {"none", "", "SSL peer certificate or SSH remote key was not OK"},
      {"a file that is not there", "/nonexistent/ca.pem", "Problem with the SSL CA cert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    Client own({.extraCAFile = c.extraCAFile});
    auto r = own.getBody(server.url("/a"));
    if (!c.extraCAFile.empty() && !canTrustExtraAuthority()) {
      // Never the file instead of the store: the request fails, naming why.
      EXPECT_THAT(r, HasErrorMessage(StartsWith(
                         "the HTTP library refused CURLOPT_CAINFO beside the system's")));
      EXPECT_TRUE(server.requests().empty());
      continue;
    }
    if (c.wantError == nullptr) {
      ASSERT_OK(r);
      EXPECT_EQ(*r, "trusted");
      continue;
    }
    ASSERT_THAT(r, HasErrorMessage(StartsWith(c.wantError)));
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(HttpClient, GetBodyReturnsWhateverBodyComesBackWithoutLookingAtTheStatus) {
  HttpsServer server;
  server.serve("/status.json", R"({"ok":true})", 200, "application/json");
  server.serve("/gone", "<html><body>Not here</body></html>", 404, "text/html");

  auto ok = client().getBody(server.url("/status.json"));
  ASSERT_OK(ok);
  EXPECT_EQ(*ok, R"({"ok":true})");

  auto missing = client().getBody(server.url("/gone"));
  ASSERT_OK(missing);
  EXPECT_EQ(*missing, "<html><body>Not here</body></html>");
}

// A reader that has what it needs ends the transfer at once, with success,
// whatever the server still holds back or would send; before that, a broken
// transfer and the reader's own error are the request's error.
TEST_F(HttpClient, GetUntilDoneEndsTheTransferWhenTheReaderHasEnough) {
  HttpsServer server;
  server.serveThenHold("/held", "{}", 1000, std::chrono::seconds(30));
  server.serveThenEndless("/endless", "{}", ' ');
  server.serveBroken("/broken", std::string(4000, '{'), 100);
  std::string seen;
  BodyReader untilTwoBytes = [&seen](std::string_view chunk) -> Result<BodyNeed> {
    seen.append(chunk);
    return seen.size() >= 2 ? BodyNeed::kNoMore : BodyNeed::kMore;
  };
  for (const char* path : {"/held", "/endless"}) {
    SCOPED_TRACE(path);
    seen.clear();
    auto r = client().getUntilDone(server.url(path), untilTwoBytes);
    ASSERT_OK(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(seen.substr(0, 2), "{}");
    EXPECT_LT(seen.size(), 1u << 20);
  }

  seen.clear();
  auto broken = client().getUntilDone(server.url("/broken"), [&seen](std::string_view chunk) {
    seen.append(chunk);
    return Result<BodyNeed>(BodyNeed::kMore);
  });
  ASSERT_THAT(broken, Not(IsOk()));
  // A connection dropped without a TLS close: in OpenSSL's words or GnuTLS's.
  EXPECT_THAT(broken, HasErrorMessage(::testing::AnyOf(HasSubstr("transfer closed"),
                                                       HasSubstr("non-properly terminated"))));
  EXPECT_EQ(seen, std::string(100, '{'));

  auto refused = client().getUntilDone(
      server.url("/endless"),
      [](std::string_view) -> Result<BodyNeed> { return fail("not a status document"); });
  ASSERT_THAT(refused, HasErrorMessage("not a status document"));
}

TEST_F(HttpClient, HeadReportsContentLengthTextAsTheServerWroteIt) {
  HttpsServer server;
  struct Case {
    std::optional<std::string> sent;
    std::string seen;
  } cases[] = {{std::nullopt, ""}, {"0", "0"}, {"-42", "-42"}, {"abc", "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.value_or("(none)"));
    server.serveWithHeadLength("/a.zip", "payload", c.sent);
    auto r = client().head(server.url("/a.zip"));
    ASSERT_OK(r);
    EXPECT_EQ(r->status, 200);
    // Field names are matched without regard to case.
    EXPECT_EQ(r->header("content-length"), c.seen);
    EXPECT_EQ(r->header("CONTENT-LENGTH"), c.seen);
  }
  server.serve("/b.zip", std::string(1234, 'x'));
  auto r = client().head(server.url("/b.zip"));
  ASSERT_OK(r);
  EXPECT_EQ(r->header("Content-Length"), "1234");
  EXPECT_EQ(r->header("X-Not-There"), "");
}

TEST_F(HttpClient, SendsNoHeaderFieldsOfItsOwn) {
  HttpsServer server;
  server.serve("/a.zip", "data");
  ASSERT_TRUE(client().head(server.url("/a.zip")));
  EXPECT_EQ(server.lastRequestFields(), std::vector<std::string>{"Host"});
  ASSERT_TRUE(client().getBody(server.url("/a.zip")));
  EXPECT_EQ(server.lastRequestFields(), std::vector<std::string>{"Host"});
}

// A finished request leaves its connection to the next one of the same
// client; requests that run at the same time each have their own, and a
// connection a request broke off is not handed on.
TEST_F(HttpClient, ReusesAFinishedRequestsConnectionAndNeverSharesOneAtOnce) {
  HttpsServer server(0, HttpsServer::Connections::kKeptAlive);
  server.serve("/a.zip", std::string(1000, 'a'));
  server.serveSlow("/slow.zip", std::string(3000, 's'), 3, std::chrono::milliseconds(200));
  Client own({.extraCAFile = zv::testing::kTestAuthority});

  ASSERT_OK(own.head(server.url("/a.zip")));
  ASSERT_OK(own.get(server.url("/a.zip"), ignore));
  auto ports = server.clientPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], ports[1]) << "the GET made a connection of its own";

  server.clearRequests();
  std::string slowBody;
  std::thread slow([&] {
    auto r = own.getBody(server.url("/slow.zip"));
    if (r) slowBody = *r;
  });
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto quick = own.getBody(server.url("/a.zip"));
  slow.join();
  ASSERT_OK(quick);
  EXPECT_EQ(*quick, std::string(1000, 'a'));
  EXPECT_EQ(slowBody, std::string(3000, 's'));
  ports = server.clientPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);

  server.serveThenEndless("/endless", "{}", ' ');
  auto ended = own.getUntilDone(server.url("/endless"), [](std::string_view) -> Result<BodyNeed> {
    return BodyNeed::kNoMore;
  });
  ASSERT_OK(ended);
  auto after = own.getBody(server.url("/a.zip"));
  ASSERT_OK(after);
  EXPECT_EQ(*after, std::string(1000, 'a'));
}

TEST_F(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  HttpsServer server;
  server.serve("/final", "arrived");
  server.redirectChain("/ten", 10, "/final");
  server.redirectChain("/eleven", 11, "/final");

  auto ten = client().getBody(server.url("/ten"));
  ASSERT_OK(ten);
  EXPECT_EQ(*ten, "arrived");
  auto tenHead = client().head(server.url("/ten"));
  ASSERT_OK(tenHead);
  // The fields are those of the last answer, not of a redirect.
  EXPECT_EQ(tenHead->header("Content-Length"), "7");
  EXPECT_EQ(tenHead->header("Location"), "");
  EXPECT_EQ(tenHead->finalUrl, server.url("/final"));

  server.clearRequests();
  auto eleven = client().getBody(server.url("/eleven"));
  ASSERT_THAT(eleven, HasErrorMessage(HasSubstr("redirect")));
  auto log = server.requests();
  EXPECT_EQ(log.size(), 11u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /final"), 0);
}

// Field lines of `size` bytes in all (at least 4): of 1 KiB, then one of
// what is left.
std::string fillerFields(std::size_t size) {
  std::string lines;
  auto line = [&](std::size_t n) { lines += "X:" + std::string(n - 4, 'a') + "\r\n"; };
  for (; size > 1028; size -= 1024) line(1024);
  line(size);
  return lines;
}

// A head of `size` bytes: the status line, filler fields, `last` and the
// blank line that ends it.
std::string headOfSize(std::size_t size, const std::string& status, const std::string& last) {
  return status + fillerFields(size - status.size() - last.size() - 2) + last + "\r\n";
}

// The fields of a response are kept whole, so their total is bounded: one
// response's head beyond the limit ends the request, whatever the library
// would accept, and the fields of a redirect, dropped, do not count.
TEST_F(HttpClient, RefusesAResponseHeadLongerThanTheLimit) {
  constexpr std::size_t kLimit = 256 * 1024;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string fields = "Content-Length: 0\r\nConnection: close\r\n";
  zv::testing::FaultyServer server;
  server.on("HEAD", "/limit", {headOfSize(kLimit, ok, fields)});
  server.on("HEAD", "/over", {headOfSize(kLimit + 1, ok, fields)});
  server.on("HEAD", "/endless", {ok, zv::testing::FaultyReply::End::kTrickle, fillerFields(8192)});
  server.on("HEAD", "/redirect",
            {headOfSize(32 * 1024, "HTTP/1.1 302 Found\r\n",
                        "Location: " + server.url("/limit") + "\r\n" + fields)});

  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {{"/limit", true}, {"/over", false}, {"/endless", false}, {"/redirect", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = client().head(server.url(c.path));
    if (!c.accepted) {
      EXPECT_THAT(r, HasErrorMessage("response header fields longer than 262144 bytes"));
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(r->header("Content-Length"), "0") << "the field after the filler is kept";
    EXPECT_EQ(r->header("Location"), "");
  }
}

TEST_F(HttpClient, RefusesPlainHttpBeforeSendingAnything) {
  HttpsServer server;
  server.serve("/a.zip", "data");
  std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/a.zip";

  auto body = client().getBody(plain);
  ASSERT_THAT(body, HasErrorMessage("not an https URL: " + plain));
  EXPECT_FALSE(client().head(plain));
  EXPECT_TRUE(server.requests().empty());
}

// Whichever protocol options the libcurl in use takes, a redirect to plain
// http is refused before anything connects there.
TEST_F(HttpClient, RefusesARedirectToPlainHttp) {
  HttpsServer server;
  Listener plain;
  server.redirectChain("/down", 1, "http://127.0.0.1:" + std::to_string(plain.port()) + "/a.zip");
  for (bool head : {false, true}) {
    SCOPED_TRACE(head ? "HEAD" : "GET");
    server.clearRequests();
    auto r = head ? client().head(server.url("/down")) : client().get(server.url("/down"), ignore);
    EXPECT_THAT(r, Not(IsOk()));
    EXPECT_FALSE(plain.connected());
    EXPECT_EQ(server.requests(), std::vector<std::string>{head ? "HEAD /down" : "GET /down"});
  }
}

TEST_F(HttpClient, StreamsTheBodyInChunksAndStopsOnASinkError) {
  HttpsServer server;
  std::string big(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  server.serve("/big.zip", big);

  std::string received;
  int chunks = 0;
  auto r = client().get(server.url("/big.zip"), [&](std::string_view chunk) -> Result<> {
    ++chunks;
    received.append(chunk);
    return {};
  });
  ASSERT_OK(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(received == big);

  // The sink's own error comes back unchanged.
  auto failed = client().get(server.url("/big.zip"), [](std::string_view) -> Result<> {
    return std::unexpected(Error{"write /x: No space left on device", ENOSPC});
  });
  ASSERT_THAT(failed, HasErrorMessage("write /x: No space left on device"));
  EXPECT_EQ(failed.error().code, ENOSPC);
}

TEST_F(HttpClient, ReportsAConnectionBrokenInTheMiddleOfTheBody) {
  HttpsServer server;
  server.serveBroken("/cut.zip", std::string(200000, 'z'), 50000);
  size_t received = 0;
  auto r = client().get(server.url("/cut.zip"), [&](std::string_view chunk) -> Result<> {
    received += chunk.size();
    return {};
  });
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_LE(received, 50000u);
}

TEST_F(HttpClient, ReportsAnUnreachableServerWithCurlsText) {
  // Bind a port and close it again, so that nothing listens there.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  auto r = client().getBody("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x");
  ASSERT_THAT(r, HasErrorMessage(StartsWith("Couldn't connect to server")));
}

TEST_F(HttpClient, GivesUpOnATlsHandshakeThatNeverEnds) {
  // A listener that takes the connection but never answers the handshake.
  Listener silent;
  Options options;
  options.tlsHandshakeTimeout = std::chrono::milliseconds(500);
  Client client(options);
  auto r = client.getBody("https://127.0.0.1:" + std::to_string(silent.port()) + "/x");
  ASSERT_THAT(r, HasErrorMessage("TLS handshake timeout"));
}

// The set-up limits end with the set-up, whatever TLS library libcurl is
// built on: a body that takes far longer than both, over a connection of its
// own, arrives whole.
TEST_F(HttpClient, ATransferOnANewConnectionMayOutlastTheSetUpLimits) {
  HttpsServer server;
  std::string body(64 * 1024, 'b');
  server.serveSlow("/slow.zip", body, 8, std::chrono::milliseconds(200));
  Client slow({.connectTimeout = std::chrono::milliseconds(300),
               .tlsHandshakeTimeout = std::chrono::milliseconds(300),
               .extraCAFile = zv::testing::kTestAuthority});
  auto started = std::chrono::steady_clock::now();
  auto r = slow.getBody(server.url("/slow.zip"));
  ASSERT_OK(r);
  EXPECT_TRUE(*r == body);
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
}

// A server that stops sending, before its head, in it or in the body, ends
// the request once nothing has come for the stall limit; one that keeps
// sending, however slowly, does not.
TEST_F(HttpClient, EndsARequestThatReceivesNothingForTheStallLimit) {
  using zv::testing::FaultyReply;
  zv::testing::FaultyServer server;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  server.on("GET", "/silent", {"", FaultyReply::End::kStall});
  server.on("HEAD", "/half-head", {ok, FaultyReply::End::kStall});
  server.on("GET", "/half-body", {ok + "Content-Length: 10\r\n\r\nabc", FaultyReply::End::kStall});
  server.on("GET", "/trickle",
            {ok + "Content-Length: 100000\r\n\r\n", FaultyReply::End::kTrickle, "x"});
  // A byte every 50 ms is 20 bytes a second.
  Client client({.stallTimeout = std::chrono::milliseconds(400),
                 .lowSpeedBytesPerSecond = 10,
                 .extraCAFile = zv::testing::kTestAuthority});
  for (const char* path : {"/silent", "/half-head", "/half-body"}) {
    SCOPED_TRACE(path);
    auto r = std::string_view(path) == "/half-head" ? client.head(server.url(path))
                                                    : client.get(server.url(path), ignore);
    EXPECT_THAT(r, HasErrorMessage("no data received for 400 ms"));
    EXPECT_EQ(r.error().kind, ErrorKind::kTransient);
  }
  // 50 ms apart, a byte at a time: 2 s of data with no gap near the limit.
  std::size_t received = 0;
  auto steady = client.getUntilDone(server.url("/trickle"), [&](std::string_view chunk) {
    received += chunk.size();
    return Result<BodyNeed>(received >= 40 ? BodyNeed::kNoMore : BodyNeed::kMore);
  });
  ASSERT_OK(steady);

  // The same trickle is too slow for a client that wants 100 bytes a second.
  Client impatient({.stallTimeout = std::chrono::milliseconds(400),
                    .lowSpeedBytesPerSecond = 100,
                    .extraCAFile = zv::testing::kTestAuthority});
  received = 0;
  auto slow = impatient.getUntilDone(server.url("/trickle"), [&](std::string_view chunk) {
    received += chunk.size();
    return Result<BodyNeed>(received >= 40 ? BodyNeed::kNoMore : BodyNeed::kMore);
  });
  EXPECT_THAT(slow, HasErrorMessage("less than 100 bytes a second received for 400 ms"));
  EXPECT_EQ(slow.error().kind, ErrorKind::kTransient);
}

// What a later try may not meet is told apart from what it will meet again.
TEST_F(HttpClient, MarksFailuresThatALaterTryMayNotMeet) {
  using zv::testing::FaultyReply;
  zv::testing::FaultyServer server;
  zv::testing::FaultyServer otherName(zv::testing::ServerCertificate::kOtherName);
  server.on("GET", "/cut",
            {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", FaultyReply::End::kDrop});
  server.on("GET", "/nothing", {"", FaultyReply::End::kDrop});
  otherName.on("GET", "/a", zv::testing::httpReply(200, "a"));
  struct Case {
    std::string url;
    ErrorKind kind;
  } cases[] = {
      {server.url("/cut"), ErrorKind::kTransient},
      {server.url("/nothing"), ErrorKind::kTransient},
      {otherName.url("/a"), ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = client().get(c.url, ignore);
    ASSERT_THAT(r, Not(IsOk()));
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
  }
}

// A request's own fields go out with it; the head check sees the status of an
// answer even when no body follows.
TEST_F(HttpClient, SendsTheFieldsOfARequestAndChecksABodilessAnswer) {
  zv::testing::FaultyServer server;
  std::string range;
  server.handle([&range](const zv::testing::FaultyRequest& r) {
    range = r.field("Range");
    if (r.path == "/empty") return zv::testing::headReply(204, 0);
    return zv::testing::httpReply(206, "456789", "Content-Range: bytes 4-9/10\r\n");
  });
  long seen = 0;
  std::string received;
  auto r = client().get(GetRequest{.url = server.url("/a.zip"),
                                   .body = BodySink([&](std::string_view chunk) -> Result<> {
                                     received.append(chunk);
                                     return {};
                                   }),
                                   .check = [&](const Response& head) -> Result<> {
                                     seen = head.status;
                                     return {};
                                   },
                                   .fields = {{"Range", "bytes=4-"}}});
  ASSERT_OK(r);
  EXPECT_EQ(range, "bytes=4-");
  EXPECT_EQ(seen, 206);
  EXPECT_EQ(received, "456789");

  auto refused = client().get(server.url("/empty"), ignore, [](const Response& head) -> Result<> {
    return fail("refused " + std::to_string(head.status));
  });
  EXPECT_THAT(refused, HasErrorMessage("refused 204"));
}

TEST_F(HttpClient, NeverSendsLoopbackRequestsThroughAProxy) {
  HttpsServer server;
  server.serve("/a", "direct");
  // Nothing listens on port 1: a request sent to this proxy would fail.
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  auto r = client().getBody(server.url("/a"));
  ::unsetenv("HTTPS_PROXY");
  ASSERT_OK(r);
  EXPECT_EQ(*r, "direct");
}

TEST_F(HttpClient, UsesTheProxyFromTheEnvironment) {
  // A proxy that does not exist makes the request fail, which shows it was used.
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  auto r = client().getBody("https://updates.invalid/status.json");
  ::unsetenv("https_proxy");
  ASSERT_THAT(r, HasErrorMessage(HasSubstr("127.0.0.1 port 1")));
}

}  // namespace
}  // namespace zv::http
