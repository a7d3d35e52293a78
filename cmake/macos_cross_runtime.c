// What clang compiles `@available(macOS x.y, *)` to, for Mac builds made
// without Xcode: compiler-rt's libclang_rt.osx.a, which Xcode links, is not
// part of an SDK. As compiler-rt does, the system answers through
// _availability_version_check, looked up at run time; only where it is
// missing is the version read from kern.osproductversion, which answers
// macOS 11 and later as "10.16" to a program built against an SDK older
// than 11, so only macOS is answered there, and any other platform is "not
// at least".
#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/sysctl.h>

enum { kPlatformMacOS = 1 };

typedef struct {
  uint32_t platform;
  uint32_t version;  // 0xMMMMmmss: major, minor, subminor
} BuildVersion;
typedef bool (*VersionCheck)(uint32_t count, BuildVersion versions[]);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static VersionCheck versionCheck;
static uint32_t major, minor, subminor;

static void readVersion(void) {
  versionCheck = (VersionCheck)dlsym(RTLD_DEFAULT, "_availability_version_check");
  if (versionCheck != NULL) return;
  // "10.15.7"; present since macOS 10.13.4.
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
  pthread_once(&once, readVersion);
  if (versionCheck != NULL) {
    BuildVersion wanted = {platform, ((wantMajor & 0xffff) << 16) | ((wantMinor & 0xff) << 8) |
                                         (wantSubminor & 0xff)};
    return versionCheck(1, &wanted);
  }
  if (platform != kPlatformMacOS) return 0;
  if (major != wantMajor) return major > wantMajor;
  if (minor != wantMinor) return minor > wantMinor;
  return subminor >= wantSubminor;
}
