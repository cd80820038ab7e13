/*
 * Shows a group action in a window of its own, with a line for each server, a summary and a retry
 * button. The view owns the action and reads the rows from it: RowChanged leads to ShowRow for the
 * line and to UpdateSummary for the totals. Nothing is sent until Start is called. The view itself
 * keeps just the note about a retry that reached no server.
 */
#include "fleet/groupresultsview.h"

#include "fleet/groupaction.h"
#include "fleet/serversmodel.h"
#include "ui_groupresultsview.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

namespace {
using TOutcome = TGroupAction::TOutcome;

QColor ColourOf(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Done:
      return {0x2e, 0x9d, 0x3a};
    case TOutcome::Failed:
      return {0xc6, 0x28, 0x28};
    case TOutcome::Waiting:
      break;
  }
  // Waiting rows get this grey.
  return {0x9e, 0x9e, 0x9e};
}
}  // namespace

TGroupResultsView::TGroupResultsView(const QString& title, const QString& description,
                                     std::unique_ptr<TGroupAction> action, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_ui(std::make_unique<Ui::TGroupResultsView>()),
      m_action(std::move(action)) {
  m_ui->setupUi(this);
  // Closing deletes the view and the action with it. A kick or ban still waiting for a server's
  // player list is then not sent to that server.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title + u" - results"_s);
  m_ui->GroupCommandLabel->setText(description);
  QTreeWidget* list = m_ui->GroupResultsList;
  const QFontMetrics metrics = list->fontMetrics();
  list->header()->resizeSection(Server, metrics.horizontalAdvance(u"A longer server name"_s) + 40);
  list->header()->resizeSection(Address, metrics.horizontalAdvance(u"127.0.0.1:65535"_s) + 20);
  list->header()->setStretchLastSection(true);
  // Items are added in row order, because ShowRow uses the row number as the item's index.
  for (const TGroupAction::TRow& row : m_action->Rows()) {
    auto* item = new QTreeWidgetItem(QStringList{row.server, row.address, QString()});
    list->addTopLevelItem(item);
  }
  for (int row = 0; row < m_action->Rows().size(); ++row) ShowRow(row);
  connect(m_action.get(), &TGroupAction::RowChanged, this, [this](int row) {
    ShowRow(row);
    UpdateSummary();
  });
  connect(m_ui->RetryFailedButton, &QPushButton::clicked, this,
          &TGroupResultsView::RetryFailedButtonClick);
  connect(m_ui->GroupResultsCloseButton, &QPushButton::clicked, this,
          &TGroupResultsView::GroupResultsCloseButtonClick);
  UpdateSummary();
}

TGroupResultsView::~TGroupResultsView() = default;

void TGroupResultsView::Start() {
  m_action->Start();
  // If the action sends nothing, no RowChanged comes to refresh the summary.
  UpdateSummary();
}

QString TGroupResultsView::SummaryText() const {
  return m_ui->GroupSummaryLabel->text();
}

void TGroupResultsView::RetryFailedButtonClick() {
  QList<int> failed;
  for (int row = 0; row < m_action->Rows().size(); ++row)
    if (m_action->Rows()[row].outcome == TOutcome::Failed) failed.append(row);
  // Cleared before the retry, since RowChanged refreshes the summary while RetryFailed runs and
  // would show the old note again.
  m_retryText.clear();
  if (m_action->RetryFailed()) {
    // Rows that could not even be asked have their outcome at once.
    QStringList why;
    for (int row : std::as_const(failed)) {
      const TGroupAction::TRow& shown = m_action->Rows()[row];
      // One row whose server was asked something is enough to drop the note.
      if (shown.reached) {
        why.clear();
        break;
      }
      why.append(shown.server + u": "_s + shown.result);
    }
    // With two servers offline the note reads "Nothing could be sent: alpha: not sent: offline;
    // beta: not sent: offline".
    if (!why.isEmpty()) m_retryText = u"Nothing could be sent: "_s + why.join(u"; "_s);
  }
  UpdateSummary();
}

QString TGroupResultsView::RetryText() const {
  return m_retryText;
}

void TGroupResultsView::GroupResultsCloseButtonClick() {
  close();
}

void TGroupResultsView::ShowRow(int row) {
  const TGroupAction::TRow& shown = m_action->Rows().at(row);
  QTreeWidgetItem* item = m_ui->GroupResultsList->topLevelItem(row);
  item->setIcon(Server, TServersModel::Dot(ColourOf(shown.outcome)));
  QString result = shown.outcome == TOutcome::Waiting ? u"waiting..."_s : shown.result;
  // The first try is not a retry, so the third one shows "retry 2: ".
  if (shown.tries > 1) result = u"retry %1: "_s.arg(shown.tries - 1) + result;
  item->setText(Result, result);
  // The empty brush takes back the red of an earlier failure.
  item->setForeground(
      Result, shown.outcome == TOutcome::Failed ? QBrush(ColourOf(shown.outcome)) : QBrush());
  item->setToolTip(Result,
                   shown.command.isEmpty() ? shown.result : shown.command + u"\n"_s + shown.result);
}

// With 10 rows, 7 done, 2 failed and 1 waiting, the text is "7 of 10 done - 2 failed -
// waiting...".
void TGroupResultsView::UpdateSummary() {
  QString text = m_action->SummaryText();
  if (const int failed = m_action->FailedCount(); failed > 0) text += u" - %1 failed"_s.arg(failed);
  if (!m_action->Finished()) text += u" - waiting..."_s;
  if (!m_retryText.isEmpty()) text += u'\n' + m_retryText;
  m_ui->GroupSummaryLabel->setText(text);
  // A retry is possible as soon as one row has failed, even while others are still waiting.
  m_ui->RetryFailedButton->setEnabled(m_action->FailedCount() > 0 && m_action->Refusal().isEmpty());
}
