#include "app/optionsform.h"

#include "config/appsettings.h"
#include "ui_optionsform.h"
#include "uisupport/dialogs.h"

using namespace Qt::StringLiterals;

TOptionsForm::TOptionsForm(TAppSettings& settings, TDialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TOptionsForm>()),
      m_settings(settings),
      m_dialogs(dialogs) {
  m_ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(m_ui->OptionsOKButton, &QPushButton::clicked, this, &TOptionsForm::OptionsOKButtonClick);
}

TOptionsForm::~TOptionsForm() = default;

bool TOptionsForm::StoreTranscript() {
  // Off is the default and an absent key reads as off, so an unchanged choice is not written.
  const bool on = m_ui->TranscriptCheckBox->isChecked();
  return on == m_settings.Flag(TAppSetting::Transcript) ||
         m_settings.SetFlag(TAppSetting::Transcript, on);
}

bool TOptionsForm::StoreAutoReconnect() {
  // On is the default and an absent key reads as on: an unchanged choice is not written.
  const bool on = m_ui->AutoReconnectCheckBox->isChecked();
  return on == m_settings.Flag(TAppSetting::AutoReconnect) ||
         m_settings.SetFlag(TAppSetting::AutoReconnect, on);
}

bool TOptionsForm::StorePasswordsIn() {
  // Written only when the choice changes: the change moves every saved password.
  const bool keyring = m_ui->KeyringRadioButton->isChecked();
  return keyring == m_settings.PasswordsInKeyring() ||
         m_settings.SetText(TAppSetting::SavePasswordsIn,
                            QString::fromUtf16(keyring ? kPasswordsInKeyring : kPasswordsInFile));
}

void TOptionsForm::showEvent(QShowEvent* event) {
  FormActivate();
  QDialog::showEvent(event);
}

void TOptionsForm::FormActivate() {
  m_ui->PunkbusterCheckBox->setChecked(m_settings.Flag(TAppSetting::PunkbusterKicks));
  m_ui->OnTopCheckBox->setChecked(m_settings.Flag(TAppSetting::AlwaysOnTop));
  // The stored value, not the flag: a hand-written 2 shows as Green.
  const int colour = m_settings.StoredInteger(TAppSetting::MessageColour);
  (colour == 0 ? m_ui->OrangeRadioButton : m_ui->GreenRadioButton)->setChecked(true);
  m_ui->TranscriptCheckBox->setChecked(m_settings.Flag(TAppSetting::Transcript));
  m_ui->AutoReconnectCheckBox->setChecked(m_settings.Flag(TAppSetting::AutoReconnect));
  (m_settings.PasswordsInKeyring() ? m_ui->KeyringRadioButton : m_ui->FileRadioButton)
      ->setChecked(true);
  m_ui->FleetConnectCheckBox->setChecked(m_settings.Flag(TAppSetting::FleetConnectAtStart));
  m_ui->FleetPollSpinBox->setValue(m_settings.Integer(TAppSetting::FleetPollSeconds));
}

bool TOptionsForm::StoreFleet() {
  // Written only when changed, so a file without them keeps following the defaults.
  const bool connect = m_ui->FleetConnectCheckBox->isChecked();
  const int poll = m_ui->FleetPollSpinBox->value();
  return (connect == m_settings.Flag(TAppSetting::FleetConnectAtStart) ||
          m_settings.SetFlag(TAppSetting::FleetConnectAtStart, connect)) &&
         (poll == m_settings.Integer(TAppSetting::FleetPollSeconds) ||
          m_settings.SetInteger(TAppSetting::FleetPollSeconds, poll));
}

void TOptionsForm::OptionsOKButtonClick() {
  // Each option changes only once its write succeeded; a failure stops here with the dialog open.
  const bool stored =
      m_settings.SetFlag(TAppSetting::PunkbusterKicks, m_ui->PunkbusterCheckBox->isChecked()) &&
      m_settings.SetFlag(TAppSetting::AlwaysOnTop, m_ui->OnTopCheckBox->isChecked()) &&
      m_settings.SetInteger(TAppSetting::MessageColour,
                            m_ui->OrangeRadioButton->isChecked() ? 0 : 1) &&
      StoreTranscript() && StoreAutoReconnect() && StorePasswordsIn() && StoreFleet();
  if (!stored) {
    m_dialogs.ShowError(this, u"Unable to write to "_s + m_settings.FileName() + u'.');
    return;
  }
  accept();
}
