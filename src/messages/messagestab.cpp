/*
 * Runs two features of one page: admin chat sent on a click, and announcement lines broadcast one
 * per timer tick. The grid widget is the working copy of the lines: loading fills it, saving reads
 * it back, and each tick takes its text straight from it, so an edit is broadcast even before it
 * is saved. The spin box holds the delay in the same way, and its change signal carries each new
 * value to the timer. StartUp has to run before a save, because loading also fixes the folder that
 * is written to.
 */
#include "messages/messagestab.h"

#include "config/appsettings.h"
#include "rcon/protocol.h"
#include "ui_messagestab.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kMillisecondsPerSecond = 1000;
}  // namespace

// setupUi comes first because everything after it reaches into the widgets. The grid gets its
// default rows before the timer starts, so a tick finds at least one row to take.
TMessagesTab::TMessagesTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TMessagesTab>()), m_context(context) {
  m_ui->setupUi(this);

  // The delay is stepped, never typed.
  if (auto* edit = m_ui->DelaySpinEdit->findChild<QLineEdit*>()) edit->setReadOnly(true);

  QTableWidget* grid = m_ui->AnnounceStringGrid;
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  // The filter sits on the viewport, the scroll area's inner widget, and eventFilter compares
  // against that same object.
  grid->viewport()->installEventFilter(this);
  SetAnnouncements(TAnnouncementTable());

  // Runs from start-up to exit; each tick decides for itself whether to broadcast.
  m_announceTimer = new QTimer(this);
  m_announceTimer->setObjectName(u"AnnounceTimer"_s);
  // valueChanged is not connected yet, so the form's initial value is read here by hand; 5 seconds
  // gives 5000 ms.
  m_announceTimer->setInterval(m_ui->DelaySpinEdit->value() * kMillisecondsPerSecond);
  connect(m_announceTimer, &QTimer::timeout, this, &TMessagesTab::AnnounceTimerTimer);
  m_announceTimer->start();

  connect(m_ui->DelaySpinEdit, &QSpinBox::valueChanged, this, &TMessagesTab::DelaySpinEditChange);
  connect(m_ui->SendChatButton, &QPushButton::clicked, this, &TMessagesTab::SendChatButtonClick);
  connect(m_ui->SaveButton, &QPushButton::clicked, this, &TMessagesTab::SaveButtonClick);
  connect(m_ui->AddLineButton, &QPushButton::clicked, this, &TMessagesTab::AddLineButtonClick);
  connect(m_ui->RemoveLineButton, &QPushButton::clicked, this,
          &TMessagesTab::RemoveLineButtonClick);
}

TMessagesTab::~TMessagesTab() = default;

// Works through the same setters as the rest of the page, after the constructor has made the
// connections, so a stored delay that differs from the form's value also reaches the timer. The
// result is true even when the file could not be read.
bool TMessagesTab::StartUp() {
  SetDelay(m_context.Settings().Integer(TAppSetting::Delay));
  SetChatName(m_context.Settings().Text(TAppSetting::ChatName));
  // A missing or damaged file is shown; the start-up goes on with the empty grid.
  QString error;
  if (!LoadAnnouncements(QDir(m_context.Folders().workingFolder), &error))
    m_context.Dialogs().ShowError(window(), error);
  // Sizes the column once by hand, for a grid that has had no resize event yet.
  SizeAnnounceColumn();
  return true;
}

// The two writes are chained: when the delay cannot be written, the chat name is not tried.
bool TMessagesTab::Store() {
  TAppSettings& settings = m_context.Settings();
  // A failed write is shown and ends the step.
  if (settings.SetInteger(TAppSetting::Delay, Delay()) &&
      settings.SetText(TAppSetting::ChatName, ChatName()))
    return true;
  m_context.Dialogs().ShowError(window(), u"Unable to write to "_s + settings.FileName() + u'.');
  return false;
}

int TMessagesTab::Delay() const {
  return m_ui->DelaySpinEdit->value();
}

// QSpinBox clamps the value, so 2 becomes 5, and it signals only a real change. Setting the
// current delay again therefore leaves the running countdown alone.
void TMessagesTab::SetDelay(int seconds) {
  m_ui->DelaySpinEdit->setValue(seconds);
}

QString TMessagesTab::ChatName() const {
  return m_ui->UsernameEdit->text();
}

void TMessagesTab::SetChatName(const QString& name) {
  m_ui->UsernameEdit->setText(name);
}

QTableWidget* TMessagesTab::AnnounceStringGrid() const {
  return m_ui->AnnounceStringGrid;
}

QString TMessagesTab::ColourPrefix() const {
  // The option as it is now, not as the options dialog shows it.
  return Rcon::ColourPrefix(m_context.Settings().Integer(TAppSetting::MessageColour));
}

// Admin chat.

void TMessagesTab::SendChatButtonClick() {
  const bool toMec = m_ui->MECCheckBox->isChecked();
  const bool toUsmc = m_ui->USMCCheckBox->isChecked();
  // With neither side ticked nothing is sent and nothing is logged.
  if (!toMec && !toUsmc) return;
  // Name and message go exactly as typed, quotes and all.
  const QString body = u"Admin: "_s + m_ui->UsernameEdit->text() + u" - "_s + ColourPrefix() +
                       m_ui->MessageEdit->text();
  QString say;
  QString line;
  // Both boxes together make one command to everybody rather than one for each team, so no player
  // gets the message twice.
  if (toMec && toUsmc) {
    say = Rcon::kSayAll;
    line = u"Message sent to all..."_s;
  } else if (toMec) {
    say = Rcon::kSayTeam1;
    line = u"Message sent to MEC/China..."_s;
  } else {
    say = Rcon::kSayTeam2;
    line = u"Message sent to USMC..."_s;
  }
  // The log line is added only for a result other than 0; the tick handler reads the same result
  // the same way.
  if (m_context.SendCommandOf(u"Message"_s, Rcon::SayCommand(say, body)) != 0)
    m_context.AppendLog(line);
}

