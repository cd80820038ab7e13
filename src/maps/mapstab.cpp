#include "maps/mapstab.h"

#include "maps/localmaps.h"
#include "maps/maprow.h"
#include "rcon/commandsequence.h"
#include "rcon/protocol.h"
#include "rcon/wire.h"
#include "ui_mapstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbinding.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

#include <QApplication>
#include <QTimer>

TMapsTab::TMapsTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TMapsTab>()), m_context(context) {
  ui->setupUi(this);
  connect(ui->RefreshMapsButton, &QPushButton::clicked, this, &TMapsTab::RefreshMapsButtonClick);
  connect(ui->AddMapButton, &QPushButton::clicked, this, &TMapsTab::AddMapButtonClick);
  connect(ui->RemoveMapButton, &QPushButton::clicked, this, &TMapsTab::RemoveMapButtonClick);
  connect(ui->SaveMapsButton, &QPushButton::clicked, this, &TMapsTab::SaveMapsButtonClick);
  connect(ui->RunNextMapButton, &QPushButton::clicked, this, &TMapsTab::RunNextMapButtonClick);
  connect(ui->RestartMapButton, &QPushButton::clicked, this, &TMapsTab::RestartMapButtonClick);
  connect(ui->Button1, &QPushButton::clicked, this, &TMapsTab::Button1Click);
  connect(qApp, &QApplication::focusChanged, this, &TMapsTab::OnFocusChanged);
  BindServerList(m_context, TListKind::Maps, QStringLiteral("Refreshing map list..."),
                 ui->MapsListBox, ui->RefreshMapsButton);
  m_currentMapQuery = new TCommandSequence(m_context, this);
  m_currentMapQuery->Attach(m_context.Router());
  connect(m_currentMapQuery, &TCommandSequence::Replied, this, [this](int, const TReply& reply) {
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
  return ui->LocalMapsListBox;
}
TListBox* TMapsTab::MapsListBox() const {
  return ui->MapsListBox;
}

bool TMapsTab::LoadLocalMaps(const QDir& workingFolder, QString* error) {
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
  QTimer::singleShot(0, this, [this] { m_pageJustShown = false; });
}

void TMapsTab::OnFocusChanged(QWidget*, QWidget* now) {
  // Focus that leaves the window, or moves in another window (a dialog), enters nothing.
  if (!now || now->window() != window()) return;
  QWidget* before = m_lastFocus;
  m_lastFocus = now;
  if (m_pageJustShown) return;
  const auto inGroup = [this](QWidget* widget) {
    return widget && ui->MapsGroupBox->isAncestorOf(widget);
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
  if (m_context.SendCommand(command)) m_context.AppendLog(line);
}

void TMapsTab::AddMapButtonClick() {
  const int selected = ui->LocalMapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(QStringLiteral("No map selected..."));
    return;
  }
  const QString entry = ui->LocalMapsListBox->Row(selected);
  SendAndLog(Rcon::kAppendMap + entry,
             entry + QStringLiteral(" has been added to the map rotation..."));
}

void TMapsTab::RemoveMapButtonClick() {
  const int selected = ui->MapsListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(QStringLiteral("No map selected..."));
    return;
  }
  const QString position = MapPositionOfRow(ui->MapsListBox->Row(selected));
  SendAndLog(Rcon::kRemoveMap + position,
             QStringLiteral("Map number ") + position + QStringLiteral(" has been removed..."));
}

void TMapsTab::SaveMapsButtonClick() {
  SendAndLog(Rcon::kSaveMaps, QStringLiteral("Maplist saved to server..."));
}

void TMapsTab::RunNextMapButtonClick() {
  SendAndLog(Rcon::kRunNextLevel,
             QStringLiteral("Running next level...(May take a while to change)"));
}

void TMapsTab::RestartMapButtonClick() {
  SendAndLog(Rcon::kRestartMap, QStringLiteral("Map restarting..."));
}

void TMapsTab::Button1Click() {
  if (!m_context.RequireConnection()) return;
  GetCurrentMap();
}

void TMapsTab::GetCurrentMap() {
  m_currentMapQuery->Start({[] { return Rcon::kCurrentMap; }});
}
