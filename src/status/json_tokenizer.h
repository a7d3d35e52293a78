// An incremental JSON tokenizer: fed a text in pieces that may end anywhere,
// it checks the syntax of the first value and tells a handler where values
// start, what their strings hold and where containers end. It builds nothing:
// it keeps one bit per open container and the token in hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

class JsonTokenizer {
 public:
  // Containers nested deeper than this end the reading with an error; each
  // level costs one bit.
  static constexpr std::size_t kMaxDepth = std::size_t{1} << 24;

  enum class Kind : std::uint8_t { kNull, kBoolean, kNumber, kString, kArray, kObject };

  // What the tokenizer reports. The handler hears of the first value and of
  // what lies directly inside the containers it accepted; whatever lies in a
  // value it turned down is still checked, but not reported.
  class Handler {
   public:
    // A value of `kind` starts; it is told at its first byte, before the rest
    // is checked. For a string the answer says whether to receive its
    // characters; for an array or object, whether to hear of what it holds
    // and of its end. For other kinds the answer does not matter.
    virtual bool value(Kind kind) = 0;
    // A member name of an accepted object starts; the answer says whether to
    // receive its characters.
    virtual bool name() = 0;
    // Characters of an accepted string or name, escapes resolved, in UTF-8.
    // A string may come in several calls, split anywhere, even inside a
    // character. Returning false stops the reading at once.
    virtual bool characters(std::string_view bytes) = 0;
    // The accepted string or name ended.
    virtual void endString() = 0;
    // The accepted array or object ended.
    virtual void endContainer() = 0;

   protected:
    ~Handler() = default;
  };

  // The handler must outlive the tokenizer.
  explicit JsonTokenizer(Handler& handler) : handler_(handler) {}

  // Reads the next piece. Returns true once the reading is over: the first
  // value is complete, a syntax error was found, or the handler stopped it.
  // From then on nothing more is looked at.
  bool feed(std::string_view piece);
  bool done() const { return over(); }

  // The end of the text: a top-level number ends here, and a value that is
  // not complete is an error. Returns the syntax error, if any; a reading
  // that the handler stopped is not one.
  Result<> finish();

 private:
  using Byte = const unsigned char*;

  // Where the tokenizer is. Each state names what it waits for.
  enum class State : std::uint8_t {
    kBomSecond,  // the text began with 0xEF: a byte-order mark, or a bad byte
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
    kStopped,  // by the handler
  };

  bool over() const { return state_ >= State::kDone; }

  // One handler per state; each reads from `p` (never at `end`) and returns
  // the next byte to read.
  Byte step(Byte p, Byte end);
  Byte onBom(Byte p);
  Byte onValue(Byte p, Byte end);
  Byte onName(Byte p, Byte end);
  Byte onColon(Byte p, Byte end);
  Byte onAfterValue(Byte p, Byte end);
  Byte onString(Byte p, Byte end);
  Byte onUtf8Continuation(Byte p);
  Byte onEscape(Byte p);
  Byte onUnicode(Byte p);
  Byte onLiteral(Byte p);
  Byte onDigitRequired(Byte p);
  Byte onDigits(Byte p, Byte end);

  Byte skipSpace(Byte p, Byte end);
  Byte startValue(Byte p);
  bool heard() const { return depth_ == heardDepth_; }
  void open(Byte at, bool object);
  void close(Byte at);
  bool topIsObject() const;
  void endValue() { state_ = depth_ == 0 ? State::kDone : State::kAfterValue; }

  void startString(bool isName, bool keep);
  void endString();
  bool emit(Byte bytes, std::size_t n);
  bool emitCodePoint(std::uint32_t cp);
  bool flushPendingHigh();
  bool escapedUnit(std::uint32_t u);
  bool leadByte(Byte at);

  std::uint64_t offsetOf(Byte p) const {
    return base_ + static_cast<std::uint64_t>(p - pieceBegin_);
  }
  void failAt(std::uint64_t offset, const std::string& what);
  void syntaxError(Byte at, const std::string& what);
  void unexpected(Byte at, const char* expected);
  const char* whatEndsTooSoon() const;

  Handler& handler_;
  State state_ = State::kValue;

  // Position: bytes before the current piece, the line, and where it began.
  std::uint64_t base_ = 0;
  Byte pieceBegin_ = nullptr;
  std::uint64_t line_ = 1;
  std::uint64_t lineStart_ = 0;

  // The open containers, one bit each (set for an object). The handler hears
  // of the first `heardDepth_` of them; deeper ones are only checked.
  std::vector<std::uint64_t> objectBits_;
  std::size_t depth_ = 0;
  std::size_t heardDepth_ = 0;

  // The string in hand.
  bool isName_ = false;
  bool keep_ = false;  // its characters go to the handler
  std::uint32_t unit_ = 0;
  int hexLeft_ = 0;
  std::uint32_t pendingHigh_ = 0;  // a high surrogate escape waiting for its low half
  int utf8Left_ = 0;
  unsigned char utf8Low_ = 0x80, utf8High_ = 0xBF;

  // The literal in hand.
  const char* literal_ = nullptr;
  std::size_t literalAt_ = 0;

  std::optional<std::string> error_;
};

}  // namespace zv
