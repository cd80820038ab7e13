#pragma once

#include <QDockWidget>
#include <QKeySequence>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

// A panel in a dock of the main window. A dock the program shows grows the window by it, so
// the tabs keep their room; one beside them also raises the window's minimum width by its own
// while it is docked there.
class TDock : public QDockWidget {
  Q_OBJECT

 public:
  struct TPlacement {
    QString title;
    QString objectName;
    Qt::DockWidgetArea area = Qt::BottomDockWidgetArea;
    // Across its side, when ShowFirstTime() shows it: how much the window grows (0: nothing).
    int size = 0;
    Qt::DockWidgetAreas allowedAreas = Qt::AllDockWidgetAreas;
  };

  // Docks the panel, hidden.
  TDock(const TPlacement& placement, QWidget* panel, QMainWindow& window);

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

// An entry of the window's View menu (its title, its shortcut shown beside it) for a dock that
// is made only when first needed: by the entry, or by the program through Make(). The entry
// shows and hides the dock, checked while it shows; its keys work in the whole window.
class TDockEntry : public QObject {
  Q_OBJECT

 public:
  // `make` builds the dock (hidden); null leaves the entry disabled.
  TDockEntry(QMainWindow& window, const QString& title, const QKeySequence& shortcut,
             std::function<TDock*()> make);

  QAction* Action() const { return m_action; }
  // Null until made.
  TDock* Dock() const { return m_dock; }
  // The dock, made now when it was not yet; null when it cannot be.
  TDock* Make();

 private:
  void Toggle(bool show);

  QAction* m_action = nullptr;
  std::function<TDock*()> m_make;
  QPointer<TDock> m_dock;
};

// The window's View menu (objectName "ViewMenu"), made on the first call; the window grows by
// the menu bar, so every tab keeps the room it had.
QMenu* ViewMenu(QMainWindow& window);

// Makes the window, its frame included, no larger than its screen's available area (never
// below its minimum size) and moves it wholly onto that area. A window not framed yet counts a
// title bar's height.
void FitOnScreen(QWidget& window);
