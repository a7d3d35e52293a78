#include "status/status_document.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace zv {
namespace {

using Json = nlohmann::json;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hexValue(s[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// True when the JSON number `token` (complete and well-formed) is too large
// for a double. Tiny numbers merely round to zero and are fine.
bool overflowsDouble(std::string_view token) {
  double value;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way; tell overflow from underflow by the decimal power
  // of the first significant digit.
  std::size_t i = token[0] == '-' ? 1 : 0;
  std::int64_t power = 0;
  std::int64_t intDigits = 0;
  bool seen = false;
  for (; i < token.size() && isDigit(token[i]); ++i, ++intDigits) {
    if (!seen && token[i] != '0') {
      seen = true;
      power = -intDigits;
    }
  }
  power += intDigits - 1;
  if (i < token.size() && token[i] == '.') {
    std::int64_t pos = 0;
    for (++i; i < token.size() && isDigit(token[i]); ++i) {
      --pos;
      if (!seen && token[i] != '0') {
        seen = true;
        power = pos;
      }
    }
  }
  if (!seen) return false;
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      if (exponent < (std::int64_t{1} << 50)) exponent = exponent * 10 + (token[i] - '0');
    }
  }
  return power + (negative ? -exponent : exponent) >= 0;
}

// Feeds the body to the JSON lexer and rewrites, in place and at the same
// length (so error offsets stay true), two things the JSON grammar allows but
// the lexer refuses: a number beyond the range of a double becomes 0 followed
// by spaces, and an escaped lone surrogate becomes \uFFFD. Only the kind of
// such a value matters to the reader, never its value. White space between
// tokens is fed as spaces (see operator*).
class LenientInput {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  LenientInput() = default;
  LenientInput(std::string_view body, std::size_t pos) : body_(body), pos_(pos) { settle(); }

  char operator*() const {
    if (pos_ < patchBegin_ || pos_ >= patchEnd_) {
      char c = body_[pos_];
      // The lexer keeps every byte since the last string or number for its
      // error text and writes a control character there as eight bytes, so a
      // long run of line ends before a fault would cost many times its size.
      // As a space it costs one, and means the same between tokens.
      if (!inString_ && (c == '\n' || c == '\r' || c == '\t')) return ' ';
      return c;
    }
    if (patchIsNumber_) return pos_ == patchBegin_ ? '0' : ' ';
    return "\\uFFFD"[pos_ - patchBegin_];
  }
  LenientInput& operator++() {
    ++pos_;
    settle();
    return *this;
  }
  LenientInput operator++(int) {
    LenientInput old = *this;
    ++*this;
    return old;
  }
  bool operator==(const LenientInput& other) const { return pos_ == other.pos_; }

 private:
  // Looks at the byte at pos_ when it starts something of interest.
  void settle() {
    if (pos_ < resumeAt_ || pos_ >= body_.size()) return;
    char c = body_[pos_];
    if (inString_) {
      if (c == '"') inString_ = false;
      if (c == '\\') resumeAt_ = pos_ + escapeLength();
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '-' || isDigit(c)) {
      resumeAt_ = numberEnd();
    }
  }

  std::size_t escapeLength() {
    long unit = escapedUnit(body_, pos_);
    if (unit < 0) return 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escapedUnit(body_, pos_ + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) return 12;
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      return 6;
    }
    patch(6, false);
    return 6;
  }

  // The end of the number token at pos_; a well-formed number too large for
  // a double is patched.
  std::size_t numberEnd() {
    const std::size_t n = body_.size();
    std::size_t q = pos_;
    if (body_[q] == '-') ++q;
    if (q < n && body_[q] == '0') {
      ++q;
    } else if (q < n && isDigit(body_[q])) {
      while (q < n && isDigit(body_[q])) ++q;
    } else {
      return q;
    }
    if (q < n && body_[q] == '.') {
      std::size_t r = q + 1;
      if (r >= n || !isDigit(body_[r])) return r;
      while (r < n && isDigit(body_[r])) ++r;
      q = r;
    }
    if (q < n && (body_[q] == 'e' || body_[q] == 'E')) {
      std::size_t r = q + 1;
      if (r < n && (body_[r] == '+' || body_[r] == '-')) ++r;
      if (r >= n || !isDigit(body_[r])) return r;
      while (r < n && isDigit(body_[r])) ++r;
      q = r;
    }
    if (overflowsDouble(body_.substr(pos_, q - pos_))) patch(q - pos_, true);
    return q;
  }

