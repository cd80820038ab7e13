/*
 * Runs the map page: a local map list read from a file, and the server's rotation, which the
 * buttons change with console commands sent through the main context. Most handlers build a
 * command and a log line and hand both to SendAndLog. The rotation is asked for again by the
 * refresh button or when focus enters the maps group. The current map takes another path: a
 * pending flag is set on the router, and its signal brings the text to a message box.
 */
#include "game/mapstab.h"

#include "app/dialogs.h"
#include "app/maincontext.h"
#include "common/listbinding.h"
#include "common/listbox.h"
#include "game/localmaps.h"
#include "game/maprows.h"
#include "rcon/replyrouter.h"
#include "ui_mapstab.h"

#include <QApplication>
#include <QTimer>

TMapsTab::TMapsTab(TMainContext& context, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMapsTab>()), m_context(context) {
  ui->setupUi(this);
  connect(ui->RefreshMapsButton, &QPushButton::clicked, this, &TMapsTab::RefreshMapsButtonClick);
  connect(ui->AddMapButton, &QPushButton::clicked, this, &TMapsTab::AddMapButtonClick);
  connect(ui->RemoveMapButton, &QPushButton::clicked, this, &TMapsTab::RemoveMapButtonClick);
  connect(ui->SaveMapsButton, &QPushButton::clicked, this, &TMapsTab::SaveMapsButtonClick);
  connect(ui->RunNextMapButton, &QPushButton::clicked, this, &TMapsTab::RunNextMapButtonClick);
  connect(ui->RestartMapButton, &QPushButton::clicked, this, &TMapsTab::RestartMapButtonClick);
  connect(ui->Button1, &QPushButton::clicked, this, &TMapsTab::Button1Click);
  // The signal covers the whole application, so the handler has to sort out the moves that concern
  // the maps group.
  connect(qApp, &QApplication::focusChanged, this, &TMapsTab::OnFocusChanged);
  BindServerList(m_context, TListKind::Maps, ui->MapsListBox, ui->RefreshMapsButton);
  connect(&m_context.Router(), &TReplyRouter::CurrentMapReceived, this,
          [this](const QString& text) { m_context.Dialogs().ShowMessage(window(), text); });
}

TMapsTab::~TMapsTab() = default;

TListBox* TMapsTab::LocalMapsListBox() const {
  return ui->LocalMapsListBox;
}
TListBox* TMapsTab::MapsListBox() const {
  return ui->MapsListBox;
}

bool TMapsTab::LoadLocalMaps(const QDir& workingFolder, QString* error) {
  // The file is read into a list of its own, so a failed read leaves the list box as it was.
  QStringList entries;
  if (!ReadLocalMaps(workingFolder.absoluteFilePath(kMapsFile), &entries, error)) {
    *error += u'.';
    return false;
  }
  ui->LocalMapsListBox->Rows().SetRows(std::move(entries));
  return true;
}

void TMapsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_pageJustShown = true;
  // The zero timer fires once control is back in the event loop, so focus changes made during the
  // page switch still find the flag set.
  QTimer::singleShot(0, this, [this] { m_pageJustShown = false; });
}

void TMapsTab::OnFocusChanged(QWidget* old, QWidget* now) {
  if (m_pageJustShown) return;
  const auto inGroup = [this](QWidget* widget) {
    return widget && ui->MapsGroupBox->isAncestorOf(widget);
  };
  // A refresh needs a move from outside the group to inside it. Moving between two widgets of the
  // group sends nothing, and a null widget counts as outside.
  if (inGroup(now) && !inGroup(old)) MapsGroupBoxEnter();
}

void TMapsTab::RefreshMapList() {
  m_context.SendCommand(QStringLiteral("exec maplist.list"));
}

void TMapsTab::RefreshMapsButtonClick() {
  RefreshMapList();
}

void TMapsTab::MapsGroupBoxEnter() {
  RefreshMapList();
}

void TMapsTab::SendAndLog(const QString& command, const QString& line) {
  // The log line reports the command as sent, so it is left out when SendCommand returns zero or
  // false.
  if (m_context.SendCommand(command)) m_context.AppendLog(line);
}

void TMapsTab::AddMapButtonClick() {
  const int selected = ui->LocalMapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(QStringLiteral("No map selected..."));
    return;
  }
  const QString entry = ui->LocalMapsListBox->Row(selected);
  SendAndLog(QStringLiteral("exec mapList.append ") + entry,
             entry + QStringLiteral(" has been added to the map rotation..."));
}

void TMapsTab::RemoveMapButtonClick() {
  const int selected = ui->MapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(QStringLiteral("No map selected..."));
    return;
  }
  // The command names the map by the number before the row's first colon, so one of several
  // entries of the same map can be picked.
  const QString position = MapPositionOfRow(ui->MapsListBox->Row(selected));
  SendAndLog(QStringLiteral("exec mapList.remove ") + position,
             QStringLiteral("Map number ") + position + QStringLiteral(" has been removed..."));
}

void TMapsTab::SaveMapsButtonClick() {
  SendAndLog(QStringLiteral("exec mapList.save"), QStringLiteral("Maplist saved to server..."));
}

void TMapsTab::RunNextMapButtonClick() {
  SendAndLog(QStringLiteral("exec admin.runnextlevel"),
             QStringLiteral("Running next level...(May take a while to change)"));
}

void TMapsTab::RestartMapButtonClick() {
  SendAndLog(QStringLiteral("exec admin.restartMap"), QStringLiteral("Map restarting..."));
}

void TMapsTab::Button1Click() {
  // Checked first, so that without a connection the user gets a log line and the pending flag is
  // not touched.
  if (!m_context.ConnectionActive()) {
    m_context.AppendLog(QStringLiteral("Error not connected..."));
    return;
  }
  GetCurrentMap();
}

void TMapsTab::GetCurrentMap() {
  // The flag is set before the command goes out, so it already stands when the reply comes in. A
  // failed send takes it back, as no reply will follow to use it up.
  m_context.Router().SetCurrentMapPending(true);
  if (!m_context.SendCommand(TReplyRouter::kCurrentMapRequest))
    m_context.Router().SetCurrentMapPending(false);
}
