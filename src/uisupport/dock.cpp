/*
 * Docks panels in a main window and resizes the window around them. A TDockEntry adds a checkable
 * action to the View menu and builds its dock through m_make when first needed; showing it then
 * goes through Make, ShowFirstTime and show. A dock at the left or right recomputes the window's
 * minimum width in KeepRoomBeside whenever it is shown, hidden, floated or docked. FitOnScreen
 * runs last in ShowFirstTime, once the window has its new size.
 */
#include "uisupport/dock.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString kViewMenu = u"ViewMenu"_s;
// What a dock beside the tabs leaves of the screen's width for the window's frame.
constexpr int kFrameRoom = 16;
}  // namespace

TDock::TDock(const TPlacement& placement, QWidget* panel, QMainWindow& window)
    : QDockWidget(placement.title, &window),
      m_window(window),
      m_size(placement.size),
      m_beside(placement.area == Qt::LeftDockWidgetArea ||
               placement.area == Qt::RightDockWidgetArea) {
  // QMainWindow's saveState and restoreState recognise docks by this name, so it must be unique in
  // the window.
  setObjectName(placement.objectName);
  setAllowedAreas(placement.allowedAreas);
  setWidget(panel);
  window.addDockWidget(placement.area, this);
  // KeepRoomBeside starts from this stored value, as adding to the current minimum would count the
  // dock again at each call.
  m_baseMinimumWidth = window.minimumWidth();
  // An explicit hide makes isHidden() true even before the window is shown, which ShowFirstTime
  // relies on.
  hide();
  if (!m_beside) return;
  KeepRoomBeside();
  connect(this, &QDockWidget::visibilityChanged, this, &TDock::KeepRoomBeside);
  connect(this, &QDockWidget::topLevelChanged, this, &TDock::KeepRoomBeside);
}

void TDock::ShowFirstTime() {
  // The flag is set even when the dock already shows, so such a dock uses up its first time
  // without growing the window.
  if (std::exchange(m_shownOnce, true) || !isHidden()) return;
  const QScreen* screen = m_window.screen();
  if (m_size == 0) {
    show();
  } else if (m_beside) {
    // At least the panel's own minimum width.
    show();
    // For a size of 400, a screen 1280 wide and a window of 1000, 264 remain; a panel that needs
    // 300 still gets 300.
    int width = m_size;
    if (screen)
      width = qMin(width, screen->availableGeometry().width() - m_window.width() - kFrameRoom);
    width = qMax(width, minimumSizeHint().width());
    m_window.resize(m_window.width() + width, m_window.height());
    m_window.resizeDocks({this}, {width}, Qt::Horizontal);
  } else {
    // With 800 available, a frame 700 high and a size of 200, the window grows by 100 while the
    // dock still asks for 200, taking the rest from the tabs. The growth is never negative, so a
    // window that is too tall is not shrunk here.
    int grow = m_size;
    if (screen)
      grow = qMax(
          0, qMin(grow, screen->availableGeometry().height() - m_window.frameGeometry().height()));
    show();
    m_window.resize(m_window.width(), m_window.height() + grow);
    m_window.resizeDocks({this}, {m_size}, Qt::Vertical);
  }
  // In a window not shown yet the dock gets no show event, so visibilityChanged has not brought
  // the minimum up to date.
  if (m_beside) KeepRoomBeside();
  if (m_window.isVisible()) FitOnScreen(m_window);
}

void TDock::KeepRoomBeside() {
  // isHidden() rather than isVisible(), so a dock in a window not shown yet counts. A base of 800
  // and a dock needing 250 give 1050; floating or hidden, it is 800 again.
  const bool docked = !isHidden() && !isFloating();
  const int wanted = m_baseMinimumWidth + (docked ? minimumSizeHint().width() : 0);
  m_window.setMinimumWidth(wanted);
  if (m_window.width() < wanted) m_window.resize(wanted, m_window.height());
}

TDockEntry::TDockEntry(QMainWindow& window, const QString& title, const QKeySequence& shortcut,
                       std::function<TDock*()> make)
    : QObject(&window), m_make(std::move(make)) {
  m_action = new QAction(title, &window);
  m_action->setCheckable(true);
  m_action->setShortcut(shortcut);
  m_action->setEnabled(bool(m_make));
  // The keys work in the window whether or not the menu is open.
  window.addAction(m_action);
  ViewMenu(window)->addAction(m_action);
  // setChecked does not emit triggered, so the check marks set in code do not run Toggle.
  connect(m_action, &QAction::triggered, this, &TDockEntry::Toggle);
}

// m_dock turns null when the dock is destroyed, and the next call builds a new one. A null result
// from m_make is not remembered either, so it is asked again.
TDock* TDockEntry::Make() {
  if (m_dock || !m_make) return m_dock;
  m_dock = m_make();
  if (!m_dock) return nullptr;
  // Checked while the dock shows, however it came or went (its own close button too).
  connect(m_dock->toggleViewAction(), &QAction::toggled, m_action, [this](bool shown) {
    const QSignalBlocker blocker(m_action);
    m_action->setChecked(shown);
  });
  m_action->setChecked(!m_dock->isHidden());
  return m_dock;
}

void TDockEntry::Toggle(bool show) {
  TDock* dock = Make();
  if (!dock) {
    // The click has already checked the action, so that is undone when there is no dock.
    m_action->setChecked(false);
    return;
  }
  if (!show) {
    dock->hide();
    return;
  }
  // The first time with the room it asks for, later as the user left it.
  dock->ShowFirstTime();
  dock->show();
  dock->raise();
}

void FitOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QSize frame = window.frameGeometry().size() - window.size();
  if (frame.height() <= 0)
    frame = QSize(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
  // The minimum is applied last and wins over the screen. With 1280x760 available and a frame of
  // 0x30, a 1400x800 window becomes 1280x730 if its minimum allows.
  const QSize size =
      window.size().boundedTo(available.size() - frame).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);
  QRect outer(window.frameGeometry().topLeft(), size + frame);
  if (outer.right() > available.right()) outer.moveRight(available.right());
  if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
  // Left and top come after right and bottom, so a window too large for the screen keeps its top
  // left corner in view.
  if (outer.left() < available.left()) outer.moveLeft(available.left());
  if (outer.top() < available.top()) outer.moveTop(available.top());
  if (outer.topLeft() != window.frameGeometry().topLeft()) window.move(outer.topLeft());
}

QMenu* ViewMenu(QMainWindow& window) {
  if (auto* menu = window.findChild<QMenu*>(kViewMenu)) return menu;
  QMenu* menu = window.menuBar()->addMenu(u"&View"_s);
  menu->setObjectName(kViewMenu);
  // Asked after the menu is added, because the bar's height depends on what it holds.
  const int menuHeight = window.menuBar()->sizeHint().height();
  // Taken before the minimum grows, which may grow the window already.
  const int height = window.height() + menuHeight;
  window.setMinimumHeight(window.minimumHeight() + menuHeight);
  window.resize(window.width(), height);
  return menu;
}
