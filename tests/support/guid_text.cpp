/*
 * Passes the GUID's raw bytes to GuidText, which formats them.
 */
#include "guid_text.h"

namespace quillet::test {

std::string GuidToText(const Guid& g) { return GuidText(g.data()); }

}  // namespace quillet::test
