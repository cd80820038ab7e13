/*
 * Shows the server's ban list and sends the commands that add, lift and clear bans. The list box
 * is changed locally only after a command was accepted for sending, so a failed send leaves the
 * rows as they were. Selecting a row takes the hash out of its text and asks the player store for
 * the matching ledger entries; the answer arrives later and fills the details line.
 */
#include "players/banstab.h"

#include "base/timetext.h"
#include "players/banrow.h"
#include "rcon/protocol.h"
#include "store/playerstore.h"
#include "ui_banstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbinding.h"
#include "uisupport/listbox.h"
#include "uisupport/maincontext.h"
#include "uisupport/rowfilter.h"

#include <QItemSelectionModel>

using namespace Qt::StringLiterals;

TBansTab::TBansTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), m_ui(std::make_unique<Ui::TBansTab>()), m_context(context) {
  m_ui->setupUi(this);
  connect(m_ui->RefeshBansButton, &QPushButton::clicked, this, &TBansTab::RefeshBansButtonClick);
  connect(m_ui->AddHashBanButton, &QPushButton::clicked, this, &TBansTab::AddHashBanButtonClick);
  connect(m_ui->RemoveBanButton, &QPushButton::clicked, this, &TBansTab::RemoveBanButtonClick);
  connect(m_ui->ClearBanListButton, &QPushButton::clicked, this,
          &TBansTab::ClearBanListButtonClick);
  BindServerList(m_context, TListKind::Bans, u"Refreshing ban list..."_s, m_ui->BansListBox,
                 m_ui->RefeshBansButton);
  // The filter works on the list box's own rows and belongs to this page, which deletes it.
  m_filter = new TRowFilter(m_ui->BansListBox->Rows(), this);
  connect(m_ui->BansFilterEdit, &QLineEdit::textChanged, this, &TBansTab::BansFilterEditChange);
  connect(m_ui->BansListBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TBansTab::BansListBoxSelect);
  // A reset (new rows, another filter) drops the selection without a word.
  connect(&m_ui->BansListBox->Rows(), &QAbstractItemModel::modelReset, this,
          &TBansTab::BansListBoxSelect);
}

void TBansTab::BansFilterEditChange(const QString& text) {
  m_filter->SetText(text);
}

void TBansTab::BansListBoxSelect() {
  m_ui->BanDetailsLabel->clear();
  // Destroys the previous query's context before anything can return early, so an answer still
  // under way for the old row cannot fill the label that was just cleared.
  m_ledgerQuery = std::make_unique<QObject>();
  const int selected = m_ui->BansListBox->ItemIndex();
  const QString hash = selected < 0 ? QString() : BanHashOfRow(m_ui->BansListBox->Row(selected));
  TPlayerStore* store = m_context.PlayerStore();
  if (hash.isEmpty() || !store) return;
  // A failure leaves the line empty: the event log has said why the store is away.
  store->Ask(m_ledgerQuery.get(), &TStoreDatabase::Ledger, hash, [this](auto found) {
    if (found.value) m_ui->BanDetailsLabel->setText(BanDetailsText(*found.value));
  });
}

QString TBansTab::BanDetailsText(const QList<TBanLedgerEntry>& entries) {
  if (entries.isEmpty()) return {};
  // The newest ban that still stands, else the newest.
  const TBanLedgerEntry* shown = &entries.last();
  // Each open entry overwrites the one before, so the last open one wins; this relies on the
  // entries being ordered oldest first. For lifted, open, lifted the middle one is shown; when all
  // are lifted, the last one stays.
  for (const TBanLedgerEntry& entry : entries)
    if (!entry.closedAt.isValid()) shown = &entry;
  const TBanRecord& ban = shown->ban;
  // All four values go into one arg() call, which replaces the markers in a single pass. A reason
  // that itself contains "%1" is therefore shown as written.
  return u"Banned (%1) by %2 on %3, reason: %4"_s.arg(
      ban.kind, ban.operatorName, LocalTimeText(ban.at, TTimePrecision::Seconds),
      ban.reason.isEmpty() ? u"none given"_s : ban.reason);
}

// Defined here, where Ui::TBansTab is a complete type, as the unique_ptr needs in order to delete
// it.
TBansTab::~TBansTab() = default;

TListBox* TBansTab::BansListBox() const {
  return m_ui->BansListBox;
}

// Only sends the request; the rows are not touched here.
void TBansTab::RefreshBanList() {
  m_context.SendCommand(Rcon::kListBans);
}

void TBansTab::RefeshBansButtonClick() {
  RefreshBanList();
}

void TBansTab::AddHashBanButtonClick() {
  QString hash;
  if (!m_context.Dialogs().GetText(window(), u"DO2 Zuzi"_s, u"Please enter a cdkey hash to ban"_s,
                                   &hash))
    return;
  // The new ban is logged but not put into the list box by this handler.
  if (!m_context.SendCommandOf(u"Key hash"_s, Rcon::kAddBan + hash)) return;
  m_context.AppendLog(hash + u" added to ban list..."_s);
}

void TBansTab::RemoveBanButtonClick() {
  const int selected = m_ui->BansListBox->ItemIndex();
  // The hash is read before the row goes, since both the command and the log line need it.
  const QString hash = selected < 0 ? QString() : BanHashOfRow(m_ui->BansListBox->Row(selected));
  if (hash.isEmpty()) {
    m_context.AppendLog(u"No key selected"_s);
    return;
  }
  // Returning here keeps the row in the list when the command could not be sent.
  if (!m_context.SendCommand(Rcon::kRemoveBan + hash)) return;
  m_ui->BansListBox->Rows().RemoveRowAt(selected);
  // Drops the selection so that a second click does not lift the ban that moved up into the freed
  // position.
  m_ui->BansListBox->SetItemIndex(-1);
  m_context.AppendLog(hash + u" removed from ban list..."_s);
}

void TBansTab::ClearBanListButtonClick() {
  if (!m_context.Dialogs().AskYesNo(window(), u"Remove Bans"_s,
                                    u"Are you sure that you want to remove all bans?"_s))
    return;
  if (!m_context.SendCommand(Rcon::kClearBans)) return;
  // Empties the list at once, without asking the server for it again.
  m_ui->BansListBox->Rows().Clear();
  m_context.AppendLog(u"Ban list cleared..."_s);
}
