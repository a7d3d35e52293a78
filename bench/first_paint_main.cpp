// Times window programs from exec to what the user sees on the X server:
// the window mapped, the window's green first on screen (the launcher's own
// colour or the page's), the page's white status line at its bottom (the page has
// mounted; only programs that show one), and the logo painted (the white
// faces of its cards, fully faded in, in the middle of the page). Each counts
// only while the page's green shows around it. The programs take turns, after
// one unmeasured warm-up each; each run's process group is ended once the
// logo is there. A third program, such as the launcher built before a change,
// is measured in the same turns as the first two.
//
// usage: zv_bench_first_paint RUNS -- PROGRAM_A ARGS... -- PROGRAM_B ARGS... [-- PROGRAM_C ARGS...]
// prints one line per run ("a 210.4 1650.2 1890.7 420.3": mapped, status
// line, logo, green, in milliseconds; -1 for never), then the medians of
// "logo".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

struct Area {
  int x, y, width, height;  // of the page, on the screen
};

// The page of the mapped top-level window of `pid`: its bottom 480 rows (a
// menu bar may stand above them).
std::optional<Area> pageOf(Display* d, pid_t pid) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return std::nullopt;
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Area> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) != Success)
      continue;
    bool ours = data != nullptr && n == 1 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data != nullptr) XFree(data);
    if (!ours || a.height < 480) continue;
    Window child;
    int x, y;
    XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
    found = Area{x, y + a.height - 480, a.width, 480};
  }
  if (children != nullptr) XFree(children);
  return found;
}

// How many sampled pixels of the rectangle are near white.
int whitePixels(Display* d, int x, int y, int width, int height) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  int white = 0;
  for (int j = 0; j < height; j += 2) {
    for (int i = 0; i < width; i += 2) {
      unsigned long p = XGetPixel(image, i, j);
      // 24-bit TrueColor: each channel above 220.
      if (((p >> 16) & 0xff) > 220 && ((p >> 8) & 0xff) > 220 && (p & 0xff) > 220) ++white;
    }
  }
  XDestroyImage(image);
  return white;
}

// Whether the page shows its green around the logo: an empty window, light
// grey or white before its page has painted, must not pass for the logo.
bool greenAround(Display* d, const Area& page) {
  static constexpr int kPoints[][2] = {{20, 240}, {620, 240}, {320, 120}, {320, 380}, {100, 60}};
  for (const auto& [x, y] : kPoints) {
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), page.x + x, page.y + y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    auto near = [](unsigned long channel, int want) {
      return std::abs(static_cast<int>(channel & 0xff) - want) <= 8;
    };
    if (!near(p >> 16, 0x22) || !near(p >> 8, 0x54) || !near(p, 0x00)) return false;
  }
  return true;
}

struct Times {
  double mapped = -1, statusLine = -1, logo = -1, green = -1;
};

Times once(Display* d, const std::vector<char*>& argv) {
  auto ms = [t0 = Clock::now()] {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  Times t;
  pid_t pid = zv::bench::startChild(argv);
  while (ms() < 60000) {
    auto page = pageOf(d, pid);
    if (page) {
      if (t.mapped < 0) t.mapped = ms();
      // The status line: 16 rows at the bottom, all white.
      bool green = greenAround(d, *page);
      if (t.green < 0 && green) t.green = ms();
      if (t.statusLine < 0 && green &&
          whitePixels(d, page->x + 300, page->y + 462, 40, 16) == 20 * 8)
        t.statusLine = ms();
      // The three cards of the logo stand in the middle, page rows 185 to 245.
      if (green && whitePixels(d, page->x + 240, page->y + 185, 160, 60) >= 400) {
        t.logo = ms();
        break;
      }
    }
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  zv::bench::stopChild(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<char*>> programs;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      programs.emplace_back();
    } else if (!programs.empty()) {
      programs.back().push_back(argv[i]);
    }
  }
  const bool wellFormed = std::none_of(programs.begin(), programs.end(),
                                       [](const std::vector<char*>& p) { return p.empty(); });
  if (argc < 3 || programs.size() < 2 || programs.size() > 3 || !wellFormed) {
    std::fprintf(
        stderr, "usage: %s RUNS -- PROGRAM_A ARGS... -- PROGRAM_B ARGS... [-- PROGRAM_C ARGS...]\n",
        argv[0]);
    return 2;
  }
  for (auto& p : programs) p.push_back(nullptr);
  const int runs = std::atoi(argv[1]);

  XSetErrorHandler(ignoreErrors);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  std::vector<std::vector<double>> logo(programs.size());
  for (auto& p : programs) once(d, p);  // warm-up: page cache, font cache
  for (int r = 0; r < runs; ++r) {
    for (size_t which = 0; which < programs.size(); ++which) {
      Times t = once(d, programs[which]);
      if (t.logo < 0) {
        std::fprintf(stderr, "%s: no logo within 60 s\n", programs[which][0]);
        XCloseDisplay(d);
        return 1;
      }
      std::printf("%c %.1f %.1f %.1f %.1f\n", static_cast<char>('a' + which), t.mapped,
                  t.statusLine, t.logo, t.green);
      std::fflush(stdout);
      logo[which].push_back(t.logo);
    }
  }
  XCloseDisplay(d);
  double a = median(logo[0]);
  double b = median(logo[1]);
  std::printf("median logo a %.1f ms, b %.1f ms, a/b %.3f", a, b, a / b);
  if (logo.size() > 2) {
    double c = median(logo[2]);
    std::printf(", c %.1f ms, c/b %.3f", c, c / b);
  }
  std::printf("\n");
  return 0;
}
