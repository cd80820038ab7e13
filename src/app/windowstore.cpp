/*
 * Feeds the player store from the client's signals. The constructor wires up the reply router, the
 * client, the settings and the poll timer; Open then makes the store and hands it to the recorder.
 * Player lists come in two ways, a refresh through ListReplaced and a quiet poll through its
 * ticket, and both end in RecordPlayers, which does nothing until a store is open.
 */
#include "app/windowstore.h"

#include "config/appsettings.h"
#include "players/playerrow.h"
#include "rcon/protocol.h"
#include "rcon/rconclient.h"

using namespace Qt::StringLiterals;

TWindowStore::TWindowStore(TRconClient& client, TAppSettings& settings,
                           std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), m_client(client), m_settings(settings), m_log(std::move(log)) {
  TReplyRouter& router = m_client.Router();
  connect(&router, &TReplyRouter::ListReplaced, this,
          [this](TListKind kind, const QStringList& lines) {
            if (kind == TListKind::Players) RecordPlayers(lines);
          });
  connect(&router, &TReplyRouter::Routed, this, [this](const TReply& reply) {
    // The ticket is cleared before the text is examined, so a reply that is no player list still
    // lets the next poll go out.
    if (reply.ticket != 0 && reply.ticket == m_pollTicket) {
      m_pollTicket = 0;
      TListKind kind;
      if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Players)
        RecordPlayers(ReplyLines(reply.text));
    }
    m_recorder.OnReply(reply);
  });
  connect(&router, &TReplyRouter::ConnectionLost, this, [this] {
    // A ticket left set here would make PollPlayers return early from then on.
    m_pollTicket = 0;
    m_recorder.OnConnectionLost();
  });
  connect(&m_client, &TRconClient::Connecting, this, [this] { m_recorder.SetServer(Server()); });
  connect(&m_settings, &TAppSettings::Changed, this, [this](TAppSetting setting) {
    if (setting == TAppSetting::PlayerPollSeconds) ApplyPollPeriod();
    if (setting == TAppSetting::OperatorName) ApplyOperator();
  });
  connect(&m_poll, &QTimer::timeout, this, &TWindowStore::PollPlayers);
}

TWindowStore::~TWindowStore() = default;

void TWindowStore::Open(const TStoreLocationSources& sources) {
  // Both settings are applied even when no store opens: the timer then ticks, and PollPlayers
  // returns at its first check.
  ApplyOperator();
  ApplyPollPeriod();
  QString error;
  const std::optional<TStoreLocation> location = ResolveStoreLocation(sources, &error);
  if (!location) {
    m_log(TPlayerStore::UnavailableText(error));
    return;
  }
  m_store = std::make_unique<TPlayerStore>(*location);
  connect(m_store.get(), &TPlayerStore::Notice, this, [this](const QString& text) { m_log(text); });
  m_recorder.SetStore(m_store.get());
}

void TWindowStore::ApplyPollPeriod() {
  const int seconds = m_settings.Integer(TAppSetting::PlayerPollSeconds);
  if (seconds <= 0) {
    m_poll.stop();
    return;
  }
  // Capped at a day: a setting of 100000 seconds polls every 86400.
  m_poll.start(std::chrono::seconds(std::min(seconds, 24 * 3600)));
}

void TWindowStore::ApplyOperator() {
  m_recorder.SetOperator(OperatorOrLoginName(m_settings.Text(TAppSetting::OperatorName)));
}

void TWindowStore::PollPlayers() {
  if (!m_store || !m_client.IsLoggedIn() || m_pollTicket != 0) return;
  // A refresh on its way shows the list, and is recorded, anyway.
  if (m_client.Router().ListArriving(TListKind::Players)) return;
  // A ticket of 0 leaves no poll pending, so the next tick tries again.
  m_pollTicket = m_client.SendCommand(Rcon::kListPlayers);
  if (m_pollTicket != 0) m_client.Router().ReadQuietly(m_pollTicket);
}

void TWindowStore::RecordPlayers(const QStringList& lines) {
  if (!m_store) return;
  m_store->RecordPlayerList({Server(), QDateTime::currentDateTimeUtc(), SeenPlayersOfLines(lines)});
}

QString TWindowStore::Server() const {
  return m_client.Connection().Host() + u':' + QString::number(m_client.Connection().Port());
}
