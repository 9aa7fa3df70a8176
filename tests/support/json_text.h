// The programs' JSON output read back in the tests. Parsing and printing are
// compiled once, in json_text.cpp: nlohmann's parser and serializer take
// seconds to compile in every test file that uses them.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace quillet::test {

// `text` parsed; throws nlohmann::json::parse_error as json::parse does.
nlohmann::json ParsedJson(const std::string& text);
// The same with each object's keys in the order they were printed.
nlohmann::ordered_json ParsedOrderedJson(const std::string& text);

}  // namespace quillet::test

namespace nlohmann {

// How GoogleTest prints a value in a failed check: the JSON text.
void PrintTo(const json& value, std::ostream* out);

}  // namespace nlohmann
