/*
 * Tests bundleShortVersion and checkBundleVersion on property lists built by plist. That helper
 * wraps a dictionary body in the XML declaration, the document type and the plist and dict
 * elements, so each case also passes through the skipping of the prolog. Readable cases check the
 * text found, and refused cases check the whole error message. The comparison test checks that
 * build metadata is ignored, that a differing version names both, and that a text which is no
 * version is reported as such.
 */
#include "tool/bundle_version.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.h"

namespace zv::tool {
namespace {

using testing::HasErrorMessage;
using testing::IsOk;
using ::testing::Not;

// The prolog carries a processing instruction and a document type, both of which the reader must
// skip before reaching the dictionary.
std::string plist(const std::string& dict) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         dict + "</dict>\n</plist>\n";
}

// "&#x2D;" and "&#46;" must resolve to '-' and '.', and neither the commented-out key nor the key
// of the nested dictionary may win over the top-level one.
TEST(BundleVersion, ReadsTheTopLevelShortVersionOfAnXmlPropertyList) {
  struct Case {
    const char* name;
    std::string plist;
    std::string version;
  } cases[] = {
      {"as the build writes it",
       plist("\t<key>CFBundleExecutable</key>\n\t<string>Zentivarollo</string>\n"
             "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0.8</string>\n"
             "\t<key>NSHighResolutionCapable</key>\n\t<true/>\n"),
       "1.0.8"},
      {"entities and character references",
       plist("<key>CFBundleShortVersionString</key><string>1.0.8&#x2D;rc&#46;1&amp;</string>"),
       "1.0.8-rc.1&"},
      {"a key of a nested dictionary is not the bundle's",
       plist("<key>Nested</key><dict><key>CFBundleShortVersionString</key><string>9.9.9</string>"
             "</dict><key>List</key><array><string>CFBundleShortVersionString</string></array>"
             "<key>CFBundleShortVersionString</key><string>2.0.0</string>"),
       "2.0.0"},
      {"comments and CDATA",
       plist("<!-- <key>CFBundleShortVersionString</key><string>0.0.1</string> -->"
             "<key>CFBundleShortVersionString</key><string><![CDATA[3.1.4]]></string>"),
       "3.1.4"},
      {"an empty string", plist("<key>CFBundleShortVersionString</key><string/>"), ""},
      {"a key whose value is another key's text",
       plist("<key>Other</key><string>CFBundleShortVersionString</string>"
             "<key>CFBundleShortVersionString</key><string>1.2.3</string>"),
       "1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = bundleShortVersion(c.plist);
    ASSERT_OK(v);
    EXPECT_EQ(*v, c.version);
  }
}

// An empty input holds no tags, so it gets the same message as a dictionary without the key.
TEST(BundleVersion, RefusesWhatItCannotReadWithTheReason) {
  struct Case {
    const char* name;
    std::string plist;
    std::string error;
  } cases[] = {
      {"no such key", plist("<key>CFBundleVersion</key><string>1</string>"),
       "Info.plist has no CFBundleShortVersionString"},
      {"not a string", plist("<key>CFBundleShortVersionString</key><integer>1</integer>"),
       "Info.plist: CFBundleShortVersionString is not a string but <integer>"},
      {"a binary property list", std::string("bplist00\xD1\x01\x02", 11),
       "Info.plist is a binary property list; only the XML form is read "
       "(plutil -convert xml1 Info.plist makes one)"},
      {"an unknown entity", plist("<key>CFBundleShortVersionString</key><string>&nbsp;</string>"),
       "Info.plist: unknown entity \"nbsp\""},
      {"markup inside the string",
       plist("<key>CFBundleShortVersionString</key><string>1<b/>0</string>"),
       "Info.plist: <string> holds more than text"},
      {"not a property list", "", "Info.plist has no CFBundleShortVersionString"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = bundleShortVersion(c.plist);
    ASSERT_THAT(v, HasErrorMessage(c.error));
  }
}

TEST(BundleVersion, ComparesAsLaunchersCompareVersions) {
  auto with = [](const std::string& v) {
    return plist("<key>CFBundleShortVersionString</key><string>" + v + "</string>");
  };
  EXPECT_TRUE(checkBundleVersion(with("1.0.8"), "1.0.8"));
  // Build metadata in the bundle's version alone does not make it differ.
  EXPECT_TRUE(checkBundleVersion(with("1.0.8+mac"), "1.0.8"));
  auto older = checkBundleVersion(with("1.0.7"), "1.0.8");
  ASSERT_THAT(older, HasErrorMessage(
                         "the launcher bundle's Info.plist has version \"1.0.7\", not \"1.0.8\""));
  auto short_ = checkBundleVersion(with("1.0"), "1.0.8");
  ASSERT_THAT(short_, Not(IsOk()));
  // rfind from position 0 returns 0 only when the message starts with this text, so the parser's
  // own message may follow it.
  EXPECT_EQ(short_.error().message.rfind("Info.plist version \"1.0\" is not a version: ", 0), 0u)
      << short_.error().message;
}

}  // namespace
}  // namespace zv::tool
