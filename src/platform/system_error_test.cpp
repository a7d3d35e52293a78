/*
 * Checks the mapping between system error numbers and kinds in both directions, and the message
 * text each constructor builds. The cases cover every listed number, some unlisted ones and 0.
 * Each case also goes through failErrno, to check that its code, kind and isNotFound travel with
 * the message.
 */
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zv {
namespace {

TEST(SystemError, EachNumberCallersTellApartHasItsKind) {
  struct Case {
    int code;
    ErrorKind kind;
  } cases[] = {
      {ENOENT, ErrorKind::kNotFound},   {EEXIST, ErrorKind::kExists},
      {ENOTDIR, ErrorKind::kNotFolder}, {ENAMETOOLONG, ErrorKind::kTooLong},
      {ELOOP, ErrorKind::kLoop},        {EINVAL, ErrorKind::kInvalid},
      {EACCES, ErrorKind::kOther},      {EISDIR, ErrorKind::kOther},
      {0, ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    // The system's text for the number labels any failure, so the failing case can be told apart.
    SCOPED_TRACE(std::strerror(c.code));
    EXPECT_EQ(errorKindOf(c.code), c.kind);
    const Error e = failErrno("open", "/x", c.code).error();
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.kind, c.kind);
    // Only ENOENT counts as not found; the unlisted EACCES and EISDIR do not.
    EXPECT_EQ(e.isNotFound(), c.code == ENOENT);
  }
}

TEST(SystemError, TextIsTheSystemsWithTheOperationAndPathInFront) {
  const std::string text = std::strerror(ENOENT);
  EXPECT_EQ(failErrno(ENOENT).error().message, text);
  EXPECT_EQ(failErrno("getcwd", ENOENT).error().message, "getcwd: " + text);
  EXPECT_EQ(failErrno("open", "/x", ENOENT).error().message, "open /x: " + text);
  // A library's own message keeps its text unchanged, while the number alone decides the kind.
  const Error library = systemError("Can't open file", ENOENT);
  EXPECT_EQ(library.message, "Can't open file");
  EXPECT_TRUE(library.isNotFound());
  EXPECT_EQ(systemError("Zip archive inconsistent", 0).kind, ErrorKind::kOther);
}

// An error made above the platform carries the number the system gives its
// kind, so that it cannot be told from the system's own.
TEST(SystemError, ErrorOfAKindHasTheSystemsNumberForIt) {
  for (ErrorKind kind : {ErrorKind::kNotFound, ErrorKind::kExists, ErrorKind::kNotFolder,
                         ErrorKind::kTooLong, ErrorKind::kLoop, ErrorKind::kInvalid}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Error e = errorOf(kind, "what went wrong");
    EXPECT_EQ(e.message, "what went wrong");
    EXPECT_EQ(e.kind, kind);
    // A nonzero code for each listed kind shows that every kind in the table maps to a real
    // number.
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(errorKindOf(e.code), kind);
  }
  EXPECT_EQ(errorOf(ErrorKind::kNotFolder, "").code, ENOTDIR);
  EXPECT_EQ(errorOf(ErrorKind::kInvalid, "").code, EINVAL);
  const Error other = errorOf(ErrorKind::kOther, "own");
  EXPECT_EQ(other.code, 0);
  EXPECT_FALSE(other.isNotFound());
}

}  // namespace
}  // namespace zv
