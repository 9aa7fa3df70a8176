/*
 * Wraps nlohmann's throwing parse and its compact, one-line dump.
 */
#include "json_text.h"

namespace quillet::test {

nlohmann::json ParsedJson(const std::string& text) { return nlohmann::json::parse(text); }

nlohmann::ordered_json ParsedOrderedJson(const std::string& text) { return nlohmann::ordered_json::parse(text); }

}  // namespace quillet::test

namespace nlohmann {

// GoogleTest finds this by argument-dependent lookup, hence nlohmann's namespace.
void PrintTo(const json& value, std::ostream* out) { *out << value.dump(); }

}  // namespace nlohmann
