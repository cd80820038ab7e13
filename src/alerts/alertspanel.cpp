/*
 * Joins the alert feed, the table model and the view, and keeps the status line above the list.
 * The feed's alerts go into the model first and are then passed on by signal, so a receiver finds
 * them already listed. A separate timer reads the webhook destinations and lists the disabled
 * ones. Seeing the alerts, by focus or by opening one, goes through MarkAllSeen(), which clears
 * the count and tells the outside.
 */
#include "alerts/alertspanel.h"

#include "alerts/alertsmodel.h"
#include "alerts/webhook.h"
#include "store/playerstore.h"
#include "ui_alertspanel.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

TAlertsPanel::TAlertsPanel(TPlayerStore& store, const TAlertFeedOptions& options, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TAlertsPanel>()), m_store(store) {
  m_ui->setupUi(this);
  m_model = new TAlertsModel(this);
  QTreeView* view = m_ui->AlertsView;
  view->setModel(m_model);
  // Widths from the font: every column's usual text in view, the alert's own text last.
  const QFontMetrics metrics = view->fontMetrics();
  // The 16 pixels leave room for the cell's margins beside the sample text.
  const auto width = [&](const QString& sample) { return metrics.horizontalAdvance(sample) + 16; };
  QHeaderView* header = view->header();
  header->setStretchLastSection(true);
  header->resizeSection(TAlertsModel::Server, width(u"A longer server name"_s));
  header->resizeSection(TAlertsModel::Time, width(u"2026-12-31 23:59"_s));
  header->resizeSection(TAlertsModel::Rule, width(u"Banned address"_s));
  header->resizeSection(TAlertsModel::Player, width(u"[CLAN] A longer name"_s));
  connect(view, &QAbstractItemView::doubleClicked, this, &TAlertsPanel::AlertsViewDoubleClick);
  view->installEventFilter(this);
  m_feed = std::make_unique<TAlertFeed>(store, options);
  connect(m_feed.get(), &TAlertFeed::Arrived, this,
          [this](const QList<TAlert>& alerts, bool fresh) {
            const int before = m_model->UnseenCount();
            // What is fresh starts as unseen, so the first read's history adds nothing to the
            // count.
            m_model->Add(alerts, fresh);
            if (!alerts.isEmpty()) Q_EMIT Arrived(alerts, fresh);
            // Compared rather than assumed: history leaves the count as it was, and so can a full
            // list that loses an unseen row for the one it gains.
            if (m_model->UnseenCount() != before) Q_EMIT UnseenChanged(m_model->UnseenCount());
          });
  connect(m_feed.get(), &TAlertFeed::Problem, this,
          [this](const QString& text) { SetStatusLine(u"feed"_s, text); });
  m_webhooksTimer = new QTimer(this);
  m_webhooksTimer->setInterval(options.webhooksMs);
  connect(m_webhooksTimer, &QTimer::timeout, this, &TAlertsPanel::ReadWebhooks);
  m_webhooksTimer->start();
  // Asked at once, so destinations disabled earlier show without waiting for the first interval.
  ReadWebhooks();
}

void TAlertsPanel::ReadWebhooks() {
  m_store.Ask(this, &TStoreDatabase::Webhooks, [this](auto result) {
    if (!result.value) return;  // the feed's line says when the store cannot be read
    QStringList lines;
    QStringList ids;
    for (const TWebhookDestination& destination : std::as_const(*result.value)) {
      if (!destination.Disabled()) continue;
      ids.append(destination.id);
      lines.append(u"Webhook %1 disabled: %2 (korvane-cli alerts webhook enable %3)"_s.arg(
          RedactedUrl(QUrl(destination.url)), destination.disabledReason, destination.id));
    }
    const bool more = !ids.isEmpty() && ids != m_disabledWebhooks;
    m_disabledWebhooks = ids;
    // Set before the signal, so a receiver of WebhookDisabled finds the text in place. With no
    // disabled destination the joined text is empty and the line goes away.
    SetStatusLine(u"webhooks"_s, lines.join(u'\n'));
    if (more) Q_EMIT WebhookDisabled();
  });
}

// Defined here because the unique_ptr needs the full Ui::TAlertsPanel to delete it, and the header
// only declares that class.
TAlertsPanel::~TAlertsPanel() = default;

QTreeView& TAlertsPanel::View() {
  return *m_ui->AlertsView;
}

QLabel& TAlertsPanel::StatusLabel() {
  return *m_ui->AlertsStatusLabel;
}

int TAlertsPanel::UnseenCount() const {
  return m_model->UnseenCount();
}

void TAlertsPanel::MarkAllSeen() {
  if (m_model->UnseenCount() == 0) return;
  m_model->MarkAllSeen();
  Q_EMIT UnseenChanged(0);
}

// The map sorts by topic, so "feed" stands above "webhooks" whichever was set first.
void TAlertsPanel::SetStatusLine(const QString& topic, const QString& text) {
  if (text.isEmpty())
    m_statusLines.remove(topic);
  else
    m_statusLines.insert(topic, text);
  const QStringList lines = m_statusLines.values();
  m_ui->AlertsStatusLabel->setText(lines.join(u'\n'));
  m_ui->AlertsStatusLabel->setVisible(!lines.isEmpty());
}

void TAlertsPanel::AlertsViewDoubleClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Done before the signals below, so a receiver that asks for the count already gets 0.
  MarkAllSeen();
  const TAlert& alert = m_model->AlertAt(index.row());
  // A player's alert is about the player; an outage or a count about the server.
  if (!alert.keyHash.isEmpty())
    Q_EMIT PlayerOpened(alert.keyHash, alert.playerName);
  else
    Q_EMIT ServerOpened(alert.server);
}

bool TAlertsPanel::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed: the base class's answer is returned, so the view still handles its
  // focus.
  if (watched == m_ui->AlertsView && event->type() == QEvent::FocusIn) MarkAllSeen();
  return QWidget::eventFilter(watched, event);
}
