// qt_export_ui.cpp: the exporter's dialogs as Qt widgets.
#include "kif_exp_qt/qt_export_ui.h"

#include "kif_exp/messages.h"
#include "kif_exp/settings.h"
#include "platform/registry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kif_exp {

namespace {

// Wraps a UTF-8 view as a QString. The explicit length means the view need not end in a null byte.
QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// Converts back to UTF-8, so names typed or picked in a dialog reach the exporter in the same
// encoding that q read them in.
std::string str(const QString& s) {
  return s.toStdString();
}

// This value sits beside the shape options under kOptionsKeyPath. chooseMode writes it and
// lastExportMode reads it.
constexpr const char* kLastModeValue = "Last_Export_Mode";

// A dialog with the exporter's caption and OK / Cancel at the bottom.
struct Dialog {
  // QVBoxLayout built on the dialog becomes its layout. Every widget the callers add through it is
  // parented to the dialog, so the stack-held QDialog deletes them all when the Dialog goes out of
  // scope.
  explicit Dialog(QWidget* parent, int id, const QString& title) : dialog{parent} {
    dialog.setWindowTitle(title);
    dialog.setObjectName(QString::number(id));
    layout = new QVBoxLayout(&dialog);
  }
  // Adds the buttons and runs the dialog; true for OK.
  bool exec() {
    // The button box is built here rather than in the constructor, so it lands below every widget
    // the caller added before calling exec. Each Dialog is run once; a second call would add a
    // second box.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("IDOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("IDCANCEL");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
  }
  QDialog dialog;
  QVBoxLayout* layout;
};

// Every list allows several selected items (ExtendedSelection). chooseObject narrows its list to
// single selection afterwards.
QListWidget* namedList(const QString& id, const std::vector<std::string>& names) {
  auto* list = new QListWidget;
  list->setObjectName(id);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const std::string& n : names) list->addItem(q(n));
  return list;
}

// Shows the control's help in an information box when context help is asked for
// (What's This, or the context menu).
class HelpFilter final : public QObject {
public:
  HelpFilter(QObject* parent, platform::Interaction& box) : QObject{parent}, m_box{box} {}
  // The check boxes of dialog 139 are named by their control number. An object name such as "1044"
  // parses to 1044 and finds its help text, while names that are not option controls give null and
  // fall through. Returning true consumes the event, so no default What's This bubble or context
  // menu follows the box.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::ContextMenu) {
      if (const char* help = optionHelpText(watched->objectName().toInt())) {
        m_box.messageBox(kCaption, help, platform::MessageIcon::Information,
                         platform::MessageButtons::Ok);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  platform::Interaction& m_box;
};

class QtProgress final : public ProgressWindow {
public:
  // The window is application-modal and shown without its own event loop. The export keeps running
  // on the caller's thread and drives the bar through setText, setPosition and cancelled.
  QtProgress(QWidget* parent, std::string_view caption, std::string_view text) : m_dialog{parent} {
    m_dialog.setWindowTitle(q(caption));
    m_dialog.setObjectName("132");
    auto* layout = new QVBoxLayout(&m_dialog);
    m_text = new QLabel(q(text));
    m_text->setObjectName("1015");
    m_bar = new QProgressBar;
    m_bar->setObjectName("1014");
    // A range of 0..1000 gives the bar steps of a tenth of a percent.
    m_bar->setRange(0, 1000);
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    cancel->setObjectName("IDCANCEL");
    // The click only sets a flag; the export notices it the next time it asks cancelled().
    QObject::connect(cancel, &QPushButton::clicked, [this] { m_cancelled = true; });
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.show();
    // Each update pumps pending events, so the window repaints and a Cancel click is delivered
    // even though no event loop runs during the export.
    QApplication::processEvents();
  }
  void setText(std::string_view text) override {
    m_text->setText(q(text));
    QApplication::processEvents();
  }
  void setPosition(float position) override {
    // The fraction is clamped and scaled to the bar's range: 0.37 shows as 370, and 1.4 is held at
    // 1000.
    m_bar->setValue(static_cast<int>(std::clamp(position, 0.0f, 1.0f) * 1000.0f));
    QApplication::processEvents();
  }
  bool cancelled() override {
    QApplication::processEvents();
    return m_cancelled;
  }

private:
  QDialog m_dialog;
  QLabel* m_text;
  QProgressBar* m_bar;
  bool m_cancelled = false;
};

} // namespace

