// A scanner for the structure of a JSON text the launcher's reader has
// accepted already, giving each member's name and the byte range of its
// value, and the edits made on those ranges.
#include "tool/status_edit.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "status/status_document.h"

namespace zv::tool {
namespace {

struct Member {
  std::string_view rawName;  // the name as written, quotes and escapes included
  std::size_t nameBegin = 0, valueBegin = 0, valueEnd = 0;
};

struct Object {
  std::size_t open = 0, close = 0;  // the braces
  std::vector<Member> members;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t space(std::size_t i) const {
    while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r') ++i;
    return i;
  }

  std::size_t string(std::size_t i) const {
    for (++i; i < text_.size() && text_[i] != '"'; ++i) {
      if (text_[i] == '\\') ++i;
    }
    return i + 1;
  }

  std::size_t value(std::size_t i) const {
    char c = at(i);
    if (c == '"') return string(i);
    if (c != '{' && c != '[') {
      while (i < text_.size() &&
             std::string_view(",]} \t\r\n").find(text_[i]) == std::string_view::npos) {
        ++i;
      }
      return i;
    }
    int depth = 0;
    while (i < text_.size()) {
      c = text_[i];
      if (c == '"') {
        i = string(i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }

  Object object(std::size_t i) const {
    Object o;
    o.open = i;
    i = space(i + 1);
    while (at(i) == '"') {
      Member m;
      m.nameBegin = i;
      i = string(i);
      m.rawName = text_.substr(m.nameBegin, i - m.nameBegin);
      i = space(space(i) + 1);  // past the colon
      m.valueBegin = i;
      m.valueEnd = i = value(i);
      o.members.push_back(m);
      i = space(i);
      if (at(i) == ',') i = space(i + 1);
    }
    o.close = i;
    return o;
  }

  // The white space in front of a member, to lay out new members alike.
  std::string_view spaceBefore(std::size_t nameBegin) const {
    std::size_t begin = nameBegin;
    while (begin > 0 &&
           std::string_view(" \t\r\n").find(text_[begin - 1]) != std::string_view::npos) {
      --begin;
    }
    return text_.substr(begin, nameBegin - begin);
  }

 private:
  std::string_view text_;
};

// Which member names the launcher's reader takes for what is asked of the
// launcher's own reader, so that spellings in other case are treated as it
// treats them.
bool selectsMacSection(std::string_view rawName) {
  auto doc = readStatusDocument("{" + std::string(rawName) + R"(:{"CurrentVersion":"x"}})");
  return doc && doc->MacOSX.CurrentVersion == "x";
}

std::optional<std::string_view> keyOf(std::string_view rawName) {
  auto doc = readStatusDocument(R"({"MacOSX":{)" + std::string(rawName) + R"(:"x"}})",
                                {.signatures = true});
  if (!doc) return std::nullopt;
  for (const auto& f : kPlatformTexts) {
    if (doc->MacOSX.*f.text == "x") return f.key;
  }
  return std::nullopt;
}

std::string jsonText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Edit {
  std::size_t begin, end;
  std::string text;
};

// New members after the last one of `o`, laid out like it.
Edit appendMembers(const Scanner& scan, const Object& o, const std::vector<std::string>& members) {
  if (o.members.empty()) {
    std::string text;
    for (const auto& m : members) text += (text.empty() ? " " : ", ") + m;
    return {o.open + 1, o.open + 1, text + " "};
  }
  std::string_view space = scan.spaceBefore(o.members.back().nameBegin);
  std::string text;
  for (const auto& m : members) text += "," + std::string(space.empty() ? " " : space) + m;
  std::size_t after = o.members.back().valueEnd;
  return {after, after, text};
}

}  // namespace

Result<std::string> setMacSectionMembers(std::string_view document,
                                         const std::vector<MemberText>& members) {
  bool signatures = false;
  for (const auto& m : members) signatures |= m.key.ends_with("Signature");
  if (auto r = readStatusDocument(document); !r) return std::unexpected(r.error());
  Scanner scan(document);
  std::size_t start = scan.space(0);
  if (scan.at(start) != '{') return fail("the status document is not a JSON object");
  Object top = scan.object(start);

  std::vector<Object> sections;
  for (const auto& m : top.members) {
    if (scan.at(m.valueBegin) == '{' && selectsMacSection(m.rawName)) {
      sections.push_back(scan.object(m.valueBegin));
    }
  }
  std::vector<Edit> edits;
  std::vector<std::string> added;
  for (const auto& set : members) {
    bool found = false;
    for (const auto& s : sections) {
      for (const auto& m : s.members) {
        if (keyOf(m.rawName) == set.key) {
          edits.push_back({m.valueBegin, m.valueEnd, jsonText(set.value)});
          found = true;
        }
      }
    }
    if (!found) added.push_back(jsonText(set.key) + ": " + jsonText(set.value));
  }
  if (!added.empty() && !sections.empty()) {
    edits.push_back(appendMembers(scan, sections.back(), added));
  } else if (!added.empty()) {
    std::string section = "{";
    for (std::size_t i = 0; i < added.size(); ++i) section += (i == 0 ? "" : ", ") + added[i];
    edits.push_back(appendMembers(scan, top, {R"("MacOSX": )" + section + "}"}));
  }

  std::string result(document);
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  for (const auto& e : edits) result.replace(e.begin, e.end - e.begin, e.text);

  // What launchers will read is what was asked for, or nothing is written.
  auto check = readStatusDocument(result, {.signatures = signatures});
  if (!check) return fail("the changed status document does not read: " + check.error().message);
  for (const auto& set : members) {
    for (const auto& f : kPlatformTexts) {
      if (set.key == f.key && check->MacOSX.*f.text != set.value) {
        return fail("the changed status document reads " + set.key + " as " +
                    zv::quoted(check->MacOSX.*f.text));
      }
    }
  }
  return result;
}

}  // namespace zv::tool
