// The shell with its WebKitGTK back end and a page of the test's own: the
// page runtime in a real web view, calls and events both ways, the load
// order, and SIGTERM.
#include <dirent.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "shell/application.h"
#include "x_display.h"

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

using nlohmann::json;

// Reports what the page saw through Report() and then ends the shell the way
// the test asks.
struct Backend {
  // Stores the runtime so Burst has an event channel to emit through. The page must not see this
  // method: PageCallsAndEventsGoBothWays expects z.App to lack it and checks that `hook` is
  // "undefined".
  Result<> InitRuntime(Runtime r) {
    runtime = r;
    return {};
  }
  Result<std::string> Greet(std::string name) { return "ciao " + name; }
  // The failure text reaches the page unchanged as the promise's rejection value, which the test
  // compares word for word.
  Result<> Fails() { return fail("open /nowhere/Game.app: No such file or directory"); }
  // Emits `count` tick events carrying 0 to count-1. At i == count / 2 (75 for 150) it first emits
  // "bad", whose infinity cannot be written as JSON, and then an argument-less "pulse". The test
  // expects every tick and the pulse to arrive but not "bad", so one unencodable event must not
  // stop the events after it.
  Result<> Burst(int count) {
    for (int i = 0; i < count; ++i) {
      if (i == count / 2) {
        runtime.events->emit("bad",
                             json::array({{{"percent", std::numeric_limits<double>::infinity()}}}));
        runtime.events->emit("pulse", json::array());
      }
      runtime.events->emit("tick", json::array({i}));
    }
    return {};
  }
  // A text that is not JSON leaves `report` as a discarded value, not an object, and the tests'
  // is_object checks catch that. end() then finishes the run the way the test chose.
  Result<> Report(std::string text) {
    report = json::parse(text, nullptr, false);
    end();
    return {};
  }

  Runtime runtime;
  json report;
  std::function<void()> end;
};

// Each call starts only after the previous one has settled. Each catch records a rejection and
// makes the next call, so the order is: greet, failure, arity (no argument), fraction (1.7), range
// (2^31), then Burst(150), whose empty Result resolves to undefined. By then every tick has
// already been delivered, and the whole record is sent through Report.
constexpr char kPage[] = R"js((function () {
  var z = window.zentivarollo;
  var out = {};
  out.functions = Object.keys(z.App).sort();
  out.hook = typeof z.App.InitRuntime;
  out.lang = document.documentElement.lang;
  out.charset = document.characterSet;
  out.app = document.body.innerHTML.trim();
  out.styled = getComputedStyle(document.getElementById('app')).getPropertyValue('order');
  out.size = [window.innerWidth, window.innerHeight];
  var ticks = [], again = [], pulses = [];
  z.on('tick', function (n) { ticks.push(n); });
  z.on('tick', function (n) { again.push(n); });
  z.on('pulse', function () { pulses.push(arguments.length); });
  z.on('bad', function () { out.badArrived = true; });
  z.App.Greet('Zentivarollo').then(function (v) {
    out.greet = v;
    return z.App.Fails();
  }).catch(function (e) {
    out.failure = e;
    return z.App.Greet();
  }).catch(function (e) {
    out.arity = e;
    return z.App.Burst(1.7);
  }).catch(function (e) {
    out.fraction = e;
    return z.App.Burst(2147483648);
  }).catch(function (e) {
    out.range = e;
    return z.App.Burst(150);
  }).then(function (v) {
    out.burst = typeof v;
    out.ticks = ticks;
    out.again = again;
    out.pulses = pulses;
    z.App.Report(JSON.stringify(out));
  });
})();
)js";

class ShellWindow : public ::testing::Test {
 protected:
  // Tests that need an X server are skipped rather than failed. Shell log lines are gathered under
  // logMutex_, and the tests take that same mutex before reading log_.
  void SetUp() override {
    if (testing::displayName().empty())
      GTEST_SKIP() << "DISPLAY is not set: no X server to test on";
    setLogSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
  }
  // Unhooks the sink so the shell no longer writes into a fixture that is about to be destroyed.
  void TearDown() override { setLogSink(nullptr); }

