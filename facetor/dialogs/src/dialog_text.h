// dialog_text.h: a static text block as the dialog manager draws one: words wrap at the
// right edge, "\n" breaks lines and tabs stop every eight average characters.
#pragma once

#include <QLabel>

namespace facetor_dialogs {

class DialogText final : public QLabel {
public:
  DialogText(const QString& text, int tabStop, QWidget* parent);
  int tabStop() const { return m_tabStop; }
  // Height the text needs at the widget's width.
  int neededHeight() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int m_tabStop; // pixels
};

} // namespace facetor_dialogs