  void patch(std::size_t length, bool number) {
    patchBegin_ = pos_;
    patchEnd_ = pos_ + length;
    patchIsNumber_ = number;
  }

  std::string_view body_;
  std::size_t pos_ = 0;
  std::size_t resumeAt_ = 0;
  bool inString_ = false;
  std::size_t patchBegin_ = 0, patchEnd_ = 0;
  bool patchIsNumber_ = false;
};

enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

const char* describe(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return "a boolean";
    case Kind::kNumber:
      return "a number";
    case Kind::kString:
      return "a string";
    case Kind::kArray:
      return "an array";
    case Kind::kObject:
      return "an object";
  }
  return "a value";
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equality under Unicode simple case folding, for an ASCII `key`. The only
// code points beyond ASCII whose simple fold is ASCII are U+017F (to s) and
// U+212A (to k); any other one cannot match.
bool equalsFolded(std::string_view name, std::string_view key) {
  std::size_t i = 0;
  for (char k : key) {
    if (i >= name.size()) return false;
    char folded;
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      folded = lowerAscii(name[i]);
      i += 1;
    } else if (name.substr(i, 2) == "\xC5\xBF") {
      folded = 's';
      i += 2;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      folded = 'k';
      i += 3;
    } else {
      return false;
    }
    if (folded != lowerAscii(k)) return false;
  }
  return i == name.size();
}

template <class Field, std::size_t N>
const Field* selectKey(std::string_view name, const Field (&fields)[N]) {
  for (const auto& f : fields) {
    if (name == f.key) return &f;
  }
  for (const auto& f : fields) {
    if (equalsFolded(name, f.key)) return &f;
  }
  return nullptr;
}

struct SectionField {
  const char* key;
  Platform JSONStatus::*section;
};
constexpr SectionField kSections[] = {
    {"Windows", &JSONStatus::Windows},
    {"MacOSX", &JSONStatus::MacOSX},
    {"Linux", &JSONStatus::Linux},
};

struct TextField {
  const char* key;
  std::string Platform::*text;
};
constexpr TextField kTexts[] = {
    {"CurrentVersion", &Platform::CurrentVersion},
    {"CurrentMD5", &Platform::CurrentMD5},
    {"LoaderCurrentVersion", &Platform::LoaderCurrentVersion},
    {"LoaderDownloadFileApp", &Platform::LoaderDownloadFileApp},
    {"LoaderDownloadFileLoader", &Platform::LoaderDownloadFileLoader},
};

