/*
 * Lets the tests look at the X server the way a user would: find the visible window of a process,
 * read screen pixels, ask a window to close, fake key presses through XTest, and read the
 * clipboard. An XDisplayConnection owns one Display, from open() until its destructor closes it.
 * Moving it hands the Display over, so only one object closes it. The waiting calls poll every 50
 * ms and give up after 30 s.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace zv::testing {

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(50);

// The atom is looked up only if it already exists. One 32-bit CARDINAL item is read; Xlib hands
// format-32 data back as longs, hence the unsigned long read. Any other type, count or format
// gives nullopt.
std::optional<unsigned long> cardinalProperty(Display* d, Window w, const char* name) {
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data != nullptr && count == 1 && format == 32)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

// Copies the raw WM_NAME bytes, nitems long, with no encoding conversion. A window without a name
// gives an empty string.
std::string titleOf(Display* d, Window w) {
  XTextProperty text;
  std::string title;
  if (XGetWMName(d, w, &text) != 0 && text.value != nullptr) {
    title.assign(reinterpret_cast<char*>(text.value), text.nitems);
    XFree(text.value);
  }
  return title;
}

}  // namespace

std::string displayName() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

// The 8 bytes hold '#', six hex digits and the terminator. For example, {0x33, 0x66, 0xcc} gives
// "#3366cc".
std::string describe(const Rgb8& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// Windows of other processes come and go while we look at them; a request
// about one that has just gone is no fault of the test.
namespace {
int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}
}  // namespace

std::optional<XDisplayConnection> XDisplayConnection::open() {
  // The error handler applies process-wide to every connection. Without it, Xlib's default handler
  // would end the test process on the first error.
  XSetErrorHandler(ignoreErrors);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  return XDisplayConnection(d);
}

XDisplayConnection::XDisplayConnection(XDisplayConnection&& other) noexcept
    : display_(other.display_) {
  other.display_ = nullptr;
}

// The moved-from object receives this object's old Display and closes it when destroyed.
XDisplayConnection& XDisplayConnection::operator=(XDisplayConnection&& other) noexcept {
  std::swap(display_, other.display_);
  return *this;
}

XDisplayConnection::~XDisplayConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

int XDisplayConnection::screenWidth() const {
  return DisplayWidth(display_, DefaultScreen(display_));
}

int XDisplayConnection::screenHeight() const {
  return DisplayHeight(display_, DefaultScreen(display_));
}

// Only direct children of the root are examined, and only viewable ones. The first window whose
// _NET_WM_PID equals pid is returned. x and y are in root coordinates. fixedSize holds only when
// the min and max size hints are equal and match the current size.
std::optional<WindowInfo> XDisplayConnection::windowOf(pid_t pid) {
  Window root = DefaultRootWindow(display_), parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<WindowInfo> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Window w = children[i];
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, w, &attributes) == 0) continue;
    if (attributes.map_state != IsViewable) continue;
    if (cardinalProperty(display_, w, "_NET_WM_PID") != static_cast<unsigned long>(pid)) continue;
    WindowInfo info;
    info.id = w;
    info.title = titleOf(display_, w);
    Window child;
    XTranslateCoordinates(display_, w, root, 0, 0, &info.x, &info.y, &child);
    info.width = attributes.width;
    info.height = attributes.height;
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(display_, w, &hints, &supplied) != 0) {
      info.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height &&
                       hints.min_width == attributes.width && hints.min_height == attributes.height;
    }
    found = info;
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<WindowInfo> XDisplayConnection::waitForWindow(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (auto w = windowOf(pid)) return w;
    // kill with signal 0 only tests whether the process exists. A process that has gone ends the
    // wait early.
    if (kill(pid, 0) != 0) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
  return std::nullopt;
}

Rgb8 XDisplayConnection::pixel(const WindowInfo& window, int x, int y) {
  // Read from the screen, which shows what the user sees whatever the
  // window's own visual.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), window.x + x, window.y + y, 1, 1,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {0, 0, 0};
  unsigned long p = XGetPixel(image, 0, 0);
  Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
  // Shifts each mask down to its lowest set bit and takes 8 bits. For example, a red_mask of
  // 0xff0000 gives a shift of 16. A failed read gives black.
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<std::uint8_t>((p >> shift) & 0xff);
  };
  Rgb8 c{channel(visual->red_mask), channel(visual->green_mask), channel(visual->blue_mask)};
  XDestroyImage(image);
  return c;
}

bool XDisplayConnection::waitForPixel(const WindowInfo& window, int x, int y, Rgb8 colour) {
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (pixel(window, x, y) == colour) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

// Sends the same WM_DELETE_WINDOW request a window manager sends when its close button is pressed.
void XDisplayConnection::requestClose(const WindowInfo& window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window.id, False, NoEventMask, &event);
  XFlush(display_);
}

void XDisplayConnection::pressKeys(const WindowInfo& window,
                                   std::initializer_list<std::string_view> keys) {
  // Focus moves to the window first so the fake keys reach it.
  XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
  XSync(display_, False);
  for (std::string_view key : keys) {
    std::vector<KeyCode> held;
    // "ctrl+" is checked before "alt+", so a key like "ctrl+alt+q" holds both modifiers. The
    // remainder is a keysym name such as "q". Modifiers are pressed first and released in reverse
    // order.
    for (auto [prefix, modifier] : {std::pair{"ctrl+", XK_Control_L}, {"alt+", XK_Alt_L}}) {
      if (key.starts_with(prefix)) {
        held.push_back(XKeysymToKeycode(display_, modifier));
        key.remove_prefix(std::string_view(prefix).size());
      }
    }
    KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(std::string(key).c_str()));
    for (KeyCode k : held) XTestFakeKeyEvent(display_, k, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto k = held.rbegin(); k != held.rend(); ++k)
      XTestFakeKeyEvent(display_, *k, False, CurrentTime);
    XSync(display_, False);
    // A menu opens in a window of its own; give it time to take the keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

std::optional<std::string> XDisplayConnection::clipboardText() {
  // An unmapped 1×1 window receives the converted selection.
  Window requestor =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom property = XInternAtom(display_, "ZV_CLIPBOARD", False);
  // Asks the clipboard owner to write UTF-8 text into the ZV_CLIPBOARD property on the requestor
  // window. A None property in the reply means there is no owner or the conversion was refused,
  // which gives nullopt.
  XConvertSelection(display_, clipboard, utf8, property, requestor, CurrentTime);
  XFlush(display_);
  std::optional<std::string> text;
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    XEvent event;
    if (XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event)) {
      if (event.xselection.property == None) break;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // Reads up to 1 << 20 longs and deletes the property as it reads. For 8-bit data, count is
      // the byte length.
      if (XGetWindowProperty(display_, requestor, property, 0, 1 << 20, True, AnyPropertyType,
                             &type, &format, &count, &after, &data) == Success &&
          data != nullptr) {
        text.emplace(reinterpret_cast<char*>(data), count);
      }
      if (data != nullptr) XFree(data);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  XDestroyWindow(display_, requestor);
  return text;
}

}  // namespace zv::testing
