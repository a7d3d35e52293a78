// The one window of the shell and its web view, as the toolkit-free core sees
// it. Each platform has its back end behind this interface (window_gtk.cpp,
// window_cocoa.mm).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/script_message.h"

namespace zv::shell {

struct WindowConfig {
  int width = 640;  // of the content area
  int height = 480;
  std::string title;
  std::string applicationName;     // titles the application menu; the title when empty
  std::string colour = "#ffffff";  // "#rrggbb", shows wherever the page is transparent
  bool resizable = true;
  bool inspector = false;
};

// What the window reports, always on the main thread.
struct WindowEvents {
  std::function<void(const std::string&)> message;  // a message posted by the page
  // The engine's process that ran the page ended (it crashed, or the system
  // or a user killed it): the window shows nothing live until a load.
  std::function<void()> pageGone;
};

// Scripts that run in the document as it loads, each list in order: the
// first before the document's own content, the second once that content has
// been parsed. Both run inside the load itself, so no step waits for a round
// trip to the back end.
struct DocumentScripts {
  std::vector<std::string> beforeContent;
  std::vector<std::string> afterContent;
};

// Besides the web view the window carries the menu bar: an application menu
// (Hide, Hide Others, Show All, Quit) and an Edit menu (Cut, Copy, Paste,
// Select All) that acts on the page. Quit ends the process at once with
// status 0, without the shutdown that closing the window runs (quit.h). The
// bar sits outside the content area: the web view keeps width by height.
class Window {
 public:
  virtual ~Window() = default;

  // The page's way to the back end: a JavaScript expression whose value is a
  // function that sends one message text, which then arrives as
  // WindowEvents::message. The page runtime posts through it, so that only
  // the window knows its engine's message channel; both web views take the
  // script message handler of script_message.h. Any thread.
  virtual std::string messageTransport() const { return scriptMessageTransport(); }

  // --- Main thread only ------------------------------------------------------
  // Loads `html` as the page, with `scripts` run as it loads. The back end
  // may start the load only once the window loop runs, so that the window's
  // first frame comes first; scripts evaluated meanwhile run after it.
  virtual void load(std::string_view html, const DocumentScripts& scripts) = 0;
  // Runs `script` in the page; `done`, if any, runs once it has run. A
  // script that throws is logged and still counts as run.
  virtual void evaluate(const std::string& script, std::function<void()> done) = 0;
  // SIGINT and SIGTERM close the window from now on.
  virtual void closeOnTerminationSignals() = 0;
  // The window loop; returns once the window has closed.
  virtual void run() = 0;
  virtual void close() = 0;

  // --- Any thread ---------------------------------------------------------------
  // Runs `task` on the main thread. Tasks run in the order posted; those
  // still pending when the window goes are dropped.
  virtual void post(std::function<void()> task) = 0;
};

using WindowFactory =
    std::function<Result<std::unique_ptr<Window>>(const WindowConfig&, WindowEvents)>;

// Creates and shows the platform's window.
Result<std::unique_ptr<Window>> createWindow(const WindowConfig& config, WindowEvents events);

}  // namespace zv::shell