// Auto-announce.

TAnnouncementTable TMessagesTab::Announcements() const {
  // A cell that was never filled has no item and item() returns null for it, so such cells are
  // skipped and the table keeps its own empty text there.
  const QTableWidget* grid = m_ui->AnnounceStringGrid;
  TAnnouncementTable table(grid->columnCount(), grid->rowCount());
  for (int row = 0; row < grid->rowCount(); ++row)
    for (int column = 0; column < grid->columnCount(); ++column)
      if (const QTableWidgetItem* cell = grid->item(row, column))
        table.SetCell(column, row, cell->text());
  return table;
}

void TMessagesTab::SetAnnouncements(const TAnnouncementTable& table) {
  QTableWidget* grid = m_ui->AnnounceStringGrid;
  // Clearing first matters: the loop below sets no item for an empty text, so without this an old
  // line would show through wherever the new table is empty.
  grid->clearContents();
  grid->setColumnCount(table.ColumnCount());
  grid->setRowCount(table.RowCount());
  // setItem hands each new item to the grid, which deletes it when it is replaced or cleared.
  for (int row = 0; row < table.RowCount(); ++row)
    for (int column = 0; column < table.ColumnCount(); ++column)
      if (const QString text = table.Cell(column, row); !text.isEmpty())
        grid->setItem(row, column, new QTableWidgetItem(text));
}

bool TMessagesTab::LoadAnnouncements(const QDir& workingFolder, QString* error) {
  // Kept before the read and whatever its outcome, so that Save can create the file in this folder
  // even when there was none to load.
  m_workingFolder = workingFolder;
  TAnnouncementTable table;
  const bool loaded = ReadAnnouncements(
      workingFolder.absoluteFilePath(kAnnouncementFile.toString()), &table, error);
  // Runs on failure too: the reader has then left the default grid in the table, and this replaces
  // whatever was shown before.
  SetAnnouncements(table);
  if (!loaded) *error += u'.';
  return loaded;
}

void TMessagesTab::SizeAnnounceColumn() {
  QTableWidget* grid = m_ui->AnnounceStringGrid;
  // A grid 425 pixels wide gives a column of 400. The floor of 1 keeps a grid narrower than the
  // margin from asking for a negative width.
  grid->horizontalHeader()->setDefaultSectionSize(std::max(grid->width() - kColumnMargin, 1));
}

bool TMessagesTab::eventFilter(QObject* watched, QEvent* event) {
  // The column follows the grid when the window is resized.
  if (watched == m_ui->AnnounceStringGrid->viewport() && event->type() == QEvent::Resize)
    SizeAnnounceColumn();
  // The event is only observed. Passing it on to the base class lets the viewport still handle its
  // own resize.
  return TTabPage::eventFilter(watched, event);
}

// Takes the lines from the grid at this moment and writes to the folder that LoadAnnouncements was
// given. The page stays silent on success.
void TMessagesTab::SaveButtonClick() {
  QString error;
  if (!WriteAnnouncements(m_workingFolder.absoluteFilePath(kAnnouncementFile.toString()),
                          Announcements(), &error))
    m_context.Dialogs().ShowError(this, error + u'.');
}

void TMessagesTab::AddLineButtonClick() {
  QTableWidget* grid = m_ui->AnnounceStringGrid;
  grid->setRowCount(grid->rowCount() + 1);
  SizeAnnounceColumn();
}

void TMessagesTab::RemoveLineButtonClick() {
  // The grid keeps at least one row. A rotation left past the end starts again at the top.
  QTableWidget* grid = m_ui->AnnounceStringGrid;
  // With a single row the sum is max(0, 1) = 1, so the row stays and keeps its text.
  grid->setRowCount(std::max(grid->rowCount() - 1, 1));
  // With 6 rows and index 5, removing one leaves rows 0 to 4; 5 is past the end and the index
  // returns to 0.
  if (m_rotation.AnnounceIndex() >= grid->rowCount()) m_rotation.Reset();
}

void TMessagesTab::DelaySpinEditChange(int seconds) {
  // A new interval restarts the countdown.
  m_announceTimer->setInterval(seconds * kMillisecondsPerSecond);
}

void TMessagesTab::AnnounceTimerTimer() {
  if (!m_context.ConnectionActive()) return;
  if (!m_ui->AutoAnnounceCheckBox->isChecked()) return;
  const QTableWidget* grid = m_ui->AnnounceStringGrid;
  // The row is taken from a copy, and the copy is stored back only after a successful send. With 3
  // rows and index 2, row 2 goes out and the stored index becomes 0; after a failed send it is
  // still 2.
  TAnnounceRotation next = m_rotation;
  // A row without an item is broadcast with empty text and uses up its turn like any other row.
  const QTableWidgetItem* cell = grid->item(next.TakeRow(grid->rowCount()), 0);
  // A row that did not go out is offered again at the next tick.
  if (m_context.SendCommandOf(
          u"Announcement"_s,
          Rcon::SayAllCommand(ColourPrefix(), cell ? cell->text() : QString())) != 0)
    m_rotation = next;
}
