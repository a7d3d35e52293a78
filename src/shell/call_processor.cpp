#include "shell/call_processor.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace zv::shell {

namespace {

// The method a call names, or the error that rejects it without running.
Result<const BoundMethod*> resolve(const Binding& binding, const PageCall& call) {
  std::string name = call.object + "." + call.method;
  const BoundMethod* method =
      call.object == binding.objectName ? binding.find(call.method) : nullptr;
  if (method == nullptr) return fail(name + " is not a bound method");
  return method;
}

CallResult runCall(const Binding& binding, const PageCall& call) {
  auto method = resolve(binding, call);
  if (!method) return std::unexpected(method.error());
  try {
    return (*method)->invoke(call.args);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

CallProcessor::CallProcessor(std::shared_ptr<const Binding> binding, Reply reply,
                             std::size_t capacity)
    : binding_(std::move(binding)), reply_(std::move(reply)), queue_(capacity) {}

CallProcessor::~CallProcessor() {
  stop();
}

void CallProcessor::submit(PageCall call) {
  queue_.push(std::move(call));
}

void CallProcessor::start() {
  processor_ = std::thread([this] { process(); });
}

void CallProcessor::stop() {
  queue_.close();
  if (processor_.joinable()) processor_.join();
}

void CallProcessor::process() {
  while (auto call = queue_.pop()) {
    // Detached: a call may block for as long as a download runs, and the
    // window may close meanwhile; it ends with the process. The thread holds
    // its own references to everything it touches. Even a rejection is
    // replied from there, so that this loop never waits on the reply's way.
    std::int64_t id = call->id;
    try {
      std::thread([binding = binding_, reply = reply_, call = std::move(*call)] {
        reply(call.id, runCall(*binding, call));
      }).detach();
    } catch (const std::system_error& e) {
      reply_(id, fail(e.what()));
    }
  }
}

}  // namespace zv::shell
