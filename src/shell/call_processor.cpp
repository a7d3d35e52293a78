#include "shell/call_processor.h"

#include <exception>
#include <string>
#include <utility>

namespace zv::shell {

namespace {

// The method a call names, or the error that rejects it without running.
Result<const BoundMethod*> resolve(const Binding& binding, const PageCall& call) {
  std::string name = call.object + "." + call.method;
  const BoundMethod* method =
      call.object == binding.objectName ? binding.find(call.method) : nullptr;
  if (method == nullptr) return fail(name + " is not a bound method");
  if (call.args.size() != method->parameterCount) {
    return fail(name + " takes " + std::to_string(method->parameterCount) + " arguments, not " +
                std::to_string(call.args.size()));
  }
  return method;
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
    auto method = resolve(*binding_, *call);
    if (!method) {
      reply_(call->id, std::unexpected(method.error()));
      continue;
    }
    // Detached: a call may block for as long as a download runs, and the
    // window may close meanwhile; it ends with the process. The thread holds
    // its own references to everything it touches.
    std::thread([binding = binding_, reply = reply_, method = *method, call = std::move(*call)] {
      CallResult result;
      try {
        result = method->invoke(call.args);
      } catch (const std::exception& e) {
        result = fail(e.what());
      }
      reply(call.id, std::move(result));
    }).detach();
  }
}

}  // namespace zv::shell
