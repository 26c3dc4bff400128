// qt_app.h: the one QApplication of the widget tests (offscreen platform).
#pragma once

#include <QApplication>

namespace lstest {
inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "layerscope_ui_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: a QApplication torn down by exit handlers crashes in Qt.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
} // namespace lstest
