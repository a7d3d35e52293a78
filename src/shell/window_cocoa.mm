// The Cocoa and WKWebView back end of the shell window (built with ARC).
#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "shell/colour.h"
#include "shell/log.h"
#include "shell/posted_tasks.h"
#include "shell/quit.h"
#include "shell/window.h"

namespace zv::shell {
namespace {
class CocoaWebWindow;
}  // namespace
}  // namespace zv::shell

// Every quit ends the process at once, without the shutdown that closing the
// window runs: the Quit item and Command-Q send terminate:, as do the Dock's
// Quit, logout, shutdown and a scripted quit, and AppKit asks the delegate
// before it ends anything.
//
// The window comes to the front, and the application is activated, once the
// application has finished launching: activated before that (before run
// calls finishLaunching), macOS 10.14 and 10.15 leave the menu bar deaf to
// clicks until the player switches to another application and back.
@interface ZVApplicationDelegate : NSObject <NSApplicationDelegate>
@property(nonatomic, weak) NSWindow* windowToShow;
@end

@implementation ZVApplicationDelegate
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  NSWindow* window = self.windowToShow;
  self.windowToShow = nil;
  if (window == nil) return;
  [window makeKeyAndOrderFront:nil];
  [NSApp activateIgnoringOtherApps:YES];
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  zv::shell::quitAtOnce();
}
@end

@interface ZVWindowDelegate
    : NSObject <NSWindowDelegate, WKNavigationDelegate, WKScriptMessageHandler>
@property(nonatomic) zv::shell::CocoaWebWindow* owner;  // cleared when the owner goes
@end

namespace zv::shell {
namespace {

NSString* toNSString(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding];
}

NSMenuItem* addItem(NSMenu* menu, NSString* title, SEL action, NSString* key) {
  return [menu addItemWithTitle:title action:action keyEquivalent:key];
}

// The menu bar: the application menu and "Edit", whose entries go up the
// responder chain to the application and the web view.
void installMenuBar(NSString* applicationName) {
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];

  NSMenu* app = [[NSMenu alloc] initWithTitle:applicationName];
  addItem(app, @"Hide", @selector(hide:), @"h");
  NSMenuItem* others = addItem(app, @"Hide Others", @selector(hideOtherApplications:), @"h");
  others.keyEquivalentModifierMask = NSEventModifierFlagOption | NSEventModifierFlagCommand;
  addItem(app, @"Show All", @selector(unhideAllApplications:), @"");
  [app addItem:[NSMenuItem separatorItem]];
  addItem(app, @"Quit", @selector(terminate:), @"q");
  addItem(bar, applicationName, nil, @"").submenu = app;

  NSMenu* edit = [[NSMenu alloc] initWithTitle:@"Edit"];
  addItem(edit, @"Cut", @selector(cut:), @"x");
  addItem(edit, @"Copy", @selector(copy:), @"c");
  addItem(edit, @"Paste", @selector(paste:), @"v");
  addItem(edit, @"Select All", @selector(selectAll:), @"a");
  addItem(bar, @"Edit", nil, @"").submenu = edit;

  NSApp.mainMenu = bar;
}

ZVApplicationDelegate* applicationDelegate() {
  // The application holds its delegate weakly.
  static ZVApplicationDelegate* delegate = [[ZVApplicationDelegate alloc] init];
  return delegate;
}

void initToolkit() {
  static const bool done = [] {
    [NSApplication sharedApplication];
    NSApp.delegate = applicationDelegate();
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    return true;
  }();
  (void)done;
}

// Brings the window to the front now if the application has finished
// launching, else as soon as it has.
void showWhenLaunched(NSWindow* window) {
  if (NSApp.running) {
    [window makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];
  } else {
    applicationDelegate().windowToShow = window;
  }
}

// A signal handler may do little more than write to a pipe; a file handle
// watches its other end.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool watchTerminationSignals() {
  static const bool ok = [] {
    if (::pipe(signalPipe) != 0) return false;
    for (int fd : signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
  }();
  return ok;
}

