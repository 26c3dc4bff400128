// main_window.cpp: the MDI frame.
//
// Sections: construction (menus, bars, dock) - opening and child windows - the bars
// following the active view - Window and Help commands - printing - recent files and
// bar states - drag and drop.
#include "main_window.h"

#include "viewer_settings.h"
#include "zoom_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace layerscope {

namespace {

// Status prompt and tool tip, written as one resource string "prompt\ntip".
void setPrompt(QAction* a, const char* text) {
  // Text before the first newline becomes the status tip and the rest becomes the tool tip. A text
  // without a newline, such as "Open this document", sets only the status tip.
  const QString s = QString::fromUtf8(text);
  const qsizetype cut = s.indexOf('\n');
  a->setStatusTip(cut < 0 ? s : s.left(cut));
  if (cut >= 0) a->setToolTip(s.mid(cut + 1));
}

// The filter texts as the viewer has always shown them; the patterns Qt matches follow
// in a last pair of brackets, in both cases, as Linux names are case-sensitive.
const char* kOpenFilter = "All Recognized File Types (*.KIG, *.KFF, *.IFF, *.PSD) (*.KIG *.KFF "
                          "*.IFF *.PSD *.kig *.kff *.iff *.psd);;"
                          "Korrind Graphics Files (*.KFF) (*.KFF *.kff);;"
                          "Interchange Graphics Files (*.IFF) (*.IFF *.iff);;"
                          "Korrind Graphics Files (*.KIG) (*.KIG *.kig);;"
                          "Photoshop Files (*.PSD) (*.PSD *.psd);;"
                          "All Files (*)";

} // namespace

// ---- Construction ------------------------------------------------------------------

MainWindow::MainWindow() : m_printer(QPrinter::HighResolution) {
  setWindowTitle(kWindowTitle);
  setObjectName("mainFrame");
  setAcceptDrops(true);
  m_mdi = new QMdiArea(this);
  m_mdi->setObjectName("mdiArea");
  setCentralWidget(m_mdi);
  // Each change of the active child window refreshes the bars and re-enables or disables the
  // view-dependent actions.
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { activeChanged(); });
  // Loaded before buildMenus, which ends with updateRecentMenu reading m_recent.
  m_recent = loadRecentFiles();
  // Bars come before menus because the View menu takes the toggle actions of the toolbars and the
  // dock.
  buildBars();
  buildMenus();
  statusBar()->showMessage("Ready");
  statusBar()->setVisible(loadBarState("StatusBar", true));
  // With no child window yet, this empties the lists, disables the view-dependent actions and
  // shows "<invalid bitmap>".
  activeChanged();
  resize(900, 700);
}

MainWindow::~MainWindow() {
  // Child windows going away during destruction still report to us; the bars and
  // actions they would update are gone by then.
  m_destroying = true;
  // Signals from frames and views torn down with the area would otherwise reach lambdas that touch
  // bars already gone; m_destroying guards whatever still gets through.
  m_mdi->disconnect(this);
  for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
    sub->disconnect(this);
    if (QWidget* view = sub->widget()) view->disconnect(this);
  }
}

