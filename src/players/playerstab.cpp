#include "players/playerstab.h"

#include "common/dialogs.h"
#include "common/listbinding.h"
#include "common/listbox.h"
#include "common/maincontext.h"
#include "config/appsettings.h"
#include "players/playerrows.h"
#include "rcon/protocol.h"
#include "ui_playerstab.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Alternating row colours from the palette; the selected row stands out in a darker shade.
class TPlayerRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QColor background = palette.color(QPalette::Base);
    QColor text = palette.color(QPalette::Text);
    if (selected) {
      background = palette.color(QPalette::Dark);
      text = palette.color(QPalette::HighlightedText);
    } else if (index.row() % 2 == 0) {
      background = palette.color(QPalette::Midlight);
    }
    painter->fillRect(option.rect, background);
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data().toString());
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Fixed height, never smaller than the font so no row is clipped; wide enough to scroll to
    // the end of the key hash.
    return {option.fontMetrics.horizontalAdvance(index.data().toString()) + 4,
            qMax(TPlayersTab::kRowHeight, option.fontMetrics.height())};
  }
};
}  // namespace

TPlayersTab::TPlayersTab(TMainContext& context, QWidget* parent)
    : TTabPage(parent), ui(std::make_unique<Ui::TPlayersTab>()), m_context(context) {
  ui->setupUi(this);
  ui->PlayersListBox->setItemDelegate(new TPlayerRowDelegate(ui->PlayersListBox));
  ui->PlayersListBox->viewport()->installEventFilter(this);
  connect(ui->RefreshPlayersButton, &QPushButton::clicked, this,
          &TPlayersTab::RefreshPlayersButtonClick);
  connect(ui->KickButton, &QPushButton::clicked, this, &TPlayersTab::KickButtonClick);
  connect(ui->TempBanButton, &QPushButton::clicked, this, &TPlayersTab::TempBanButtonClick);
  connect(ui->BanButton, &QPushButton::clicked, this, &TPlayersTab::BanButtonClick);
  connect(ui->ScreenshotButton, &QPushButton::clicked, this, &TPlayersTab::ScreenshotButtonClick);
  BindServerList(m_context, TListKind::Players, QStringLiteral("Refreshing player list..."),
                 ui->PlayersListBox, ui->RefreshPlayersButton, [](const QStringList& lines) {
                   QStringList rows = PairPlayerLines(lines);
                   SortPlayerRows(rows);
                   return rows;
                 });
}

TPlayersTab::~TPlayersTab() = default;

TListBox* TPlayersTab::PlayersListBox() const {
  return ui->PlayersListBox;
}

void TPlayersTab::RefreshPlayerList() {
  m_context.SendCommand(Rcon::kListPlayers);
}

void TPlayersTab::RefreshPlayersButtonClick() {
  RefreshPlayerList();
}

QString TPlayersTab::GetPlayerID() {
  const int selected = ui->PlayersListBox->ItemIndex();
  const QString idText =
      selected < 0 ? QString() : PlayerIdOfRow(ui->PlayersListBox->Row(selected));
  if (idText.isEmpty()) m_context.AppendLog(QStringLiteral("No player selected"));
  return idText;
}

QString TPlayersTab::GetPlayerName() {
  const int selected = ui->PlayersListBox->ItemIndex();
  if (selected < 0) {
    m_context.AppendLog(QStringLiteral("No Player selected"));
    return QString();
  }
  return PlayerNameOfRow(ui->PlayersListBox->Row(selected));
}

void TPlayersTab::RemoveSelectedRow() {
  ui->PlayersListBox->Rows().RemoveRowAt(ui->PlayersListBox->ItemIndex());
  ui->PlayersListBox->SetItemIndex(-1);
}

bool TPlayersTab::ReadSlot(const QString& idText, int* slot) {
  if (PunkBusterSlot(idText, slot)) return true;
  m_context.Dialogs().ShowError(window(),
                                u'\'' + idText + QStringLiteral("' is not a valid integer value."));
  return false;
}

void TPlayersTab::kickplayer() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kKickPlayer + id)) return;
  m_context.AppendLog(QStringLiteral("Player ID ") + id + QStringLiteral(" has been kicked..."));
  RemoveSelectedRow();
}

void TPlayersTab::PBKickplayer(const QString& reason) {
  const QString id = GetPlayerID();
  int slot = 0;
  if (id.isEmpty() || !ReadSlot(id, &slot)) return;
  if (!m_context.SendCommand(Rcon::kAntiCheatKick + QString::number(slot) +
                             QStringLiteral(" 0 for ") + reason))
    return;
  m_context.AppendLog(QStringLiteral("Player ID ") + id + QStringLiteral(" has been kicked..."));
  RemoveSelectedRow();
}

void TPlayersTab::KickForReason(const QString& reason) {
  if (m_context.Settings().Flag(TAppSetting::PunkbusterKicks))
    PBKickplayer(reason);
  else
    kickplayer();
}

void TPlayersTab::TempBanButtonClick() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kBanPlayer + id + Rcon::kBanForRound)) return;
  RemoveSelectedRow();
  m_context.AppendLog(QStringLiteral("Player ID ") + id +
                      QStringLiteral(" has been banned for the rest of the round..."));
}

void TPlayersTab::BanPlayer() {
  const QString id = GetPlayerID();
  if (id.isEmpty()) return;
  if (!m_context.SendCommand(Rcon::kBanPlayer + id + Rcon::kBanForGood)) return;
  RemoveSelectedRow();
  m_context.AppendLog(QStringLiteral("Player ID ") + id +
                      QStringLiteral(" has been permanently banned..."));
}

void TPlayersTab::ScreenshotButtonClick() {
  const QString id = GetPlayerID();
  int slot = 0;
  if (id.isEmpty() || !ReadSlot(id, &slot)) return;
  if (!m_context.SendCommand(Rcon::kAntiCheatScreenshot + QString::number(slot))) return;
  m_context.AppendLog(QStringLiteral("Screenshot of ") + id + QStringLiteral(" has been taken..."));
}

void TPlayersTab::KickButtonClick() {
  kickplayer();
}

void TPlayersTab::BanButtonClick() {
  BanPlayer();
}

void TPlayersTab::PlayersListBoxMouseDown(Qt::MouseButton button, const QPoint& position) {
  if (button != Qt::RightButton) return;
  const QModelIndex index = ui->PlayersListBox->indexAt(position);
  ui->PlayersListBox->SetItemIndex(index.isValid() ? index.row() : -1);
}

bool TPlayersTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->PlayersListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    PlayersListBoxMouseDown(mouse->button(), mouse->position().toPoint());
    // The right button selects exactly what the handler chose, nothing else.
    if (mouse->button() == Qt::RightButton) return true;
  }
  return QWidget::eventFilter(watched, event);
}