  // The page reads `order` back from #app. A value of 7 proves pageStyle was applied before the
  // page script ran.
  Config config() {
    Config c;
    c.window.title = "Shell window test";
    c.window.colour = "#225400";
    c.window.resizable = false;
    c.pageScript = kPage;
    c.pageStyle = "#app { order: 7; }";
    return c;
  }

  // Runs the shell until the page has reported; a page that never reports
  // fails the test instead of hanging it.
  Result<> runUntilReported(Application& app, std::function<void()> end) {
    // The watchdog closes the app if run() has not returned within 60 s. Setting `finished` under
    // the mutex and notifying wakes the watchdog at once, so a normal run does not wait out the
    // full minute.
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    backend_.end = std::move(end);
    // Methods must be bound before run(). The names given to method<> are the keys the page finds
    // on z.App.
    app.bind(bindObject("App", backend_, method<"InitRuntime">(&Backend::InitRuntime),
                        method<"Greet">(&Backend::Greet), method<"Fails">(&Backend::Fails),
                        method<"Burst">(&Backend::Burst), method<"Report">(&Backend::Report)));
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) app.close();
    });
    auto result = app.run();
    {
      std::lock_guard lock(mutex);
      finished = true;
      changed.notify_all();
    }
    watchdog.join();
    return result;
  }

  Backend backend_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(ShellWindow, PageCallsAndEventsGoBothWays) {
  Application app(config(), createWindow);
  auto result = runUntilReported(app, [&] { app.close(); });
  ASSERT_OK(result);
  const json& r = backend_.report;
  ASSERT_TRUE(r.is_object()) << "the page did not report";

  // The keys are sorted by the page. InitRuntime is bound but missing from the list.
  EXPECT_EQ(r["functions"], json::parse(R"(["Burst","Fails","Greet","Report"])"));
  EXPECT_EQ(r["hook"], "undefined");
  EXPECT_EQ(r["lang"], "en");
  EXPECT_EQ(r["charset"], "UTF-8");
  EXPECT_EQ(r["app"], R"(<div id="app"></div>)");
  EXPECT_EQ(r["styled"], "7") << "the style sheet must be in place before the page script runs";
  EXPECT_EQ(r["size"], json::array({640, 480})) << "the menu bar must not take from the page";

  EXPECT_EQ(r["greet"], "ciao Zentivarollo");
  EXPECT_EQ(r["failure"], "open /nowhere/Game.app: No such file or directory");
  // Arity is checked before Greet runs. Its message counts the declared parameters (1) against the
  // arguments given (0).
  EXPECT_EQ(r["arity"], "App.Greet takes 1 arguments, not 0");
  EXPECT_EQ(r["fraction"], "App.Burst argument 1: expected a whole number, not 1.7");
  // The argument must fit a 32-bit int. 2^31 is one above the top of the range, so it is refused
  // before Burst runs, just as 1.7 is refused for not being whole.
  EXPECT_EQ(r["range"], "App.Burst argument 1: 2147483648 is outside -2147483648 to 2147483647");
  EXPECT_EQ(r["burst"], "undefined");

  // Both tick listeners must get all 150 values in order, even though the "bad" event was emitted
  // partway through.
  json expected = json::array();
  for (int i = 0; i < 150; ++i) expected.push_back(i);
  EXPECT_EQ(r["ticks"], expected);
  EXPECT_EQ(r["again"], expected);
  // Exactly one pulse arrived, and its listener was called with zero arguments.
  EXPECT_EQ(r["pulses"], json::array({0}));
  // The unencodable event never reaches the page, but the shell's log must name it.
  EXPECT_FALSE(r.contains("badArrived"));
  std::lock_guard lock(logMutex_);
  bool logged = false;
  for (const auto& line : log_) logged |= line.find("\"bad\"") != std::string::npos;
  EXPECT_TRUE(logged) << "the dropped event must be logged";
}

