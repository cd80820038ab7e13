#include "console/othertab.h"

#include "console/consolecompletion.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "ui_othertab.h"
#include "uisupport/maincontext.h"

#include <QDir>
#include <QKeyEvent>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {
const QString kHistoryFile = u"console_history.txt"_s;
}  // namespace

TOtherTab::TOtherTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TOtherTab>()), m_context(context) {
  m_ui->setupUi(this);
  connect(m_ui->CommandButton, &QPushButton::clicked, this, &TOtherTab::CommandButtonClick);
  // Enter sends the line, as at any console.
  connect(m_ui->CommandEdit, &QLineEdit::returnPressed, this, &TOtherTab::CommandButtonClick);
  connect(m_ui->RecordButton, &QPushButton::clicked, this, &TOtherTab::RecordButtonClick);
  connect(m_ui->StopButton, &QPushButton::clicked, this, &TOtherTab::StopButtonClick);
  m_ui->CommandEdit->installEventFilter(this);
  connect(&m_context.Router(), &TReplyRouter::Routed, this, &TOtherTab::ShowReply);
  connect(&m_context.Router(), &TReplyRouter::ConnectionLost, this, [this] { m_typed.clear(); });
}

TOtherTab::~TOtherTab() = default;

void TOtherTab::CommandButtonClick() {
  // Sent as typed, an empty line too. The edit keeps its text so the command can be sent again.
  const QString command = m_ui->CommandEdit->text();
  m_history.Add(command);
  if (!m_historyPath.isEmpty()) m_history.Save(m_historyPath);
  if (const TTicket ticket = m_context.SendCommand(command); ticket != 0) m_typed.insert(ticket);
}

void TOtherTab::ShowReply(const TReply& reply) {
  // Only the replies to what was typed here; a feature's own commands show their own way.
  if (!m_typed.remove(reply.ticket)) return;
  QByteArrayView text = reply.text;
  if (text.endsWith('\n')) text.chop(1);
  QString lines = u"> "_s + reply.command;
  if (!text.isEmpty()) {
    lines += u'\n';
    lines += QString::fromLatin1(text);
  }
  lines.remove(u'\r');
  // One append for the whole reply: a typed list may be long.
  m_context.AppendLog(lines);
}

bool TOtherTab::StartUp() {
  m_historyPath = QDir(m_context.Folders().programFolder).absoluteFilePath(kHistoryFile);
  m_history.Load(m_historyPath);
  return true;
}

bool TOtherTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_ui->CommandEdit || event->type() != QEvent::KeyPress)
    return TTabPage::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  switch (key->key()) {
    case Qt::Key_Up:
      ShowHistoryLine(m_history.Older(m_ui->CommandEdit->text()));
      return true;
    case Qt::Key_Down:
      ShowHistoryLine(m_history.Newer());
      return true;
    case Qt::Key_Tab:
      // An empty line has nothing to complete: Tab moves on as everywhere else.
      if (m_ui->CommandEdit->text().isEmpty()) return false;
      CompleteCommand();
      return true;
    default:
      return false;
  }
}

void TOtherTab::ShowHistoryLine(const std::optional<QString>& line) {
  if (line) m_ui->CommandEdit->setText(*line);
}

void TOtherTab::CompleteCommand() {
  static const QStringList kCommands = ConsoleCommandNames();
  const QStringList players = m_playerNames ? m_playerNames() : QStringList();
  const TCompletion completion = CompleteConsoleLine(
      m_ui->CommandEdit->text(), m_ui->CommandEdit->cursorPosition(), kCommands, players);
  if (completion.text != m_ui->CommandEdit->text()) {
    m_ui->CommandEdit->setText(completion.text);
    m_ui->CommandEdit->setCursorPosition(completion.cursor);
  } else if (completion.candidates.size() > 1) {
    // Nothing more to fill in: say what the word could become.
    QToolTip::showText(m_ui->CommandEdit->mapToGlobal(QPoint(0, m_ui->CommandEdit->height())),
                       completion.candidates.join(u"  "), m_ui->CommandEdit);
  }
}

void TOtherTab::RecordButtonClick() {
  const QString name = m_ui->DemoNameEdit->text();
  if (name.isEmpty()) {
    m_context.AppendLog(u"Please enter a name for your demo..."_s);
    return;
  }
  // The name goes as typed, blanks included; the server does not say whether it worked.
  if (m_context.SendCommandOf(u"Demo name"_s, Rcon::kRecordDemo + name) != 0)
    m_context.AppendLog(u"Recording.. (unless a demo already exists with that name :()"_s);
}

void TOtherTab::StopButtonClick() {
  if (m_context.SendCommand(Rcon::kStopRecording) != 0)
    m_context.AppendLog(u"Stopping recording..."_s);
}
