#pragma once

#include "common/tabpage.h"

#include <memory>

namespace Ui {
class TSettingsTab;
}
class TMainContext;

// The Settings tab: the server's gameplay settings.
class TSettingsTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TSettingsTab(TMainContext& context, QWidget* parent = nullptr);
  ~TSettingsTab() override;

 private:
  std::unique_ptr<Ui::TSettingsTab> ui;
  TMainContext& m_context;
};
