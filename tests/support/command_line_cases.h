#pragma once
// The cases for the command-line rules quillet and quillet-cli share
// (common/command_line.h). The same table runs against quillet-cli (a usage
// error is exit status 2) and against the dialog's ParseStartOptions, so the
// two programs cannot drift apart again. Every accepted case names exactly
// one path, because `quillet-cli report` takes one.
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::test {

inline constexpr const char* kImageArg = "{img}";  // stands for a blank 1 MiB image file

struct CommandLineCase {
  const char* label;
  std::vector<std::string> args;
  std::string problem;  // empty when the arguments are accepted
  uint32_t sectorSize = 512;
  std::string path = kImageArg;
};

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {"a path", {kImageArg}, ""},
      {"sector size", {"--sector-size", "4096", kImageArg}, "", 4096},
      {"sector size after the path", {kImageArg, "--sector-size", "4096"}, "", 4096},
      {"leading zeros are digits", {"--sector-size", "0512", kImageArg}, "", 512},
      {"the last of two sector sizes", {"--sector-size", "4096", "--sector-size", "512", kImageArg}, "", 512},
      {"largest sector size", {"--sector-size", "4294967295", kImageArg}, "", 4294967295u},
      {"plus sign", {"--sector-size", "+512", kImageArg}, "bad sector size: +512"},
      {"minus sign", {"--sector-size", "-512", kImageArg}, "bad sector size: -512"},
      {"leading blank", {"--sector-size", " 512", kImageArg}, "bad sector size:  512"},
      {"trailing blank", {"--sector-size", "512 ", kImageArg}, "bad sector size: 512 "},
      {"empty sector size", {"--sector-size", "", kImageArg}, "bad sector size: "},
      {"unit suffix", {"--sector-size", "4k", kImageArg}, "bad sector size: 4k"},
      {"hexadecimal", {"--sector-size", "0x200", kImageArg}, "bad sector size: 0x200"},
      {"one past the range", {"--sector-size", "4294967296", kImageArg}, "bad sector size: 4294967296"},
      {"far past the range",
       {"--sector-size", "18446744073709551617", kImageArg},
       "bad sector size: 18446744073709551617"},
      {"sector size without a value", {"--sector-size"}, "--sector-size needs a value"},
      {"sector size without a value after the path", {kImageArg, "--sector-size"}, "--sector-size needs a value"},
      {"the value is the next argument, whatever it is", {"--sector-size", "--", kImageArg}, "bad sector size: --"},
      {"no --name=value form", {"--sector-size=4096", kImageArg}, "unknown option --sector-size=4096"},
      {"unknown long option", {"--force", kImageArg}, "unknown option --force"},
      {"unknown short option", {"-f", kImageArg}, "unknown option -f"},
      {"three dashes", {"---", kImageArg}, "unknown option ---"},
      {"end of options", {"--", kImageArg}, ""},
      {"options before the end of options", {"--sector-size", "4096", "--", kImageArg}, "", 4096},
      {"end of options after the path", {kImageArg, "--"}, ""},
      {"an option name after the end of options", {"--", "--sector-size"}, "", 512, "--sector-size"},
      {"a dash-led path after the end of options", {"--", "-f"}, "", 512, "-f"},
      {"a second end of options is a path", {"--", "--"}, "", 512, "--"},
      {"a lone dash is a path", {"-"}, "", 512, "-"},
      {"eleven paths", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "at most 10 paths"},
  };
  return cases;
}

// The case's arguments with kImageArg replaced by `image`.
inline std::vector<std::string> WithImage(const std::vector<std::string>& args, const std::string& image) {
  std::vector<std::string> out = args;
  for (std::string& arg : out)
    if (arg == kImageArg) arg = image;
  return out;
}

}  // namespace quillet::test
