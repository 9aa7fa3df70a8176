// Both manual pages include one English glossary of the texts the programs
// show (src/res/man/glossary.man). Every Japanese run of every text in
// src/res/messages.h must stand in it, so that no message a user can meet
// goes unexplained. The page writes each Japanese character as \[uXXXX]\:
// so that every troff device reads it; the runs are looked for in that form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace quillet::test {
namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Message {
  std::string name;
  std::string text;  // the literals joined, escapes left as written
};

// Each `inline constexpr const char* kName = "..." "...";` of the header.
std::vector<Message> MessagesOf(const std::string& header) {
  static const std::string kIntro = "inline constexpr const char* ";
  std::vector<Message> messages;
  for (size_t at = header.find(kIntro); at != std::string::npos; at = header.find(kIntro, at)) {
    at += kIntro.size();
    Message m;
    m.name = header.substr(at, header.find(' ', at) - at);
    bool inLiteral = false;
    for (; at < header.size() && (inLiteral || header[at] != ';'); ++at) {
      const char c = header[at];
      if (c == '"') {
        inLiteral = !inLiteral;
      } else if (inLiteral) {
        if (c == '\\') m.text += header[at++];
        m.text += header[at];
      }
    }
    messages.push_back(std::move(m));
  }
  return messages;
}

// The runs of non-ASCII characters of UTF-8 `text`, as the page writes them.
std::vector<std::string> JapaneseRuns(const std::string& text) {
  std::vector<std::string> runs;
  std::string run;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (!run.empty()) runs.push_back(std::exchange(run, {}));
      ++i;
      continue;
    }
    const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    unsigned code = lead & (0xffu >> (length + 1));
    for (int k = 1; k < length && i + k < text.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
    run += Format("\\[u%04X]\\:", code);
    i += length;
  }
  if (!run.empty()) runs.push_back(run);
  return runs;
}

TEST(Glossary, HoldsEveryJapaneseTextOfTheMessages) {
  const std::string glossary = ReadFile(QUILLET_GLOSSARY);
  const std::vector<Message> messages = MessagesOf(ReadFile(QUILLET_MESSAGES));
  ASSERT_GT(messages.size(), 100u) << "the header's texts were not found";
  int japanese = 0;
  for (const Message& m : messages) {
    const std::vector<std::string> runs = JapaneseRuns(m.text);
    japanese += !runs.empty();
    for (const std::string& run : runs)
      EXPECT_NE(glossary.find(run), std::string::npos) << m.name << ": \"" << m.text << "\" has no glossary entry";
  }
  EXPECT_GT(japanese, 100);
}

}  // namespace
}  // namespace quillet::test
