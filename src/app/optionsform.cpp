#include "app/optionsform.h"

#include "config/appsettings.h"
#include "ui_optionsform.h"
#include "uisupport/dialogs.h"

TOptionsForm::TOptionsForm(TAppSettings& settings, TDialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TOptionsForm>()),
      m_settings(settings),
      m_dialogs(dialogs) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(ui->OptionsOKButton, &QPushButton::clicked, this, &TOptionsForm::OptionsOKButtonClick);
}

TOptionsForm::~TOptionsForm() = default;

bool TOptionsForm::StoreTranscript() {
  // Off is the default and an absent key reads as off, so an unchanged choice is not written.
  const bool on = ui->TranscriptCheckBox->isChecked();
  return on == m_settings.Flag(TAppSetting::Transcript) ||
         m_settings.SetFlag(TAppSetting::Transcript, on);
}

void TOptionsForm::showEvent(QShowEvent* event) {
  FormActivate();
  QDialog::showEvent(event);
}

void TOptionsForm::FormActivate() {
  ui->PunkbusterCheckBox->setChecked(m_settings.Flag(TAppSetting::PunkbusterKicks));
  ui->OnTopCheckBox->setChecked(m_settings.Flag(TAppSetting::AlwaysOnTop));
  // The stored value, not the flag: a hand-written 2 shows as Green.
  const int colour = m_settings.StoredInteger(TAppSetting::MessageColour);
  (colour == 0 ? ui->OrangeRadioButton : ui->GreenRadioButton)->setChecked(true);
  ui->TranscriptCheckBox->setChecked(m_settings.Flag(TAppSetting::Transcript));
}

void TOptionsForm::OptionsOKButtonClick() {
  // Each option changes only once its write succeeded; a failure stops here with the dialog open.
  const bool stored =
      m_settings.SetFlag(TAppSetting::PunkbusterKicks, ui->PunkbusterCheckBox->isChecked()) &&
      m_settings.SetFlag(TAppSetting::AlwaysOnTop, ui->OnTopCheckBox->isChecked()) &&
      m_settings.SetInteger(TAppSetting::MessageColour,
                            ui->OrangeRadioButton->isChecked() ? 0 : 1) &&
      StoreTranscript();
  if (!stored) {
    m_dialogs.ShowError(this, QStringLiteral("Unable to write to ") + m_settings.FileName() + u'.');
    return;
  }
  accept();
}
