// Built into every file of the macOS syntax check, before anything else:
// what Apple's SDK has and this machine's headers lack or declare more
// loosely, one line for each gap, declared as Apple declares it.
#pragma once

#include <fcntl.h>
#include <spawn.h>

// Apple-only constants of <fcntl.h> and <spawn.h>, with Apple's values.
#ifndef F_FULLFSYNC
#define F_FULLFSYNC 51
#endif
#ifndef POSIX_SPAWN_CLOEXEC_DEFAULT
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
#endif

#ifdef __OBJC__
#import <Cocoa/Cocoa.h>

// Apple's nil is nullptr in Objective-C++; GNUstep's is a cast 0.
#undef nil
#define nil nullptr
// Apple's YES and NO are the literals __objc_yes and __objc_no (so @NO works); GCC's are casts.
#undef YES
#undef NO
#define YES __objc_yes
#define NO __objc_no
// Availability is checked only by a build for macOS: here the attribute is dropped.
#define API_AVAILABLE(...)
// GNUstep's AppKit says id<NSMenuItem> where Apple's says NSMenuItem*: the check patches copies.
// GNUstep's headers carry no nullability: only the stand-ins' is checked here.

NS_ASSUME_NONNULL_BEGIN

// Names of Apple's AppKit that GNUstep 0.29 lacks.
typedef NSRect CGRect;  // NSRect is CGRect on Apple
static const NSEventModifierFlags NSEventModifierFlagOption = NSAlternateKeyMask;
static const NSEventModifierFlags NSEventModifierFlagCommand = NSCommandKeyMask;
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;
@interface NSApplication (AppleSdk)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end
@interface NSWindow (AppleSdk)
@property BOOL titlebarAppearsTransparent;
@property(strong, nullable) NSAppearance* appearance;
@end
@interface NSFileHandle (AppleSdk)
@property(nullable, copy) void (^readabilityHandler)(NSFileHandle*);
@end

NS_ASSUME_NONNULL_END
#endif
