#include "uisupport/dock.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString kViewMenu = u"ViewMenu"_s;
// What a dock beside the tabs leaves of the screen's width for the window's frame.
constexpr int kFrameRoom = 16;
}  // namespace

TDock::TDock(const TSpec& spec, QWidget* panel, QMainWindow& window)
    : QDockWidget(spec.title, &window),
      m_window(window),
      m_size(spec.size),
      m_beside(spec.area == Qt::LeftDockWidgetArea || spec.area == Qt::RightDockWidgetArea) {
  setObjectName(spec.objectName);
  setAllowedAreas(spec.allowedAreas);
  setWidget(panel);
  window.addDockWidget(spec.area, this);
  m_baseMinimumWidth = window.minimumWidth();
  hide();
  QAction* toggle = toggleViewAction();
  toggle->setText(spec.title);
  toggle->setShortcut(spec.shortcut);
  // The keys work in the window whether or not a menu shows the entry.
  window.addAction(toggle);
  if (auto* menu = window.findChild<QMenu*>(kViewMenu)) menu->addAction(toggle);
  if (!m_beside) return;
  KeepRoomBeside();
  connect(this, &QDockWidget::visibilityChanged, this, &TDock::KeepRoomBeside);
  connect(this, &QDockWidget::topLevelChanged, this, &TDock::KeepRoomBeside);
}

void TDock::ShowFirstTime() {
  if (std::exchange(m_shownOnce, true) || !isHidden()) return;
  const QScreen* screen = m_window.screen();
  if (m_size == 0) {
    show();
  } else if (m_beside) {
    // At least the panel's own minimum width.
    show();
    int width = m_size;
    if (screen)
      width = qMin(width, screen->availableGeometry().width() - m_window.width() - kFrameRoom);
    width = qMax(width, minimumSizeHint().width());
    m_window.resize(m_window.width() + width, m_window.height());
    m_window.resizeDocks({this}, {width}, Qt::Horizontal);
  } else {
    int grow = m_size;
    if (screen)
      grow = qMax(
          0, qMin(grow, screen->availableGeometry().height() - m_window.frameGeometry().height()));
    show();
    m_window.resize(m_window.width(), m_window.height() + grow);
    m_window.resizeDocks({this}, {m_size}, Qt::Vertical);
  }
  if (m_beside) KeepRoomBeside();
}

void TDock::KeepRoomBeside() {
  const bool docked = !isHidden() && !isFloating();
  const int wanted = m_baseMinimumWidth + (docked ? minimumSizeHint().width() : 0);
  m_window.setMinimumWidth(wanted);
  if (m_window.width() < wanted) m_window.resize(wanted, m_window.height());
}

QMenu* ViewMenu(QMainWindow& window) {
  if (auto* menu = window.findChild<QMenu*>(kViewMenu)) return menu;
  QMenu* menu = window.menuBar()->addMenu(u"&View"_s);
  menu->setObjectName(kViewMenu);
  for (TDock* dock : window.findChildren<TDock*>()) menu->addAction(dock->toggleViewAction());
  const int menuHeight = window.menuBar()->sizeHint().height();
  window.setMinimumHeight(window.minimumHeight() + menuHeight);
  window.resize(window.width(), window.height() + menuHeight);
  return menu;
}