void MainWindow::buildBars() {
  m_toolBar = addToolBar("Toolbar");
  m_toolBar->setObjectName("toolBar");
  m_toolBar->setVisible(loadBarState("Toolbar", true));

  m_infoBar = new QToolBar("Info Bar", this);
  m_infoBar->setObjectName("infoBar");
  m_info = new QLabel("<invalid bitmap>", m_infoBar);
  m_info->setObjectName("infoText");
  // Sized from a sample text so the bar keeps its width as the info text changes.
  m_info->setMinimumWidth(m_info->fontMetrics().horizontalAdvance(kInfoTextSizing) + 12);
  m_infoBar->addWidget(m_info);
  addToolBar(Qt::TopToolBarArea, m_infoBar);
  m_infoBar->setVisible(loadBarState("InfoBar", true));

  // Starts a new toolbar row, putting the layer bar below the toolbar and the info bar.
  addToolBarBreak();
  m_layerBar = new QToolBar("Layers & Channels", this);
  m_layerBar->setObjectName("layerBar");
  auto* layerLabel = new QLabel("&Layer:", m_layerBar);
  m_layerList = new QComboBox(m_layerBar);
  m_layerList->setObjectName("1001");
  m_layerList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_layerList->setMinimumWidth(140);
  layerLabel->setBuddy(m_layerList);
  auto* channelLabel = new QLabel("&Channel:", m_layerBar);
  m_channelList = new QComboBox(m_layerBar);
  m_channelList->setObjectName("1002");
  m_channelList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_channelList->setMinimumWidth(140);
  channelLabel->setBuddy(m_channelList);
  m_gameView = new QCheckBox("As the game sees it", m_layerBar);
  m_gameView->setObjectName("gameView");
  m_gameView->setToolTip("The picture the game's reader would choose, blended over a checkerboard");
  m_layerBar->addWidget(layerLabel);
  m_layerBar->addWidget(m_layerList);
  m_layerBar->addSeparator();
  m_layerBar->addWidget(channelLabel);
  m_layerBar->addWidget(m_channelList);
  m_layerBar->addSeparator();
  m_layerBar->addWidget(m_gameView);
  addToolBar(Qt::TopToolBarArea, m_layerBar);
  m_layerBar->setVisible(loadBarState("LayerBar", true));
  // activated fires only on a user choice, so clearing and refilling the lists in refreshBars does
  // not select layers by itself.
  connect(m_layerList, qOverload<int>(&QComboBox::activated), this, &MainWindow::layerChosen);
  connect(m_channelList, qOverload<int>(&QComboBox::activated), this, &MainWindow::channelChosen);
  connect(m_gameView, &QCheckBox::toggled, this, [this](bool on) {
    // setChecked in refreshBars emits toggled; m_filling keeps that from reaching back into the
    // view.
    if (m_filling) return;
    if (ImageView* v = activeView()) v->setGameView(on);
    refreshBars();
  });

  m_chunkDock = new QDockWidget("Chunk Tree", this);
  m_chunkDock->setObjectName("chunkDock");
  m_chunks = new QTreeWidget(m_chunkDock);
  m_chunks->setObjectName("chunkTree");
  m_chunks->setHeaderLabels({"Identifier", "Size", "Offset"});
  m_chunks->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_chunkDock->setWidget(m_chunks);
  addDockWidget(Qt::RightDockWidgetArea, m_chunkDock);
  m_chunkDock->setVisible(loadBarState("ChunkTree", true));
}