// The start document's markup is on screen before the style sheet and the
// page script: the engine has painted it (its contentful paint is recorded)
// by the time the page script runs, and the style sheet came before it still.
TEST_F(ShellWindow, TheFirstFrameIsPaintedBeforeThePageScriptRuns) {
  Config c = config();
  c.firstFrame = R"(<p id="first">Controllo aggiornamenti...</p>)";
  // The script reads zentivarolloPageGlobal before declaring it. `'zentivarolloPageGlobal' in
  // window` is true only if the var was hoisted onto the global object, which means the script ran
  // at global scope and not inside a function.
  c.pageScript = R"js(window.zentivarollo.App.Report(JSON.stringify({
    paints: performance.getEntriesByType('paint').map(function (e) { return e.name; }),
    frame: document.getElementById('first').textContent,
    styled: getComputedStyle(document.getElementById('app')).getPropertyValue('order'),
    pageGlobal: 'zentivarolloPageGlobal' in window
  }));
  var zentivarolloPageGlobal = 1;)js";
  Application app(std::move(c), createWindow);
  ASSERT_OK(runUntilReported(app, [&] { app.close(); }));
  const json& r = backend_.report;
  ASSERT_TRUE(r.is_object()) << "the page did not report";
  EXPECT_EQ(r["frame"], "Controllo aggiornamenti...");
  // The paint entries must already include first-contentful-paint when the script runs, proving
  // the first frame was painted first.
  EXPECT_TRUE(std::ranges::find(r["paints"], "first-contentful-paint") != r["paints"].end())
      << "the page script ran before the first frame was painted: " << r["paints"];
  EXPECT_EQ(r["styled"], "7");
  EXPECT_EQ(r["pageGlobal"], true) << "the page script's declarations are global";
}

TEST_F(ShellWindow, SigtermClosesTheWindowAndRunReturns) {
  Application app(config(), createWindow);
  // The page's Report triggers SIGTERM to this very process. run() must still return success.
  auto result = runUntilReported(app, [] { kill(getpid(), SIGTERM); });
  EXPECT_OK(result);
  EXPECT_TRUE(backend_.report.is_object());
}

// The page script runs as part of the document's load, so its errors reach
// the shell's log through the page runtime.
TEST_F(ShellWindow, UncaughtPageErrorsAreLogged) {
  Config c = config();
  // The setTimeout callback is queued before the throw, so Report still arrives and ends the run
  // after the error has been logged.
  c.pageScript = R"js(
    setTimeout(function () { window.zentivarollo.App.Report('{}'); }, 0);
    throw new Error('the page broke');
  )js";
  Application app(c, createWindow);
  auto result = runUntilReported(app, [&] { app.close(); });
  ASSERT_OK(result);
  std::lock_guard lock(logMutex_);
  bool logged = false;
  for (const auto& line : log_) {
    logged |= line.find("page script failed: ") != std::string::npos &&
              line.find("the page broke") != std::string::npos;
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(log_);
}

