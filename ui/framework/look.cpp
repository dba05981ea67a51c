/*
 * Sets style and font for the whole application; if the style cannot be created, the current one
 * stays.
 */
#include "ui/framework/look.h"

#include <QStyleFactory>

#include "ui/framework/dialog_units.h"

namespace vb::ui {

void ApplyDesignedLook(QApplication& app) {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) app.setStyle(style);
  app.setFont(DialogFont());
}

}  // namespace vb::ui
