/*
 * Runs a byte-at-a-time state machine over JSON text that arrives in pieces. feed walks each
 * piece, and step dispatches on state_ to one handler per state; each handler consumes what it
 * can, changes state_ and returns where reading resumes. A token cut between pieces therefore
 * continues from saved fields such as utf8Left_, hexLeft_, pendingHigh_ and literalAt_. The
 * handler is reached only through heard(), the keep flag set by startString, and emit. Every error
 * goes through failAt into error_ and kFailed, and finish, called after the last piece, judges a
 * text that ends in the middle of a token.
 */
#include "status/json_tokenizer.h"

#include <array>
#include <cstdio>

namespace zv {
namespace {

// How a byte inside a string is handled.
enum ByteClass : unsigned char { kPlain, kQuote, kBackslash, kControl, kHigh };

// Built at compile time so onString can classify each string byte with one lookup. The quote and
// backslash entries are written after the range rule because both are below 0x80 and would
// otherwise stay kPlain.
constexpr std::array<unsigned char, 256> kStringClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Bytes below 0x20 must be escaped inside a JSON string, and bytes from 0x80 up go to leadByte
    // rather than into the plain run.
    table[c] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : kPlain;
  }
  table['"'] = kQuote;
  table['\\'] = kBackslash;
  return table;
}();

