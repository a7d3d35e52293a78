// The system's proxy settings through CFNetwork, read afresh for each
// request (the user may change them while the launcher runs).
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <chrono>
#include <vector>

#include "platform/system_proxy.h"

namespace zv::http {
namespace {

// A PAC file that cannot be fetched or run in this time is given up, and the
// request goes direct, as it does when the file fails.
constexpr CFTimeInterval kPacTimeout = 15;

// Releases a Core Foundation object on every way out.
template <class T>
struct Owned {
  T ref;
  // Takes over a reference from a Create or Copy call; copying is deleted, so the object is
  // released once.
  explicit Owned(T r) : ref(r) {}
  ~Owned() {
    // A failed Create or Copy gives null, which must not reach CFRelease.
    if (ref != nullptr) CFRelease(ref);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// Converts a CFString to UTF-8, giving an empty string for null, for a value of another type or
// for a failed conversion. The buffer holds the longest UTF-8 form of the string plus the
// terminating zero that CFStringGetCString writes.
std::string text(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  auto string = static_cast<CFStringRef>(value);
  CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) return {};
  // Copies up to the terminating zero, not the whole buffer.
  return buffer.data();
}

// Reads a CFNumber as an int. Null, a value of another type or a failed conversion gives 0, which
// the callers here read as disabled or as no port.
int number(CFTypeRef value) {
  int out = 0;
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &out)) return 0;
  return out;
}

CFTypeRef member(CFDictionaryRef dictionary, CFStringRef key) {
  return CFDictionaryGetValue(dictionary, key);
}

// Copies the settings used here out of the system dictionary. A missing key gives false, an empty
// host or port 0.
ProxySettings readSettings(CFDictionaryRef dictionary) {
  ProxySettings s;
  s.httpsEnabled = number(member(dictionary, kCFNetworkProxiesHTTPSEnable)) != 0;
  s.httpsHost = text(member(dictionary, kCFNetworkProxiesHTTPSProxy));
  s.httpsPort = number(member(dictionary, kCFNetworkProxiesHTTPSPort));
  s.socksEnabled = number(member(dictionary, kCFNetworkProxiesSOCKSEnable)) != 0;
  s.socksHost = text(member(dictionary, kCFNetworkProxiesSOCKSProxy));
  s.socksPort = number(member(dictionary, kCFNetworkProxiesSOCKSPort));
  s.pacEnabled = number(member(dictionary, kCFNetworkProxiesProxyAutoConfigEnable)) != 0;
  s.pacUrl = text(member(dictionary, kCFNetworkProxiesProxyAutoConfigURLString));
  s.excludeSimpleHostnames =
      number(member(dictionary, kCFNetworkProxiesExcludeSimpleHostnames)) != 0;
  CFTypeRef list = member(dictionary, kCFNetworkProxiesExceptionsList);
  if (list != nullptr && CFGetTypeID(list) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      // An entry that is not a string is kept as an empty string, so the list keeps its length.
      s.exceptions.push_back(text(CFArrayGetValueAtIndex(array, i)));
    }
  }
  return s;
}

// kCFProxyTypeNone means going direct; a missing type, or one not listed here, is kOther.
PacEntry::Kind kindOf(CFTypeRef type) {
  if (type == nullptr || CFGetTypeID(type) != CFStringGetTypeID()) return PacEntry::Kind::kOther;
  auto t = static_cast<CFStringRef>(type);
  if (CFEqual(t, kCFProxyTypeNone)) return PacEntry::Kind::kDirect;
  if (CFEqual(t, kCFProxyTypeHTTP)) return PacEntry::Kind::kHttp;
  if (CFEqual(t, kCFProxyTypeHTTPS)) return PacEntry::Kind::kHttps;
  if (CFEqual(t, kCFProxyTypeSOCKS)) return PacEntry::Kind::kSocks;
  return PacEntry::Kind::kOther;
}

