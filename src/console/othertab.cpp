#include "console/othertab.h"

#include "console/consolecompletion.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "ui_othertab.h"
#include "uisupport/maincontext.h"

#include <QKeyEvent>
#include <QToolTip>

TOtherTab::TOtherTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TOtherTab>()), m_context(context) {
  ui->setupUi(this);
  connect(ui->CommandButton, &QPushButton::clicked, this, &TOtherTab::CommandButtonClick);
  // Enter sends the line, as at any console.
  connect(ui->CommandEdit, &QLineEdit::returnPressed, this, &TOtherTab::CommandButtonClick);
  connect(ui->RecordButton, &QPushButton::clicked, this, &TOtherTab::RecordButtonClick);
  connect(ui->StopButton, &QPushButton::clicked, this, &TOtherTab::StopButtonClick);
  ui->CommandEdit->installEventFilter(this);
  connect(&m_context.Router(), &TReplyRouter::Routed, this, &TOtherTab::ShowReply);
  connect(&m_context.Router(), &TReplyRouter::ConnectionLost, this, [this] { m_typed.clear(); });
}

TOtherTab::~TOtherTab() = default;

void TOtherTab::CommandButtonClick() {
  // Sent as typed, an empty line too. The edit keeps its text so the command can be sent again.
  const QString command = ui->CommandEdit->text();
  m_history.Add(command);
  if (!m_historyPath.isEmpty()) m_history.Save(m_historyPath);
  if (const TTicket ticket = m_context.SendCommand(command); ticket != 0) m_typed.insert(ticket);
}

void TOtherTab::ShowReply(const TReply& reply) {
  // Only the replies to what was typed here; a feature's own commands show their own way.
  if (!m_typed.remove(reply.ticket)) return;
  QByteArrayView text = reply.text;
  if (text.endsWith('\n')) text.chop(1);
  QString lines = QStringLiteral("> ") + reply.command;
  if (!text.isEmpty()) {
    lines += u'\n';
    lines += QString::fromLatin1(text);
  }
  lines.remove(u'\r');
  // One append for the whole reply: a typed list may be long.
  m_context.AppendLog(lines);
}

void TOtherTab::LoadHistory(const QString& path) {
  m_historyPath = path;
  m_history.Load(path);
}

bool TOtherTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ui->CommandEdit || event->type() != QEvent::KeyPress)
    return TTabPage::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  switch (key->key()) {
    case Qt::Key_Up:
      ShowHistoryLine(m_history.Older(ui->CommandEdit->text()));
      return true;
    case Qt::Key_Down:
      ShowHistoryLine(m_history.Newer());
      return true;
    case Qt::Key_Tab:
      // An empty line has nothing to complete: Tab moves on as everywhere else.
      if (ui->CommandEdit->text().isEmpty()) return false;
      CompleteCommand();
      return true;
    default:
      return false;
  }
}

void TOtherTab::ShowHistoryLine(const std::optional<QString>& line) {
  if (line) ui->CommandEdit->setText(*line);
}

void TOtherTab::CompleteCommand() {
  static const QStringList kCommands = ConsoleCommandNames();
  const QStringList players = m_playerNames ? m_playerNames() : QStringList();
  const TCompletion completion = CompleteConsoleLine(
      ui->CommandEdit->text(), ui->CommandEdit->cursorPosition(), kCommands, players);
  if (completion.text != ui->CommandEdit->text()) {
    ui->CommandEdit->setText(completion.text);
    ui->CommandEdit->setCursorPosition(completion.cursor);
  } else if (completion.candidates.size() > 1) {
    // Nothing more to fill in: say what the word could become.
    QToolTip::showText(ui->CommandEdit->mapToGlobal(QPoint(0, ui->CommandEdit->height())),
                       completion.candidates.join(u"  "), ui->CommandEdit);
  }
}

void TOtherTab::RecordButtonClick() {
  const QString name = ui->DemoNameEdit->text();
  if (name.isEmpty()) {
    m_context.AppendLog(QStringLiteral("Please enter a name for your demo..."));
    return;
  }
  // The name goes as typed, blanks included; the server does not say whether it worked.
  if (m_context.SendCommandOf(QStringLiteral("Demo name"), Rcon::kRecordDemo + name) != 0)
    m_context.AppendLog(
        QStringLiteral("Recording.. (unless a demo already exists with that name :()"));
}

void TOtherTab::StopButtonClick() {
  if (m_context.SendCommand(Rcon::kStopRecording) != 0)
    m_context.AppendLog(QStringLiteral("Stopping recording..."));
}