// Only a DWORD from 0 to 9 is accepted, one per mode of dialog 130. A stored 12, a string value or
// a missing value all give mode 0.
int lastExportMode() {
  platform::RegValue v;
  if (platform::RegistryStore::instance().getValue(platform::RegRoot::LocalMachine, kOptionsKeyPath,
                                                   kLastModeValue, v) == platform::kRegSuccess &&
      v.type == platform::RegType::Dword && v.dword <= 9)
    return static_cast<int>(v.dword);
  return 0;
}

QtExportUi::QtExportUi(QWidget* parent) : m_parent{parent}, m_box{parent} {}

// The radio ids equal the ExportMode indices, so the checked id is returned unchanged as the mode.
std::optional<int> QtExportUi::chooseMode() {
  Dialog d{m_parent, 130, kModeDialogTitle};
  d.layout->addWidget(new QLabel(kModeDialogPrompt));
  struct Choice {
    int control;
    const char* text;
  };
  static const Choice kChoices[10] = {
      {1010, "Create / Edit modules KIF (no rotation data)"},
      {1011, "Create / Edit placed objects KIF (keep rotation data)"},
      {1012, "Add hierachy data to a KIF"},
      {1013, "Add animation data to a KIF"},
      {1014, "Add lower polygon shapes"},
      {1027, "Add alternate shapes"},
      {1037, "Update hierarchy"},
      {1046, "Export vertex connections to bones"},
      {1053, "Add morph data (for modules)"},
      {1054, "Add morph data (for placed objects)"},
  };
  // One QButtonGroup spans all three group boxes. It is exclusive, so exactly one mode is checked
  // across the whole dialog.
  auto* group = new QButtonGroup(&d.dialog);
  const struct {
    const char* title;
    int first, last;
  } kGroups[] = {{"Shape export", 0, 1}, {"Animation", 2, 7}, {"Morphing", 8, 9}};
  for (const auto& g : kGroups) {
    auto* box = new QGroupBox(g.title);
    auto* inner = new QVBoxLayout(box);
    for (int i = g.first; i <= g.last; ++i) {
      auto* radio = new QRadioButton(kChoices[i].text);
      radio->setObjectName(QString::number(kChoices[i].control));
      group->addButton(radio, i);
      inner->addWidget(radio);
    }
    d.layout->addWidget(box);
  }
  // The remembered mode is checked before the dialog opens. It is always one of the ids 0 to 9
  // added above.
  group->button(lastExportMode())->setChecked(true);
  if (!d.exec()) return std::nullopt;
  const int chosen = group->checkedId();
  // The choice is stored only after OK, so a cancelled dialog leaves the previous mode remembered
  // for next time.
  platform::RegistryStore::instance().setValue(
      platform::RegRoot::LocalMachine, kOptionsKeyPath, kLastModeValue,
      platform::RegValue::dw(static_cast<unsigned>(chosen)));
  return chosen;
}

// Returns the index into names of the chosen row. Double-clicking a row accepts at once. With no
// names there is no current row, so even OK gives none.
std::optional<std::size_t> QtExportUi::chooseObject(std::string_view prompt,
                                                    const std::vector<std::string>& names) {
  Dialog d{m_parent, kDialogChooseObject, kCaption};
  auto* label = new QLabel(q(prompt));
  label->setObjectName("1013");
  auto* list = namedList("1012", names);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  if (!names.empty()) list->setCurrentRow(0);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &d.dialog, &QDialog::accept);
  d.layout->addWidget(label);
  d.layout->addWidget(list);
  if (!d.exec() || list->currentRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(list->currentRow());
}