// The page's document has no background: the window shows a block of the
// page's own in the corner and the window's colour everywhere else.
TEST_F(ShellWindow, WindowColourShowsWhereThePageIsTransparent) {
  const testing::Rgb8 colour{0x33, 0x66, 0xcc}, block{0xff, 0x00, 0x00};
  Config c = config();
  c.window.colour = "#3366cc";
  // With no body margin, the 100×100 red block sits at the page's top-left corner.
  // requestAnimationFrame reports only after a frame has been scheduled.
  c.pageScript = R"js(
    document.body.style.margin = '0';
    var block = document.createElement('div');
    block.style.cssText = 'width: 100px; height: 100px; background: #ff0000';
    document.getElementById('app').appendChild(block);
    requestAnimationFrame(function () { window.zentivarollo.App.Report('{}'); });
  )js";
  Application app(c, createWindow);
  std::optional<testing::Rgb8> inBlock, outside, belowBar;
  // The pixel reads happen inside the end callback, while the window is still on screen and before
  // close().
  auto result = runUntilReported(app, [&] {
    if (auto x = testing::XDisplayConnection::open()) {
      if (auto window = x->waitForWindow(getpid())) {
        // The page is 480 pixels high, so whatever is above it is the menu bar. A 505-pixel-high
        // window gives top = 25, and the block is sampled at (50, 75).
        int top = window->height - 480;
        // Polls for up to 30 s until the block shows. The result is ignored: the read on the next
        // line decides the test.
        x->waitForPixel(*window, 50, top + 50, block);
        inBlock = x->pixel(*window, 50, top + 50);
        outside = x->pixel(*window, 320, top + 300);
        // A point just below the bar near the right edge must show the window colour, not the
        // bar's.
        belowBar = x->pixel(*window, 630, top + 2);
      }
    }
    app.close();
  });
  ASSERT_OK(result);
  // An empty inBlock means either no X connection or no viewable window for this process.
  ASSERT_TRUE(inBlock) << "no window on the screen";
  EXPECT_EQ(*inBlock, block) << "the page did not paint: " << testing::describe(*inBlock);
  EXPECT_EQ(*outside, colour) << testing::describe(*outside);
  EXPECT_EQ(*belowBar, colour) << testing::describe(*belowBar);
}

// The menus as a user finds them: titles, entries and the shortcuts shown.
struct MenuEntry {
  std::string label;
  guint key = 0;
  GdkModifierType modifiers{};
  bool operator==(const MenuEntry&) const = default;
};
using MenuBar = std::vector<std::pair<std::string, std::vector<MenuEntry>>>;

// Depth-first search that returns the first menu bar found. g_list_free frees only the list, not
// the widgets it points to.
GtkWidget* findMenuBar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* i = children; i != nullptr && found == nullptr; i = i->next)
    found = findMenuBar(GTK_WIDGET(i->data));
  g_list_free(children);
  return found;
}

std::vector<GtkWidget*> childrenOf(GtkWidget* container) {
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  std::vector<GtkWidget*> children;
  for (GList* i = list; i != nullptr; i = i->next) children.push_back(GTK_WIDGET(i->data));
  g_list_free(list);
  return children;
}

