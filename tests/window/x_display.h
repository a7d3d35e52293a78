// A connection to the test X server, for finding a process's window, reading
// what it shows and acting on it the way a user would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

using XDisplay = struct _XDisplay;

namespace zv::testing {

struct Rgb8 {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};
std::string describe(const Rgb8& c);

// Where the X server tests run; empty text when DISPLAY is unset.
std::string displayName();

struct WindowInfo {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0;  // of the content area, on the screen
  int width = 0, height = 0;
  bool fixedSize = false;  // the size hints allow no other size
};

class XDisplayConnection {
 public:
  // Empty when DISPLAY is unset or the server cannot be reached.
  static std::optional<XDisplayConnection> open();
  XDisplayConnection(XDisplayConnection&& other) noexcept;
  XDisplayConnection& operator=(XDisplayConnection&& other) noexcept;
  ~XDisplayConnection();

  int screenWidth() const;
  int screenHeight() const;

  // The mapped top-level window of process `pid`, waiting for it to appear
  // while the process lives.
  std::optional<WindowInfo> waitForWindow(pid_t pid);
  std::optional<WindowInfo> windowOf(pid_t pid);

  // The colour shown on the screen at (x, y) of the window's content area.
  Rgb8 pixel(const WindowInfo& window, int x, int y);
  // Waits until the pixel shows `colour`; false after a generous bound.
  bool waitForPixel(const WindowInfo& window, int x, int y, Rgb8 colour);

  // The window manager's close request, as the close button sends it.
  void requestClose(const WindowInfo& window);
  // Focuses the window and types `keys` in turn, each a key name as X names
  // it ("q", "F10", "Return") after any of "ctrl+", "alt+": {"ctrl+q"}.
  void pressKeys(const WindowInfo& window, std::initializer_list<std::string_view> keys);

  // The text on the clipboard, as a program pasting it would get it; empty
  // when no program offers text there.
  std::optional<std::string> clipboardText();

 private:
  explicit XDisplayConnection(XDisplay* display) : display_(display) {}
  XDisplay* display_;
};

}  // namespace zv::testing
