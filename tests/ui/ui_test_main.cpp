// The windows' tests run in one QApplication with the designed look, on the offscreen platform
// unless another is asked for.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/framework/look.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vb::ui::ApplyDesignedLook(app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
