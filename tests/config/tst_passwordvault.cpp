#include "config/appsettings.h"
#include "config/passwordvault.h"
#include "config/savedconnections.h"
#include "config/savedpasswords.h"
#include "config/settingsini.h"
#include "support/keyringsession.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// Runs inside tests/support/keyring-session.sh against a real Secret Service (CTest starts it
// once per mode); the mode picks the test class below.

namespace {

// Longer than a job's own timeout, so a job that misses it fails here instead of hanging.
constexpr int kJobBoundMs = TPasswordVault::kJobTimeoutMs + 3000;

// A scrambled password holds blanks, quotes and bytes above 0x7F; the keyring keeps them.
const QString kPasswords[] = {u"first secret"_s, u"zwe\u00EFte \"geheim\""_s, u"third=3"_s};

// settings.ini with three saved connections whose passwords are still in the file.
QByteArray ThreeConnections() {
  QByteArray ini = "[Settings]\nLastConnection=0\n";
  for (int slot = 0; slot < 3; ++slot) {
    const QByteArray n = QByteArray::number(slot);
    ini += "\n[connection" + n + "]\nconnname=Server " + n + "\nipaddress=10.0.0." + n +
           "\nport=471" + n + "\npassword=\"" +
           Encrypt(kPasswords[slot], DefaultScrambleKey()).toLatin1() + "\"\n";
  }
  return ini;
}

// One program's view of settings.ini: its settings, saved connections and keyring.
struct TProgram {
  QTemporaryDir dir;
  std::unique_ptr<TAppSettings> settings;
  std::unique_ptr<TSavedPasswords> passwords;
  QStringList notices;

  explicit TProgram(const QByteArray& ini) {
    WriteFile(Path(), ini);
    Reopen();
  }

  QString Path() const { return QDir(dir.path()).filePath(u"settings.ini"_s); }

  void Reopen() {
    passwords.reset();
    settings = std::make_unique<TAppSettings>();
    settings->Open(Path());
    passwords = std::make_unique<TSavedPasswords>(*settings);
    QObject::connect(passwords.get(), &TSavedPasswords::Notice,
                     [this](const QString& line) { notices.append(line); });
  }

  TSavedConnection Slot(int slot) const { return TSavedConnections(settings->Ini()).Slot(slot); }
  QString Stored(int slot, const QString& key) const {
    return TSettingsIni(Path()).ReadString(u"connection"_s + QString::number(slot), key, u"-"_s);
  }

  // Places one slot and waits for the end.
  std::optional<bool> Place(int slot) {
    std::optional<bool> placed;
    passwords->Place(slot, [&placed](bool ok) { placed = ok; });
    if (!QTest::qWaitFor([&] { return placed.has_value(); }, 2 * kJobBoundMs)) return {};
    return placed;
  }

  std::optional<TVaultResult> Read(int slot) {
    std::optional<TVaultResult> result;
    QObject context;
    passwords->Read(slot, &context, [&result](const TVaultResult& r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kJobBoundMs)) return {};
    return result;
  }

  // No notice names a password, scrambled or not, or a secret id.
  void NoticesKeepSecrets() const {
    for (const QString& line : notices) {
      for (const QString& password : kPasswords) {
        QVERIFY2(!line.contains(password), "a notice holds a password");
        QVERIFY2(!line.contains(Encrypt(password, DefaultScrambleKey())),
                 "a notice holds a scrambled password");
      }
      for (int slot = 0; slot < 3; ++slot) {
        const QString id = Slot(slot).secretId;
        QVERIFY2(id.isEmpty() || !line.contains(id), "a notice holds a secret id");
      }
    }
  }
};

// A job on the raw vault, waited for.
std::optional<TVaultResult> Job(const std::function<void(TPasswordVault::TDone)>& start) {
  std::optional<TVaultResult> result;
  start([&result](const TVaultResult& r) { result = r; });
  if (!QTest::qWaitFor([&] { return result.has_value(); }, kJobBoundMs)) return {};
  return result;
}

}  // namespace

