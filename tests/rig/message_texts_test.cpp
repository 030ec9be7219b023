/*
 * Covers loading the message file, looking texts up by language, and passing them on to the host
 * as boxes, questions and log lines. The host, the language and the message table are process-wide
 * state: the fixture installs a recording host and English before a test and resets all three
 * afterwards. Tests load a small file, change the language where needed, and inspect what the host
 * recorded.
 */
#include "uHost.h"
#include "uMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

struct RecordingHost : THost {
  std::vector<std::pair<LogKind, std::u16string>> logs;
  std::vector<std::pair<TBoxKind, std::u16string>> boxes;
  std::vector<std::u16string> questions;
  // These two are the canned replies to the yes/no and the yes/no/cancel question; a test sets
  // them before asking.
  bool yes = true;
  TConfirmResult answer = crNo;

  void LogLine(const std::u16string& line, LogKind kind) override { logs.emplace_back(kind, line); }
  void MessageBox(TBoxKind kind, const std::u16string& text) override { boxes.emplace_back(kind, text); }
  bool AskYesNo(const std::u16string& text) override { questions.push_back(text); return yes; }
  TConfirmResult AskYesNoCancel(const std::u16string& text) override {
    questions.push_back(text);
    return answer;
  }
};

class MessageTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHost(&host);
    SetUserDefaultLCID(1033);
  }
  void TearDown() override {
    // The host is a member of the fixture and dies with it, so it must be detached here or later
    // messages would reach a destroyed object.
    SetHost(nullptr);
    SetUserDefaultLCID(-1);
    std::filesystem::remove(path);
    LoadMessageFile(path);  // leaves the table empty for whoever runs next
  }
  // Writes `bytes` to a scratch file and loads it.
  bool Load(const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the load opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return LoadMessageFile(path);
  }

  RecordingHost host;
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kinetra_message_" + std::to_string(::getpid()) + ".txt")).string();
};

// Begins with the UTF-8 byte order mark. Lines ahead of the first section header belong to root,
// and the key greet appears in three sections, once in capitals, to test precedence and case.
const std::string kUtf8File =
    "\xEF\xBB\xBF"
    "greet=hello root\r\n"
    "only.root=from root // a note\r\n"
    "slashes=a:s::s:b   // trailing note\r\n"
    "lines=one[n]two%%%Nthree[N]four\r\n"
    "[en]\r\n"
    "GREET=hello en\r\n"
    "[1041]\r\n"
    "greet=hello numeric\r\n"
    "[jp]\r\n"
    "other=\xE3\x81\x82\r\n";

}  // namespace

TEST_F(MessageTexts, LanguageSectionThenNumericThenRoot) {
  ASSERT_TRUE(Load(kUtf8File));
  EXPECT_TRUE(host.boxes.empty());
  // Found under [en] as GREET, so key lookup ignores case, and the language section wins over
  // root.
  EXPECT_EQ(GetMessageText(u"greet", false), u"hello en");
  EXPECT_EQ(GetMessageText(u"only.root", false), u"from root");
  EXPECT_EQ(GetMessageText(u"missing", true), u"");
  SetUserDefaultLCID(1041);  // "jp" lacks the key, "1041" has it
  EXPECT_EQ(GetMessageText(u"greet", false), u"hello numeric");
  EXPECT_EQ(GetMessageText(u"other", false), u"\u3042");
  SetUserDefaultLCID(1049);  // no "ru" nor "1049" section
  EXPECT_EQ(GetMessageText(u"greet", false), u"hello root");
}

TEST_F(MessageTexts, MarkersAndBreaks) {
  ASSERT_TRUE(Load(kUtf8File));
  // Since // starts a note, a text spells a slash as :s: and the pair here becomes //. The blanks
  // before the note are dropped too.
  EXPECT_EQ(GetMessageText(u"slashes", false), u"a//b");
  EXPECT_EQ(GetMessageText(u"lines", false), u"one[n]two%%%Nthree[N]four");
  // All three spellings of a break turn into LF followed by CR, in that order, and only when the
  // second argument asks for it.
  EXPECT_EQ(GetMessageText(u"lines", true), u"one\n\rtwo\n\rthree\n\rfour");
}

