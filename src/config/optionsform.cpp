/*
 * Lets the user change three options. The check boxes are filled from the main form's fields and
 * the colour from settings.ini. OK writes the options one at a time; the first failed write shows
 * an error and leaves the dialog open, with the earlier writes kept. Once all three are written,
 * SetSettings runs on the main form and the dialog closes.
 */
#include "config/optionsform.h"

#include "app/mainform.h"
#include "config/settingsini.h"
#include "ui_optionsform.h"

namespace {
const QString kSection = QStringLiteral("Settings");
}

TOptionsForm::TOptionsForm(TMainForm& mainForm)
    : QDialog(&mainForm), ui(std::make_unique<Ui::TOptionsForm>()), m_mainForm(mainForm) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(ui->OptionsOKButton, &QPushButton::clicked, this, &TOptionsForm::OptionsOKButtonClick);
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::showEvent(QShowEvent* event) {
  // Refilled at each showing, so choices left behind by a cancelled visit don't come back.
  FormActivate();
  QDialog::showEvent(event);
}

void TOptionsForm::FormActivate() {
  ui->PunkbusterCheckBox->setChecked(m_mainForm.UsePunkBusterKicks);
  ui->OnTopCheckBox->setChecked(m_mainForm.StayOnTop);
  // A value other than 0 shows as green, and OK then stores 1: a stored 5 becomes 1.
  const int colour =
      m_mainForm.SettingsIni()->ReadInteger(kSection, QStringLiteral("MessageColour"), 0);
  (colour == 0 ? ui->OrangeRadioButton : ui->GreenRadioButton)->setChecked(true);
}

void TOptionsForm::OptionsOKButtonClick() {
  TSettingsIni& ini = *m_mainForm.SettingsIni();
  const auto failed = [&] {
    m_mainForm.Dialogs().ShowError(this,
                                   QStringLiteral("Unable to write to ") + ini.FileName() + u'.');
  };
  const bool punkBuster = ui->PunkbusterCheckBox->isChecked();
  if (!ini.WriteInteger(kSection, QStringLiteral("PunkbusterKicks"), punkBuster ? 1 : 0))
    return failed();
  m_mainForm.UsePunkBusterKicks = punkBuster;
  m_mainForm.StayOnTop = ui->OnTopCheckBox->isChecked();
  if (!ini.WriteInteger(kSection, QStringLiteral("AlwaysOnTop"), m_mainForm.StayOnTop ? 1 : 0))
    return failed();
  const int colour = ui->OrangeRadioButton->isChecked() ? 0 : 1;
  if (!ini.WriteInteger(kSection, QStringLiteral("MessageColour"), colour)) return failed();
  m_mainForm.MessageColour = colour;
  m_mainForm.SetSettings();
  accept();
}
