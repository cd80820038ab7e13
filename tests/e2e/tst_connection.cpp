/*
 * Takes the program's main window through good and bad logins, refused and unanswered connections,
 * and drops from either end. Each test builds its own window, and its own server where it needs
 * one, so no state passes between them. A server is started before the window connects, because
 * its port is known only then. The checks compare the log line for line, together with the status
 * text and the connect button's caption, so an extra or repeated message fails them too.
 */
#include "rcon/wire.h"
#include "support/appfixture.h"
#include "support/simprocess.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"s3cret pass"_s;
}

class TConnectionTest : public QObject {
  Q_OBJECT

  // A stock server and the program, logged in.
  static bool LoggedIn(TSimProcess& sim, TAppFixture& app) {
    // The server has to be up first, since LogIn needs its port. Both objects belong to the caller
    // and must outlive the test's use of the session.
    if (!sim.Start({u"--password"_s, kPassword})) {
      qWarning() << sim.ErrorText();
      return false;
    }
    app.Start();
    return app.LogIn(sim.Port(), kPassword);
  }

 private Q_SLOTS:
  void GoodLogin_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("password");
    QTest::newRow("greeting in three pieces") << QStringList() << kPassword;
    QTest::newRow("greeting in one piece") << QStringList{u"--whole-greeting"_s} << kPassword;
    QTest::newRow("greeting end shares a write with the login reply")
        << QStringList{u"--coalesce"_s} << kPassword;
    // Here the greeting and the login reply reach the program in the smallest pieces, so it has to
    // gather whole lines across reads.
    QTest::newRow("one byte at a time") << QStringList{u"--chunk"_s, u"1"_s} << kPassword;
    // Both ends hash the password's 8-bit bytes, not its UTF-8 form.
    QTest::newRow("8-bit character") << QStringList() << u"p\u00e4ssw\u00f6rd"_s;
  }

  void GoodLogin() {
    QFETCH(QStringList, simArgs);
    QFETCH(QString, password);
    TSimProcess sim;
    // The seed is fixed so that the digest the program must send can be worked out below; the
    // password comes from the row, so both ends share it.
    QVERIFY2(sim.Start(simArgs +
                       QStringList{u"--password"_s, password, u"--seed"_s, u"PXYHKqLrFfENvONV"_s}),
             qPrintable(sim.ErrorText()));
    TAppFixture app;
    app.Start();
    QVERIFY(app.LogIn(sim.Port(), password));
    QCOMPARE(app.Log(),
             (QStringList{u"Connecting to 127.0.0.1"_s, u"Authentication successful"_s}));
    QCOMPARE(app.Find<QPushButton>("MainConnectButton")->text(), u"Disconnect"_s);
    // The server saw exactly one framed login: the digest of seed and password.
    QCOMPARE(sim.Transcript(),
             QStringList(u"\\x02login "_s + MD5Hex(u"PXYHKqLrFfENvONV"_s + password)));
    // Shows that the seed was taken whole out of the greeting, however the row cut the greeting
    // up.
    QCOMPARE(app.mainForm->DigestSeed(), u"PXYHKqLrFfENvONV"_s);
  }

  void WrongPassword_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("stock server keeps the socket") << QStringList();
    QTest::newRow("mod manager closes it") << QStringList{u"--modmanager"_s};
  }

  void WrongPassword() {
    QFETCH(QStringList, simArgs);
    TSimProcess sim;
    QVERIFY2(sim.Start(simArgs + QStringList{u"--password"_s, kPassword}),
             qPrintable(sim.ErrorText()));
    TAppFixture app;
    app.Start();
    app.Connect(u"127.0.0.1"_s, QString::number(sim.Port()), u"wrong"_s);
    // Both rows must end disconnected, even the one where the server leaves the socket open and
    // the program itself has to give up the connection.
    QTRY_COMPARE_WITH_TIMEOUT(app.mainForm->StatusText(), u"Disconnected"_s, 10000);
    // Gives late events time to add to the log, so that a second "Disconnected..." from the socket
    // closing would break the exact comparison below.
    QTest::qWait(100);
    QCOMPARE(app.Log(), (QStringList{u"Connecting to 127.0.0.1"_s, u"Authentication Failed"_s,
                                     u"Disconnected..."_s}));
    QCOMPARE(app.Find<QPushButton>("MainConnectButton")->text(), u"Connect"_s);
  }

  void RefusedConnection() {
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    TAppFixture app;
    app.Start();
    app.Connect(u"127.0.0.1"_s, QString::number(port), kPassword);
    // The log is expected to carry the Winsock number for a refused connection, whatever error the
    // platform itself reports.
    QTRY_VERIFY_WITH_TIMEOUT(app.Log().contains(u"error 10061"_s), 10000);
    QCOMPARE(app.Log(), (QStringList{u"Connecting to 127.0.0.1"_s, u"error 10061"_s}));
    // A connection that never opened is not reported as a disconnection, so the status keeps the
    // text of the attempt.
    QCOMPARE(app.mainForm->StatusText(), u"Connecting to 127.0.0.1"_s);
    QVERIFY(!app.mainForm->ConnectionActive());
  }

  void ConnectTimesOutAs10060() {
    // A loopback listener whose accept queue is full drops further attempts unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    // On Linux a backlog of 0 still lets one finished connection wait. Nothing here calls accept,
    // so once that place is taken the queue stays full.
    QVERIFY(::listen(listener, 0) == 0);
    // The address was bound with port 0, which lets the kernel choose one. This writes the chosen
    // port back into address, where the fillers and the program's own attempt below take it from.
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
      // Non-blocking, because a connect that the full queue leaves unanswered would otherwise hold
      // up the test itself. Two are made so that one takes the free place and the other finds
      // none.
      fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length);
    }
    // Lets the first filler's handshake finish, so that the queue is already full when the program
    // tries.
    QTest::qWait(100);
    TAppFixture app;
    app.Start();
    // Half a second instead of the usual limit keeps the attempt well inside the 10 seconds waited
    // below. It is set after Start, which makes the main form, and before Connect, which begins
    // the attempt.
    app.mainForm->ClientSocket1().SetConnectTimeout(500);
    app.Connect(u"127.0.0.1"_s, QString::number(ntohs(address.sin_port)), kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(app.Log().size() >= 2, 10000);
    for (const int fd : fillers) ::close(fd);
    ::close(listener);
    QCOMPARE(app.Log(), (QStringList{u"Connecting to 127.0.0.1"_s, u"error 10060"_s,
                                     u"Connection timed out. Make sure the IP address and port "
                                     "number are correct."_s}));
    QVERIFY(!app.mainForm->ConnectionActive());
  }

  // Each row expects exactly one kind of answer: a missing field gives a log line, a malformed
  // port gives an error box. The column left empty means that nothing may appear there.
  void ConnectDialogChecks_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("errorBox");
    QTest::newRow("no address") << QString() << u"4711"_s << u"Please enter the server IP address"_s
                                << QString();
    QTest::newRow("no port") << u"127.0.0.1"_s << QString()
                             << u"Please enter the remote console port number"_s << QString();
    QTest::newRow("port not a number")
        << u"127.0.0.1"_s << u"47x1"_s << QString() << u"'47x1' is not a valid port number."_s;
    // All digits, but above 65535, the highest TCP port, so a check for digits alone would let it
    // through.
    QTest::newRow("port out of range")
        << u"127.0.0.1"_s << u"70000"_s << QString() << u"'70000' is not a valid port number."_s;
  }

  void ConnectDialogChecks() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, logLine);
    QFETCH(QString, errorBox);
    TAppFixture app;
    app.Start();
    app.Connect(host, port, kPassword);
    // No attempt should start, so there is no event to wait for; the pause gives an unwanted one
    // time to show itself.
    QTest::qWait(50);
    QCOMPARE(app.Log(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
    QCOMPARE(app.dialogs.errors, errorBox.isEmpty() ? QStringList() : QStringList{errorBox});
    // Still empty, where an attempt would have left "Connecting to" and the address.
    QCOMPARE(app.mainForm->StatusText(), QString());
  }

  void SendCommandWhileDisconnected() {
    TAppFixture app;
    app.Start();
    // The caller learns from the false result that nothing was sent, and the user from the log.
    QVERIFY(!app.mainForm->SendCommand(u"exec admin.listplayers"_s));
    QCOMPARE(app.Log(), QStringList{u"Error not connected..."_s});
  }

  void DisconnectLogsOnce() {
    TSimProcess sim;
    TAppFixture app;
    QVERIFY(LoggedIn(sim, app));
    // Remembers where the log stands, so that the lines of the login are left out of the
    // comparison.
    const qsizetype mark = app.Log().size();
    app.Click("MainConnectButton");
    // Closed before the click returns.
    QCOMPARE(app.LogSince(mark), QStringList{u"Disconnected..."_s});
    // Looks again after a pause: socket events that arrive once the click is over must not log the
    // same drop twice.
    QTest::qWait(200);
    QCOMPARE(app.LogSince(mark), QStringList{u"Disconnected..."_s});
    QCOMPARE(app.mainForm->StatusText(), u"Disconnected"_s);
    QCOMPARE(app.Find<QPushButton>("MainConnectButton")->text(), u"Connect"_s);
    // Logging in again works on the same window.
    QVERIFY(app.LogIn(sim.Port(), kPassword));
  }

  void AlreadyConnected() {
    TSimProcess sim;
    TAppFixture app;
    QVERIFY(LoggedIn(sim, app));
    // MainConnectButton would disconnect at this point, so the test presses the connect dialog's
    // own button to ask for a second connection.
    app.Click("ConnectButton");
    QCOMPARE(app.Log().last(), u"Already connected..."_s);
  }

  void ServerClosesConnection() {
    TSimProcess sim;
    TAppFixture app;
    QVERIFY(LoggedIn(sim, app));
    // The drop alone, without the reconnection that would follow it.
    QVERIFY(app.mainForm->Settings().SetFlag(TAppSetting::AutoReconnect, false));
    const qsizetype mark = app.Log().size();
    // Ending the simulator closes the connection from the server's side. The log must then read as
    // it does after a disconnection by the user: one line, no error.
    sim.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(app.mainForm->StatusText(), u"Disconnected"_s, 10000);
    QCOMPARE(app.LogSince(mark), QStringList{u"Disconnected..."_s});
  }
};

QTEST_MAIN(TConnectionTest)
#include "tst_connection.moc"
