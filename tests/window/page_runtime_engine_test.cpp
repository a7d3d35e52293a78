// The page runtime in a bare JavaScript engine: no web view and no
// window.webkit, only a transport of the test's own, as a back end on another
// engine would give it. Calls, replies and events go through the runtime
// exactly as the shell writes them.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/page_runtime.h"

namespace zv::shell {
namespace {

using nlohmann::json;

class PageRuntimeInEngine : public ::testing::Test {
 protected:
  PageRuntimeInEngine() : context_(jsc_context_new()) {
    JSCValue* post = jsc_value_new_function(context_, "testPost", G_CALLBACK(onPost), this, nullptr,
                                            G_TYPE_NONE, 1, G_TYPE_STRING);
    jsc_context_set_value(context_, "testPost", post);
    g_object_unref(post);
    run("var window = globalThis;");
    run(pageRuntimeScript("function (text) { testPost(text); }"));
  }
  ~PageRuntimeInEngine() override { g_object_unref(context_); }

  // Runs `script` and gives its value as JSON (null when it has none).
  json run(const std::string& script) {
    JSCValue* value =
        jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << "script threw: " << jsc_exception_get_message(e) << "\n" << script;
      jsc_context_clear_exception(context_);
    }
    json result;
    if (value != nullptr && !jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text != nullptr) result = json::parse(text, nullptr, false);
      g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    return result;
  }

  static void onPost(const char* text, gpointer self) {
    static_cast<PageRuntimeInEngine*>(self)->posted.push_back(json::parse(text, nullptr, false));
  }

  JSCContext* context_;
  std::vector<json> posted;
};

TEST_F(PageRuntimeInEngine, ReportsReadyThroughTheGivenTransportAlone) {
  EXPECT_EQ(posted, std::vector<json>{json::parse(R"({"kind":"ready"})")});
  EXPECT_EQ(run("typeof window.webkit"), "undefined");
  EXPECT_EQ(run("typeof window.zentivarollo.on"), "function");
  // Put in a second time, the runtime keeps the first and reports nothing.
  run(pageRuntimeScript("function (text) { testPost('again ' + text); }"));
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(PageRuntimeInEngine, CallsPostTheirArgumentsAndRepliesSettleTheirPromises) {
  run(bindScript("App", "Greet"));
  run(R"(var got = [];
    var Greet = window.zentivarollo.App.Greet;
    Greet('Zentivarollo', 2, [true, null]).then(function (v) { got.push(['resolved', v]); });
    Greet().catch(function (e) { got.push(['rejected', e]); });)");
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1], json::parse(R"({"kind":"call","id":1,"object":"App","method":"Greet",
                                       "args":["Zentivarollo",2,[true,null]]})"));
  EXPECT_EQ(posted[2], json::parse(R"({"kind":"call","id":2,"object":"App","method":"Greet",
                                       "args":[]})"));

  run(replyScript(2, fail("App.Greet takes 2 arguments, not 0")));
  run(replyScript(1, std::optional<json>("ciao")));
  run(replyScript(1, std::optional<json>("late")));  // settled already: ignored
  EXPECT_EQ(run("got"), json::parse(R"([["rejected","App.Greet takes 2 arguments, not 0"],
                                        ["resolved","ciao"]])"));
}

TEST_F(PageRuntimeInEngine, EventsCallEveryListenerInOrderWithTheArgumentsSpread) {
  run(R"(var seen = [];
    var z = window.zentivarollo;
    z.on('download_progress', function (p) { seen.push(['first', p.percent, arguments.length]); });
    var off = z.on('download_progress', function () { seen.push(['dropped']); });
    z.on('download_progress', function (p) { seen.push(['second', p.size]); });
    z.on('updates_done', function () { seen.push(['done', arguments.length]); });
    off();)");
  run(eventScript("download_progress", R"([{"percent":50,"size":5,"total":10}])"));
  run(eventScript("nobody_listens", "[1]"));
  run(eventScript("updates_done", "[]"));
  EXPECT_EQ(run("seen"), json::parse(R"([["first",50,1],["second",5],["done",0]])"));
}

// The page script runs as a script of its own, in the global scope; an error
// it throws reaches the back end with its text.
TEST_F(PageRuntimeInEngine, PageScriptRunsGloballyAndItsErrorsAreReported) {
  posted.clear();
  run(pageScriptRunner("var pageGlobal = 7; function pageFunction() { return 8; }"));
  EXPECT_EQ(run("pageGlobal + pageFunction()"), 15);
  EXPECT_TRUE(posted.empty());

  run("console = { error: function () {} };");
  run(pageScriptRunner("var before = 1; throw new TypeError('the page broke');"));
  EXPECT_EQ(run("before"), 1);
  EXPECT_EQ(posted, std::vector<json>{
                        json::parse(R"({"kind":"error","message":"TypeError: the page broke"})")});
}

}  // namespace
}  // namespace zv::shell