TEST_F(MessageTexts, KeyBoxesFallBackToNotFoundText) {
  EXPECT_FALSE(LoadMessageFile("/nonexistent/message.u.txt"));
  EXPECT_EQ(GetMessageText(u"project.clear", true), u"");
  EXPECT_TRUE(ConfirmYesNo(u"project.clear"));
  // The lookup itself answers an empty text; the question box replaces it with one naming the key,
  // so the user never gets a blank question.
  EXPECT_EQ(host.questions.back(), u"message text not found : project.clear");

  ASSERT_TRUE(Load(kUtf8File));
  host.answer = crCancel;
  EXPECT_EQ(ConfirmYesNoCancel(u"lines"), crCancel);
  EXPECT_EQ(host.questions.back(), u"one\n\rtwo\n\rthree\n\rfour");
  ShowInfo(u"greet");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], std::make_pair(TBoxKind::Question, std::u16string(u"hello en")));
  EXPECT_TRUE(host.logs.empty());  // key boxes are not logged

  // The recorded host would still say yes, so these answers come from the fallback, which picks
  // the declining reply.
  SetHost(nullptr);  // without a host nothing is confirmed
  EXPECT_FALSE(ConfirmYesNo(u"greet"));
  EXPECT_EQ(ConfirmYesNoCancel(u"greet"), crCancel);
}

TEST_F(MessageTexts, FileWithoutMarkWarnsAndReadsCodePage932) {
  ASSERT_TRUE(Load("[jp]\r\nk=\x82\xA0\r\n"s));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].first, TBoxKind::Error);
  EXPECT_EQ(host.boxes[0].second, kMessageNoBomText);
  EXPECT_TRUE(host.logs.empty());
  SetUserDefaultLCID(1041);
  EXPECT_EQ(GetMessageText(u"k", false), u"\u3042");
  // A later load replaces the whole table.
  ASSERT_TRUE(Load("\xEF\xBB\xBF" "x=1"));
  EXPECT_EQ(GetMessageText(u"k", false), u"");
}

TEST_F(MessageTexts, ErrorsAndWarningsAreLoggedWithPrefix) {
  // The flag decides whether a box is shown besides the log line: false here only logs, true below
  // does both.
  ShowError(u"bad", false);
  ShowWarning(u"odd", true);
  AddLog(u"plain", lkPlain);
  ASSERT_EQ(host.logs.size(), 3u);
  EXPECT_EQ(host.logs[0].second, u"error : bad");
  EXPECT_EQ(host.logs[1].second, u"warning : odd");
  EXPECT_EQ(host.logs[2].second, u"plain");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], std::make_pair(TBoxKind::Warning, std::u16string(u"odd")));
}

TEST(MessageFile, ShippedFileHasEveryKeyInEveryLanguage) {
  ASSERT_TRUE(LoadMessageFile(KINETRA_SOURCE_DIR "/data/message.u.txt"));
  // Reads the table directly, because GetMessageText falls back to root and would hide a missing
  // translation.
  const TSectionStringList& table = MessageTable();
  for (const auto& key : kMessageKeys)
    for (std::u16string_view section : {u"root", u"en", u"jp"})
      EXPECT_FALSE(table.Values(section, key).empty())
          << std::string(key.begin(), key.end()) << " in " << std::string(section.begin(), section.end());
  // The Japanese section is really Japanese.
  EXPECT_GT(table.Values(u"jp", u"project.clear")[0], 0x3000);
  // This test has no fixture to clean up after it, so a load that fails is used to empty the
  // shared table.
  LoadMessageFile("/nonexistent");
}
