#include "status/status_reader.h"

#include <optional>
#include <span>
#include <string>

#include "status/json_tokenizer.h"

namespace zv {
namespace {

using Kind = JsonTokenizer::Kind;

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

template <class Field>
const Field* selectKey(std::string_view name, std::span<const Field> fields) {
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

// The texts a section is read for, without or with the signatures.
constexpr std::span<const PlatformText> kTexts =
    std::span(kPlatformTexts).first(kUnsignedPlatformTexts);
constexpr std::span<const PlatformText> kTextsWithSignatures = kPlatformTexts;

// A decoded member name longer than this matches no key (the longest key is
// 24 letters, each at most 3 bytes when folded), so only this much is kept.
constexpr std::size_t kMaxNameBytes = 80;

// "Section" or "Section.Text" in double quotes, as errors name a key.
std::string keyName(const char* section, const char* text = nullptr) {
  std::string out = "\"";
  out += section;
  if (text != nullptr) {
    out += '.';
    out += text;
  }
  out += '"';
  return out;
}

}  // namespace

// Gives the tokens their meaning: the tokenizer reports the top-level value,
// the members of the document and those of the section being filled; every
// other value is turned down, so that the tokenizer only checks it.
struct StatusReader::State final : JsonTokenizer::Handler {
  // Where the reader is: which value the tokenizer reports next.
  enum class Level : std::uint8_t { kTop, kDocument, kSection };
  // Where the characters of an accepted string go.
  enum class Sink : std::uint8_t { kName, kText };

  JsonTokenizer tokenizer{*this};
  Level level = Level::kTop;

  // The member in hand: its name, and the key it selected.
  Sink sink = Sink::kName;
  std::string memberName;
  bool nameTooLong = false;
  const SectionField* sectionField = nullptr;
  const PlatformText* textField = nullptr;

  // The document being filled.
  bool signatures = false;
  JSONStatus status;
  Platform* section = nullptr;
  const char* sectionKey = nullptr;
  std::string* text = nullptr;
  std::string typeError;
  std::optional<std::string> error;

  void noteTypeError(std::string subject, const char* expected, Kind found) {
    if (!typeError.empty()) return;
    typeError = std::move(subject);
    typeError += ": expected ";
    typeError += expected;
    typeError += ", found ";
    typeError += describe(found);
  }

  // --- one handler per level ---------------------------------------------------

  bool topValue(Kind kind) {
    if (kind == Kind::kObject) {
      level = Level::kDocument;
      return true;
    }
    if (kind != Kind::kNull) noteTypeError("status document", "an object", kind);
    return false;
  }

  bool sectionValue(Kind kind) {
    if (sectionField == nullptr) return false;
    if (kind == Kind::kObject) {
      section = &(status.*(sectionField->section));
      sectionKey = sectionField->key;
      level = Level::kSection;
      return true;
    }
    if (kind != Kind::kNull) noteTypeError(keyName(sectionField->key), "an object", kind);
    return false;
  }

  bool textValue(Kind kind) {
    if (textField == nullptr) return false;
    if (kind == Kind::kString) {
      text = &(section->*(textField->text));
      // If the document fails later, none of it is used, so the text can be
      // built in place.
      text->clear();
      sink = Sink::kText;
      return true;
    }
    if (kind != Kind::kNull) noteTypeError(keyName(sectionKey, textField->key), "a string", kind);
    return false;
  }

  // --- what the tokenizer reports ---------------------------------------------------

  bool value(Kind kind) override {
    switch (level) {
      case Level::kTop:
        return topValue(kind);
      case Level::kDocument:
        return sectionValue(kind);
      case Level::kSection:
        return textValue(kind);
    }
    return false;
  }

  bool name() override {
    sink = Sink::kName;
    memberName.clear();
    nameTooLong = false;
    return true;
  }

  bool characters(std::string_view bytes) override {
    if (sink == Sink::kText) {
      if (text->size() + bytes.size() > kMaxTextBytes) {
        error = keyName(sectionKey, textField->key) + ": text longer than " +
                std::to_string(kMaxTextBytes) + " bytes";
        return false;
      }
      text->append(bytes);
    } else if (!nameTooLong) {
      if (memberName.size() + bytes.size() > kMaxNameBytes) {
        nameTooLong = true;
      } else {
        memberName.append(bytes);
      }
    }
    return true;
  }

  void endString() override {
    if (sink != Sink::kName) return;
    const std::string_view n = nameTooLong ? std::string_view() : std::string_view(memberName);
    if (level == Level::kDocument) {
      sectionField = nameTooLong ? nullptr : selectKey(n, std::span<const SectionField>(kSections));
    } else {
      textField = nameTooLong  ? nullptr
                  : signatures ? selectKey(n, kTextsWithSignatures)
                               : selectKey(n, kTexts);
    }
  }

  void endContainer() override {
    level = level == Level::kSection ? Level::kDocument : Level::kTop;
  }
};

StatusReader::StatusReader(ReadOptions options) : s_(std::make_unique<State>()) {
  s_->signatures = options.signatures;
}
StatusReader::~StatusReader() = default;
StatusReader::StatusReader(StatusReader&&) noexcept = default;
StatusReader& StatusReader::operator=(StatusReader&&) noexcept = default;

bool StatusReader::feed(std::string_view piece) {
  return s_->tokenizer.feed(piece);
}

bool StatusReader::done() const {
  return s_->tokenizer.done();
}

Result<JSONStatus> StatusReader::finish() && {
  auto syntax = s_->tokenizer.finish();
  // A text over its limit stops the tokenizer, so no syntax error follows it.
  if (s_->error) return fail(std::move(*s_->error));
  if (!syntax) return std::unexpected(std::move(syntax.error()));
  if (!s_->typeError.empty()) return fail(std::move(s_->typeError));
  return std::move(s_->status);
}

}  // namespace zv
