/*
 * Checks both directions between page and back end. parsePageMessage turns the page's JSON text
 * into a ready, call or error message and refuses malformed text. replyScript, bindScript and
 * eventScript build scripts that decodeShellCall reads back as a function name and a JSON argument
 * array. pageRuntimeScript must embed the transport it is given exactly once, and toJsonText must
 * refuse non-finite numbers at any depth.
 */
#include "shell/page_runtime.h"

#include <gtest/gtest.h>

#include <limits>

#include "shell/json_text.h"
#include "support/shell_call.h"

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using testing::decodeShellCall;

TEST(PageMessage, ReadyAndCallsAreRead) {
  auto ready = parsePageMessage(R"({"kind":"ready"})");
  ASSERT_OK(ready);
  EXPECT_EQ(ready->kind, PageMessage::Kind::Ready);

  // The args keep nested arrays, objects and null as sent, and are compared as parsed JSON rather
  // than as text.
  auto call = parsePageMessage(
      R"({"kind":"call","id":12,"object":"App","method":"Echo","args":["x",[1,{"a":null}]]})");
  ASSERT_OK(call);
  EXPECT_EQ(call->kind, PageMessage::Kind::Call);
  EXPECT_EQ(call->call.id, 12);
  EXPECT_EQ(call->call.object, "App");
  EXPECT_EQ(call->call.method, "Echo");
  EXPECT_EQ(call->call.args, json::parse(R"(["x",[1,{"a":null}]])"));

  auto error = parsePageMessage(R"({"kind":"error","message":"ReferenceError: x"})");
  ASSERT_OK(error);
  EXPECT_EQ(error->kind, PageMessage::Kind::Error);
  EXPECT_EQ(error->error, "ReferenceError: x");
}

TEST(PageMessage, MalformedMessagesAreErrors) {
  // Each case fails on a single point: empty or not JSON, not an object, no or an unknown kind, an
  // error without a string message, or a call whose id is missing, a string or fractional, whose
  // object or method is missing, or whose args is not an array.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"id":1})",
      R"({"kind":"other"})",
      R"({"kind":"error"})",
      R"({"kind":"error","message":7})",
      R"({"kind":"call","object":"App","method":"X","args":[]})",
      R"({"kind":"call","id":"1","object":"App","method":"X","args":[]})",
      R"({"kind":"call","id":1.5,"object":"App","method":"X","args":[]})",
      R"({"kind":"call","id":1,"method":"X","args":[]})",
      R"({"kind":"call","id":1,"object":"App","args":[]})",
      R"({"kind":"call","id":1,"object":"App","method":"X","args":{}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parsePageMessage(text));
  }
}

TEST(PageScripts, RepliesSettleThePromise) {
  // settle() gets the call id first, then true with the value or false with the error text; an
  // empty optional passes no value at all, unlike a JSON null, which passes one.
  struct Case {
    const char* what;
    CallResult result;
    json expected;  // the arguments of settle()
  };
  // NaN has no JSON form, so a result holding it settles as a failure carrying the serializer's
  // message instead of the value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"nothing", std::optional<json>(), json::array({3, true})},
      {"null", std::optional<json>(json()), json::array({3, true, nullptr})},
      {"text", std::optional<json>("/p/Game.app"), json::array({3, true, "/p/Game.app"})},
      {"error", fail("game not installed"), json::array({3, false, "game not installed"})},
      {"error with quotes and a line break", fail("a \"b\"\n</script>"),
       json::array({3, false, "a \"b\"\n</script>"})},
      {"result that is not JSON", std::optional<json>(nan),
       json::array({3, false, "a number is infinite or not a number"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Call id 3 leads every expected argument array.
    auto decoded = decodeShellCall(replyScript(3, c.result));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->function, "settle");
    EXPECT_EQ(decoded->args, c.expected);
  }
}

TEST(PageScripts, TextsStayAsciiAndBrokenUtf8IsReplaced) {
  // The lone \xff byte is the broken sequence; the expected text has it replaced by \xef\xbf\xbd,
  // while the other multi-byte sequences come back unchanged.
  std::string script = replyScript(1, fail("caff\xc3\xa8 \xff end \xe2\x80\xa8"));
  // Every byte of the script stays below 0x80, so non-ASCII text must travel escaped and is
  // restored only by decoding.
  for (char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << script;
  auto decoded = decodeShellCall(script);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args[2], "caff\xc3\xa8 \xef\xbf\xbd end \xe2\x80\xa8");
}

TEST(PageScripts, BindAndEventScriptsNameTheirTarget) {
  auto bound = decodeShellCall(bindScript("App", "CheckUpdates"));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->function, "bind");
  EXPECT_EQ(bound->args, json::array({"App", "CheckUpdates"}));

  // The event arguments are given as JSON text and arrive nested as the second argument, after the
  // event name.
  auto event = decodeShellCall(eventScript("set_version", R"(["1.0.7"])"));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->args, json::parse(R"(["set_version",["1.0.7"]])"));
}

// The runtime is shared by every back end: it posts through the transport it
// is given and names no engine's message channel of its own.
TEST(PageScripts, RuntimePostsOnlyThroughTheTransportItIsGiven) {
  const std::string transport = "function (text) { chrome.webview.postMessage(text); }";
  std::string script = pageRuntimeScript(transport);
  auto at = script.find(transport);
  ASSERT_NE(at, std::string::npos);
  // The second search starts one past the first match, so any second copy of the transport fails.
  EXPECT_EQ(script.find(transport, at + 1), std::string::npos);
  EXPECT_TRUE(script.ends_with("(" + transport + ", 1);\n"))
      << "the transport is the argument, and calls are numbered from 1";
  // With the transport cut out, no engine-specific name may remain in the runtime itself.
  std::string runtimeOnly = script.replace(at, transport.size(), "");
  for (const char* engine : {"webkit", "messageHandlers", "postMessage"}) {
    EXPECT_EQ(runtimeOnly.find(engine), std::string::npos) << engine;
  }
}

TEST(JsonText, NumbersThatJsonCannotHoldAreRefusedAnywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN two arrays deep and infinity as an object value show that the check reaches inside
  // containers.
  const json refused[] = {json(inf), json(-inf),
                          json::array({1, json::array({std::numeric_limits<double>::quiet_NaN()})}),
                          json::object({{"percent", inf}})};
  for (const auto& v : refused) EXPECT_FALSE(toJsonText(v));

  auto fine = toJsonText(json::array({json::object({{"percent", 24.5}, {"size", -3}}), "x"}));
  ASSERT_OK(fine);
  // Finite numbers, fractional and negative integers alike, are written compactly with no spaces.
  EXPECT_EQ(*fine, R"([{"percent":24.5,"size":-3},"x"])");
}

}  // namespace
}  // namespace zv::shell
