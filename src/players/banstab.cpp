#include "players/banstab.h"

#include "players/banrow.h"
#include "rcon/protocol.h"
#include "ui_banstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbinding.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"

TBansTab::TBansTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TBansTab>()), m_context(context) {
  ui->setupUi(this);
  connect(ui->RefeshBansButton, &QPushButton::clicked, this, &TBansTab::RefeshBansButtonClick);
  connect(ui->AddHashBanButton, &QPushButton::clicked, this, &TBansTab::AddHashBanButtonClick);
  connect(ui->RemoveBanButton, &QPushButton::clicked, this, &TBansTab::RemoveBanButtonClick);
  connect(ui->ClearBanListButton, &QPushButton::clicked, this, &TBansTab::ClearBanListButtonClick);
  BindServerList(m_context, TListKind::Bans, QStringLiteral("Refreshing ban list..."),
                 ui->BansListBox, ui->RefeshBansButton);
}

TBansTab::~TBansTab() = default;

TListBox* TBansTab::BansListBox() const {
  return ui->BansListBox;
}

void TBansTab::RefreshBanList() {
  m_context.SendCommand(Rcon::kListBans);
}

void TBansTab::RefeshBansButtonClick() {
  RefreshBanList();
}

void TBansTab::AddHashBanButtonClick() {
  QString hash;
  if (!m_context.Dialogs().GetText(window(), QStringLiteral("DO2 Zuzi"),
                                   QStringLiteral("Please enter a cdkey hash to ban"), &hash))
    return;
  if (!m_context.SendCommandOf(QStringLiteral("Key hash"), Rcon::kAddBan + hash)) return;
  m_context.AppendLog(hash + QStringLiteral(" added to ban list..."));
}

void TBansTab::RemoveBanButtonClick() {
  const int selected = ui->BansListBox->ItemIndex();
  const QString hash = selected < 0 ? QString() : BanHashOfRow(ui->BansListBox->Row(selected));
  if (hash.isEmpty()) {
    m_context.AppendLog(QStringLiteral("No key selected"));
    return;
  }
  if (!m_context.SendCommand(Rcon::kRemoveBan + hash)) return;
  ui->BansListBox->Rows().RemoveRowAt(selected);
  ui->BansListBox->SetItemIndex(-1);
  m_context.AppendLog(hash + QStringLiteral(" removed from ban list..."));
}

void TBansTab::ClearBanListButtonClick() {
  if (!m_context.Dialogs().AskYesNo(
          window(), QStringLiteral("Remove Bans"),
          QStringLiteral("Are you sure that you want to remove all bans?")))
    return;
  if (!m_context.SendCommand(Rcon::kClearBans)) return;
  ui->BansListBox->Rows().Clear();
  m_context.AppendLog(QStringLiteral("Ban list cleared..."));
}
