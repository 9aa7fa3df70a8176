#pragma once
#include <QIcon>

namespace quillet {

// Icon 128, the application icon, at each of kIconSizes.
QIcon AppIcon();

}  // namespace quillet
