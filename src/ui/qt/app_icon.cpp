#include "ui/qt/app_icon.h"

// The resources live in a static library: register them before first use.
static void InitAppResources() { Q_INIT_RESOURCE(quillet); }

namespace quillet {

QIcon AppIcon() {
  static const bool initialised = (InitAppResources(), true);
  (void)initialised;
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addFile(QStringLiteral(":/icons/quillet-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace quillet
