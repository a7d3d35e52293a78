// What clang compiles `@available(macOS x.y, *)` to, for Mac builds made
// without Xcode: compiler-rt's libclang_rt.osx.a, which Xcode links, is not
// part of an SDK. Only macOS is answered; any other platform is "not at least".
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/sysctl.h>

enum { kPlatformMacOS = 1 };

static pthread_once_t once = PTHREAD_ONCE_INIT;
static uint32_t major, minor, subminor;

static void readVersion(void) {
  // "10.15.7", "13.3", "14.0"; present since macOS 10.13.4.
  char text[32] = {0};
  size_t size = sizeof text - 1;
  if (sysctlbyname("kern.osproductversion", text, &size, NULL, 0) != 0) return;
  unsigned a = 0, b = 0, c = 0;
  if (sscanf(text, "%u.%u.%u", &a, &b, &c) < 1) return;
  major = a;
  minor = b;
  subminor = c;
}

int32_t __isPlatformVersionAtLeast(uint32_t platform, uint32_t wantMajor, uint32_t wantMinor,
                                   uint32_t wantSubminor) {
  if (platform != kPlatformMacOS) return 0;
  pthread_once(&once, readVersion);
  if (major != wantMajor) return major > wantMajor;
  if (minor != wantMinor) return minor > wantMinor;
  return subminor >= wantSubminor;
}