// nlohmann's message without its "[json.exception...] " tag, with line and
// column counted in `body` (the lexer saw line ends as spaces), printable and
// of bounded length: the last-read token it quotes may be long or hold raw
// bytes.
std::string syntaxMessage(std::string_view body, std::size_t offset, std::string_view what) {
  if (auto tag = what.find("] "); what.starts_with("[json.exception.") && tag != what.npos) {
    what.remove_prefix(tag + 2);
  }
  std::string out;
  if (auto colon = what.find(": ");
      what.starts_with("parse error at line ") && colon != what.npos) {
    what.remove_prefix(colon + 2);
    auto before = body.substr(0, std::min(offset, body.size()));
    auto lastLineEnd = before.rfind('\n');
    auto line = std::count(before.begin(), before.end(), '\n') + 1;
    auto column = lastLineEnd == before.npos ? offset : offset - lastLineEnd - 1;
    out =
        "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  }
  constexpr std::size_t kMaxLength = 200;
  for (unsigned char c : what) {
    if (out.size() >= kMaxLength) {
      out += "...";
      break;
    }
    if (c < 0x20 || c >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The SAX handler. It keeps no stack: where it is can only be the top, the
// document object or one section object; anything deeper is skipped by depth
// count, so nesting costs it nothing.
class StatusReader {
 public:
  bool null() { return value(Kind::kNull, nullptr); }
  bool boolean(bool) { return value(Kind::kBoolean, nullptr); }
  bool number_integer(Json::number_integer_t) { return value(Kind::kNumber, nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return value(Kind::kNumber, nullptr); }
  bool number_float(Json::number_float_t, const std::string&) {
    return value(Kind::kNumber, nullptr);
  }
  bool string(std::string& s) { return value(Kind::kString, &s); }
  bool binary(Json::binary_t&) { return value(Kind::kString, nullptr); }  // not in JSON text
  bool start_object(std::size_t) { return value(Kind::kObject, nullptr); }
  bool start_array(std::size_t) { return value(Kind::kArray, nullptr); }

  bool end_array() {
    if (skipDepth_ > 0) --skipDepth_;
    return true;
  }
  bool end_object() {
    if (skipDepth_ > 0) {
      --skipDepth_;
    } else if (level_ == Level::kSection) {
      level_ = Level::kDocument;
    } else {
      level_ = Level::kDone;
    }
    return true;
  }

  bool key(std::string& name) {
    if (skipDepth_ > 0) return true;
    if (level_ == Level::kDocument) {
      sectionField_ = selectKey(name, kSections);
    } else {
      textField_ = selectKey(name, kTexts);
    }
    return true;
  }

  explicit StatusReader(std::string_view body) : body_(body) {}

  bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& e) {
    syntaxError_ = syntaxMessage(body_, offset, e.what());
    return false;
  }

  Result<JSONStatus> result() && {
    if (!syntaxError_.empty()) return fail(std::move(syntaxError_));
    if (!typeError_.empty()) return fail(std::move(typeError_));
    return std::move(status_);
  }

 private:
  enum class Level { kStart, kDocument, kSection, kDone };

  bool value(Kind kind, std::string* text) {
    const bool container = kind == Kind::kObject || kind == Kind::kArray;
    if (skipDepth_ > 0) {
      if (container) ++skipDepth_;
      return true;
    }
    bool accepted = false;
    switch (level_) {
      case Level::kStart:
        if (kind == Kind::kObject) level_ = Level::kDocument;
        accepted = kind == Kind::kObject || kind == Kind::kNull;
        if (!accepted) typeError("status document: expected an object, found ", kind);
        break;
      case Level::kDocument:
        if (!sectionField_) break;
        if (kind == Kind::kObject) {
          level_ = Level::kSection;
          section_ = &(status_.*(sectionField_->section));
          sectionKey_ = sectionField_->key;
        }
        accepted = kind == Kind::kObject || kind == Kind::kNull;
        if (!accepted) {
          typeError("\"" + std::string(sectionField_->key) + "\": expected an object, found ",
                    kind);
        }
        break;
      case Level::kSection:
        if (!textField_) break;
        if (kind == Kind::kString) section_->*(textField_->text) = std::move(*text);
        accepted = kind == Kind::kString || kind == Kind::kNull;
        if (!accepted) {
          typeError("\"" + sectionKey_ + "." + textField_->key + "\": expected a string, found ",
                    kind);
        }
        break;
      case Level::kDone:
        break;
    }
    if (container && !accepted) skipDepth_ = 1;
    return true;
  }

  void typeError(std::string message, Kind found) {
    if (typeError_.empty()) typeError_ = message + describe(found);
  }

  std::string_view body_;
  JSONStatus status_;
  Level level_ = Level::kStart;
  std::uint64_t skipDepth_ = 0;
  const SectionField* sectionField_ = nullptr;
  const TextField* textField_ = nullptr;
  Platform* section_ = nullptr;
  std::string sectionKey_;
  std::string syntaxError_;
  std::string typeError_;
};

}  // namespace

Result<JSONStatus> readStatusDocument(std::string_view body) {
  // The lexer would skip a byte-order mark silently, and call a partial one
  // an invalid mark as if a whole one were allowed.
  if (body.starts_with("\xEF\xBB\xBF")) {
    return fail("parse error at line 1, column 1: syntax error: byte-order mark before the value");
  }
  if (body.starts_with("\xEF")) {
    return fail("parse error at line 1, column 1: syntax error: invalid byte \\xef");
  }
  StatusReader reader(body);
  // Not strict: reading ends with the first value, whatever follows.
  Json::sax_parse(LenientInput(body, 0), LenientInput(body, body.size()), &reader,
                  Json::input_format_t::json, /*strict=*/false, /*ignore_comments=*/false);
  return std::move(reader).result();
}

}  // namespace zv
