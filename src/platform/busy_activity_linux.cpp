#include "platform/busy_activity.h"

namespace zv {

// Nothing naps a process here.
struct BusyActivity::Token {};

BusyActivity::BusyActivity(const std::string&) {}

BusyActivity::~BusyActivity() = default;

}  // namespace zv
