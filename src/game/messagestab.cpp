/*
 * Gives other code the announcement delay and chat name, with the form's widgets as their storage.
 */
#include "game/messagestab.h"

#include "common/maincontext.h"
#include "ui_messagestab.h"

TMessagesTab::TMessagesTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TMessagesTab>()), m_context(context) {
  ui->setupUi(this);
}

// Defined here because the header merely declares the Ui class, which unique_ptr needs complete to
// delete.
TMessagesTab::~TMessagesTab() = default;

int TMessagesTab::Delay() const {
  return ui->DelaySpinEdit->value();
}

void TMessagesTab::SetDelay(int seconds) {
  ui->DelaySpinEdit->setValue(seconds);
}

QString TMessagesTab::ChatName() const {
  return ui->UsernameEdit->text();
}

void TMessagesTab::SetChatName(const QString& name) {
  ui->UsernameEdit->setText(name);
}
