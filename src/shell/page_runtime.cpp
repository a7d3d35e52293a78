#include "shell/page_runtime.h"

#include "shell/json_text.h"

namespace zv::shell {

namespace {

constexpr std::string_view kDocumentHead = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="UTF-8"></head>
<body><div id="app"></div>)html";
constexpr std::string_view kDocumentTail = "</body>\n</html>\n";

// The page's script element is made from a string, so that its declarations
// are global as those of any script of the document's. The engine decodes
// large pictures apart from the painting and would paint them only once the
// script has run, so the wait is for the document's images to be decoded,
// then for the frame that shows them to be painted, between two animation
// frames. The timer starts the page in a window that is not painted at all.
constexpr std::string_view kAfterFirstPaint = R"js((function (source) {
  'use strict';
  var started = false;
  var start = function () {
    if (started) return;
    started = true;
    var script = document.createElement('script');
    script.textContent = source;
    document.head.appendChild(script);
    script.remove();
  };
  var decoded = Array.prototype.map.call(document.images, function (image) {
    return image.decode ? image.decode().catch(function () {}) : null;
  });
  Promise.all(decoded).then(function () {
    requestAnimationFrame(function () { requestAnimationFrame(start); });
  });
  setTimeout(start, 1000);
}))js";

// Plain ES2015 so that it runs on any engine the shell may sit on; the
// engine's own way to the back end comes in as `post`.
constexpr std::string_view kPageRuntime = R"js((function (post, nextId) {
  'use strict';
  if (window.__zentivarolloShell) return;
  var send = function (message) { post(JSON.stringify(message)); };
  var pending = new Map();
  var listeners = new Map();
  var api = {
    on: function (name, listener) {
      if (typeof listener !== 'function') throw new TypeError('listener is not a function');
      var list = listeners.get(name);
      if (!list) {
        list = [];
        listeners.set(name, list);
      }
      list.push(listener);
      return function () {
        var i = list.indexOf(listener);
        if (i >= 0) list.splice(i, 1);
      };
    }
  };
  var shell = {
    bind: function (objectName, method) {
      var target = api[objectName] || (api[objectName] = {});
      target[method] = function () {
        var args = Array.prototype.slice.call(arguments);
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          pending.set(id, { resolve: resolve, reject: reject });
          send({ kind: 'call', id: id, object: objectName, method: method, args: args });
        });
      };
    },
    failed: function (error) {
      send({ kind: 'error', message: String(error) });
    },
    settle: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(value);
    },
    event: function (name, args) {
      var list = listeners.get(name);
      if (!list) return;
      list.slice().forEach(function (listener) {
        try {
          listener.apply(null, args);
        } catch (e) {
          console.error(e);
        }
      });
    }
  };
  Object.defineProperty(window, 'zentivarollo', { value: api });
  Object.defineProperty(window, '__zentivarolloShell', { value: Object.freeze(shell) });
  send({ kind: 'ready' });
}))js";

constexpr std::string_view kShell = "window.__zentivarolloShell";

}  // namespace

std::string startDocument(std::string_view firstFrame) {
  std::string document(kDocumentHead);
  document.append(firstFrame);
  document.append(kDocumentTail);
  return document;
}

std::string pageRuntimeScript(std::string_view transport, std::int64_t firstCallId) {
  return std::string(kPageRuntime) + "(" + std::string(transport) + ", " +
         std::to_string(firstCallId) + ");\n";
}

std::string bindScript(std::string_view object, std::string_view method) {
  return std::string(kShell) + ".bind(" + jsonString(std::string(object)) + "," +
         jsonString(std::string(method)) + ");";
}

std::string styleScript(const std::string& css) {
  return "(function(){var s=document.createElement('style');s.textContent=" + jsonString(css) +
         ";document.head.appendChild(s);})();";
}

// The engine hides the text of errors thrown by scripts that come with the
// document ("Script error."), so the page script runs inside a catch that
// hands its error to the shell's log. The text is wrapped rather than
// evaluated from a string, which would have the engine read it twice: its
// declarations stay global, except `let`, `const` and `class` at its top
// level, which stay inside it.
std::string pageScriptRunner(const std::string& script) {
  return "try{\n" + script + "\n}catch(e){" + std::string(kShell) + ".failed(e);console.error(e);}";
}

std::string afterFirstPaint(const std::string& script) {
  return std::string(kAfterFirstPaint) + "(" + jsonString(script) + ");";
}

std::string eventScript(const std::string& name, const std::string& argsJson) {
  return std::string(kShell) + ".event(" + jsonString(name) + "," + argsJson + ");";
}

std::string replyScript(std::int64_t id, const CallResult& result) {
  std::string head = std::string(kShell) + ".settle(" + std::to_string(id) + ",";
  if (!result) return head + "false," + jsonString(result.error().message) + ");";
  if (!result->has_value()) return head + "true);";
  auto value = toJsonText(**result);
  if (!value) return head + "false," + jsonString(value.error().message) + ");";
  return head + "true," + *value + ");";
}

Result<PageMessage> parsePageMessage(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("page message is not a JSON object");
  auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string()) return fail("page message has no kind");
  PageMessage message;
  if (*kind == "ready") return message;
  if (*kind == "error") {
    auto text = json.find("message");
    if (text == json.end() || !text->is_string()) return fail("malformed page error");
    message.kind = PageMessage::Kind::Error;
    message.error = text->get<std::string>();
    return message;
  }
  if (*kind != "call") return fail("page message of unknown kind " + kind->dump());
  auto id = json.find("id");
  auto object = json.find("object");
  auto method = json.find("method");
  auto args = json.find("args");
  if (id == json.end() || !id->is_number_integer() || object == json.end() ||
      !object->is_string() || method == json.end() || !method->is_string() || args == json.end() ||
      !args->is_array()) {
    return fail("malformed page call");
  }
  message.kind = PageMessage::Kind::Call;
  message.call = {id->get<std::int64_t>(), object->get<std::string>(), method->get<std::string>(),
                  std::move(*args)};
  return message;
}

}  // namespace zv::shell
