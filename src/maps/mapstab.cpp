/*
 * Runs the Maps tab: it loads the local map list at start-up and turns button clicks into server
 * commands. Commands that change something go through SendAndLog, which logs them once sent. The
 * rotation is asked for on a page refresh, a button click or when focus enters the maps group,
 * which is judged by the last focused widget of this window. The current map is asked for through
 * a command sequence, whose reply is shown in a message box.
 */
#include "maps/mapstab.h"

#include "maps/localmaps.h"
#include "rcon/commandsequence.h"
#include "rcon/maplist.h"
#include "rcon/protocol.h"
#include "rcon/wire.h"
#include "ui_mapstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbinding.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

TMapsTab::TMapsTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TMapsTab>()), m_context(context) {
  m_ui->setupUi(this);
  connect(m_ui->RefreshMapsButton, &QPushButton::clicked, this, &TMapsTab::RefreshMapsButtonClick);
  connect(m_ui->AddMapButton, &QPushButton::clicked, this, &TMapsTab::AddMapButtonClick);
  connect(m_ui->RemoveMapButton, &QPushButton::clicked, this, &TMapsTab::RemoveMapButtonClick);
  connect(m_ui->SaveMapsButton, &QPushButton::clicked, this, &TMapsTab::SaveMapsButtonClick);
  connect(m_ui->RunNextMapButton, &QPushButton::clicked, this, &TMapsTab::RunNextMapButtonClick);
  connect(m_ui->RestartMapButton, &QPushButton::clicked, this, &TMapsTab::RestartMapButtonClick);
  connect(m_ui->Button1, &QPushButton::clicked, this, &TMapsTab::Button1Click);
  connect(qApp, &QApplication::focusChanged, this, &TMapsTab::OnFocusChanged);
  BindServerList(m_context, TListKind::Maps, u"Refreshing map list..."_s, m_ui->MapsListBox,
                 m_ui->RefreshMapsButton);
  // The tab is the parent and so owns the sequence. It is attached to the router once here and
  // started again for each request.
  m_currentMapQuery = new TCommandSequence(m_context, this);
  m_currentMapQuery->Attach(m_context.Router());
  connect(m_currentMapQuery, &TCommandSequence::Replied, this, [this](int, const TReply& reply) {
    // The value is a view into the reply, which may be gone when the queued call runs, so the call
    // captures a converted QString instead.
    QByteArrayView value = reply.text;
    if (value.endsWith('\n')) value.chop(1);
    // Shown after the reply's handling: replies that arrive while the box is open are routed.
    QMetaObject::invokeMethod(
        this, [this, text = FromWire(value)] { m_context.Dialogs().ShowMessage(window(), text); },
        Qt::QueuedConnection);
  });
}

TMapsTab::~TMapsTab() = default;

TListBox* TMapsTab::LocalMapsListBox() const {
  return m_ui->LocalMapsListBox;
}
TListBox* TMapsTab::MapsListBox() const {
  return m_ui->MapsListBox;
}

bool TMapsTab::StartUp() {
  // A missing or damaged file is shown; the start-up goes on with an empty list.
  QString error;
  // The load result decides about the error box and nothing else; the start-up is told true either
  // way.
  if (!LoadLocalMaps(QDir(m_context.Folders().workingFolder), &error))
    m_context.Dialogs().ShowError(window(), error);
  return true;
}

bool TMapsTab::LoadLocalMaps(const QDir& workingFolder, QString* error) {
  QStringList entries;
  // On failure the list box keeps its rows, since they are replaced after a complete read.
  if (!ReadLocalMaps(workingFolder.absoluteFilePath(kMapsFile), &entries, error)) {
    *error += u'.';
    return false;
  }
  m_ui->LocalMapsListBox->Rows().SetRows(std::move(entries));
  return true;
}

void TMapsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_pageJustShown = true;
  // The flag drops on the next pass of the event loop, after the focus changes made during the
  // page switch.
  QTimer::singleShot(0, this, [this] { m_pageJustShown = false; });
}

void TMapsTab::OnFocusChanged(QWidget*, QWidget* now) {
  // Focus that leaves the window, or moves in another window (a dialog), enters nothing.
  if (!now || now->window() != window()) return;
  // The previous widget comes from m_lastFocus, not from the signal, whose old widget is null when
  // the application gets the focus back. If the focus was in the maps list before the user
  // switched away, the return finds that list here and sends no refresh.
  QWidget* before = m_lastFocus;
  // Recorded before the page switch check. Otherwise focus placed in the group by the switch would
  // go unnoticed, and the next move within the group would pass for entering it.
  m_lastFocus = now;
  if (m_pageJustShown) return;
  const auto inGroup = [this](QWidget* widget) {
    return widget && m_ui->MapsGroupBox->isAncestorOf(widget);
  };
  if (inGroup(now) && !inGroup(before)) MapsGroupBoxEnter();
}

void TMapsTab::RefreshMapList() {
  m_context.SendCommand(Rcon::kListMaps);
}

void TMapsTab::RefreshMapsButtonClick() {
  RefreshMapList();
}

void TMapsTab::MapsGroupBoxEnter() {
  RefreshMapList();
}

void TMapsTab::SendAndLog(const QString& command, const QString& line) {
  // Nothing is logged for a command that SendCommand did not send.
  if (m_context.SendCommand(command)) m_context.AppendLog(line);
}

void TMapsTab::AddMapButtonClick() {
  const int selected = m_ui->LocalMapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(u"No map selected..."_s);
    return;
  }
  // The local entry is appended to the command as it stands, so a line of the map file must
  // already have the form the server expects.
  const QString entry = m_ui->LocalMapsListBox->Row(selected);
  SendAndLog(Rcon::kAppendMap + entry, entry + u" has been added to the map rotation..."_s);
}

void TMapsTab::RemoveMapButtonClick() {
  const int selected = m_ui->MapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(u"No map selected..."_s);
    return;
  }
  // The rotation is addressed by position, the text before the row's first colon, and the log line
  // names the same number.
  const QString position = MapPositionOfRow(m_ui->MapsListBox->Row(selected));
  SendAndLog(Rcon::kRemoveMap + position, u"Map number "_s + position + u" has been removed..."_s);
}

void TMapsTab::SaveMapsButtonClick() {
  SendAndLog(Rcon::kSaveMaps, u"Maplist saved to server..."_s);
}

void TMapsTab::RunNextMapButtonClick() {
  SendAndLog(Rcon::kRunNextLevel, u"Running next level...(May take a while to change)"_s);
}

void TMapsTab::RestartMapButtonClick() {
  SendAndLog(Rcon::kRestartMap, u"Map restarting..."_s);
}

void TMapsTab::Button1Click() {
  if (!m_context.RequireConnection()) return;
  GetCurrentMap();
}

void TMapsTab::GetCurrentMap() {
  // A sequence of one step. Its answer arrives later through the Replied handler connected in the
  // constructor, so nothing is known yet when this returns.
  m_currentMapQuery->Start({[] { return Rcon::kCurrentMap; }});
}
