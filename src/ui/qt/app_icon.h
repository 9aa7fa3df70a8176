#pragma once
#include <QIcon>

namespace quillet {

// Icon 128, the application icon, at 16, 24, 32 and 48 pixels.
QIcon AppIcon();

}  // namespace quillet
