#pragma once

#include <QWidget>

// A page of the main window's tabs.
class TTabPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The page became current while connected: fetch what it shows from the server.
  virtual void RefreshPage() {}
};
