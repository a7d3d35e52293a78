// Built with ARC: the token holds the activity object until it is ended.
#import <Foundation/Foundation.h>

#include "platform/busy_activity.h"

namespace zv {

struct BusyActivity::Token {
  id<NSObject> activity = nil;
};

BusyActivity::BusyActivity(const std::string& reason) : token_(std::make_unique<Token>()) {
  NSString* text = [[NSString alloc] initWithBytes:reason.data()
                                            length:reason.size()
                                          encoding:NSUTF8StringEncoding];
  // User-initiated work keeps timers and I/O at full rate in the background;
  // idle system sleep would otherwise cut a long download off.
  NSActivityOptions options = NSActivityUserInitiated | NSActivityIdleSystemSleepDisabled;
  token_->activity =
      [[NSProcessInfo processInfo] beginActivityWithOptions:options
                                                     reason:text != nil ? text : @"updating"];
}

BusyActivity::~BusyActivity() {
  if (token_->activity != nil) [[NSProcessInfo processInfo] endActivity:token_->activity];
}

}  // namespace zv