// OK returns whatever was typed, including empty text. Only Cancel gives none.
std::optional<std::string> QtExportUi::enterText(std::string_view prompt) {
  Dialog d{m_parent, kDialogTextEntry, kCaption};
  auto* label = new QLabel(q(prompt));
  label->setObjectName("1024");
  auto* edit = new QLineEdit;
  edit->setObjectName("1023");
  d.layout->addWidget(label);
  d.layout->addWidget(edit);
  if (!d.exec()) return std::nullopt;
  return str(edit->text());
}

// The morph case is recognised by the caption equalling kListsMorph. It relabels the columns and
// swaps which vectors they show: the first column shows lists.added as "Morph data added", and the
// second shows lists.replaced as "Ignored max objects".
bool QtExportUi::confirmLists(ConfirmLists& lists) {
  Dialog d{m_parent, kDialogConfirmLists, q(lists.caption)};
  const bool morph = lists.caption == kListsMorph;
  auto* grid = new QGridLayout;
  const struct {
    int id;
    const char* label;
    const std::vector<std::string>* names;
  } columns[] = {
      {1018, morph ? kListMorphAdded : kListReplaced, morph ? &lists.added : &lists.replaced},
      {1020, morph ? kListMorphIgnoredMax : kListAdded, morph ? &lists.replaced : &lists.added},
      {1021, morph ? kListMorphIgnoredKif : kListUnaffected, &lists.unaffected}};
  std::vector<QListWidget*> widgets;
  for (int c = 0; c < 3; ++c) {
    grid->addWidget(new QLabel(columns[c].label), 0, c);
    QListWidget* w = namedList(QString::number(columns[c].id), *columns[c].names);
    grid->addWidget(w, 1, c);
    widgets.push_back(w);
  }
  d.layout->addLayout(grid);
  QCheckBox* deleteBox = nullptr;
  QCheckBox* dontReplace = nullptr;
  auto* dontAdd = new QCheckBox(morph ? kCheckDontAddMorph : kCheckDontAdd);
  dontAdd->setObjectName("1023");
  // The delete and don't-replace boxes exist only outside the morph case. Their flags then come
  // out false through the null checks below.
  if (!morph) {
    deleteBox = new QCheckBox(kCheckDeleteSelected);
    deleteBox->setObjectName("1022");
    dontReplace = new QCheckBox(kCheckDontReplace);
    dontReplace->setObjectName("1024");
    d.layout->addWidget(deleteBox);
  }
  d.layout->addWidget(dontAdd);
  if (dontReplace) d.layout->addWidget(dontReplace);
  // On Cancel the lists are left untouched.
  if (!d.exec()) return false;
  // Selections from all three columns are merged by text into one set, so a name selected in two
  // columns is recorded once. The set is only added to and never cleared here.
  for (QListWidget* w : widgets)
    for (QListWidgetItem* item : w->selectedItems()) lists.selected.insert(str(item->text()));
  lists.dontAddSelected = dontAdd->isChecked();
  lists.deleteSelected = deleteBox && deleteBox->isChecked();
  lists.dontReplaceSelected = dontReplace && dontReplace->isChecked();
  return true;
}

// The options passed in set the initial check states. They are written back only on OK, in
// kOptionControls order, so Cancel leaves them as they were.
OptionsAnswer QtExportUi::shapeOptions(ShapeExportOptions& options) {
  Dialog d{m_parent, kDialogShapeOptions, kShapeOptionsTitle};
  // The title-bar help button sends What's This events to the boxes, which HelpFilter turns into
  // message boxes. The filter is parented to the dialog, so it dies with it.
  d.dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* help = new HelpFilter(&d.dialog, m_box);
  QCheckBox* boxes[4];
  for (int i = 0; i < 4; ++i) {
    boxes[i] = new QCheckBox(kOptionControls[i].text);
    boxes[i]->setObjectName(QString::number(kOptionControls[i].control));
    boxes[i]->setChecked(options.at(i));
    boxes[i]->setWhatsThis(kOptionControls[i].help);
    boxes[i]->setContextMenuPolicy(Qt::DefaultContextMenu);
    boxes[i]->installEventFilter(help);
    d.layout->addWidget(boxes[i]);
  }
  if (!d.exec()) return OptionsAnswer::Cancel;
  for (int i = 0; i < 4; ++i) options.at(i) = boxes[i]->isChecked();
  return OptionsAnswer::Ok;
}