// Yields one pair per menu title, in bar order. A title with no submenu keeps an empty entry list.
MenuBar readMenuBar(GtkWidget* bar) {
  MenuBar menus;
  for (GtkWidget* title : childrenOf(bar)) {
    auto& [name, entries] = menus.emplace_back();
    name = gtk_menu_item_get_label(GTK_MENU_ITEM(title));
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
    if (menu == nullptr) continue;
    for (GtkWidget* item : childrenOf(menu)) {
      MenuEntry entry;
      entry.label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      // Each accelerator closure is looked up in its own group by matching the pointer. Only
      // shortcuts flagged visible are recorded, and if an item has several, the last one wins.
      GList* closures = gtk_widget_list_accel_closures(item);
      for (GList* c = closures; c != nullptr; c = c->next) {
        auto* closure = static_cast<GClosure*>(c->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = gtk_accel_group_find(
            group,
            [](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean {
              return found == wanted;
            },
            closure);
        if (key != nullptr && (key->accel_flags & GTK_ACCEL_VISIBLE)) {
          entry.key = key->accel_key;
          entry.modifiers = key->accel_mods;
        }
      }
      g_list_free(closures);
      entries.push_back(entry);
    }
  }
  return menus;
}

// Builds the window directly, without Application. It is then found among the toplevels by its
// title.
TEST_F(ShellWindow, MenuBarHoldsTheApplicationAndEditMenusWithTheirShortcuts) {
  WindowConfig config;
  config.title = "Zentivarollo - Launcher";
  config.applicationName = "Zentivarollo";
  config.resizable = false;
  auto window = createWindow(config, {});
  ASSERT_OK(window);

  GtkWidget* bar = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* i = toplevels; i != nullptr && bar == nullptr; i = i->next) {
    if (gtk_window_get_title(GTK_WINDOW(i->data)) != nullptr &&
        std::string(gtk_window_get_title(GTK_WINDOW(i->data))) == config.title)
      bar = findMenuBar(GTK_WIDGET(i->data));
  }
  g_list_free(toplevels);
  ASSERT_NE(bar, nullptr) << "the window has no menu bar";
  EXPECT_TRUE(gtk_widget_get_visible(bar));

  // `command` is Control. `optionCommand` is Control plus Mod1 (Alt).
  const auto command = GDK_CONTROL_MASK;
  const auto optionCommand = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK);
  const MenuBar expected = {
      {"Zentivarollo",
       {{"Hide", GDK_KEY_h, command},
        {"Hide Others", GDK_KEY_h, optionCommand},
        {"Show All"},
        {"Quit", GDK_KEY_q, command}}},
      {"Edit",
       {{"Cut", GDK_KEY_x, command},
        {"Copy", GDK_KEY_c, command},
        {"Paste", GDK_KEY_v, command},
        {"Select All", GDK_KEY_a, command}}},
  };
  // Entries are compared one at a time so that the trace names the menu and entry that differ.
  MenuBar menus = readMenuBar(bar);
  ASSERT_EQ(menus.size(), expected.size());
  for (std::size_t m = 0; m < expected.size(); ++m) {
    SCOPED_TRACE(expected[m].first);
    EXPECT_EQ(menus[m].first, expected[m].first);
    ASSERT_EQ(menus[m].second.size(), expected[m].second.size());
    for (std::size_t e = 0; e < expected[m].second.size(); ++e) {
      const MenuEntry& want = expected[m].second[e];
      const MenuEntry& got = menus[m].second[e];
      SCOPED_TRACE(want.label);
      EXPECT_EQ(got.label, want.label);
      EXPECT_EQ(got.key, want.key);
      EXPECT_EQ(got.modifiers, want.modifiers);
    }
  }
}

// Each createWindow sets the process-wide GTK setting, which is read right after. The mid grey
// #7f7f7f must count as dark. A colour name that is not hex must make createWindow fail.
TEST_F(ShellWindow, WindowColourChoosesTheAppearance) {
  struct Case {
    const char* colour;
    bool dark;
  };
  for (const Case& c : {Case{"#225400", true}, Case{"#f0f0f0", false}, Case{"#7f7f7f", true}}) {
    SCOPED_TRACE(c.colour);
    WindowConfig config;
    config.colour = c.colour;
    auto window = createWindow(config, {});
    ASSERT_OK(window);
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_EQ(dark != FALSE, c.dark);
  }
  WindowConfig unreadable;
  unreadable.colour = "green";
  EXPECT_FALSE(createWindow(unreadable, {}));
}