// Shared between runPac and onPacResult: done ends the wait loop, and answer holds the entries in
// the order the PAC file gave them.
struct PacRun {
  bool done = false;
  std::vector<PacEntry> answer;
};

// Called on the run loop once the PAC file has been fetched and run. An error or a missing list
// leaves answer empty but still sets done; entries that are not dictionaries are skipped.
void onPacResult(void* client, CFArrayRef proxies, CFErrorRef error) {
  auto* run = static_cast<PacRun*>(client);
  run->done = true;
  if (error == nullptr && proxies != nullptr) {
    for (CFIndex i = 0; i < CFArrayGetCount(proxies); ++i) {
      CFTypeRef item = CFArrayGetValueAtIndex(proxies, i);
      if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
      auto entry = static_cast<CFDictionaryRef>(item);
      run->answer.push_back({kindOf(member(entry, kCFProxyTypeKey)),
                             text(member(entry, kCFProxyHostNameKey)),
                             number(member(entry, kCFProxyPortNumberKey))});
    }
  }
  // Wakes the CFRunLoopRunInMode call in runPac so that it sees done at once.
  CFRunLoopStop(CFRunLoopGetCurrent());
}

// Builds a CFURL from the UTF-8 bytes with no base URL; it is null when the text gives no URL, and
// otherwise owned by the caller.
CFURLRef urlFrom(const std::string& address) {
  return CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(address.data()),
                              static_cast<CFIndex>(address.size()), kCFStringEncodingUTF8, nullptr);
}

// Fetches and runs the PAC file for `url` on this thread's run loop, in a
// mode of its own so that nothing else of the thread runs meanwhile.
std::vector<PacEntry> runPac(const std::string& pacUrl, const std::string& url) {
  Owned<CFURLRef> script(urlFrom(pacUrl));
  Owned<CFURLRef> target(urlFrom(url));
  // A PAC or request address that gives no URL yields no entries.
  if (script.ref == nullptr || target.ref == nullptr) return {};
  PacRun run;
  // Version 0 with &run as the info pointer, which CFNetwork hands back to onPacResult as client;
  // with no retain or release callbacks, run must outlive the source.
  CFStreamClientContext context = {0, &run, nullptr, nullptr, nullptr};
  Owned<CFRunLoopSourceRef> source(
      CFNetworkExecuteProxyAutoConfigurationURL(script.ref, target.ref, onPacResult, &context));
  if (source.ref == nullptr) return {};
  CFStringRef mode = CFSTR("com.zentivarollo.launcher.pac");
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source.ref, mode);
  // The deadline is fixed once, so repeated wakeups cannot stretch the whole wait past
  // kPacTimeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPacTimeout);
  while (!run.done) {
    std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    if (left.count() <= 0) break;
    // Runs for at most the time left and returns after one source is handled, so done and the
    // deadline are checked again each time.
    CFRunLoopRunInMode(mode, left.count(), true);
  }
  // Removed before `run` goes: a late answer finds no run loop to call.
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source.ref, mode);
  // The source is invalidated as well before Owned releases it, so it cannot fire again.
  CFRunLoopSourceInvalidate(source.ref);
  // A timeout gives no entries, the same as a failed PAC file.
  return run.done ? run.answer : std::vector<PacEntry>{};
}

}  // namespace

// The settings are read afresh for each call. The PAC file is fetched and run for url only when
// proxyFromSettings gives no choice, and proxyFromPac then decides from its entries.
std::optional<ProxyChoice> systemProxyFor(const std::string& url) {
  Owned<CFDictionaryRef> dictionary(CFNetworkCopySystemProxySettings());
  // With no settings dictionary the answer is nothing, as on Linux.
  if (dictionary.ref == nullptr) return std::nullopt;
  ProxySettings settings = readSettings(dictionary.ref);
  if (auto choice = proxyFromSettings(settings, url)) return choice;
  return proxyFromPac(runPac(settings.pacUrl, url));
}

}  // namespace zv::http