std::unique_ptr<ProgressWindow> QtExportUi::openProgress(std::string_view caption,
                                                         std::string_view text) {
  return std::make_unique<QtProgress>(m_parent, caption, text);
}

// subTypes is indexed in step with types; each entry lists the sub-sequence names for the type at
// the same position.
std::optional<AnimationAnswers>
QtExportUi::animationDialog(const std::vector<std::string>& types,
                            const std::vector<std::vector<std::string>>& subTypes,
                            const AnimationAnswers& initial) {
  Dialog d{m_parent, kDialogAnimation, kCaption};
  auto* hint = new QLabel("Select the sequence and sub-sequence types from the combo boxes, for "
                          "the animation sequence you are exporting.");
  hint->setWordWrap(true);
  d.layout->addWidget(hint);
  auto* form = new QGridLayout;
  auto* type = new QComboBox;
  type->setObjectName("1016");
  for (const std::string& t : types) type->addItem(q(t));
  auto* sub = new QComboBox;
  sub->setObjectName("1017");
  // The lambda captures subTypes by reference. This is sound because it runs only while the dialog
  // is open inside this function.
  auto fillSubs = [&, sub](int index) {
    sub->clear();
    if (index >= 0 && static_cast<std::size_t>(index) < subTypes.size())
      for (const std::string& s : subTypes[static_cast<std::size_t>(index)]) sub->addItem(q(s));
  };
  QObject::connect(type, &QComboBox::currentIndexChanged, &d.dialog, fillSubs);
  // Adding the first item already made index 0 current before the signal was connected. For an
  // initial type of 0, setCurrentIndex therefore emits nothing, and the explicit fillSubs call
  // below is what fills the sub-sequence box.
  type->setCurrentIndex(std::clamp(initial.type, 0, static_cast<int>(types.size()) - 1));
  fillSubs(type->currentIndex());
  sub->setCurrentIndex(initial.subType);
  form->addWidget(new QLabel("Sequence"), 0, 0);
  form->addWidget(type, 0, 1);
  form->addWidget(new QLabel("Sub Sequence"), 1, 0);
  form->addWidget(sub, 1, 1);
  d.layout->addLayout(form);

  auto* deltaBox = new QGroupBox("Delta Sequence Properties");
  auto* deltaLayout = new QVBoxLayout(deltaBox);
  auto* deltas = new QButtonGroup(&d.dialog);
  const char* deltaTexts[] = {"Not a Delta Sequence", "Relative to First Keyframe",
                              "Relative to Middle Keyframe"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(deltaTexts[i]);
    r->setObjectName(QString::number(1029 + i));
    deltas->addButton(r, i);
    deltaLayout->addWidget(r);
  }
  deltas->button(static_cast<int>(initial.delta))->setChecked(true);
  d.layout->addWidget(deltaBox);

  auto* loops = new QCheckBox("Sequence Loops");
  loops->setObjectName("1032");
  loops->setChecked(initial.loops);
  auto* snapshots = new QCheckBox("Output from snapshots");
  snapshots->setObjectName("1033");
  snapshots->setChecked(initial.snapshots);
  d.layout->addWidget(loops);
  d.layout->addWidget(snapshots);
  auto* frames = new QGridLayout;
  auto* start = new QLineEdit(QString::number(initial.startFrame));
  start->setObjectName("1038");
  // Typed frames are limited to the range 0 to 1048576 (1 << 20).
  start->setValidator(new QIntValidator(0, 1 << 20, start));
  auto* end = new QLineEdit(QString::number(initial.endFrame));
  end->setObjectName("1039");
  end->setValidator(new QIntValidator(0, 1 << 20, end));
  frames->addWidget(new QLabel("Start  frame"), 0, 0);
  frames->addWidget(start, 0, 1);
  frames->addWidget(new QLabel("End frame"), 1, 0);
  frames->addWidget(end, 1, 1);
  d.layout->addLayout(frames);
  // Frames taken from snapshots ignore the typed range, so the two fields are disabled while the
  // box is checked. The lines after this give the same state at start.
  QObject::connect(snapshots, &QCheckBox::toggled, &d.dialog, [start, end](bool on) {
    start->setEnabled(!on);
    end->setEnabled(!on);
  });
  start->setEnabled(!initial.snapshots);
  end->setEnabled(!initial.snapshots);

  // Shown only for the tools' project 4; the project number is always 0 here.
  auto* turret = new QGroupBox("Tombrel 'Turret' Flags");
  turret->setObjectName("1047");
  auto* turretLayout = new QVBoxLayout(turret);
  const char* parts[] = {"Full sequence", "Upper sequence", "Lower sequence"};
  auto* partGroup = new QButtonGroup(&d.dialog);
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(parts[i]);
    r->setObjectName(QString::number(1048 + i));
    partGroup->addButton(r, i);
    turretLayout->addWidget(r);
  }
  partGroup->button(0)->setChecked(true);
  auto* noInterp = new QCheckBox("Don't Interpolate in PSX Output");
  noInterp->setObjectName("1052");
  // Hidden widgets still answer below. The hidden part group returns Full (id 0) and the
  // no-interpolation box returns unchecked, unless the initial values differ in ways these
  // controls never show.
  turret->setVisible(false);
  noInterp->setVisible(false);
  d.layout->addWidget(turret);
  d.layout->addWidget(noInterp);

  // A type with no sub-sequences leaves the sub box at index -1, so even OK then yields none.
  if (!d.exec() || type->currentIndex() < 0 || sub->currentIndex() < 0) return std::nullopt;
  // Starting from initial keeps any field the dialog does not set. The frame texts pass the
  // validator, so toInt gives their number.
  AnimationAnswers a = initial;
  a.type = type->currentIndex();
  a.subType = sub->currentIndex();
  a.delta = static_cast<AnimationAnswers::Delta>(deltas->checkedId());
  a.loops = loops->isChecked();
  a.snapshots = snapshots->isChecked();
  a.startFrame = start->text().toInt();
  a.endFrame = end->text().toInt();
  a.part = static_cast<AnimationAnswers::Part>(partGroup->checkedId());
  a.noInterpolation = noInterp->isChecked();
  return a;
}

