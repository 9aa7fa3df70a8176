// docs/cli.md lists the keys of each object of quillet-cli's JSON in the
// order the program prints them: its tables and paragraphs read, held to
// what list, report and plan print on layouts that bring out every object
// it describes at least once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "cli_cases.h"
#include "disk_image.h"
#include "json_text.h"

namespace quillet::test {
namespace {

using nlohmann::ordered_json;
using Keys = std::vector<std::string>;
using KeysByObject = std::map<std::string, Keys>;  // "plan.moves[].via" -> its keys in order

// The texts between backticks in `text` up to `end`, outside parentheses
// (where the paragraphs name values, not keys).
Keys Quoted(const std::string& text, size_t end = std::string::npos) {
  Keys out;
  int depth = 0;
  for (size_t at = 0; at < std::min(end, text.size()); ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')') --depth;
    if (text[at] != '`') continue;
    const size_t close = text.find('`', at + 1);
    if (depth == 0) out.push_back(text.substr(at + 1, close - at - 1));
    at = close;
  }
  return out;
}

// `{"a", "b": {"c"}}` from `at` into `object` and the objects it nests.
void ReadBraces(const std::string& text, size_t& at, const std::string& object, KeysByObject& keys) {
  for (++at; at < text.size() && text[at] != '}'; ++at) {
    if (text[at] == '"') {
      const size_t close = text.find('"', at + 1);
      keys[object].push_back(text.substr(at + 1, close - at - 1));
      at = close;
    } else if (text[at] == '{') {
      ReadBraces(text, at, object + "." + keys[object].back(), keys);
    }
  }
}

void ReadBraces(const std::string& text, const std::string& object, KeysByObject& keys) {
  size_t at = 0;
  ReadBraces(text, at, object, keys);
}

// `| `a`, `b` | value |`: the keys, and the first `{...}` of the value as the
// keys of what each holds ("an array of" such objects puts [] behind it).
void ReadRow(const std::string& row, const std::string& object, KeysByObject& keys) {
  const size_t valueAt = row.find(" | ");
  const std::string value = row.substr(valueAt + 3);
  const size_t brace = value.find("`{");
  for (const std::string& key : Quoted(row, valueAt)) {
    keys[object].push_back(key);
    if (brace == std::string::npos) continue;
    const bool array = value.substr(0, brace).find("an array of") != std::string::npos;
    ReadBraces(Quoted(value.substr(brace))[0], object + "." + key + (array ? "[]" : ""), keys);
  }
}

// "A move: `slot`, ..., and `via`: ... `{"first", "last"}`.": the keys in
// order; a `{...}` holds the keys of the last one named before it, or of the
// object itself when it comes first.
void ReadParagraph(const std::string& text, const std::string& object, KeysByObject& keys) {
  std::string last;  // the object the last key named belongs to, and the key
  for (const std::string& token : Quoted(text)) {
    if (token[0] != '{') {
      keys[object].push_back(token);
      last = object + "." + token;
      continue;
    }
    const std::string into = last.empty() ? object : last;
    ReadBraces(token, into, keys);
    last = into + "." + keys[into].back();
  }
}

KeysByObject DocumentedKeys(const std::string& path) {
  const std::map<std::string, std::string> headings = {{"### list --json", "list[]"},
                                                       {"### report --json", "report"},
                                                       {"### plan --json", "plan"},
                                                       {"Each partition:", "report.partitions[]"}};
  const std::map<std::string, std::string> paragraphs = {
      {"A move:", "plan.moves[]"}, {"A kept partition:", "plan.kept[]"}, {"A copy:", "copy"}};
  KeysByObject keys;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string object, paragraph, paragraphObject;
  bool inKeyTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() && !paragraphObject.empty()) {
      ReadParagraph(paragraph, paragraphObject, keys);
      paragraphObject.clear();
    }
    if (!paragraphObject.empty()) paragraph += " " + line;
    for (const auto& [start, name] : paragraphs)
      if (line.rfind(start, 0) == 0) {
        paragraphObject = name;
        paragraph = line;
      }
    if (line.rfind("### ", 0) == 0) object.clear();
    if (headings.count(line)) object = headings.at(line);
    if (line.rfind('|', 0) != 0) inKeyTable = false;
    if (inKeyTable && line.rfind("|---", 0) != 0) ReadRow(line, object, keys);
    if (line == "| key | value |") inKeyTable = !object.empty();
  }
  return keys;
}

