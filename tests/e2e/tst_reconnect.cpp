// Staying connected: the window against a server that restarts, changes its password or drops
// the link, with the delays shortened through settings.ini.

#include "app/connectform.h"
#include "players/playerstab.h"
#include "rcon/replyrouter.h"
#include "support/appfixture.h"
#include "support/inprocesssim.h"
#include "uisupport/listbox.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"s3cret pass"_s;
constexpr int kUnitMs = 40;  // the first delay; the tries follow 40, 80, 160 ... ms apart
constexpr int kWaitMs = 10000;
const QString kLost = u"Connection lost, reconnecting in 1 s..."_s;
const QRegularExpression kOfflineStopped(u"^Offline since \\d\\d:\\d\\d:\\d\\d$"_s);
}  // namespace

class TReconnectTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TInProcessSim> m_sim;
  std::unique_ptr<TAppFixture> m_app;

  TListBox* Players() const { return m_app->Find<TListBox>("PlayersListBox"); }
  TListBox* Bans() const { return m_app->Find<TListBox>("BansListBox"); }
  QWidget* Banner() const { return m_app->Find("ConnectionBanner"); }
  QString BannerText() const { return m_app->Find<QLabel>("ConnectionBannerText")->text(); }
  TReconnector& Reconnector() const { return m_app->mainForm->OwnSession().Reconnector(); }
  bool Online() const { return m_app->mainForm->StatusText() == u"Connected to 127.0.0.1"_s; }

  // The program logged in to a server with the small fixed roster, the player list shown.
  bool StartBoth(int unitMs = kUnitMs, bool autoReconnect = true, Sim::TSimOptions options = {},
                 const QList<std::pair<TAppSetting, int>>& more = {}) {
    m_sim = std::make_unique<TInProcessSim>();
    options.password = kPassword;
    if (!m_sim->Start(options)) return false;
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    TAppSettings& settings = m_app->mainForm->Settings();
    if (!settings.SetInteger(TAppSetting::ReconnectDelayMs, unitMs) ||
        !settings.SetFlag(TAppSetting::AutoReconnect, autoReconnect))
      return false;
    for (const auto& [setting, value] : more)
      if (!settings.SetInteger(setting, value)) return false;
    if (!m_app->LogIn(m_sim->Port(), kPassword)) return false;
    m_app->Click("RefreshPlayersButton");
    return QTest::qWaitFor([&] { return Players()->Count() == 4; }, kWaitMs);
  }

  int Logins() const {
    return int(m_sim->Received().filter(QRegularExpression(u"^login "_s)).size());
  }
  int Count(const QString& line) const { return int(m_app->Log().count(line)); }

 private Q_SLOTS:
  void cleanup() {
    m_app.reset();
    m_sim.reset();
  }

  // A server restart: tries while it is down, then the same login, "Reconnected", and the
  // players listed afresh. The banner shows exactly while offline; the rows stay meanwhile.
  void ServerRestart() {
    QVERIFY(StartBoth());
    QVERIFY(Banner()->isHidden());
    const qsizetype mark = m_app->Log().size();
    m_sim->ClearReceived();
    m_sim->Restart(400);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().mid(mark).contains(kLost), kWaitMs);
    QVERIFY(!Banner()->isHidden());
    QCOMPARE(Players()->Count(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().mid(mark).contains(u"Reconnected"_s), kWaitMs);
    const QStringList log = m_app->Log().mid(mark);
    QCOMPARE(log.first(), u"Disconnected..."_s);
    QCOMPARE(log.at(1), kLost);
    // A try while the server is down fails and is followed by the next one.
    QVERIFY(log.count(kLost) >= 2);
    const qsizetype back = log.indexOf(u"Reconnected"_s);
    QCOMPARE(log.mid(back - 2, 3), (QStringList{u"Connecting to 127.0.0.1"_s,
                                                u"Authentication successful"_s, u"Reconnected"_s}));
    QVERIFY(Online());
    QVERIFY(Banner()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->Received().contains(u"exec admin.listplayers"_s), kWaitMs);
    QCOMPARE(Logins(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Players()->Count(), 4, kWaitMs);
  }

  // The status bar keeps "Connected to HOST" and tells how old the player list on screen is;
  // offline it still tells the age of the rows kept.
  void StatusBarTellsThePlayerListsAge() {
    QVERIFY(StartBoth(3000));
    auto* age = m_app->Find<QLabel>("PlayersAgePanel");
    const QRegularExpression asOf(u"^players as of (\\d\\d:\\d\\d:\\d\\d)$"_s);
    const QRegularExpressionMatch first = asOf.match(age->text());
    QVERIFY2(first.hasMatch(), qPrintable(age->text()));
    QVERIFY(
        qAbs(QTime::fromString(first.captured(1), u"hh:mm:ss"_s).secsTo(QTime::currentTime())) <=
        2);
    QCOMPARE(m_app->mainForm->StatusText(), u"Connected to 127.0.0.1"_s);
    m_sim->Server().Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!Banner()->isHidden(), kWaitMs);
    QCOMPARE(age->text(), first.captured(0));
  }

  // A drop while a long list arrives: after the reconnection the players and the list on the
  // visible tab are asked for again, one at a time, and the list comes whole.
  void DropMidListResyncsPlayersAndVisibleList() {
    QVERIFY(StartBoth());
    std::vector<Sim::TSimBan> bans;
    for (int i = 0; i < 20000; ++i)
      bans.push_back({QByteArray::number(i).rightJustified(32, '0'), Sim::TBanKind::Perm, 0});
    m_sim->Game().SetBans(bans);
    m_app->Find<QTabWidget>("PageControl")->setCurrentWidget(m_app->Find("BansTabSheet"));
    QTRY_COMPARE_WITH_TIMEOUT(Bans()->Count(), 20000, kWaitMs);
    bool dropped = false;
    connect(&m_app->mainForm->Router(), &TReplyRouter::ListStarted, this, [&](TListKind kind) {
      if (kind != TListKind::Bans || dropped) return;
      dropped = true;
      m_sim->Restart(0);
    });
    m_sim->Game().SetBans({bans.begin(), bans.begin() + 15000});
    m_sim->ClearReceived();
    m_app->Click("RefeshBansButton");
    QTRY_VERIFY_WITH_TIMEOUT(dropped, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().contains(u"Reconnected"_s), kWaitMs);
    // The rows of before stay until the new list is whole.
    QTRY_COMPARE_WITH_TIMEOUT(Bans()->Count(), 15000, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->mainForm->ClientSocket1().PendingCommands() == 0, kWaitMs);
    const QStringList received = m_sim->Received();
    const qsizetype login = received.indexOf(QRegularExpression(u"login .*"_s));
    QVERIFY2(login >= 0, qPrintable(received.join(u'|')));
    QCOMPARE(received.mid(login + 1),
             (QStringList{u"exec admin.listplayers"_s, u"exec admin.listBannedKeys"_s}));
    QCOMPARE(Players()->Count(), 4);
  }

  // A password changed while the server was down: one login is tried and refused, then
  // nothing more is sent and the banner says offline without a countdown.
  void RefusedPasswordStopsAfterOneTry() {
    QVERIFY(StartBoth());
    const qsizetype mark = m_app->Log().size();
    m_sim->ClearReceived();
    m_sim->SetPassword(u"another"_s);
    m_sim->Restart(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_app->Log().mid(mark).contains(u"Reconnecting stopped: the password was refused."_s),
        kWaitMs);
    const QStringList log = m_app->Log().mid(mark);
    const qsizetype refused = log.indexOf(u"Authentication Failed"_s);
    QVERIFY(refused > 0);
    QCOMPARE(log.at(refused + 1), u"Reconnecting stopped: the password was refused."_s);
    // Many delays later there is still only the one login.
    QTest::qWait(20 * kUnitMs);
    QCOMPARE(Logins(), 1);
    QCOMPARE(Count(kLost), 1);
    QVERIFY(!Banner()->isHidden());
    QVERIFY2(kOfflineStopped.match(BannerText()).hasMatch(), qPrintable(BannerText()));
    QVERIFY(!m_app->Find<QPushButton>("StopReconnectButton")->isEnabled());
  }

  // Closes of our own never reconnect: the user's Disconnect, a reply past the size limit.
  void OwnCloseDoesNotReconnect_data() {
    QTest::addColumn<bool>("userDisconnects");
    QTest::newRow("user's disconnect") << true;
    QTest::newRow("reply past the size limit") << false;
  }

  void OwnCloseDoesNotReconnect() {
    QFETCH(bool, userDisconnects);
    QVERIFY(StartBoth());
    m_sim->ClearReceived();
    if (userDisconnects) {
      m_app->Click("MainConnectButton");
    } else {
      std::vector<Sim::TSimBan> bans;
      for (int i = 0; i < 20000; ++i)
        bans.push_back({QByteArray::number(i).rightJustified(32, '0'), Sim::TBanKind::Perm, 0});
      m_sim->Game().SetBans(bans);
      m_app->mainForm->ClientSocket1().SetMaxReplyBytes(1000);
      m_app->Click("RefeshBansButton");
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Disconnected"_s, kWaitMs);
    QTest::qWait(20 * kUnitMs);
    QCOMPARE(Count(kLost), 0);
    QCOMPARE(Logins(), 0);
    QVERIFY(Banner()->isHidden());
  }

  // With AutoReconnect off the loss is shown and nothing is tried until "Reconnect now".
  void AutoReconnectOffWaitsForTheUser() {
    QVERIFY(StartBoth(kUnitMs, false));
    m_sim->ClearReceived();
    m_sim->Restart(0);
    QTRY_VERIFY_WITH_TIMEOUT(!Banner()->isHidden(), kWaitMs);
    QVERIFY2(kOfflineStopped.match(BannerText()).hasMatch(), qPrintable(BannerText()));
    QTest::qWait(20 * kUnitMs);
    QCOMPARE(Logins(), 0);
    QCOMPARE(Count(kLost), 0);
    m_app->Click("ReconnectNowButton");
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().contains(u"Reconnected"_s), kWaitMs);
    QVERIFY(Banner()->isHidden());
    QCOMPARE(Logins(), 1);
  }

  // The banner counts down to the next try; Stop ends the tries, opening the connect dialog
  // too, and "Reconnect now" tries at once.
  void BannerCountsDownAndObeysItsButtons() {
    QVERIFY(StartBoth(3000));
    m_sim->Server().Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!Banner()->isHidden(), kWaitMs);
    const QRegularExpression counting(
        u"^Offline since \\d\\d:\\d\\d:\\d\\d, reconnecting in (\\d+) s$"_s);
    QRegularExpressionMatch first = counting.match(BannerText());
    QVERIFY2(first.hasMatch(), qPrintable(BannerText()));
    const int from = first.captured(1).toInt();
    QVERIFY(from == 3 || from == 4);
    QTRY_VERIFY_WITH_TIMEOUT(counting.match(BannerText()).captured(1).toInt() == from - 1, 3000);
    m_app->Click("StopReconnectButton");
    QVERIFY2(kOfflineStopped.match(BannerText()).hasMatch(), qPrintable(BannerText()));
    QCOMPARE(Reconnector().State(), TReconnector::TState::Stopped);

    // A try now, while the server is still down: it fails, and the next one is waited for.
    m_app->Click("ReconnectNowButton");
    QTRY_COMPARE_WITH_TIMEOUT(Reconnector().State(), TReconnector::TState::Waiting, kWaitMs);
    QVERIFY(m_app->Log().contains(u"error 10061"_s));
    QCOMPARE(m_app->mainForm->StatusText(), u"Disconnected"_s);

    QString error;
    QVERIFY(m_sim->Server().Listen(&error));
    m_sim->ClearReceived();
    m_app->Click("ReconnectNowButton");
    QTRY_VERIFY_WITH_TIMEOUT(Online(), kWaitMs);
    QVERIFY(Banner()->isHidden());

    // Lost again; the connect dialog opens while the next try waits.
    m_sim->Server().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(Reconnector().State(), TReconnector::TState::Waiting, kWaitMs);
    QTimer::singleShot(0, m_app->mainForm->ConnectForm(), &QDialog::reject);
    m_app->Click("MainConnectButton");
    QCOMPARE(Reconnector().State(), TReconnector::TState::Stopped);
    QVERIFY(!Banner()->isHidden());
  }

  // A server whose host is gone answers nothing and closes nothing: the probe notices it,
  // and the tries that reach a silent listener are given up the same way until it answers.
  void HalfOpenLinkIsNoticedByTheProbe() {
    QVERIFY(StartBoth(kUnitMs, true, {},
                      {{TAppSetting::ProbeAfterMs, 200}, {TAppSetting::ProbeTimeoutMs, 300}}));
    const qsizetype mark = m_app->Log().size();
    m_sim->ClearReceived();
    m_sim->SetSilent(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().mid(mark).count(kLost) >= 2, kWaitMs);
    const QStringList log = m_app->Log().mid(mark);
    QCOMPARE(log.mid(0, 3), (QStringList{u"The server stopped answering, disconnecting..."_s,
                                         u"Disconnected..."_s, kLost}));
    QCOMPARE(m_sim->Received().first(), u"exec sv.startDelay"_s);
    m_sim->SetSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().mid(mark).contains(u"Reconnected"_s), kWaitMs);
    QVERIFY(Online());
  }

  // On a live link the probe goes out when nothing else did, and its reply shows nowhere:
  // not in the log, not to the features, not in the transcript.
  void ProbeOfALiveLinkIsSilent() {
    QVERIFY(StartBoth(kUnitMs, true, {}, {{TAppSetting::ProbeAfterMs, 100}}));
    QVERIFY(m_app->mainForm->Settings().SetFlag(TAppSetting::Transcript, true));
    int routed = 0;
    connect(&m_app->mainForm->Router(), &TReplyRouter::Routed, this, [&] { ++routed; });
    const QStringList before = m_app->Log();
    m_sim->ClearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->Received().count(u"exec sv.startDelay"_s) >= 3, kWaitMs);
    // A command of the user's in between still gets its own reply.
    m_app->Click("RefreshPlayersButton");
    QTRY_COMPARE_WITH_TIMEOUT(routed, 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->Received().count(u"exec sv.startDelay"_s) >= 5, kWaitMs);
    QCOMPARE(routed, 1);
    QCOMPARE(m_app->Log().mid(before.size()), QStringList{u"Refreshing player list..."_s});
    QVERIFY(Online());
    QFile transcript(m_app->mainForm->TranscriptFileName());
    QVERIFY(transcript.open(QIODevice::ReadOnly));
    const QByteArray written = transcript.readAll();
    QVERIFY(written.contains("exec admin.listplayers"));
    QVERIFY(!written.contains("startDelay"));
  }

  // A reply that begins and then gets no byte more counts as lost after the stall time.
  void StalledReplyCountsAsLost() {
    Sim::TSimOptions options;
    options.stallAfter = 4000;
    QVERIFY(StartBoth(kUnitMs, true, options,
                      {{TAppSetting::ProbeAfterMs, 60000},
                       {TAppSetting::ProbeTimeoutMs, 60000},
                       {TAppSetting::ReplyStallMs, 300}}));
    std::vector<Sim::TSimBan> bans;
    for (int i = 0; i < 2000; ++i)
      bans.push_back({QByteArray::number(i).rightJustified(32, '0'), Sim::TBanKind::Perm, 0});
    m_sim->Game().SetBans(bans);
    const qsizetype mark = m_app->Log().size();
    m_app->Click("RefeshBansButton");
    QTRY_VERIFY_WITH_TIMEOUT(m_app->Log().mid(mark).contains(u"Reconnected"_s), kWaitMs);
    const QStringList log = m_app->Log().mid(mark);
    QCOMPARE(log.mid(0, 4), (QStringList{u"Refreshing ban list..."_s,
                                         u"The server stopped answering, disconnecting..."_s,
                                         u"Disconnected..."_s, kLost}));
  }
};

QTEST_MAIN(TReconnectTest)
#include "tst_reconnect.moc"
