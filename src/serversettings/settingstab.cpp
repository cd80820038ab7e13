#include "serversettings/settingstab.h"

#include "common/maincontext.h"
#include "ui_settingstab.h"

TSettingsTab::TSettingsTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TSettingsTab>()), m_context(context) {
  ui->setupUi(this);
  // The form names its controls after the catalogue, so they are found by name once here.
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) {
    const TSettingEntry& entry = TSettingsCatalogue::Entry(i);
    QWidget* control = findChild<QWidget*>(entry.control.toString());
    Q_ASSERT(entry.kind == TSettingKind::Text ? qobject_cast<QLineEdit*>(control) != nullptr
                                              : qobject_cast<QCheckBox*>(control) != nullptr);
    m_controls[i] = control;
  }
}

TSettingsTab::~TSettingsTab() = default;

QLineEdit* TSettingsTab::Edit(int index) const {
  return qobject_cast<QLineEdit*>(m_controls.at(index));
}

QCheckBox* TSettingsTab::CheckBox(int index) const {
  return qobject_cast<QCheckBox*>(m_controls.at(index));
}

QString TSettingsTab::Value(int index) const {
  if (const QLineEdit* edit = Edit(index)) return edit->text();
  return TSettingsCatalogue::SwitchValue(CheckBox(index)->isChecked());
}

TSettingsCatalogue::TValues TSettingsTab::Values() const {
  TSettingsCatalogue::TValues values;
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) values[i] = Value(i);
  return values;
}

void TSettingsTab::SetValue(int index, const QString& value) {
  if (QLineEdit* edit = Edit(index))
    edit->setText(value);
  else
    CheckBox(index)->setChecked(value == TSettingsCatalogue::SwitchValue(true));
}

void TSettingsTab::SetValues(const TSettingsCatalogue::TUpdates& updates) {
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i)
    if (updates[i]) SetValue(i, *updates[i]);
}