void MainWindow::buildMenus() {
  QStyle* st = style();
  auto add = [this](QMenu* menu, const char* text, const char* prompt, auto slot,
                    QKeySequence key = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    setPrompt(a, prompt);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // Builds an action with no slot that stays disabled.
  auto disabled = [](QMenu* menu, const char* text, const char* prompt, QKeySequence key = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    setPrompt(a, prompt);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setEnabled(false);
    return a;
  };

  m_fileMenu = menuBar()->addMenu("&File");
  QAction* newAct = add(m_fileMenu, "&New", "Create a new document\nNew", &MainWindow::newDocument,
                        QKeySequence::New);
  newAct->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  QAction* openAct = add(m_fileMenu, "&Open...", "Open an existing document\nOpen",
                         &MainWindow::open, QKeySequence::Open);
  openAct->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  // Actions in m_needView are enabled only while a view is active (see updateActions).
  m_needView.push_back(add(m_fileMenu, "&Close", "Close the active document\nClose",
                           [this] { m_mdi->closeActiveSubWindow(); }));
  // The document has no writer: Save and Save As stay disabled, so an opened file can
  // never be replaced by an empty one.
  QAction* saveAct =
      disabled(m_fileMenu, "&Save", "Save the active document\nSave", QKeySequence::Save);
  saveAct->setObjectName("saveAction");
  disabled(m_fileMenu, "Save &As...", "Save the active document with a new name\nSave As")
      ->setObjectName("saveAsAction");
  m_fileMenu->addSeparator();
  QAction* printAct = add(m_fileMenu, "&Print...", "Print the active document\nPrint",
                          &MainWindow::print, QKeySequence::Print);
  m_needView.push_back(printAct);
  m_needView.push_back(add(m_fileMenu, "Print Pre&view", "Display full pages\nPrint Preview",
                           &MainWindow::printPreview));
  add(m_fileMenu, "P&rint Setup...", "Change the printer and printing options\nPrint Setup",
      &MainWindow::printSetup);
  m_recentSeparator = m_fileMenu->addSeparator();
  // A fixed number of entries is made once; updateRecentMenu shows, hides and renames them as the
  // list changes.
  for (unsigned i = 0; i < kRecentFileCount; ++i) {
    QAction* a = m_fileMenu->addAction(QString());
    setPrompt(a, "Open this document");
    connect(a, &QAction::triggered, this, [this, i] {
      // Checked on each trigger because the list may be shorter than the number of entries.
      if (i < m_recent.size()) openFile(QString::fromStdString(m_recent[i]));
    });
    m_recentActions.push_back(a);
  }
  m_fileMenu->addSeparator();
  // Exit goes through close(), so closeEvent still saves the bar states.
  add(m_fileMenu, "E&xit", "Quit the application; prompts to save documents\nExit",
      &QWidget::close);
  updateRecentMenu();

  QMenu* edit = menuBar()->addMenu("&Edit");
  disabled(edit, "&Undo", "Undo the last action\nUndo", QKeySequence::Undo);
  edit->addSeparator();
  disabled(edit, "Cu&t", "Cut the selection and put it on the Clipboard\nCut", QKeySequence::Cut);
  disabled(edit, "&Copy", "Copy the selection and put it on the Clipboard\nCopy",
           QKeySequence::Copy);
  disabled(edit, "&Paste", "Insert Clipboard contents\nPaste", QKeySequence::Paste);

  QMenu* view = menuBar()->addMenu("&View");
  QAction* tb = m_toolBar->toggleViewAction();
  tb->setText("&Toolbar");
  setPrompt(tb, "Show or hide the toolbar\nToggle ToolBar");
  view->addAction(tb);
  QAction* sb = view->addAction("&Status Bar");
  sb->setCheckable(true);
  sb->setChecked(statusBar()->isVisible() || !statusBar()->isHidden());
  setPrompt(sb, "Show or hide the status bar\nToggle StatusBar");
  // Hiding the status bar hides it directly; closeEvent later records its state.
  connect(sb, &QAction::toggled, statusBar(), &QWidget::setVisible);
  QAction* ib = m_infoBar->toggleViewAction();
  ib->setText("&Info Bar");
  setPrompt(ib, "Show or hide the information bar\nToggle Info Bar");
  view->addAction(ib);
  QAction* lb = m_layerBar->toggleViewAction();
  lb->setText("&Layer && Channel Bar");
  setPrompt(lb, "Shows or hides the Layer and Channel bar\nToggle Layer & Channel Bar");
  view->addAction(lb);
  QAction* cd = m_chunkDock->toggleViewAction();
  cd->setText("C&hunk Tree");
  setPrompt(cd, "Show or hide the chunk tree of IFF documents\nToggle Chunk Tree");
  view->addAction(cd);

  QMenu* window = menuBar()->addMenu("&Window");
  m_needView.push_back(add(window, "&New Window",
                           "Open another window for the active document\nNew Window",
                           &MainWindow::newWindow));
  add(window, "&Cascade", "Arrange windows so they overlap\nCascade Windows",
      [this] { m_mdi->cascadeSubWindows(); });
  add(window, "&Tile", "Arrange windows as non-overlapping tiles\nTile Windows",
      [this] { m_mdi->tileSubWindows(); });
  add(window, "&Arrange Icons", "Arrange icons at the bottom of the window\nArrange Icons",
      &MainWindow::arrangeIcons);
  QAction* zoomAct = add(window, "&Zoom...", "Resize the window for a specific scale factor\nZoom",
                         &MainWindow::showZoomDialog);
  zoomAct->setIcon(
      QIcon::fromTheme("zoom-fit-best", st->standardIcon(QStyle::SP_TitleBarMaxButton)));
  m_needView.push_back(zoomAct);

  QMenu* help = menuBar()->addMenu("&Help");
  QAction* aboutAct =
      add(help, "&About Layerscope...",
          "Display program information, version number and copyright\nAbout", &MainWindow::about);
  aboutAct->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));

  printAct->setIcon(QIcon::fromTheme("document-print"));
  m_toolBar->addAction(newAct);
  m_toolBar->addAction(openAct);
  m_toolBar->addSeparator();
  m_toolBar->addAction(printAct);
  m_toolBar->addAction(zoomAct);
  m_toolBar->addSeparator();
  m_toolBar->addAction(aboutAct);
}

