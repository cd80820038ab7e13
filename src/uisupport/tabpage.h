#pragma once

#include <QWidget>

// A page of the main window's tabs.
class TTabPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The main window calls these hooks, each page in the one order it gives (see StartUp).

  // Start-up, once: the page reads its files and its settings, and shows an error box for a
  // step that fails. False when the program cannot run without what failed.
  virtual bool StartUp() { return true; }
  // Closing: the page writes its settings; false when a write failed (it has said so).
  virtual bool Store() { return true; }
  // The page became current while connected: fetch what it shows from the server.
  virtual void RefreshPage() {}
};
