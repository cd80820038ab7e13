#include "game/othertab.h"

#include "common/maincontext.h"
#include "rcon/protocol.h"
#include "ui_othertab.h"

TOtherTab::TOtherTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TOtherTab>()), m_context(context) {
  ui->setupUi(this);
  connect(ui->CommandButton, &QPushButton::clicked, this, &TOtherTab::CommandButtonClick);
  connect(ui->RecordButton, &QPushButton::clicked, this, &TOtherTab::RecordButtonClick);
  connect(ui->StopButton, &QPushButton::clicked, this, &TOtherTab::StopButtonClick);
}

TOtherTab::~TOtherTab() = default;

void TOtherTab::CommandButtonClick() {
  // Sent as typed, an empty line too; what comes back is the router's to show. The edit keeps
  // its text so the command can be sent again.
  m_context.SendCommand(ui->CommandEdit->text());
}

void TOtherTab::RecordButtonClick() {
  const QString name = ui->DemoNameEdit->text();
  if (name.isEmpty()) {
    m_context.AppendLog(QStringLiteral("Please enter a name for your demo..."));
    return;
  }
  // The name goes as typed, blanks included; the server does not say whether it worked.
  if (m_context.SendCommand(Rcon::kRecordDemo + name) != 0)
    m_context.AppendLog(
        QStringLiteral("Recording.. (unless a demo already exists with that name :()"));
}

void TOtherTab::StopButtonClick() {
  if (m_context.SendCommand(Rcon::kStopRecording) != 0)
    m_context.AppendLog(QStringLiteral("Stopping recording..."));
}
