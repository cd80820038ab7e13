#pragma once

#include "common/tabpage.h"

#include <memory>

namespace Ui {
class TMessagesTab;
}
class TMainContext;

// The Messages tab: auto-announce and admin chat.
class TMessagesTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TMessagesTab(TMainContext& context, QWidget* parent = nullptr);
  ~TMessagesTab() override;

  int Delay() const;
  // Brought into the control's range (5 to 1000 seconds).
  void SetDelay(int seconds);
  QString ChatName() const;
  void SetChatName(const QString& name);

 private:
  std::unique_ptr<Ui::TMessagesTab> ui;
  TMainContext& m_context;
};