// A Secret Service that works.
class TUnlockedKeyringTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Into the keyring and out again: the file keeps no password while the keyring has it.
  void RoundTrip() {
    TProgram program(ThreeConnections());
    const QString scrambled = program.Stored(1, u"password"_s);
    QCOMPARE(program.Place(1), std::optional<bool>(true));

    QCOMPARE(program.Stored(1, u"password"_s), QString());
    QCOMPARE(program.Stored(1, u"PasswordStore"_s), u"keyring"_s);
    const QString id = program.Stored(1, u"SecretId"_s);
    QVERIFY(!QUuid::fromString(id).isNull());
    QVERIFY2(KeyringSession::Lookup(id) == kPasswords[1], "secret-tool finds another value");
    // A person sees which server it is for.
    QVERIFY2(KeyringSession::Describe(id).contains(u"label = Korvane: Server 1 (10.0.0.1:4711)"_s),
             qPrintable(KeyringSession::Describe(id).section(u'\n', 1, 1)));
    // The others were not touched.
    QCOMPARE(program.Stored(0, u"PasswordStore"_s), u"-"_s);
    QCOMPARE(program.Stored(2, u"SecretId"_s), u"-"_s);

    // A later start reads it from the keyring.
    program.Reopen();
    const std::optional<TVaultResult> read = program.Read(1);
    QVERIFY(read && read->Ok());
    QVERIFY2(read->password == kPasswords[1], "another password was read");

    // Back to the file: the same scrambled value, and the keyring entry gone.
    QVERIFY(program.settings->SetText(TAppSetting::SavePasswordsIn, u"file"_s));
    QCOMPARE(program.Place(1), std::optional<bool>(true));
    QVERIFY2(program.Stored(1, u"password"_s) == scrambled, "the file holds another value");
    QCOMPARE(program.Stored(1, u"PasswordStore"_s), u"file"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringSession::Lookup(id).has_value(), kJobBoundMs);
    QVERIFY(program.notices.isEmpty());
  }

  // Deleted in a keyring manager: the password reads as missing and nothing else changes.
  void DeletedEntry() {
    TProgram program(ThreeConnections());
    QCOMPARE(program.Place(0), std::optional<bool>(true));
    const QString id = program.Stored(0, u"SecretId"_s);
    QVERIFY(KeyringSession::Clear(id));
    const QByteArray before = ReadFile(program.Path());

    const std::optional<TVaultResult> read = program.Read(0);
    QVERIFY(read.has_value());
    QVERIFY(read->Missing());
    QVERIFY(read->password.isEmpty());
    // Moving it back to the file cannot: it says so and blanks nothing.
    QVERIFY(program.settings->SetText(TAppSetting::SavePasswordsIn, u"file"_s));
    const QByteArray chosen = ReadFile(program.Path());
    QCOMPARE(program.Place(0), std::optional<bool>(false));
    QCOMPARE(ReadFile(program.Path()), chosen);
    QCOMPARE(program.notices.size(), 1);
    QVERIFY2(program.notices[0].contains(u"no password for Server 0"_s),
             qPrintable(program.notices[0]));
    program.NoticesKeepSecrets();
    QVERIFY(before.size() > 0);
  }

  // A keyring that stops answering in the middle of a migration: that connection stays in
  // the file, the reason is given, and the next ones move once it answers again.
  void MigrationWithOneFailure() {
    TProgram program(ThreeConnections());
    const QString first = program.Stored(0, u"password"_s);
    QObject::connect(program.passwords.get(), &TSavedPasswords::Notice,
                     [] { KeyringSession::Continue(); });
    QVERIFY(KeyringSession::Stop());
    program.passwords->PlaceAll();
    QTRY_VERIFY_WITH_TIMEOUT(!program.passwords->Placing(), 3 * 2 * kJobBoundMs);
    KeyringSession::Continue();

    QCOMPARE(program.notices.size(), 1);
    QCOMPARE(program.notices[0],
             TSavedPasswords::UnavailableText(u"the keyring did not answer within 3 s"_s));
    // The first is as it was; a later start tries it again.
    QVERIFY2(program.Stored(0, u"password"_s) == first, "the stuck one lost its password");
    QCOMPARE(program.Stored(0, u"SecretId"_s), u"-"_s);
    QCOMPARE(program.Stored(0, u"PasswordStore"_s), u"-"_s);
    for (int slot : {1, 2}) {
      QCOMPARE(program.Stored(slot, u"password"_s), QString());
      QCOMPARE(program.Stored(slot, u"PasswordStore"_s), u"keyring"_s);
      QVERIFY(KeyringSession::Lookup(program.Stored(slot, u"SecretId"_s)) == kPasswords[slot]);
    }
    program.NoticesKeepSecrets();

    program.passwords->PlaceAll();
    QTRY_VERIFY_WITH_TIMEOUT(!program.passwords->Placing(), 2 * kJobBoundMs);
    QCOMPARE(program.Stored(0, u"PasswordStore"_s), u"keyring"_s);
    QCOMPARE(program.notices.size(), 1);
  }

  // A keyring that never answers ends the job within the timeout; a later job still runs.
  void ProviderThatNeverAnswers() {
    TPasswordVault vault;
    QObject context;
    QVERIFY(KeyringSession::Stop());
    const std::optional<TVaultResult> stuck = Job([&](TPasswordVault::TDone done) {
      vault.Write(u"never"_s, u"label"_s, u"never written"_s, &context, done);
    });
    QVERIFY(KeyringSession::Continue());
    QVERIFY(stuck.has_value());
    QVERIFY(!stuck->Ok());
    QCOMPARE(stuck->reason, u"the keyring did not answer within 3 s"_s);

    const std::optional<TVaultResult> later = Job([&](TPasswordVault::TDone done) {
      vault.Write(u"later"_s, u"label"_s, u"written later"_s, &context, done);
    });
    QVERIFY(later.has_value());
    QVERIFY2(later->Ok(), qPrintable(later->reason));
    QCOMPARE(KeyringSession::Lookup(u"later"_s), std::optional<QString>(u"written later"_s));
  }

  // Results reach only a context that still lives; jobs keep their order.
  void OrderAndContext() {
    TPasswordVault vault;
    QStringList ended;
    auto gone = std::make_unique<QObject>();
    QObject context;
    vault.Write(u"order"_s, u"label"_s, u"one"_s, &context, [&](const TVaultResult& r) {
      ended << u"write "_s + (r.Ok() ? u"ok"_s : r.reason);
    });
    vault.Read(u"order"_s, gone.get(), [&](const TVaultResult&) { ended << u"gone"_s; });
    vault.Read(u"order"_s, &context, [&](const TVaultResult& r) {
      ended << u"read "_s + (r.Ok() ? r.password : r.reason);
    });
    vault.Remove(u"order"_s, &context, [&](const TVaultResult& r) {
      ended << u"remove "_s + (r.Ok() ? u"ok"_s : r.reason);
    });
    vault.Remove(u"order"_s, &context, [&](const TVaultResult& r) {
      ended << u"remove again "_s + (r.Ok() ? u"ok"_s : r.reason);
    });
    // Goes ahead of everything queued (nothing is out before the event loop runs).
    vault.Read(
        u"order"_s, &context,
        [&](const TVaultResult& r) {
          ended << u"first "_s + (r.Missing() ? u"missing"_s : r.reason);
        },
        true);
    QVERIFY(ended.isEmpty());  // never inside the asking call
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(vault.Pending(), 0, 4 * kJobBoundMs);
    QCOMPARE(ended, (QStringList{u"first missing"_s, u"write ok"_s, u"read one"_s, u"remove ok"_s,
                                 u"remove again ok"_s}));
  }

  // Where nobody can unlock the keyring, a read takes only what is unlocked and never waits
  // for a prompt. Locks the keyring: the last case of this class.
  void NoPromptReadsOnlyUnlocked() {
    TPasswordVault vault;
    vault.SetPromptAllowed(false);
    QObject context;
    QVERIFY(Job([&](TPasswordVault::TDone done) {
              vault.Write(u"quiet"_s, u"label"_s, u"unlocked value"_s, &context, done);
            })->Ok());
    const std::optional<TVaultResult> unlocked =
        Job([&](TPasswordVault::TDone done) { vault.Read(u"quiet"_s, &context, done); });
    QVERIFY(unlocked && unlocked->Ok());
    QCOMPARE(unlocked->password, u"unlocked value"_s);
    const std::optional<TVaultResult> absent =
        Job([&](TPasswordVault::TDone done) { vault.Read(u"absent"_s, &context, done); });
    QVERIFY(absent && absent->Missing());

    QVERIFY(KeyringSession::Lock());
    const std::optional<TVaultResult> locked =
        Job([&](TPasswordVault::TDone done) { vault.Read(u"quiet"_s, &context, done); });
    QVERIFY(locked.has_value());
    QCOMPARE(locked->status, TVaultResult::TStatus::Failed);
    QCOMPARE(locked->reason,
             u"the keyring is locked, and without a terminal nobody is there to unlock it"_s);
    QVERIFY(locked->password.isEmpty());
  }
};