// The processes below this one whose name starts with `name` (the system
// keeps 15 characters of it).
std::vector<pid_t> descendantsNamed(std::string_view name) {
  // Reads /proc/<pid>/stat. The name lies between the first '(' and the last ')', since the name
  // may itself contain ')'. The state and the parent pid follow the ')'.
  std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid: parent, name
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips /proc entries that are not purely numeric pids, such as "self".
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    pid_t parent = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    processes[static_cast<pid_t>(pid)] = {parent, text.substr(open + 1, close - open - 1)};
  }
  ::closedir(proc);
  std::vector<pid_t> found;
  for (const auto& [pid, process] : processes) {
    // This is a prefix test at position 0. "WebKitWebProcess" has 16 characters, so the match is
    // against "WebKitWebProces".
    if (process.second.rfind(name.substr(0, 15), 0) != 0) continue;
    // Walks up the parent chain until it reaches this process. It stops at pid 1 or at a parent
    // that was not read.
    for (pid_t up = process.first; up > 1 && processes.contains(up); up = processes[up].first) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

void killWebProcesses() {
  // SIGKILL cannot be caught, so each web process ends without any chance to clean up.
  for (pid_t pid : descendantsNamed("WebKitWebProcess")) ::kill(pid, SIGKILL);
}

// The page's process killed twice: the first time the page starts afresh,
// with none of the lost page's replies taken for its own calls; the second
// time the shell goes on without a page.
struct CrashingBackend {
  Result<> InitRuntime(Runtime) { return {}; }
  // The first page's call returns once the second page has loaded: its reply
  // then reaches the second page, whose own first call is still waiting.
  // The second page's own call answers after that, its reply queued behind.
  // Neither waits for ever: the test's objects go when the shell has ended.
  Result<std::string> Hold() {
    // Calls are numbered under the mutex: the first call comes from the first page, the second
    // from the reloaded page. Each wait gives up after 30 s.
    std::unique_lock lock(mutex);
    int call = ++holds;
    if (call == 1) {
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return loads == 2; });
      firstAnswered = true;
      changed.notify_all();
      return std::string("lost page's");
    }
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstAnswered; });
    lock.unlock();
    // The lock is released before sleeping, so the first call's reply is sent well before this
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::string("own");
  }
  Result<> Loaded() {
    std::lock_guard lock(mutex);
    ++loads;
    changed.notify_all();
    // The first load kills the web process, which makes the shell load the page again.
    if (loads == 1) killWebProcesses();
    return {};
  }
  Result<> Report(std::string held) {
    {
      std::lock_guard lock(mutex);
      reports.push_back(held);
    }
    // The second kill comes after the reloaded page has reported. The shell must then run without
    // a page.
    killWebProcesses();
    return {};
  }

  std::mutex mutex;
  std::condition_variable changed;
  int holds = 0;
  int loads = 0;
  bool firstAnswered = false;
  std::vector<std::string> reports;
};

TEST_F(ShellWindow, APageWhoseProcessEndsStartsAfreshOnceAndThenTheShellGoesOnWithoutIt) {
  Config c = config();
  c.pageScript = R"js(
    var z = window.zentivarollo;
    z.App.Hold().then(function (held) { z.App.Report(held); });
    z.App.Loaded();
  )js";
  std::atomic<int> withoutPage = 0;
  std::atomic<Application*> running = nullptr;
  // The callback counts how often the shell went on without a page and closes the app. It reads
  // the app through `running`, since the app does not exist yet when the config is built.
  c.withoutPage = [&] {
    ++withoutPage;
    running.load()->close();
  };
  CrashingBackend backend;
  Application app(c, createWindow);
  running = &app;
  app.bind(bindObject("App", backend, method<"InitRuntime">(&CrashingBackend::InitRuntime),
                      method<"Hold">(&CrashingBackend::Hold),
                      method<"Loaded">(&CrashingBackend::Loaded),
                      method<"Report">(&CrashingBackend::Report)));
  std::atomic<bool> finished = false;
  std::thread watchdog([&] {
    // Polls every 100 ms, 600 times, giving 60 s before closing the app.
    for (int i = 0; i < 600 && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) app.close();
  });
  auto result = app.run();
  finished = true;
  watchdog.join();
  ASSERT_OK(result);

  std::lock_guard lock(backend.mutex);
  EXPECT_EQ(backend.loads, 2);
  EXPECT_EQ(backend.reports, std::vector<std::string>{"own"})
      << "the second page must settle its own call, not take the lost page's reply";
  EXPECT_EQ(withoutPage, 1);
  std::lock_guard logLock(logMutex_);
  bool logged = false;
  for (const auto& line : log_) logged |= line.find("loading the page afresh") != std::string::npos;
  EXPECT_TRUE(logged) << ::testing::PrintToString(log_);
}

}  // namespace
}  // namespace zv::shell
