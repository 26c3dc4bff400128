// zoom_dialog.h: the "Zoom" dialog: a scale factor from 0.03125 to 32 in edit 1000.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

namespace layerscope {

inline constexpr double kMinZoom = 0.03125;
inline constexpr double kMaxZoom = 32.0;

// The factor typed, or the message that refuses it.
struct ZoomParse {
  std::optional<double> value;
  std::string message;
};
ZoomParse parseZoom(const std::string& text);

class ZoomDialog : public QDialog {
  Q_OBJECT
public:
  explicit ZoomDialog(double current, QWidget* parent = nullptr);
  double value() const { return m_value; }
  void accept() override; // refuses a value outside the range with a message

private:
  QLineEdit* m_edit;
  double m_value;
};

} // namespace layerscope