// ---- Opening and child windows -----------------------------------------------------

QMdiSubWindow* MainWindow::addView(std::shared_ptr<Document> doc, const QString& title) {
  // Created without a parent; addSubWindow makes it the frame's child.
  auto* view = new ImageView(std::move(doc));
  QMdiSubWindow* sub = m_mdi->addSubWindow(view);
  // Closing a frame deletes it and its view; the document is freed when the last view holding it
  // goes.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setMinimumSize(1, 1);
  sub->setWindowTitle(title);
  connect(view, &ImageView::bitmapChanged, this, [this, view] {
    // Views that are not active do not overwrite the info bar with their own bitmap.
    if (!m_destroying && view == activeView()) refreshInfo();
  });
  // Runs after a frame is deleted, so the view-dependent actions follow the remaining windows.
  connect(sub, &QObject::destroyed, this, [this] { updateActions(); });
  sub->show();
  // The frame is shown and activated before selectLayer, because applyZoom needs the enclosing
  // frame and its borders, and refreshInfo only reacts to the active view.
  m_mdi->setActiveSubWindow(sub);
  view->selectLayer(0);
  refreshBars();
  return sub;
}

// `quiet` suppresses the message box; the reason still goes to *error when a pointer is given.
bool MainWindow::openFile(const QString& path, std::string* error, bool quiet) {
  auto doc = std::make_shared<Document>();
  std::string why;
  if (!openDocument(path.toStdString(), *doc, &why)) {
    if (error) *error = why;
    if (!quiet)
      QMessageBox::warning(this, "Layerscope",
                           QString("An unexpected error occurred while reading %1.\n\n%2")
                               .arg(QFileInfo(path).fileName(), QString::fromStdString(why)));
    return false;
  }
  addView(doc, QFileInfo(path).fileName());
  // Kept as an absolute path so a recent entry reopens the same file whatever the working
  // directory.
  rememberRecent(QFileInfo(path).absoluteFilePath().toStdString());
  return true;
}

void MainWindow::newDocument() {
  auto doc = std::make_shared<Document>();
  // Incremented first, so names run Graphic1, Graphic2 and so on, and never repeat within a
  // session.
  doc->fileName = "Graphic" + std::to_string(++m_untitled);
  addView(doc, QString::fromStdString(doc->fileName));
}

void MainWindow::open() {
  const QStringList files = QFileDialog::getOpenFileNames(this, "Open", QString(), kOpenFilter);
  for (const QString& f : files) openFile(f);
}

ImageView* MainWindow::activeView() const {
  QMdiSubWindow* sub = m_mdi->activeSubWindow();
  if (!sub) {
    const auto list = m_mdi->subWindowList();
    if (list.size() == 1) sub = list.front(); // an offscreen frame may have no focus
  }
  return sub ? qobject_cast<ImageView*>(sub->widget()) : nullptr;
}

