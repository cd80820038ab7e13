#pragma once

#include "common/tabpage.h"
#include "serversettings/settingscatalogue.h"

#include <array>
#include <memory>

namespace Ui {
class TSettingsTab;
}
class QCheckBox;
class QLineEdit;
class TMainContext;

// The Settings tab: the server's gameplay settings, one control per catalogue entry.
class TSettingsTab : public TTabPage {
  Q_OBJECT

 public:
  explicit TSettingsTab(TMainContext& context, QWidget* parent = nullptr);
  ~TSettingsTab() override;

  // The control of catalogue entry index (0 to 24): the edit of a text setting or the box of a
  // switch; nullptr when the entry is of the other kind.
  QLineEdit* Edit(int index) const;
  QCheckBox* CheckBox(int index) const;

  // A setting's value as its control shows it now (see TSettingsCatalogue).
  QString Value(int index) const;
  TSettingsCatalogue::TValues Values() const;
  // A switch is checked by "1" and unchecked by anything else.
  void SetValue(int index, const QString& value);
  // Sets every control that has a new value; the others stay as they are.
  void SetValues(const TSettingsCatalogue::TUpdates& updates);

 private:
  std::unique_ptr<Ui::TSettingsTab> ui;
  TMainContext& m_context;
  std::array<QWidget*, TSettingsCatalogue::kCount> m_controls{};
};
