#include "status/status_reader.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zv {
namespace {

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
constexpr TextField kTextsWithSignatures[] = {
    {"CurrentVersion", &Platform::CurrentVersion},
    {"CurrentMD5", &Platform::CurrentMD5},
    {"LoaderCurrentVersion", &Platform::LoaderCurrentVersion},
    {"LoaderDownloadFileApp", &Platform::LoaderDownloadFileApp},
    {"LoaderDownloadFileLoader", &Platform::LoaderDownloadFileLoader},
    {"CurrentSignature", &Platform::CurrentSignature},
    {"LoaderSignature", &Platform::LoaderSignature},
};

// A decoded member name longer than this matches no key (the longest key is
// 24 letters, each at most 3 bytes when folded), so only this much is kept.
constexpr std::size_t kMaxNameBytes = 80;

// How a byte inside a string is handled.
enum ByteClass : unsigned char { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<unsigned char, 256> kStringClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : kPlain;
  }
  table['"'] = kQuote;
  table['\\'] = kBackslash;
  return table;
}();

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// A byte for an error text, printable whatever it is.
std::string describeByte(unsigned char c) {
  char buf[16];
  if (c > 0x20 && c < 0x7f) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else if (c == ' ') {
    std::snprintf(buf, sizeof buf, "a space");
  } else {
    std::snprintf(buf, sizeof buf, "byte \\x%02x", c);
  }
  return buf;
}

}  // namespace

struct StatusReader::State {
  // Where the lexer is. Each state names what it waits for.
  enum class Lex : std::uint8_t {
    kBomSecond,  // the body began with 0xEF: a byte-order mark, or a bad byte
    kBomThird,
    kValue,
    kValueOrClose,  // after '['
    kNameOrClose,   // after '{'
    kName,          // after ',' in an object
    kColon,
    kAfterValue,  // ',' or the closing bracket
    kString,
    kEscape,   // after '\'
    kUnicode,  // the hex digits of "\u"
    kNumMinus,
    kNumZero,
    kNumInt,
    kNumDot,
    kNumFrac,
    kNumExp,
    kNumExpSign,
    kNumExpDigits,
    kLiteral,
    kDone,
    kFailed,
  };
  // Where the decoded characters of the string in hand go.
  enum class Sink : std::uint8_t { kDrop, kName, kText };

  Lex lex = Lex::kValue;

  // Position: bytes before the current piece, the line, and where it began.
  std::uint64_t base = 0;
  const unsigned char* pieceBegin = nullptr;
  std::uint64_t line = 1;
  std::uint64_t lineStart = 0;

  // The open containers, one bit each (set for an object). The first
  // `keptDepth` of them are the document and the section being filled; any
  // deeper ones belong to a value that is only checked.
  std::vector<std::uint64_t> objectBits;
  std::size_t depth = 0;
  std::size_t keptDepth = 0;

  // The string in hand.
  bool stringIsName = false;
  Sink sink = Sink::kDrop;
  std::string* text = nullptr;
  std::string name;
  bool nameTooLong = false;
  std::uint32_t unit = 0;
  int hexLeft = 0;
  std::uint32_t pendingHigh = 0;  // a high surrogate escape waiting for its low half
  int utf8Left = 0;
  unsigned char utf8Low = 0x80, utf8High = 0xBF;

  // The literal in hand.
  const char* literal = nullptr;
  std::size_t literalAt = 0;

  // The document being filled.
  bool signatures = false;
  JSONStatus status;
  const SectionField* sectionField = nullptr;
  const TextField* textField = nullptr;
  Platform* section = nullptr;
  const char* sectionKey = nullptr;
  std::string typeError;
  std::optional<std::string> error;

  bool over() const { return lex == Lex::kDone || lex == Lex::kFailed; }

  std::uint64_t offsetOf(const unsigned char* p) const {
    return base + static_cast<std::uint64_t>(p - pieceBegin);
  }