void MainWindow::newWindow() {
  ImageView* v = activeView();
  if (!v) return;
  // Removes a ":n" suffix and counts this document's views: "a.kig:2", with two views open,
  // becomes "a.kig:3". A colon at position 0 is kept.
  QString title = m_mdi->activeSubWindow() ? m_mdi->activeSubWindow()->windowTitle() : QString();
  const qsizetype colon = title.lastIndexOf(':');
  if (colon > 0) title = title.left(colon);
  int count = 1;
  for (QMdiSubWindow* s : m_mdi->subWindowList())
    if (auto* other = qobject_cast<ImageView*>(s->widget());
        other && other->document() == v->document())
      ++count;
  addView(v->document(), QString("%1:%2").arg(title).arg(count));
}

// ---- Bars following the active view ------------------------------------------------

void MainWindow::activeChanged() {
  if (m_destroying) return;
  refreshBars();
  updateActions();
}

void MainWindow::updateActions() {
  if (m_destroying) return;
  const bool any = activeView() != nullptr;
  for (QAction* a : m_needView) a->setEnabled(any);
}

// Every change to the lists and checkbox happens under m_filling, so refilling cannot trigger
// layer, channel or game-view changes of its own.
void MainWindow::refreshBars() {
  m_filling = true;
  ImageView* v = activeView();
  m_layerList->clear();
  m_channelList->clear();
  if (v) {
    for (const auto& s : layerEntries(*v->document()))
      m_layerList->addItem(QString::fromStdString(s));
    for (const auto& s : channelEntries(*v->document(), v->layer()))
      m_channelList->addItem(QString::fromStdString(s));
    m_layerList->setCurrentIndex(v->layer());
    m_channelList->setCurrentIndex(v->channel());
    m_gameView->setChecked(v->gameView());
  }
  // The game-view checkbox is offered only for IFF documents.
  const bool iff = v && v->document()->kind == DocumentKind::Iff;
  // The layer and channel lists are disabled in game view, where remake ignores them.
  m_layerList->setEnabled(v && !v->gameView());
  m_channelList->setEnabled(v && !v->gameView());
  m_gameView->setEnabled(iff);
  m_filling = false;
  refreshInfo();
  refreshChunks();
}

void MainWindow::refreshInfo() {
  ImageView* v = activeView();
  m_info->setText(
      QString::fromStdString(v ? infoText(v->bitmap()) : std::string("<invalid bitmap>")));
}

void MainWindow::refreshChunks() {
  m_chunks->clear();
  ImageView* v = activeView();
  if (!v) return;
  std::vector<QTreeWidgetItem*> parents;
  // Rows arrive with their nesting depth, and `parents` works as a stack cut to that depth. A row
  // at depth 0 becomes top level, and a row at depth 1 becomes a child of the last row before it
  // at depth 0.
  for (const ChunkRow& row : layerscope::chunkTree(*v->document())) {
    QString id = QString::fromStdString(row.id);
    if (!row.type.empty()) id += " " + QString::fromStdString(row.type);
    if (row.opaque) id += " (opaque)";
    auto* item = new QTreeWidgetItem({id, QString::number(row.size), QString::number(row.offset)});
    parents.resize(static_cast<std::size_t>(row.depth));
    if (parents.empty())
      m_chunks->addTopLevelItem(item);
    else
      parents.back()->addChild(item);
    parents.push_back(item);
  }
  m_chunks->expandAll();
}

void MainWindow::layerChosen(int index) {
  // An index of -1 arrives when the list is empty.
  if (m_filling || index < 0) return;
  if (ImageView* v = activeView()) {
    v->selectLayer(index);
    // Bars are refreshed as well, because the new layer has its own channel list.
    refreshBars();
  }
}

void MainWindow::channelChosen(int index) {
  if (m_filling || index < 0) return;
  if (ImageView* v = activeView()) {
    v->selectChannel(index);
    // The channel list does not change here, so only the info text is updated.
    refreshInfo();
  }
}