// One run of the posted tasks, in a block on the main queue; the block holds
// its own copy of `run`.
void wakeMainLoop(PostedTasks::Task run) {
  [[NSOperationQueue mainQueue] addOperationWithBlock:^{
    run();
  }];
}

class CocoaWebWindow final : public Window {
 public:
  explicit CocoaWebWindow(WindowEvents events)
      : events_(std::move(events)), posted_(PostedTasks::create(wakeMainLoop)) {}

  ~CocoaWebWindow() override {
    posted_->shutdown();
    signalReader_.readabilityHandler = nil;
    delegate_.owner = nullptr;
    [view_.configuration.userContentController
        removeScriptMessageHandlerForName:@(kMessageHandlerName)];
    view_.navigationDelegate = nil;
    window_.delegate = nil;
    if (open_) [window_ close];
  }

  Result<> build(const WindowConfig& config) {
    auto colour = parseColour(config.colour);
    if (!colour) return std::unexpected(colour.error());
    NSString* title = toNSString(config.title);
    NSString* applicationName =
        config.applicationName.empty() ? title : toNSString(config.applicationName);
    if (title == nil || applicationName == nil)
      return fail("the window title or application name is not UTF-8");
    installMenuBar(applicationName);

    delegate_ = [[ZVWindowDelegate alloc] init];
    delegate_.owner = this;

    NSRect frame = NSMakeRect(0, 0, config.width, config.height);
    NSWindowStyleMask style =
        NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
    if (config.resizable) style |= NSWindowStyleMaskResizable;
    window_ = [[NSWindow alloc] initWithContentRect:frame
                                          styleMask:style
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    // This object owns the window; AppKit must not release it on close too.
    window_.releasedWhenClosed = NO;
    window_.delegate = delegate_;
    window_.title = title;
    // The web view draws no background of its own: the colour shows through
    // it and through the transparent title bar.
    window_.backgroundColor = [NSColor colorWithSRGBRed:colour->red
                                                  green:colour->green
                                                   blue:colour->blue
                                                  alpha:1];
    window_.opaque = NO;
    window_.titlebarAppearsTransparent = YES;
    window_.appearance =
        [NSAppearance appearanceNamed:prefersDarkAppearance(*colour) ? NSAppearanceNameDarkAqua
                                                                     : NSAppearanceNameAqua];

    WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
    [configuration.userContentController addScriptMessageHandler:delegate_
                                                            name:@(kMessageHandlerName)];
    view_ = [[WKWebView alloc] initWithFrame:frame configuration:configuration];
    view_.navigationDelegate = delegate_;
    if (@available(macOS 13.3, *)) view_.inspectable = config.inspector;
    // WebKit has no public switch for this. WKWebView's setter is
    // _setDrawsBackground:, which key-value coding finds for the key
    // drawsBackground (it looks for set<Key>: and then _set<Key>:); asked
    // first, as a WebKit without it would raise on the key.
    if ([view_ respondsToSelector:NSSelectorFromString(@"_setDrawsBackground:")]) {
      [view_ setValue:@NO forKey:@"drawsBackground"];
    }
    window_.contentView = view_;

    [window_ center];
    showWhenLaunched(window_);
    open_ = true;
    return {};
  }

  // The page functions below may still be called in the main-loop turn in
  // which the window went.
  void load(std::string_view html, const DocumentScripts& scripts) override {
    if (!open_) return;
    NSString* text = toNSString(html);
    if (text == nil) {
      logError("the start document is not UTF-8");
      return;
    }
    WKUserContentController* content = view_.configuration.userContentController;
    [content removeAllUserScripts];
    // Scripts of one injection time run in the order they were added.
    auto add = [&](const std::vector<std::string>& list, WKUserScriptInjectionTime when) {
      for (const std::string& source : list) {
        NSString* script = toNSString(source);
        if (script == nil) {
          logError("page script is not UTF-8");
          continue;
        }
        [content addUserScript:[[WKUserScript alloc] initWithSource:script
                                                      injectionTime:when
                                                   forMainFrameOnly:YES]];
      }
    };
    add(scripts.beforeContent, WKUserScriptInjectionTimeAtDocumentStart);
    add(scripts.afterContent, WKUserScriptInjectionTimeAtDocumentEnd);
    startPending_ = true;
    [view_ loadHTMLString:text baseURL:nil];
  }

  void evaluate(const std::string& script, std::function<void()> done) override {
    if (!open_) return;
    NSString* text = toNSString(script);
    if (text == nil) {
      logError("page script is not UTF-8");
      if (done) done();
      return;
    }
    [view_ evaluateJavaScript:text
            completionHandler:^(id, NSError* error) {
              // A script whose last value cannot cross to the back end (a
              // function, a promise) has still run.
              bool unsupportedResult = error != nil &&
                                       [error.domain isEqualToString:WKErrorDomain] &&
                                       error.code == WKErrorJavaScriptResultTypeIsUnsupported;
              if (error != nil && !unsupportedResult) {
                const char* text = error.localizedDescription.UTF8String;
                logError(std::string("page script failed: ") + (text != nullptr ? text : ""));
              }
              if (done) done();
            }];
  }

  void closeOnTerminationSignals() override {
    if (!watchTerminationSignals()) {
      logError("cannot watch SIGINT and SIGTERM");
      return;
    }
    signalReader_ = [[NSFileHandle alloc] initWithFileDescriptor:signalPipe[0] closeOnDealloc:NO];
    std::shared_ptr<PostedTasks> posted = posted_;
    signalReader_.readabilityHandler = ^(NSFileHandle* handle) {
      (void)[handle availableData];
      posted->post([this] { close(); });
    };
  }

  void run() override {
    if (!open_) return;
    [NSApp run];
  }

  void close() override {
    if (open_) [window_ close];
  }

  void post(std::function<void()> task) override { posted_->post(std::move(task)); }

  // --- From the delegate, on the main thread --------------------------------
  void onClosed() {
    open_ = false;
    // The loop stops after the event it is handling; the close may have come
    // from a posted task, so an event of our own wakes it.
    [NSApp stop:nil];
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    if (wake != nil) [NSApp postEvent:wake atStart:NO];
  }

  void onPageGone() {
    if (open_ && events_.pageGone) events_.pageGone();
  }

  // The page is one document: only the load of the start document goes ahead.
  bool allowNavigation() { return std::exchange(startPending_, false); }

  void onMessage(id body) {
    if (![body isKindOfClass:[NSString class]]) {
      logError("page message is not a string");
      return;
    }
    NSData* bytes = [static_cast<NSString*>(body) dataUsingEncoding:NSUTF8StringEncoding];
    if (bytes == nil) {
      logError("page message is not valid Unicode");
      return;
    }
    std::string message(static_cast<const char*>(bytes.bytes), bytes.length);
    if (events_.message) events_.message(message);
  }

 private:
  WindowEvents events_;
  std::shared_ptr<PostedTasks> posted_;
  ZVWindowDelegate* delegate_ = nil;
  NSWindow* window_ = nil;
  WKWebView* view_ = nil;
  NSFileHandle* signalReader_ = nil;
  bool open_ = false;
  bool startPending_ = false;
};

}  // namespace
}  // namespace zv::shell

@implementation ZVWindowDelegate

- (void)windowWillClose:(NSNotification*)notification {
  if (self.owner != nullptr) self.owner->onClosed();
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  bool allow = self.owner != nullptr && self.owner->allowNavigation();
  decisionHandler(allow ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  zv::shell::logError("the web process ended");
  if (self.owner != nullptr) self.owner->onPageGone();
}

- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message {
  if (self.owner != nullptr) self.owner->onMessage(message.body);
}

@end

namespace zv::shell {

Result<std::unique_ptr<Window>> createWindow(const WindowConfig& config, WindowEvents events) {
  initToolkit();
  auto window = std::make_unique<CocoaWebWindow>(std::move(events));
  if (auto r = window->build(config); !r) return std::unexpected(r.error());
  return window;
}

}  // namespace zv::shell