  void failAt(std::uint64_t offset, const std::string& what) {
    error = "parse error at line " + std::to_string(line) + ", column " +
            std::to_string(offset - lineStart + 1) + ": " + what;
    lex = Lex::kFailed;
  }
  void syntaxError(const unsigned char* at, const std::string& what) {
    failAt(offsetOf(at), "syntax error: " + what);
  }
  void unexpected(const unsigned char* at, const char* expected) {
    syntaxError(at, "unexpected " + describeByte(*at) + ", expected " + expected);
  }

  // "Section" or "Section.Text" in double quotes, as errors name a key.
  static std::string keyName(const char* section, const char* text = nullptr) {
    std::string out = "\"";
    out += section;
    if (text != nullptr) {
      out += '.';
      out += text;
    }
    out += '"';
    return out;
  }

  void noteTypeError(std::string subject, const char* expected, Kind found) {
    if (!typeError.empty()) return;
    typeError = std::move(subject);
    typeError += ": expected ";
    typeError += expected;
    typeError += ", found ";
    typeError += describe(found);
  }

  bool topIsObject() const { return (objectBits[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1; }

  // --- the reading rules, applied as each value starts --------------------

  // Decides what the value of `kind` that starts now does to the document;
  // returns whether a container it opens is one to fill.
  bool beginValue(Kind kind) {
    sink = Sink::kDrop;
    if (depth == 0) {
      if (kind == Kind::kObject) return true;
      if (kind != Kind::kNull) noteTypeError("status document", "an object", kind);
      return false;
    }
    if (depth != keptDepth) return false;
    if (keptDepth == 1) {
      if (sectionField == nullptr) return false;
      if (kind == Kind::kObject) {
        section = &(status.*(sectionField->section));
        sectionKey = sectionField->key;
        return true;
      }
      if (kind != Kind::kNull) {
        noteTypeError(keyName(sectionField->key), "an object", kind);
      }
      return false;
    }
    if (textField == nullptr) return false;
    if (kind == Kind::kString) {
      text = &(section->*(textField->text));
      // If the document fails later, none of it is used, so the text can be
      // built in place.
      text->clear();
      sink = Sink::kText;
    } else if (kind != Kind::kNull) {
      noteTypeError(keyName(sectionKey, textField->key), "a string", kind);
    }
    return false;
  }

  void endName() {
    if (sink != Sink::kName) return;
    std::string_view n = nameTooLong ? std::string_view() : std::string_view(name);
    if (keptDepth == 1) {
      sectionField = nameTooLong ? nullptr : selectKey(n, kSections);
    } else {
      textField = nameTooLong  ? nullptr
                  : signatures ? selectKey(n, kTextsWithSignatures)
                               : selectKey(n, kTexts);
    }
  }

  void endValue() { lex = depth == 0 ? Lex::kDone : Lex::kAfterValue; }

  // --- containers ------------------------------------------------------------

  void open(const unsigned char* at, bool object, bool kept) {
    if (depth == kMaxDepth) {
      failAt(offsetOf(at), "nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    if (depth % 64 == 0 && objectBits.size() <= depth / 64) objectBits.push_back(0);
    std::uint64_t& word = objectBits[depth / 64];
    const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    word = object ? (word | bit) : (word & ~bit);
    ++depth;
    if (kept) keptDepth = depth;
    lex = object ? Lex::kNameOrClose : Lex::kValueOrClose;
  }

  void close(const unsigned char* at) {
    const bool object = *at == '}';
    if (object != topIsObject()) {
      unexpected(at, topIsObject() ? "',' or '}'" : "',' or ']'");
      return;
    }
    if (keptDepth == depth) --keptDepth;
    --depth;
    endValue();
  }

  // --- strings ------------------------------------------------------------

  bool append(const unsigned char* bytes, std::size_t n) {
    if (sink == Sink::kText) {
      if (text->size() + n > kMaxTextBytes) {
        error = keyName(sectionKey, textField->key);
        *error += ": text longer than " + std::to_string(kMaxTextBytes) + " bytes";
        lex = Lex::kFailed;
        return false;
      }
      text->append(reinterpret_cast<const char*>(bytes), n);
    } else if (sink == Sink::kName && !nameTooLong) {
      if (name.size() + n > kMaxNameBytes) {
        nameTooLong = true;
      } else {
        name.append(reinterpret_cast<const char*>(bytes), n);
      }
    }
    return true;
  }

  bool appendCodePoint(std::uint32_t cp) {
    unsigned char buf[4];
    std::size_t n;
    if (cp < 0x80) {
      buf[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    return append(buf, n);
  }

  // A high surrogate escape not followed by its low half stands for U+FFFD.
  bool flushPendingHigh() {
    if (pendingHigh == 0) return true;
    pendingHigh = 0;
    return appendCodePoint(0xFFFD);
  }

  bool escapedUnit(std::uint32_t u) {
    if (pendingHigh != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        std::uint32_t cp = 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00);
        pendingHigh = 0;
        return appendCodePoint(cp);
      }
      if (!flushPendingHigh()) return false;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      pendingHigh = u;
      return true;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return appendCodePoint(0xFFFD);
    return appendCodePoint(u);
  }

  void beginString(bool isName) {
    stringIsName = isName;
    if (isName) {
      sink = depth == keptDepth ? Sink::kName : Sink::kDrop;
      name.clear();
      nameTooLong = false;
    }
    pendingHigh = 0;
    utf8Left = 0;
    lex = Lex::kString;
  }

  void endString() {
    if (stringIsName) {
      endName();
      lex = Lex::kColon;
    } else {
      endValue();
    }
    sink = Sink::kDrop;
  }

  // The first byte of a UTF-8 sequence; only well-formed sequences pass.
  bool leadByte(const unsigned char* at) {
    const unsigned char c = *at;
    utf8Low = 0x80;
    utf8High = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      utf8Left = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8Left = 2;
      if (c == 0xE0) utf8Low = 0xA0;
      if (c == 0xED) utf8High = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8Left = 3;
      if (c == 0xF0) utf8Low = 0x90;
      if (c == 0xF4) utf8High = 0x8F;
    } else {
      syntaxError(at, "invalid UTF-8 " + describeByte(c) + " in a string");
      return false;
    }
    return append(at, 1);
  }

  // --- the lexer ----------------------------------------------------------------

  const unsigned char* skipSpace(const unsigned char* p, const unsigned char* end) {
    for (; p < end; ++p) {
      const unsigned char c = *p;
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c != '\n') break;
      ++line;
      lineStart = offsetOf(p) + 1;
    }
    return p;
  }

  // Starts the value whose first byte is at `p`; returns the next byte to read.
  const unsigned char* startValue(const unsigned char* p) {
    const unsigned char c = *p;
    switch (c) {
      case '{':
        open(p, true, beginValue(Kind::kObject));
        return p + 1;
      case '[':
        open(p, false, beginValue(Kind::kArray));
        return p + 1;
      case '"':
        beginValue(Kind::kString);
        beginString(false);
        return p + 1;
      case '-':
        beginValue(Kind::kNumber);
        lex = Lex::kNumMinus;
        return p + 1;
      case 't':
      case 'f':
      case 'n':
        beginValue(c == 'n' ? Kind::kNull : Kind::kBoolean);
        literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
        literalAt = 1;
        lex = Lex::kLiteral;
        return p + 1;
      default:
        if (isDigit(c)) {
          beginValue(Kind::kNumber);
          lex = c == '0' ? Lex::kNumZero : Lex::kNumInt;
          return p + 1;
        }
        if (c == 0xEF && offsetOf(p) == 0) {
          lex = Lex::kBomSecond;
          return p + 1;
        }
        unexpected(p, "a value");
        return p;
    }
  }

  // Reads one piece; stops early once the reading is over.
  void read(const unsigned char* p, const unsigned char* end) {
    pieceBegin = p;
    while (p < end && !over()) {
      switch (lex) {
        case Lex::kBomSecond:
        case Lex::kBomThird:
          if (*p == (lex == Lex::kBomSecond ? 0xBB : 0xBF)) {
            if (lex == Lex::kBomThird) {
              failAt(0, "syntax error: byte-order mark before the value");
              break;
            }
            lex = Lex::kBomThird;
            ++p;
            break;
          }
          failAt(0, "syntax error: unexpected byte \\xef, expected a value");
          break;

        case Lex::kValue:
        case Lex::kValueOrClose:
          p = skipSpace(p, end);
          if (p == end) break;
          if (*p == ']' && lex == Lex::kValueOrClose) {
            close(p);
            ++p;
            break;
          }
          p = startValue(p);
          break;

        case Lex::kNameOrClose:
        case Lex::kName:
          p = skipSpace(p, end);
          if (p == end) break;
          if (*p == '"') {
            beginString(true);
            ++p;
          } else if (*p == '}' && lex == Lex::kNameOrClose) {
            close(p);
            ++p;
          } else {
            unexpected(p, lex == Lex::kName ? "a member name" : "a member name or '}'");
          }
          break;

        case Lex::kColon:
          p = skipSpace(p, end);
          if (p == end) break;
          if (*p != ':') {
            unexpected(p, "':' after a member name");
            break;
          }
          lex = Lex::kValue;
          ++p;
          break;

        case Lex::kAfterValue:
          p = skipSpace(p, end);
          if (p == end) break;
          if (*p == ',') {
            lex = topIsObject() ? Lex::kName : Lex::kValue;
            ++p;
          } else if (*p == '}' || *p == ']') {
            close(p);
            ++p;
          } else {
            unexpected(p, topIsObject() ? "',' or '}'" : "',' or ']'");
          }
          break;

        case Lex::kString:
          p = readString(p, end);
          break;

        case Lex::kEscape: {
          const unsigned char c = *p;
          if (c == 'u') {
            lex = Lex::kUnicode;
            hexLeft = 4;
            unit = 0;
            ++p;
            break;
          }
          unsigned char out;
          switch (c) {
            case '"':
            case '\\':
            case '/':
              out = c;
              break;
            case 'b':
              out = '\b';
              break;
            case 'f':
              out = '\f';
              break;
            case 'n':
              out = '\n';
              break;
            case 'r':
              out = '\r';
              break;
            case 't':
              out = '\t';
              break;
            default:
              syntaxError(p, "invalid escape: '\\' followed by " + describeByte(c));
              continue;
          }
          if (flushPendingHigh() && append(&out, 1)) lex = Lex::kString;
          ++p;
          break;
        }

        case Lex::kUnicode: {
          const int h = hexValue(*p);
          if (h < 0) {
            unexpected(p, "a hex digit in a \\u escape");
            break;
          }
          unit = unit * 16 + static_cast<std::uint32_t>(h);
          ++p;
          if (--hexLeft > 0) break;
          lex = Lex::kString;
          escapedUnit(unit);
          break;
        }

        case Lex::kLiteral:
          if (*p != static_cast<unsigned char>(literal[literalAt])) {
            syntaxError(
                p, "unexpected " + describeByte(*p) + " in a literal, expected '" + literal + "'");
            break;
          }
          ++p;
          if (literal[++literalAt] == '\0') endValue();
          break;

        default:
          p = readNumber(p, end);
          break;
      }
    }
  }

  const unsigned char* readString(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
      if (utf8Left > 0) {
        if (*p < utf8Low || *p > utf8High) {
          syntaxError(p, "invalid UTF-8 " + describeByte(*p) + " in a string");
          return p;
        }
        if (!append(p, 1)) return p;
        utf8Low = 0x80;
        utf8High = 0xBF;
        --utf8Left;
        ++p;
        continue;
      }
      if (pendingHigh != 0 && *p != '\\' && !flushPendingHigh()) return p;
      const unsigned char* run = p;
      while (p < end && kStringClass[*p] == kPlain) ++p;
      if (p != run && !append(run, static_cast<std::size_t>(p - run))) return p;
      if (p == end) return p;
      switch (kStringClass[*p]) {
        case kQuote:
          endString();
          return p + 1;
        case kBackslash:
          lex = Lex::kEscape;
          return p + 1;
        case kControl: {
          char buf[64];
          std::snprintf(buf, sizeof buf, "control character U+%04X in a string must be escaped",
                        *p);
          syntaxError(p, buf);
          return p;
        }
        default:
          if (!leadByte(p)) return p;
          ++p;
          break;
      }
    }
    return p;
  }

  // Numbers are checked, never converted: none of their values is used.
  const unsigned char* readNumber(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
      const unsigned char c = *p;
      switch (lex) {
        case Lex::kNumMinus:
          if (!isDigit(c)) {
            unexpected(p, "a digit after '-'");
            return p;
          }
          lex = c == '0' ? Lex::kNumZero : Lex::kNumInt;
          ++p;
          break;
        case Lex::kNumZero:
          if (isDigit(c)) {
            syntaxError(p, "a number cannot have a leading zero");
            return p;
          }
          [[fallthrough]];
        case Lex::kNumInt:
          while (p < end && isDigit(*p)) ++p;
          if (p == end) return p;
          if (*p == '.') {
            lex = Lex::kNumDot;
            ++p;
          } else if (*p == 'e' || *p == 'E') {
            lex = Lex::kNumExp;
            ++p;
          } else {
            endValue();
            return p;
          }
          break;
        case Lex::kNumDot:
          if (!isDigit(c)) {
            unexpected(p, "a digit after '.'");
            return p;
          }
          lex = Lex::kNumFrac;
          ++p;
          break;
        case Lex::kNumFrac:
          while (p < end && isDigit(*p)) ++p;
          if (p == end) return p;
          if (*p == 'e' || *p == 'E') {
            lex = Lex::kNumExp;
            ++p;
          } else {
            endValue();
            return p;
          }
          break;
        case Lex::kNumExp:
          if (c == '+' || c == '-') {
            lex = Lex::kNumExpSign;
            ++p;
            break;
          }
          [[fallthrough]];
        case Lex::kNumExpSign:
          if (!isDigit(c)) {
            unexpected(p, "a digit in the exponent");
            return p;
          }
          lex = Lex::kNumExpDigits;
          ++p;
          break;
        case Lex::kNumExpDigits:
          while (p < end && isDigit(*p)) ++p;
          if (p == end) return p;
          endValue();
          return p;
        default:
          return p;
      }
    }
    return p;
  }

  // The end of the body.
  void end() {
    if (over()) return;
    const char* missing = nullptr;
    switch (lex) {
      case Lex::kBomSecond:
      case Lex::kBomThird:
        failAt(0, "syntax error: unexpected byte \\xef, expected a value");
        return;
      case Lex::kNumZero:
      case Lex::kNumInt:
      case Lex::kNumFrac:
      case Lex::kNumExpDigits:
        if (depth == 0) {
          lex = Lex::kDone;
          return;
        }
        missing = ", expected ',' or a closing bracket";
        break;
      case Lex::kValue:
      case Lex::kValueOrClose:
        missing = ", expected a value";
        break;
      case Lex::kNameOrClose:
      case Lex::kName:
        missing = ", expected a member name";
        break;
      case Lex::kColon:
        missing = ", expected ':'";
        break;
      case Lex::kAfterValue:
        missing = topIsObject() ? ", expected ',' or '}'" : ", expected ',' or ']'";
        break;
      case Lex::kString:
      case Lex::kEscape:
      case Lex::kUnicode:
        missing = " inside a string";
        break;
      case Lex::kLiteral:
        missing = " inside a literal";
        break;
      default:
        missing = " inside a number";
        break;
    }
    failAt(base, std::string("syntax error: unexpected end of input") + missing);
  }
};

StatusReader::StatusReader(ReadOptions options) : s_(std::make_unique<State>()) {
  s_->signatures = options.signatures;
}
StatusReader::~StatusReader() = default;
StatusReader::StatusReader(StatusReader&&) noexcept = default;
StatusReader& StatusReader::operator=(StatusReader&&) noexcept = default;

bool StatusReader::feed(std::string_view piece) {
  if (s_->over()) return true;
  const auto* begin = reinterpret_cast<const unsigned char*>(piece.data());
  s_->read(begin, begin + piece.size());
  s_->base += piece.size();
  return s_->over();
}

bool StatusReader::done() const {
  return s_->over();
}

Result<JSONStatus> StatusReader::finish() && {
  s_->end();
  if (s_->error) return fail(std::move(*s_->error));
  if (!s_->typeError.empty()) return fail(std::move(s_->typeError));
  return std::move(s_->status);
}

}  // namespace zv