// ---- Window and Help ---------------------------------------------------------------

void MainWindow::zoomActive(double factor) {
  if (ImageView* v = activeView()) v->setZoom(factor);
}

void MainWindow::showZoomDialog() {
  ImageView* v = activeView();
  if (!v) return;
  ZoomDialog dialog(v->zoom(), this);
  if (dialog.exec() == QDialog::Accepted) zoomActive(dialog.value());
}

void MainWindow::arrangeIcons() {
  // Minimised child windows in a row along the bottom of the area.
  int x = 0;
  for (QMdiSubWindow* s : m_mdi->subWindowList()) {
    if (!s->isMinimized()) continue;
    // Minimised frames are placed along the bottom edge of the viewport, left to right, with x
    // advancing by each frame's width.
    s->move(x, m_mdi->viewport()->height() - s->height());
    x += s->width();
  }
}

void MainWindow::about() {
  QMessageBox box(this);
  box.setWindowTitle("About Layerscope");
  box.setText(QString("%1\n%2\n\nCopyright (C) Korrind").arg(kWindowTitle, kVersionText));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

// ---- Printing ----------------------------------------------------------------------

void MainWindow::paintPage(QPrinter* printer) {
  ImageView* v = activeView();
  if (!v || v->image().isNull()) return;
  QPainter p(printer);
  // Scaling keeps the aspect ratio: a 400x200 image on a 4000x6000 page area gets 4000x2000. The
  // window is the image rectangle, so drawing at (0, 0) in image pixels fills that scaled area.
  const QRect page = p.viewport();
  QSize size = v->image().size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  p.setViewport(page.x(), page.y(), size.width(), size.height());
  p.setWindow(v->image().rect());
  p.drawImage(0, 0, v->image());
}

void MainWindow::print() {
  QPrintDialog dialog(&m_printer, this);
  // Nothing is printed if the dialog is cancelled, and paintPage itself skips a view without an
  // image.
  if (dialog.exec() == QDialog::Accepted) paintPage(&m_printer);
}

void MainWindow::printPreview() {
  QPrintPreviewDialog preview(&m_printer, this);
  // The preview calls paintPage for every repaint of its pages.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, &MainWindow::paintPage);
  preview.exec();
}

void MainWindow::printSetup() {
  QPageSetupDialog dialog(&m_printer, this);
  dialog.exec();
}

// ---- Recent files and bar states ---------------------------------------------------

void MainWindow::rememberRecent(const std::string& path) {
  // The new list is saved at once, so it survives even if the program does not close normally.
  m_recent = withRecentFile(m_recent, path);
  saveRecentFiles(m_recent);
  updateRecentMenu();
}

void MainWindow::updateRecentMenu() {
  for (std::size_t i = 0; i < m_recentActions.size(); ++i) {
    QAction* a = m_recentActions[i];
    a->setVisible(i < m_recent.size());
    if (i < m_recent.size())
      a->setText(QString("&%1 %2").arg(i + 1).arg(
          QFileInfo(QString::fromStdString(m_recent[i])).fileName()));
  }
  m_recentSeparator->setVisible(!m_recent.empty());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // isHidden records the user's choice even while the main window itself is no longer visible.
  saveBarState("Toolbar", !m_toolBar->isHidden());
  saveBarState("StatusBar", !statusBar()->isHidden());
  saveBarState("InfoBar", !m_infoBar->isHidden());
  saveBarState("LayerBar", !m_layerBar->isHidden());
  saveBarState("ChunkTree", !m_chunkDock->isHidden());
  // Child windows are closed before the close is accepted.
  m_mdi->closeAllSubWindows();
  event->accept();
}

// ---- Drag and drop -----------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted here; non-local URLs are skipped without notice on drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) openFile(url.toLocalFile());
  event->acceptProposedAction();
}

} // namespace layerscope