// Where the program prints a copy, which docs/cli.md describes once.
std::string DocumentedAs(const std::string& object) {
  static const std::set<std::string> copies = {"plan.backupRewrite",     "plan.primaryRebuild.primary",
                                               "plan.backupMove.backup", "plan.backupMove.primary",
                                               "plan.newTable.primary",  "plan.newTable.backup"};
  return copies.count(object) ? "copy" : object;
}

// Each object in `value` has its keys in the documented order, and no key the
// documentation lacks; the documented objects met go into `met`.
void ExpectDocumentedOrder(const ordered_json& value, const std::string& printedAs, const KeysByObject& documented,
                           std::set<std::string>& met) {
  if (value.is_array())
    for (const ordered_json& item : value) ExpectDocumentedOrder(item, printedAs + "[]", documented, met);
  if (!value.is_object()) return;
  const std::string object = DocumentedAs(printedAs);
  const auto doc = documented.find(object);
  if (doc == documented.end()) {
    ADD_FAILURE() << object << " is printed but docs/cli.md lists none of its keys: " << value.dump();
    return;
  }
  met.insert(object);
  Keys printed, expected;
  for (const auto& [key, item] : value.items()) printed.push_back(key);
  for (const std::string& key : doc->second)
    if (value.contains(key)) expected.push_back(key);
  EXPECT_EQ(printed, expected) << object << ": docs/cli.md lists " << ::testing::PrintToString(doc->second);
  for (const auto& [key, item] : value.items()) ExpectDocumentedOrder(item, object + "." + key, documented, met);
}

// Data, an ESP behind it and an OEM partition behind that: the tidy moves
// both and renumbers them, with room at the end.
void WriteFrontAndTail(DiskImage& img) {
  const uint64_t u = img.MiB(1);
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
}

TEST(CliJsonKeys, InTheOrderDocsCliMdListsThem) {
  const KeysByObject documented = DocumentedKeys(QUILLET_CLI_DOC);
  ASSERT_TRUE(documented.count("plan") && documented.count("copy")) << "docs/cli.md read wrongly";
  const std::vector<uint8_t> zeros(512, 0);

  DiskImage frontAndTail(128ull << 20);
  WriteFrontAndTail(frontAndTail);
  DiskImage grown(128ull << 20);  // the backup GPT moves to the new end
  WriteFrontAndTail(grown);
  grown.Grow(200ull << 20);
  DiskImage brokenBackup(128ull << 20);  // rewritten from the primary first
  WriteFrontAndTail(brokenBackup);
  brokenBackup.Write(brokenBackup.LastLba() * 512, zeros);
  DiskImage brokenPrimary(128ull << 20);  // rebuilt from the backup first
  WriteFrontAndTail(brokenPrimary);
  brokenPrimary.Write(512, zeros);
  DiskImage stopOver(20ull << 20);  // the ESP's move lands on its own sectors
  stopOver.WriteGpt({{kBasicData, stopOver.MiB(8), stopOver.MiB(12) - 1, "data"},
                     {kEsp, stopOver.MiB(2), stopOver.MiB(4) - 1, "esp"}});
  DiskImage inPlace(128ull << 20);  // the ESP at 1 MiB already, still copied
  inPlace.WriteGpt(
      {{kBasicData, inPlace.MiB(8), inPlace.MiB(12) - 1, "data"}, {kEsp, inPlace.MiB(1), inPlace.MiB(6) - 1, "esp"}});
  DiskImage mbr(64ull << 20);
  mbr.WriteMbr({{0x07, 2048, 20480}, {0x83, 22528, 20480}});

  struct Run {
    const char* object;
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"list", {"list", "--json", frontAndTail.Path()}},
      {"report", {"report", "--json", frontAndTail.Path()}},
      {"report", {"report", "--json", mbr.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", frontAndTail.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", grown.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", brokenBackup.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", brokenPrimary.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", stopOver.Path()}},
      {"plan", {"plan", "--json", "--margin", "1", inPlace.Path()}},
  };
  std::set<std::string> met;
  for (const Run& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.args));
    const CommandResult r = Cli(run.args);
    ASSERT_FALSE(r.out.empty()) << r.err;
    ExpectDocumentedOrder(ParsedOrderedJson(r.out), run.object, documented, met);
  }
  // Every object docs/cli.md describes was printed by one of the runs, so
  // that each of its lists was held to the program.
  for (const auto& [object, keys] : documented) EXPECT_TRUE(met.count(object)) << object << " never printed";
}

}  // namespace
}  // namespace quillet::test