// A locked keyring, waiting for a person to unlock it: it refuses writes.
class TLockedKeyringTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void RefusedWritesLeaveTheFile() {
    TProgram program(ThreeConnections());
    const QByteArray before = ReadFile(program.Path());
    program.passwords->PlaceAll();
    QTRY_VERIFY_WITH_TIMEOUT(!program.passwords->Placing(), 3 * 2 * kJobBoundMs);
    QCOMPARE(ReadFile(program.Path()), before);
    // One line for the run, with the keyring's reason.
    QCOMPARE(program.notices.size(), 1);
    QVERIFY2(program.notices[0].startsWith(u"The system keyring is not available: "_s) &&
                 program.notices[0].endsWith(u"; the password stays in settings.ini"_s) &&
                 program.notices[0] != TSavedPasswords::UnavailableText(QString()),
             qPrintable(program.notices[0]));
    qInfo("%s", qPrintable(program.notices[0]));
    program.NoticesKeepSecrets();
    for (int slot = 0; slot < 3; ++slot) {
      const std::optional<TVaultResult> read = program.Read(slot);
      QVERIFY(read && read->Ok());
      QVERIFY2(read->password == kPasswords[slot], "the file's password did not read back");
    }
  }
};

// No keyring at all: no session bus, or a bus on which nobody provides the Secret Service.
class TNoKeyringTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EachJobEndsWithAReason() {
    TProgram program(ThreeConnections());
    const QByteArray before = ReadFile(program.Path());
    QCOMPARE(program.Place(0), std::optional<bool>(false));
    QCOMPARE(ReadFile(program.Path()), before);
    QCOMPARE(program.notices.size(), 1);
    QVERIFY2(program.notices[0].startsWith(u"The system keyring is not available: "_s) &&
                 program.notices[0] != TSavedPasswords::UnavailableText(QString()),
             qPrintable(program.notices[0]));
    qInfo("%s", qPrintable(program.notices[0]));
    program.NoticesKeepSecrets();

