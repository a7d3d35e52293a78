// A reader for the few XML property list shapes a bundle's Info.plist takes:
// the prolog, comments and the document type are skipped, entities and
// character references resolved, and only the top-level dictionary's keys
// looked at.
#include "tool/bundle_version.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "status/version.h"

namespace zv::tool {
namespace {

constexpr std::string_view kVersionKey = "CFBundleShortVersionString";

// Encodes a code point as UTF-8 in one to four bytes, chosen by its range; "&#x2D;" gives 0x2D,
// one byte. Callers pass only values characterReference accepted, at most 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads what follows "&#": a leading lowercase 'x' selects hexadecimal, so "x2D" is 45, while "46"
// is decimal 46.
std::optional<std::uint32_t> characterReference(std::string_view ref) {
  int base = 10;
  if (ref.starts_with('x')) {
    base = 16;
    ref.remove_prefix(1);
  }
  // At most eight digits keep the value within 32 bits in either base, 0xFFFFFFFF or 99999999 at
  // most.
  if (ref.empty() || ref.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : ref) {
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  // Zero, values above the Unicode range and surrogate code points are refused, which appendText
  // reports as an unknown entity.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

// Character data with its entities and character references resolved.
Result<> appendText(std::string& out, std::string_view raw) {
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    out += raw.substr(0, amp);
    if (amp == std::string_view::npos) break;
    size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos) return fail("Info.plist: unterminated entity");
    std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (auto c = name.starts_with('#') ? characterReference(name.substr(1)) : std::nullopt) {
      appendUtf8(out, *c);
    } else {
      return fail("Info.plist: unknown entity " + zv::quoted(name));
    }
    // Scanning resumes after the ';', so output is never rescanned: "&amp;lt;" gives "&lt;", not
    // "<".
    raw.remove_prefix(semi + 1);
  }
  return {};
}

struct Tag {
  std::string name;
  bool end = false;    // </name>
  bool empty = false;  // <name/>
};

// The document as a run of tags, with the character data between them.
class XmlTags {
 public:
  // Only a view is kept, so the document must outlive this reader.
  explicit XmlTags(std::string_view doc) : doc_(doc) {}

  // The next tag, the character data before it added to `text`; none at the
  // end of the document.
  Result<std::optional<Tag>> next(std::string& text) {
    // Comments, processing instructions, declarations and CDATA sections are consumed inside this
    // loop, so a call returns only at an element tag or at the end.
    for (;;) {
      size_t lt = doc_.find('<', at_);
      // Text before the next '<' has its entities resolved, while CDATA content below is appended
      // raw.
      if (auto r = appendText(text, doc_.substr(at_, lt - at_)); !r)
        return std::unexpected(r.error());
      if (lt == std::string_view::npos) {
        at_ = doc_.size();
        return std::nullopt;
      }
      std::string_view rest = doc_.substr(lt);
      if (rest.starts_with("<!--")) {
        if (!skipPast(lt, "-->")) return fail("Info.plist: unterminated comment");
      } else if (rest.starts_with("<![CDATA[")) {
        size_t end = doc_.find("]]>", lt);
        if (end == std::string_view::npos) return fail("Info.plist: unterminated CDATA section");
        // 9 and 3 are the lengths of "<![CDATA[" and "]]>".
        text += doc_.substr(lt + 9, end - lt - 9);
        at_ = end + 3;
      } else if (rest.starts_with("<?")) {
        if (!skipPast(lt, "?>")) return fail("Info.plist: unterminated processing instruction");
      } else if (rest.starts_with("<!")) {
        // A document type, with or without an internal subset in brackets.
        size_t gt = doc_.find('>', lt), open = doc_.find('[', lt);
        // When a '[' comes before the first '>', the closing '>' is sought only after the first
        // ']', so markup inside the internal subset does not end the declaration.
        if (open != std::string_view::npos && open < gt) {
          size_t close = doc_.find(']', open);
          gt = close == std::string_view::npos ? close : doc_.find('>', close);
        }
        if (gt == std::string_view::npos) return fail("Info.plist: unterminated declaration");
        at_ = gt + 1;
      } else {
        size_t gt = doc_.find('>', lt);
        if (gt == std::string_view::npos) return fail("Info.plist: unterminated tag");
        std::string_view inner = doc_.substr(lt + 1, gt - lt - 1);
        at_ = gt + 1;
        Tag tag;
        if (inner.starts_with('/')) {
          tag.end = true;
          inner.remove_prefix(1);
        } else if (inner.ends_with('/')) {
          tag.empty = true;
          inner.remove_suffix(1);
        }
        // The name ends at the first whitespace; any attributes after it are dropped.
        tag.name = std::string(inner.substr(0, inner.find_first_of(" \t\r\n")));
        return tag;
      }
    }
  }

