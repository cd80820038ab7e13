#pragma once

#include <QDockWidget>
#include <QKeySequence>
#include <QString>

class QMainWindow;
class QMenu;

// A panel in a dock of the main window. Its toggle (title, shortcut) is an action of the whole
// window, and an entry of the View menu once the window has one. A dock the program shows
// grows the window by it, so the tabs keep their room; one beside them also raises the
// window's minimum width by its own while it is docked there.
class TDock : public QDockWidget {
  Q_OBJECT

 public:
  struct TSpec {
    QString title;  // the dock's title and its View menu entry
    QString objectName;
    Qt::DockWidgetArea area = Qt::BottomDockWidgetArea;
    QKeySequence shortcut;
    // Across its side, when ShowFirstTime() shows it: how much the window grows (0: nothing).
    int size = 0;
    Qt::DockWidgetAreas allowedAreas = Qt::AllDockWidgetAreas;
  };

  // Docks the panel, hidden.
  TDock(const TSpec& spec, QWidget* panel, QMainWindow& window);

  // The first call shows a hidden dock and grows the window by it, as far as the screen allows;
  // later calls change nothing: from then on the user decides whether it shows.
  void ShowFirstTime();

 private:
  void KeepRoomBeside();

  QMainWindow& m_window;
  int m_size;
  bool m_beside;  // left or right of the tabs
  int m_baseMinimumWidth;
  bool m_shownOnce = false;
};

// The window's View menu (objectName "ViewMenu"), made on the first call with the toggles of
// its docks; the window grows by the menu bar, so every tab keeps the room it had.
QMenu* ViewMenu(QMainWindow& window);