    // Later jobs still run and end.
    TPasswordVault vault;
    QObject context;
    for (int i = 0; i < 2; ++i) {
      const std::optional<TVaultResult> read =
          Job([&](TPasswordVault::TDone done) { vault.Read(u"anything"_s, &context, done); });
      QVERIFY(read.has_value());
      QVERIFY(!read->Ok());
      QVERIFY(!read->reason.isEmpty());
    }
    // The whole migration, too, and the file keeps every password.
    program.passwords->PlaceAll();
    QTRY_VERIFY_WITH_TIMEOUT(!program.passwords->Placing(), 3 * 2 * kJobBoundMs);
    QCOMPARE(ReadFile(program.Path()), before);
  }
};

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QString mode = KeyringSession::Mode();
  if (mode == u"unlocked"_s) {
    TUnlockedKeyringTest test;
    return QTest::qExec(&test, argc, argv);
  }
  if (mode == u"locked"_s) {
    TLockedKeyringTest test;
    return QTest::qExec(&test, argc, argv);
  }
  if (mode == u"noprovider"_s || mode == u"nobus"_s) {
    TNoKeyringTest test;
    return QTest::qExec(&test, argc, argv);
  }
  std::fprintf(stderr, "Run through tests/support/keyring-session.sh MODE %s\n", argv[0]);
  return 2;
}

#include "tst_passwordvault.moc"
