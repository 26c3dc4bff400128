// dialog_builder.cpp: widgets from dialog templates, placed in dialog units.
#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextOption>
#include <QValidator>

#include "dialog_text.h"
#include "facetor_dialogs/dialog_templates.h"
#include "facetor_dialogs/editor_dialogs.h"

namespace facetor_dialogs {

namespace {
// a × b / c rounded half away from zero, as the dialog manager rounds.
int mulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so a × b cannot overflow int, and adding c / 2 before the
  // truncating division does the rounding: mulDiv(5, 6, 4) gives (30 + 2) / 4 = 8 for 7.5, and
  // mulDiv(-5, 6, 4) mirrors it to -8.
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}
// Names are stored one byte per character: characters beyond U+00FF (and NUL, which
// would end the name early) cannot be typed into a name field.
class NameValidator final : public QValidator {
public:
  using QValidator::QValidator;
  // There is no Intermediate state, so one bad character rejects the whole edit or paste; empty
  // input is Acceptable.
  State validate(QString& input, int&) const override {
    for (QChar c : input)
      if (c.unicode() == 0 || c.unicode() > 0xFF) return Invalid;
    return Acceptable;
  }
};
} // namespace

// The 52-letter extent divided by 26 is twice the average width, and (+1) / 2 rounds it to one: an
// extent of 364 gives 14, then 7. Both bases are kept at least 1.
DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int extent =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX = std::max(1, (extent / 26 + 1) / 2);
  baseY = std::max(1, fm.height());
}

// A horizontal unit is a quarter of baseX: with baseX 7, 40 units is mulDiv(40, 7, 4) = 70 pixels.
int DialogUnits::toPixelsX(int du) const {
  return mulDiv(du, baseX, 4);
}
int DialogUnits::toPixelsY(int du) const {
  return mulDiv(du, baseY, 8);
}

// The edges are converted, not the size, so controls that touch in units still touch in pixels.
// With baseX 7, x = 3 and w = 3 give left 5 and right 11, so the width is 6, where converting w
// alone would give 5.
QRect DialogUnits::toPixels(int x, int y, int w, int h) const {
  const int left = toPixelsX(x), top = toPixelsY(y);
  return QRect(left, top, toPixelsX(x + w) - left, toPixelsY(y + h) - top);
}

QFont dialogFont(double pointSize) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  return font;
}

DialogText::DialogText(const QString& text, int tabStop, QWidget* parent)
    : QLabel(text, parent), m_tabStop(tabStop) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

// The rectangle is 1 << 20 high so the measured height is never clipped, and the tab stop is the
// one paintEvent uses. The width comes from contentsRect, so the geometry must be set before this
// is called.
int DialogText::neededHeight() const {
  const QFontMetrics fm(font());
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
  return fm.boundingRect(QRect(0, 0, contentsRect().width(), 1 << 20), flags, text(), m_tabStop)
      .height();
}

// The text is drawn with a QTextOption so that tab stops fall every m_tabStop pixels, as
// neededHeight measures them.
void DialogText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::WordWrap);
  option.setTabStopDistance(m_tabStop);
  painter.drawText(QRectF(contentsRect()), text(), option);
}

// Every widget is parented to the dialog and freed with it; the caller owns the dialog. The object
// name carries the resource, and each control's "controlId" property is how the controls are found
// again later.
std::unique_ptr<QDialog> buildDialog(const DialogTemplate& t, const QFont& font, QWidget* parent) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setObjectName(QString::fromLatin1(t.resource));
  dialog->setProperty("procedure", QString::fromLatin1(t.procedure));
  dialog->setWindowTitle(QString());
  dialog->setModal(true);
  dialog->setFont(font);
  const DialogUnits du(font);
  dialog->setFixedSize(du.toPixelsX(t.width), du.toPixelsY(t.height));

  // A single button group, created for the first radio button, takes every radio button of the
  // dialog, so they are exclusive across the whole dialog.
  QButtonGroup* radios = nullptr;
  for (const ControlTemplate& c : t.controls) {
    const QString text = QString::fromLatin1(c.text);
    QWidget* w = nullptr;
    QRect r = du.toPixels(c.x, c.y, c.w, c.h);
    switch (c.kind) {
    case ControlKind::GroupBox:
      w = new QGroupBox(text, dialog.get());
      break;
    case ControlKind::Label:
      w = new QLabel(text, dialog.get());
      break;
    case ControlKind::Text:
      // Tab stops every eight average characters, as the dialog manager expands them.
      w = new DialogText(text, 8 * du.baseX, dialog.get());
      break;
    case ControlKind::Edit:
    case ControlKind::ReadOnlyEdit: {
      auto* e = new QLineEdit(dialog.get());
      e->setMaxLength(c.maxLength);
      e->setReadOnly(c.kind == ControlKind::ReadOnlyEdit);
      // Only editable fields of name length get the validator; read-only fields of that length go
      // without it.
      if (c.maxLength == kNameFieldLength && !e->isReadOnly())
        e->setValidator(new NameValidator(e));
      w = e;
      break;
    }
    case ControlKind::CheckBox:
      w = new QCheckBox(text, dialog.get());
      break;
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(text, dialog.get());
      if (radios == nullptr) radios = new QButtonGroup(dialog.get());
      radios->addButton(b, c.id);
      w = b;
      break;
    }
    case ControlKind::DropDownList: {
      auto* box = new QComboBox(dialog.get());
      box->setEditable(false);
      // The template's height is the dropped-down list; closed, the box is one line.
      r.setHeight(std::min(r.height(), box->sizeHint().height()));
      // The dropped-down height in lines, at least 1: 70 units with baseY 16 is 140 pixels, so 8
      // items.
      box->setMaxVisibleItems(std::max(1, du.toPixelsY(c.h) / std::max(1, du.baseY)));
      w = box;
      break;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(dialog.get());
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      // Polishing first gives the style's final metrics; the sample row is measured and then
      // removed.
      list->ensurePolished();
      // As the dialog manager sizes list boxes: whole rows only (at least one), so no
      // entry shows cut in half at the bottom.
      list->addItem(QStringLiteral("X"));
      const int row = std::max(1, list->sizeHintForRow(0));
      list->clear();
      const int frame = 2 * list->frameWidth();
      // With a 30-pixel rect, a frame of 4 and 16-pixel rows, (30 - 4) / 16 = 1 row, so the height
      // becomes 20.
      r.setHeight(std::max(1, (r.height() - frame) / row) * row + frame);
      w = list;
      break;
    }
    case ControlKind::DefaultButton:
    case ControlKind::Button: {
      auto* b = new QPushButton(text, dialog.get());
      // Only the template's default button answers Enter. Only the Confirm and Cancel ids close
      // the dialog; any other button does nothing here.
      b->setAutoDefault(false);
      b->setDefault(c.kind == ControlKind::DefaultButton);
      if (c.id == kIdConfirm)
        QObject::connect(b, &QPushButton::clicked, dialog.get(), &QDialog::accept);
      else if (c.id == kIdCancel)
        QObject::connect(b, &QPushButton::clicked, dialog.get(), &QDialog::reject);
      w = b;
      break;
    }
    case ControlKind::Icon: {
      auto* l = new QLabel(dialog.get());
      l->setPixmap(facetorAppIcon().pixmap(r.size()));
      w = l;
      break;
    }
    }
    if (c.name != nullptr) w->setObjectName(QString::fromLatin1(c.name));
    w->setProperty("controlId", c.id);
    // The geometry is set last, after the drop-down and list cases have adjusted r.
    w->setGeometry(r);
  }
  return dialog;
}

} // namespace facetor_dialogs
