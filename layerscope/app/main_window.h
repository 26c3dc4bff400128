// main_window.h: the viewer's MDI frame: menus, tool bar, status bar, the information
// bar, the "Layers & Channels" bar (drop-down lists 1001 and 1002), the chunk-tree dock,
// recent files and printing. Each child window holds an ImageView; several views may
// share one document (Window > New Window).
#pragma once

#include "image_view.h"

#include <QMainWindow>
#include <QPrinter>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QTreeWidget;
class QDockWidget;

namespace layerscope {

inline constexpr const char* kWindowTitle = "Korrind Graphics File Viewer";
inline constexpr const char* kVersionText = "Version 1.12";

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  MainWindow();
  ~MainWindow() override;

  // Opens a file in a new child window. False, after telling the user (unless
  // `quiet`), when the file cannot be read; *error then says why.
  bool openFile(const QString& path, std::string* error = nullptr, bool quiet = false);
  ImageView* activeView() const;
  QMdiArea* mdiArea() const { return m_mdi; }
  QComboBox* layerList() const { return m_layerList; }
  QComboBox* channelList() const { return m_channelList; }
  QLabel* infoLabel() const { return m_info; }
  QTreeWidget* chunkTree() const { return m_chunks; }
  QCheckBox* gameViewBox() const { return m_gameView; }
  const std::vector<std::string>& recentFiles() const { return m_recent; }

  // Window > Zoom applied without the dialog (the dialog calls this with its value).
  void zoomActive(double factor);
  void newWindow();

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void buildMenus();
  void buildBars();
  QMdiSubWindow* addView(std::shared_ptr<Document> doc, const QString& title);
  void activeChanged();
  void refreshBars();
  void refreshInfo();
  void refreshChunks();
  void layerChosen(int index);
  void channelChosen(int index);
  void open();
  void newDocument();
  void showZoomDialog();
  void print();
  void printPreview();
  void printSetup();
  void paintPage(QPrinter* printer);
  void about();
  void arrangeIcons();
  void updateRecentMenu();
  void rememberRecent(const std::string& path);
  void updateActions();

  QMdiArea* m_mdi = nullptr;
  QToolBar* m_toolBar = nullptr;
  QToolBar* m_infoBar = nullptr;
  QToolBar* m_layerBar = nullptr;
  QDockWidget* m_chunkDock = nullptr;
  QLabel* m_info = nullptr;
  QComboBox* m_layerList = nullptr;
  QComboBox* m_channelList = nullptr;
  QCheckBox* m_gameView = nullptr;
  QTreeWidget* m_chunks = nullptr;
  QMenu* m_fileMenu = nullptr;
  QAction* m_recentSeparator = nullptr;
  std::vector<QAction*> m_recentActions;
  std::vector<QAction*> m_needView; // enabled only with an active view
  std::vector<std::string> m_recent;
  QPrinter m_printer;
  int m_untitled = 0;
  bool m_filling = false;
  bool m_destroying = false;
};

} // namespace layerscope