// The three lists are shown for information only. The answer is just OK or Cancel, and any
// selection is ignored.
bool QtExportUi::hierarchyChanges(const HierarchyChanges& changes) {
  Dialog d{m_parent, kDialogHierarchyChanges, "Hierarchy Changes"};
  auto* grid = new QGridLayout;
  const struct {
    int id;
    const char* label;
    const std::vector<std::string>* names;
  } columns[] = {{1035, "Objects to be Added", &changes.added},
                 {1036, "Objects to be Removed", &changes.removed},
                 {1040, "Unaffected objects", &changes.unaffected}};
  for (int c = 0; c < 3; ++c) {
    grid->addWidget(new QLabel(columns[c].label), 0, c);
    grid->addWidget(namedList(QString::number(columns[c].id), *columns[c].names), 1, c);
  }
  d.layout->addLayout(grid);
  return d.exec();
}

std::optional<LowerDetailAnswers> QtExportUi::lowerDetail(const std::vector<std::string>& sets) {
  Dialog d{m_parent, kDialogLowerDetail, "Lower polygon count models"};
  auto* grid = new QGridLayout;
  auto* set = new QComboBox;
  set->setObjectName("1041");
  for (const std::string& s : sets) set->addItem(q(s));
  auto* level = new QSpinBox;
  level->setObjectName("1042");
  // The spin box keeps the detail level within 1 to 9 whatever is typed.
  level->setRange(1, 9);
  grid->addWidget(new QLabel("Shape Set"), 0, 0);
  grid->addWidget(set, 0, 1);
  grid->addWidget(new QLabel("Detail level (1-9)"), 1, 0);
  grid->addWidget(level, 1, 1);
  d.layout->addLayout(grid);
  if (!d.exec()) return std::nullopt;
  return LowerDetailAnswers{str(set->currentText()), level->value()};
}

} // namespace kif_exp
