/*
 * Implements the zoom dialog and the parser that checks its text. parseZoom turns text into a
 * factor within kMinZoom..kMaxZoom, or into a message that refuses it. The dialog's accept runs
 * the parser on the edit's trimmed text and stays open with a warning on failure, so value()
 * changes only on an accepted entry and otherwise keeps the factor passed in.
 */
#include "zoom_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace layerscope {

ZoomParse parseZoom(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // isfinite refuses the "inf" and "nan" spellings that strtod accepts.
  if (end == begin || (end && *end != '\0') || !std::isfinite(v))
    return {std::nullopt, "Please enter a number."};
  // Both bounds are inclusive: 32 is accepted and 32.5 is refused.
  if (v < kMinZoom || v > kMaxZoom)
    return {std::nullopt, "Please enter a number between 0.03125 and 32."};
  return {v, {}};
}

ZoomDialog::ZoomDialog(double current, QWidget* parent) : QDialog(parent), m_value(current) {
  setWindowTitle("Zoom");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Enter &Scale Factor:", this);
  // Ten significant digits show a factor such as 0.03125 exactly in the edit.
  m_edit = new QLineEdit(QString::number(current, 'g', 10), this);
  m_edit->setObjectName("1000");
  label->setBuddy(m_edit);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &ZoomDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ZoomDialog::reject);
  m_edit->selectAll();
}

void ZoomDialog::accept() {
  const ZoomParse parsed = parseZoom(m_edit->text().trimmed().toStdString());
  if (!parsed.value) {
    QMessageBox::warning(this, "Layerscope", QString::fromStdString(parsed.message));
    // Focus and selection return to the edit so the user can retype the value at once.
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  m_value = *parsed.value;
  QDialog::accept();
}

} // namespace layerscope
