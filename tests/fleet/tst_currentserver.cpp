// Which server the tabs follow: a switch ends what the last server still owed them (a list
// arriving, its sequences) and hands them the next one's cached lists, and from then on only
// the next one's replies reach them; each server keeps its own bounded log and status text.
#include "fleet/currentserver.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "session/serversession.h"
#include "support/simprocess.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;

QString KindName(TListKind kind) {
  switch (kind) {
    case TListKind::Players:
      return u"players"_s;
    case TListKind::Bans:
      return u"bans"_s;
    case TListKind::Maps:
      return u"maps"_s;
  }
  return {};
}

// What the tabs are told, in order.
void Record(TCurrentServer& current, QObject* context, QStringList* events) {
  TReplyRouter& relay = current.Router();
  QObject::connect(&relay, &TReplyRouter::ListFinished, context,
                   [events](TListKind kind) { events->append(u"finished "_s + KindName(kind)); });
  QObject::connect(&relay, &TReplyRouter::ConnectionLost, context,
                   [events] { events->append(u"lost"_s); });
  QObject::connect(&relay, &TReplyRouter::ListReplaced, context,
                   [events](TListKind kind, const QStringList& lines) {
                     events->append(u"replaced %1 %2"_s.arg(KindName(kind)).arg(lines.size()));
                   });
  QObject::connect(&relay, &TReplyRouter::Routed, context, [events](const TReply& reply) {
    events->append(u"routed %1"_s.arg(reply.ticket));
  });
  QObject::connect(&current, &TCurrentServer::CurrentChanged, context,
                   [events] { events->append(u"changed"_s); });
}

bool LogIn(TServerSession& session, const TSimProcess& sim) {
  session.Open(u"127.0.0.1"_s, sim.Port(), sim.Password());
  return QTest::qWaitFor([&] { return session.State() == TServerSession::TState::LoggedIn; },
                         kWaitMs);
}
}  // namespace

class TCurrentServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The window's own server is listing its players without end when the user picks another:
  // the tabs hear that list end and the connection go, then get the other's cached lists;
  // the endless rows never reach them again, the other server's replies do.
  void ASwitchHandsTheTabsTheNextServerAlone() {
    TSimProcess endless;
    QVERIFY2(endless.Start({u"--endless-list"_s}), qPrintable(endless.ErrorText()));
    TSimProcess other;
    QVERIFY2(other.Start({u"--players"_s, u"5"_s, u"--maps"_s, u"4"_s}),
             qPrintable(other.ErrorText()));
    TServerSession own;
    TCurrentServer current(own);
    QVERIFY(LogIn(own, endless));
    TServerSession next;
    QVERIFY(LogIn(next, other));
    next.SendCommand(Rcon::kListPlayers);
    next.SendCommand(Rcon::kListMaps);
    QTRY_VERIFY_WITH_TIMEOUT(next.CachedList(TListKind::Maps).at.isValid(), kWaitMs);
    const qsizetype players = next.CachedList(TListKind::Players).lines.size();
    const qsizetype maps = next.CachedList(TListKind::Maps).lines.size();
    QVERIFY(players > 0 && maps > 0);

    QSignalSpy started(&current.Router(), &TReplyRouter::ListStarted);
    own.SendCommand(Rcon::kListPlayers);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, kWaitMs);
    QVERIFY(own.Router().ListArriving(TListKind::Players));

    QObject context;
    QStringList events;
    Record(current, &context, &events);
    current.SetCurrent(next);
    QCOMPARE(&current.Session(), &next);
    QCOMPARE(events,
             (QStringList{u"finished players"_s, u"lost"_s, u"replaced players %1"_s.arg(players),
                          u"replaced bans 0"_s, u"replaced maps %1"_s.arg(maps), u"changed"_s}));

    events.clear();
    const TTicket probe = next.SendCommand(Rcon::kProbe);
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), kWaitMs);
    // The endless list went on arriving meanwhile, for its own server alone.
    QVERIFY(own.Router().ListArriving(TListKind::Players));
    // Its end, too, is its own.
    own.Close();
    QTRY_COMPARE_WITH_TIMEOUT(own.State(), TServerSession::TState::Offline, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(events, QStringList{u"routed %1"_s.arg(probe)});
    next.Close();
  }

  // Each server's log and status text are its own, whichever is current; a notice of the
  // program's goes into every log; a log keeps its last kLogLines lines.
  void EachServerKeepsItsLogAndStatus() {
    TServerSession own;
    TServerSession other;
    TCurrentServer current(own);
    QSignalSpy appended(&current, &TCurrentServer::LogAppended);
    QSignalSpy status(&current, &TCurrentServer::StatusTextChanged);
    current.AppendLog(other, u"other's line"_s);
    current.SetStatusText(other, u"Connected to other"_s);
    QCOMPARE(appended.size(), 0);
    QCOMPARE(status.size(), 0);
    current.SetStatusText(own, u"Disconnected"_s);
    current.AppendNotice(u"A notice"_s);
    for (int i = 0; i < TCurrentServer::kLogLines + 5; ++i) current.AppendLog(u"line %1"_s.arg(i));
    QCOMPARE(appended.size(), TCurrentServer::kLogLines + 6);
    QCOMPARE(status.size(), 1);
    const QStringList log = current.Log();
    QCOMPARE(log.size(), TCurrentServer::kLogLines);
    QCOMPARE(log.first(), u"line 5"_s);
    QCOMPARE(log.last(), u"line %1"_s.arg(TCurrentServer::kLogLines + 4));

    current.SetCurrent(other);
    QCOMPARE(current.Log(), (QStringList{u"other's line"_s, u"A notice"_s}));
    QCOMPARE(current.StatusText(), u"Connected to other"_s);
    current.SetCurrent(own);
    QCOMPARE(current.Log(), log);
    QCOMPARE(current.StatusText(), u"Disconnected"_s);
  }
};

QTEST_MAIN(TCurrentServerTest)
#include "tst_currentserver.moc"