 private:
  bool skipPast(size_t from, std::string_view end) {
    size_t at = doc_.find(end, from);
    if (at == std::string_view::npos) return false;
    at_ = at + end.size();
    return true;
  }

  std::string_view doc_;
  size_t at_ = 0;
};

// The character data of an element up to its end tag; an element inside it
// is refused, as neither a key nor a string holds one.
Result<std::string> elementText(XmlTags& tags, const std::string& name) {
  // The very next tag must be the matching end tag, so "<string>1<b/>0</string>" fails at "b". The
  // end tag is consumed here and never reaches the caller's loop.
  std::string text;
  auto tag = tags.next(text);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag || !(*tag)->end || (*tag)->name != name) {
    return fail("Info.plist: <" + name + "> holds more than text");
  }
  return text;
}

}  // namespace

Result<std::string> bundleShortVersion(std::string_view plist) {
  if (plist.starts_with("bplist")) {
    return fail(
        "Info.plist is a binary property list; only the XML form is read "
        "(plutil -convert xml1 Info.plist makes one)");
  }
  XmlTags tags(plist);
  // Names of the open elements, innermost last.
  std::vector<std::string> open;
  std::string key;  // the last key of the top-level dictionary, until its value
  for (;;) {
    std::string ignored;
    auto tag = tags.next(ignored);
    if (!tag) return std::unexpected(tag.error());
    if (!*tag) break;
    const Tag& t = **tag;
    if (t.end) {
      // An end tag pops only when it matches the innermost element; any other end tag is ignored.
      if (!open.empty() && open.back() == t.name) open.pop_back();
      continue;
    }
    // Only direct children of <plist><dict> count, so keys of nested dictionaries and strings
    // inside arrays are passed over.
    bool inTopDictionary = open.size() == 2 && open[0] == "plist" && open[1] == "dict";
    if (inTopDictionary && t.name == "key" && !t.empty) {
      auto text = elementText(tags, "key");
      if (!text) return std::unexpected(text.error());
      key = std::move(*text);
      continue;
    }
    // The first start tag after the version key is its value.
    if (inTopDictionary && key == kVersionKey) {
      if (t.name != "string") {
        return fail("Info.plist: " + std::string(kVersionKey) + " is not a string but <" + t.name +
                    ">");
      }
      if (t.empty) return std::string();
      return elementText(tags, "string");
    }
    // Any other element in the top dictionary clears key, so only the element right after the
    // version key is ever taken as its value.
    if (inTopDictionary) key.clear();
    if (!t.empty) open.push_back(t.name);
  }
  // Also reached for an empty document, which holds no tags.
  return fail("Info.plist has no " + std::string(kVersionKey));
}

// The plist's parse error is wrapped together with its text, while the announced version's error
// is returned unchanged. versionsEqual ignores build metadata, so "1.0.8+mac" passes for "1.0.8".
Result<> checkBundleVersion(std::string_view plist, std::string_view announced) {
  auto text = bundleShortVersion(plist);
  if (!text) return std::unexpected(text.error());
  auto bundle = parseVersion(*text);
  if (!bundle) {
    return fail("Info.plist version " + zv::quoted(*text) +
                " is not a version: " + bundle.error().message);
  }
  auto wanted = parseVersion(announced);
  if (!wanted) return std::unexpected(wanted.error());
  if (!versionsEqual(*bundle, *wanted)) {
    return fail("the launcher bundle's Info.plist has version " + zv::quoted(*text) + ", not " +
                zv::quoted(announced));
  }
  return {};
}

}  // namespace zv::tool