// Returns 0 to 15 for a hex digit of either case, e.g. 'B' gives 11, and -1 otherwise, which
// onUnicode reports as an error.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Returning end when the run reaches the end of the piece lets onDigits wait for the next feed to
// continue the number.
const unsigned char* skipDigits(const unsigned char* p, const unsigned char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// The byte a one-character escape stands for, or -1.
int escapedByte(unsigned char c) {
  // 'u' never arrives here, because onEscape checks for it first; any other unlisted byte gives -1
  // and an invalid-escape error.
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// A body that begins with 0xEF not followed by the rest of a byte-order mark.
constexpr const char* kNotABom = "syntax error: unexpected byte \\xef, expected a value";

// A byte for an error text, printable whatever it is.
std::string describeByte(unsigned char c) {
  char buf[16];
  // Printable ASCII is quoted, e.g. 'x'; space is spelled out; controls and bytes from 0x7f up are
  // shown in hex, e.g. byte \x0b. The longest form fits the 16-byte buffer.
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

bool JsonTokenizer::feed(std::string_view piece) {
  // Returns before base_ grows, so nothing fed after the end is looked at.
  if (over()) return true;
  auto p = reinterpret_cast<Byte>(piece.data());
  const Byte end = p + piece.size();
  // offsetOf adds base_ to the distance from this pointer, giving offsets in the whole text; base_
  // is advanced only after the loop.
  pieceBegin_ = p;
  while (p < end && !over()) p = step(p, end);
  base_ += piece.size();
  // A top-level number is never complete here, since only a following byte or finish can end it.
  return over();
}

Result<> JsonTokenizer::finish() {
  // A text that stops after 0xEF or 0xEF 0xBB gets the same message as 0xEF followed by a wrong
  // byte.
  if (state_ == State::kBomSecond || state_ == State::kBomThird) {
    failAt(0, kNotABom);
  } else if (!over()) {
    const char* missing = whatEndsTooSoon();
    if (missing == nullptr) {
      // A top-level number needs no closing byte, so the end of the text completes it.
      state_ = State::kDone;
    } else {
      // base_ now holds the full length, so the column points just past the last byte, e.g. "["
      // gives column 2.
      failAt(base_, std::string("syntax error: unexpected end of input") + missing);
    }
  }
  // A kStopped reading has no error_ and so succeeds, as kDone does.
  if (error_) return fail(*error_);
  return {};
}

// What the text lacks when it ends in the current state, or null when it may
// end here (after a top-level number).
const char* JsonTokenizer::whatEndsTooSoon() const {
  switch (state_) {
    case State::kNumZero:
    case State::kNumInt:
    case State::kNumFrac:
    case State::kNumExpDigits:
      // Only number states that may end are listed here; those still waiting for a digit fall to
      // the default.
      return depth_ == 0 ? nullptr : ", expected ',' or a closing bracket";
    case State::kValue:
    case State::kValueOrClose:
      return ", expected a value";
    case State::kNameOrClose:
    case State::kName:
      return ", expected a member name";
    case State::kColon:
      return ", expected ':'";
    case State::kAfterValue:
      // kAfterValue occurs only with depth_ above 0, because endValue goes to kDone at the top
      // level, so topIsObject has a container to read.
      return topIsObject() ? ", expected ',' or '}'" : ", expected ',' or ']'";
    case State::kString:
    case State::kEscape:
    case State::kUnicode:
      return " inside a string";
    case State::kLiteral:
      return " inside a literal";
    default:
      return " inside a number";
  }
}

// --- errors -------------------------------------------------------------------

void JsonTokenizer::failAt(std::uint64_t offset, const std::string& what) {
  error_ = "parse error at line " + std::to_string(line_) + ", column " +
           std::to_string(offset - lineStart_ + 1) + ": " + what;
  // kFailed makes over() true, which ends feed's loop at once.
  state_ = State::kFailed;
}

void JsonTokenizer::syntaxError(Byte at, const std::string& what) {
  failAt(offsetOf(at), "syntax error: " + what);
}

void JsonTokenizer::unexpected(Byte at, const char* expected) {
  // Reads *at, so at must point inside the current piece.
  syntaxError(at, "unexpected " + describeByte(*at) + ", expected " + expected);
}

// --- the states ---------------------------------------------------------------
// The states' handlers, and what they call for each token, are inline so that
// the compiler folds them into feed's loop; as separate calls they made reading
// a large document about a third slower.

inline JsonTokenizer::Byte JsonTokenizer::step(Byte p, Byte end) {
  switch (state_) {
    case State::kBomSecond:
    case State::kBomThird:
      return onBom(p);
    case State::kValue:
    case State::kValueOrClose:
      return onValue(p, end);
    case State::kNameOrClose:
    case State::kName:
      return onName(p, end);
    case State::kColon:
      return onColon(p, end);
    case State::kAfterValue:
      return onAfterValue(p, end);
    case State::kString:
      return onString(p, end);
    case State::kEscape:
      return onEscape(p);
    case State::kUnicode:
      return onUnicode(p);
    case State::kLiteral:
      return onLiteral(p);
    case State::kNumMinus:
    case State::kNumDot:
    case State::kNumExp:
    case State::kNumExpSign:
      return onDigitRequired(p);
    case State::kNumZero:
    case State::kNumInt:
    case State::kNumFrac:
    case State::kNumExpDigits:
      return onDigits(p, end);
    default:
      // kDone, kFailed and kStopped land here, but feed's loop never calls step in them.
      return end;
  }
}

inline JsonTokenizer::Byte JsonTokenizer::onBom(Byte p) {
  // Every path fails but one: a mismatch means the leading 0xEF was a stray byte, and a full mark
  // is refused as coming before the value.
  if (*p != (state_ == State::kBomSecond ? 0xBB : 0xBF)) {
    failAt(0, kNotABom);
  } else if (state_ == State::kBomThird) {
    failAt(0, "syntax error: byte-order mark before the value");
  } else {
    // On a match the state is kept for the third byte, which may come in the next piece.
    state_ = State::kBomThird;
    return p + 1;
  }
  return p;
}

inline JsonTokenizer::Byte JsonTokenizer::onValue(Byte p, Byte end) {
  p = skipSpace(p, end);
  if (p == end) return p;
  // Only right after '[' may ']' close; kValue, reached after a comma, sends it to startValue, so
  // "[1,]" is an error.
  if (*p == ']' && state_ == State::kValueOrClose) {
    close(p);
    return p + 1;
  }
  return startValue(p);
}

inline JsonTokenizer::Byte JsonTokenizer::onName(Byte p, Byte end) {
  p = skipSpace(p, end);
  if (p == end) return p;
  if (*p == '"') {
    // The handler is asked about a name only when this object is heard; otherwise the name is
    // checked but not passed on.
    startString(true, heard() && handler_.name());
  } else if (*p == '}' && state_ == State::kNameOrClose) {
    close(p);
  } else {
    unexpected(p, state_ == State::kName ? "a member name" : "a member name or '}'");
    return p;
  }
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onColon(Byte p, Byte end) {
  p = skipSpace(p, end);
  if (p == end) return p;
  if (*p != ':') {
    unexpected(p, "':' after a member name");
    return p;
  }
  // Unlike kValueOrClose, the value after ':' cannot be a closing bracket.
  state_ = State::kValue;
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onAfterValue(Byte p, Byte end) {
  p = skipSpace(p, end);
  if (p == end) return p;
  if (*p == ',') {
    // A comma in an object must be followed by a name, and in an array by a value.
    state_ = topIsObject() ? State::kName : State::kValue;
  } else if (*p == '}' || *p == ']') {
    close(p);
  } else {
    unexpected(p, topIsObject() ? "',' or '}'" : "',' or ']'");
    return p;
  }
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onString(Byte p, Byte end) {
  while (p < end) {
    // A multi-byte sequence started by leadByte, possibly in an earlier piece, is finished before
    // anything else is read.
    if (utf8Left_ > 0) {
      p = onUtf8Continuation(p);
      if (state_ != State::kString) return p;
      continue;
    }
    // A waiting high surrogate becomes U+FFFD as soon as a byte other than a backslash follows; a
    // backslash may start the low half, so onEscape and escapedUnit decide then.
    if (pendingHigh_ != 0 && *p != '\\' && !flushPendingHigh()) return p;
    const Byte run = p;
    while (p < end && kStringClass[*p] == kPlain) ++p;
    // A plain run goes out in one call, never empty; a false result means kStopped.
    if (p != run && !emit(run, static_cast<std::size_t>(p - run))) return p;
    if (p == end) return p;
    switch (kStringClass[*p]) {
      case kQuote:
        endString();
        return p + 1;
      case kBackslash:
        state_ = State::kEscape;
        return p + 1;
      case kControl: {
        char buf[64];
        // Control bytes are below 0x20, so four hex digits suffice, e.g. a raw newline reports
        // U+000A.
        std::snprintf(buf, sizeof buf, "control character U+%04X in a string must be escaped", *p);
        syntaxError(p, buf);
        return p;
      }
      default:
        // leadByte validates and emits the first byte and sets how many continuation bytes must
        // follow.
        if (!leadByte(p)) return p;
        ++p;
        break;
    }
  }
  return p;
}

// The byte after the first of a UTF-8 sequence; only well-formed sequences
// pass.
inline JsonTokenizer::Byte JsonTokenizer::onUtf8Continuation(Byte p) {
  // The allowed range is narrowed by leadByte for the first continuation only; afterwards it
  // widens back to 0x80 to 0xBF.
  if (*p < utf8Low_ || *p > utf8High_) {
    syntaxError(p, "invalid UTF-8 " + describeByte(*p) + " in a string");
    return p;
  }
  if (!emit(p, 1)) return p;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  --utf8Left_;
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onEscape(Byte p) {
  if (*p == 'u') {
    state_ = State::kUnicode;
    hexLeft_ = 4;
    unit_ = 0;
    return p + 1;
  }
  const int out = escapedByte(*p);
  if (out < 0) {
    syntaxError(p, "invalid escape: '\\' followed by " + describeByte(*p));
    return p;
  }
  const auto byte = static_cast<unsigned char>(out);
  if (flushPendingHigh() && emit(&byte, 1)) state_ = State::kString;
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onUnicode(Byte p) {
  const int h = hexValue(*p);
  if (h < 0) {
    unexpected(p, "a hex digit in a \\u escape");
    return p;
  }
  // Digits build the unit most significant first, e.g. 0, 0, e, 9 give 0xE9.
  unit_ = unit_ * 16 + static_cast<std::uint32_t>(h);
  if (--hexLeft_ == 0) {
    // kString is set before escapedUnit so that a stop inside it, which sets kStopped, survives.
    state_ = State::kString;
    escapedUnit(unit_);
  }
  return p + 1;
}

inline JsonTokenizer::Byte JsonTokenizer::onLiteral(Byte p) {
  // literalAt_ starts at 1 because startValue consumed the first letter; in "nul1" the '1' is
  // compared with 'l' and fails.
  if (*p != static_cast<unsigned char>(literal_[literalAt_])) {
    syntaxError(p, "unexpected " + describeByte(*p) + " in a literal, expected '" + literal_ + "'");
    return p;
  }
  // The value ends on its last letter, so in "nullx" the reading is over before 'x' is read.
  if (literal_[++literalAt_] == '\0') endValue();
  return p + 1;
}

// Numbers are checked, never converted. These states wait for one digit: after
// '-', after '.', and at the start of the exponent, which may take a sign.
inline JsonTokenizer::Byte JsonTokenizer::onDigitRequired(Byte p) {
  const unsigned char c = *p;
  // Only the byte right after 'e' or 'E' may be a sign; kNumExpSign then needs a digit, so "1e-+2"
  // fails at '+'.
  if (state_ == State::kNumExp && (c == '+' || c == '-')) {
    state_ = State::kNumExpSign;
    return p + 1;
  }
  if (!isDigit(c)) {
    unexpected(p, state_ == State::kNumMinus ? "a digit after '-'"
                  : state_ == State::kNumDot ? "a digit after '.'"
                                             : "a digit in the exponent");
    return p;
  }
  switch (state_) {
    case State::kNumMinus:
      // A leading 0 goes to kNumZero, where onDigits refuses a further digit.
      state_ = c == '0' ? State::kNumZero : State::kNumInt;
      break;
    case State::kNumDot:
      state_ = State::kNumFrac;
      break;
    default:
      state_ = State::kNumExpDigits;
      break;
  }
  return p + 1;
}

// These states are inside a run of digits (the integer part, the fraction or
// the exponent) and end it at the first other byte, which either goes on to
// the next part or ends the number.
inline JsonTokenizer::Byte JsonTokenizer::onDigits(Byte p, Byte end) {
  if (state_ == State::kNumZero && isDigit(*p)) {
    syntaxError(p, "a number cannot have a leading zero");
    return p;
  }
  p = skipDigits(p, end);
  // The run may go on in the next piece, so the number is not ended here.
  if (p == end) return p;
  const bool integer = state_ == State::kNumZero || state_ == State::kNumInt;
  // '.' is taken only in the integer part, and 'e' only before an exponent has begun; in "1.5e3"
  // the '.' follows kNumInt and the 'e' follows kNumFrac.
  if (integer && *p == '.') {
    state_ = State::kNumDot;
  } else if (state_ != State::kNumExpDigits && (*p == 'e' || *p == 'E')) {
    state_ = State::kNumExp;
  } else {
    // The byte that ended the number is not consumed: kAfterValue reads it again, or, at the top
    // level, it stays unread, as the ']' of "12]" does.
    endValue();
    return p;
  }
  return p + 1;
}

// --- values and containers -------------------------------------------------------

inline JsonTokenizer::Byte JsonTokenizer::skipSpace(Byte p, Byte end) {
  for (; p < end; ++p) {
    const unsigned char c = *p;
    // A lone '\r' does not start a line, so "\r\n" counts once.
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c != '\n') break;
    ++line_;
    lineStart_ = offsetOf(p) + 1;
  }
  return p;
}

// Starts the value whose first byte is at `p`; returns the next byte to read.
inline JsonTokenizer::Byte JsonTokenizer::startValue(Byte p) {
  const unsigned char c = *p;
  if (c == '{' || c == '[') {
    open(p, c == '{');
  } else if (c == '"') {
    startString(false, heard() && handler_.value(Kind::kString));
  } else if (c == '-' || isDigit(c)) {
    if (heard()) handler_.value(Kind::kNumber);
    state_ = c == '-' ? State::kNumMinus : c == '0' ? State::kNumZero : State::kNumInt;
  } else if (c == 't' || c == 'f' || c == 'n') {
    if (heard()) handler_.value(c == 'n' ? Kind::kNull : Kind::kBoolean);
    literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
    literalAt_ = 1;
    state_ = State::kLiteral;
  } else if (c == 0xEF && offsetOf(p) == 0) {
    state_ = State::kBomSecond;
  } else {
    unexpected(p, "a value");
    return p;
  }
  return p + 1;
}

inline void JsonTokenizer::open(Byte at, bool object) {
  // The handler is asked before the depth limit is checked.
  const bool accepted = heard() && handler_.value(object ? Kind::kObject : Kind::kArray);
  if (depth_ == kMaxDepth) {
    failAt(offsetOf(at), "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return;
  }
  // A word is appended only the first time a multiple of 64 is entered; words left from deeper
  // nesting earlier are reused. E.g. depth_ 64 uses word 1, bit 0.
  if (depth_ % 64 == 0 && objectBits_.size() <= depth_ / 64) objectBits_.push_back(0);
  std::uint64_t& word = objectBits_[depth_ / 64];
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  // The bit is cleared for arrays because a reused word may still hold an earlier object's bit.
  word = object ? (word | bit) : (word & ~bit);
  ++depth_;
  // A declined container leaves heardDepth_ below depth_, so heard() is false for everything
  // inside it until the matching close.
  if (accepted) heardDepth_ = depth_;
  state_ = object ? State::kNameOrClose : State::kValueOrClose;
}

inline void JsonTokenizer::close(Byte at) {
  const bool object = *at == '}';
  // A bracket that does not match the innermost container is a syntax error, e.g. "[1}".
  if (object != topIsObject()) {
    unexpected(at, topIsObject() ? "',' or '}'" : "',' or ']'");
    return;
  }
  --depth_;
  // The end is reported only for an accepted container; e.g. an accepted top-level array goes from
  // depth 1 to 0, heardDepth_ 1 is above 0, so endContainer is called and heardDepth_ becomes 0.
  if (heardDepth_ > depth_) {
    heardDepth_ = depth_;
    handler_.endContainer();
  }
  endValue();
}

inline bool JsonTokenizer::topIsObject() const {
  // Requires depth_ of at least 1; depth_ 65 reads word 1, bit 0.
  return (objectBits_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1;
}

// --- strings ------------------------------------------------------------------

inline void JsonTokenizer::startString(bool isName, bool keep) {
  isName_ = isName;
  keep_ = keep;
  // Per-string state is cleared so that a surrogate or UTF-8 count cannot carry over from the
  // previous string.
  pendingHigh_ = 0;
  utf8Left_ = 0;
  state_ = State::kString;
}

inline void JsonTokenizer::endString() {
  if (keep_) handler_.endString();
  keep_ = false;
  if (isName_) {
    state_ = State::kColon;
  } else {
    endValue();
  }
}

inline bool JsonTokenizer::emit(Byte bytes, std::size_t n) {
  // A string that is not kept is still validated, but its characters are dropped and reading goes
  // on.
  if (!keep_) return true;
  if (handler_.characters(std::string_view(reinterpret_cast<const char*>(bytes), n))) return true;
  state_ = State::kStopped;
  return false;
}

bool JsonTokenizer::emitCodePoint(std::uint32_t cp) {
  unsigned char buf[4];
  std::size_t n;
  // Standard UTF-8 in one to four bytes, e.g. 0xE9 gives 0xC3 0xA9. Surrogate pairing yields at
  // most 0x10FFFF, so four bytes suffice.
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
  return emit(buf, n);
}

// A high surrogate escape not followed by its low half stands for U+FFFD.
bool JsonTokenizer::flushPendingHigh() {
  // Returns false only when the handler refuses the U+FFFD bytes.
  if (pendingHigh_ == 0) return true;
  pendingHigh_ = 0;
  return emitCodePoint(0xFFFD);
}

bool JsonTokenizer::escapedUnit(std::uint32_t u) {
  if (pendingHigh_ != 0) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      // Joins the two halves; e.g. 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      const std::uint32_t cp = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (u - 0xDC00);
      pendingHigh_ = 0;
      return emitCodePoint(cp);
    }
    // Any other unit flushes the high half as U+FFFD and is then handled on its own, possibly
    // becoming the next pending high half.
    if (!flushPendingHigh()) return false;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    pendingHigh_ = u;
    return true;
  }
  // A low half with no high half before it becomes U+FFFD.
  if (u >= 0xDC00 && u <= 0xDFFF) return emitCodePoint(0xFFFD);
  return emitCodePoint(u);
}

// The first byte of a UTF-8 sequence; only well-formed sequences pass.
inline bool JsonTokenizer::leadByte(Byte at) {
  const unsigned char c = *at;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  // As UTF-8 requires, 0xC0, 0xC1, bytes from 0xF5 up and stray continuation bytes are refused.
  // The narrowed first ranges exclude overlong forms (after 0xE0 and 0xF0), encoded surrogates
  // (after 0xED) and code points above U+10FFFF (after 0xF4).
  if (c >= 0xC2 && c <= 0xDF) {
    utf8Left_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    utf8Left_ = 2;
    if (c == 0xE0) utf8Low_ = 0xA0;
    if (c == 0xED) utf8High_ = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    utf8Left_ = 3;
    if (c == 0xF0) utf8Low_ = 0x90;
    if (c == 0xF4) utf8High_ = 0x8F;
  } else {
    syntaxError(at, "invalid UTF-8 " + describeByte(c) + " in a string");
    return false;
  }
  // The lead byte is emitted at once, so a character may reach the handler split across calls.
  return emit(at, 1);
}

}  // namespace zv
