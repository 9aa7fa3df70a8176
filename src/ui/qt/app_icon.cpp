#include "ui/qt/app_icon.h"

#include "quillet/icon_sizes.h"

// The resources live in a static library: register them before first use.
static void InitAppResources() { Q_INIT_RESOURCE(quillet); }

namespace quillet {

QIcon AppIcon() {
  static const bool initialised = (InitAppResources(), true);
  (void)initialised;
  QIcon icon;
  for (int size : kIconSizes) icon.addFile(QStringLiteral(":/icons/quillet-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace quillet
