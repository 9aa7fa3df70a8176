#pragma once
// GUIDs in their registry form, for naming partitions in test checks and
// messages.
#include <string>

#include "common/guid.h"

namespace quillet::test {

// "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" for the ESP type's on-disk bytes.
std::string GuidToText(const Guid& guid);

}  // namespace quillet::test
