/*
 * Emitters and call replies share one bounded queue. A single forwarder thread pops them in order,
 * turns each into a page script and passes it to the deliver function. Stop closes the queue and
 * joins the forwarder, and the destructor calls stop.
 */
#include "shell/event_queue.h"

#include <utility>

#include "shell/json_text.h"
#include "shell/log.h"
#include "shell/page_runtime.h"

namespace zv::shell {

EventQueue::EventQueue(std::size_t capacity) : queue_(capacity) {}

EventQueue::~EventQueue() {
  stop();
}

void EventQueue::emit(const std::string& name, nlohmann::json args) {
  queue_.push(Event{name, std::move(args)});
}

void EventQueue::reply(std::int64_t id, CallResult result) {
  queue_.push(Reply{id, std::move(result)});
}

void EventQueue::start(Deliver deliver) {
  forwarder_ = std::thread([this, deliver = std::move(deliver)] { forward(deliver); });
}

void EventQueue::stop() {
  queue_.close();
  if (forwarder_.joinable()) forwarder_.join();
}

void EventQueue::forward(const Deliver& deliver) {
  while (auto item = queue_.pop()) {
    if (auto* reply = std::get_if<Reply>(&*item)) {
      deliver(replyScript(reply->id, reply->result));
      continue;
    }
    auto& event = std::get<Event>(*item);
    // Events always reach the page with a list: null becomes [], and any other non-array value,
    // say 5, becomes [5].
    if (event.args.is_null()) event.args = nlohmann::json::array();
    if (!event.args.is_array()) event.args = nlohmann::json::array({std::move(event.args)});
    auto text = toJsonText(event.args);
    if (!text) {
      logError("event \"" + event.name + "\" dropped: " + text.error().message);
      continue;
    }
    deliver(eventScript(event.name, *text));
  }
}

}  // namespace zv::shell
