#pragma once

#include "common/tabpage.h"

#include <memory>

namespace Ui {
class TOtherTab;
}
class TMainContext;

// The Other tab: the remote console line and the demo recorder.
class TOtherTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TOtherTab(TMainContext& context, QWidget* parent = nullptr);
  ~TOtherTab() override;

  void CommandButtonClick();
  void RecordButtonClick();
  void StopButtonClick();

 private:
  std::unique_ptr<Ui::TOtherTab> ui;
  TMainContext& m_context;
};
