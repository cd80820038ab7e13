/*
 * Checks how a text that names a player store is turned into a location, either a PostgreSQL
 * address or the path of an SQLite file, and which of several such texts counts. Most tests come
 * in pairs: a slot ending in _data fills a table, and Qt Test runs the slot of the same name once
 * for each row, which fetches its columns by name. Base folders are passed in as fixed strings, so
 * the results do not depend on the folder the test is started in. No database server is needed.
 */
#include "config/programfolders.h"
#include "store/playerrecords.h"
#include "store/storelocation.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TStoreLocationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The columns after "text" are the fields expected from parsing it. A null QString stands for a
  // part the address leaves out; QString compares null and empty as equal, so either result
  // passes.
  void PostgresAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("sslMode");
    QTest::newRow("full") << u"postgresql://admin@db.example.org:6543/korvane"_s << u"admin"_s
                          << u"db.example.org"_s << 6543 << u"korvane"_s << QString();
    // An address without a port gets 5432, PostgreSQL's usual one.
    QTest::newRow("default port") << u"postgresql://admin@db/korvane"_s << u"admin"_s << u"db"_s
                                  << 5432 << u"korvane"_s << QString();
    QTest::newRow("libpq's default user")
        << u"postgres://db:5432/team"_s << QString() << u"db"_s << 5432 << u"team"_s << QString();
    // Names are decoded after the address is split: the %40 becomes an @ inside the user name and
    // does not end it. The brackets keep the colons of an IPv6 host apart from the port and are
    // dropped, which leaves ::1 and 5433.
    QTest::newRow("encoded names") << u"postgresql://j%40ne@[::1]:5433/clan%20db"_s << u"j@ne"_s
                                   << u"::1"_s << 5433 << u"clan db"_s << QString();
    QTest::newRow("upper-case scheme, blanks around")
        << u"  POSTGRESQL://a@h:1/d  "_s << u"a"_s << u"h"_s << 1 << u"d"_s << QString();
    QTest::newRow("sslmode") << u"postgresql://a@h/d?sslmode=verify-full"_s << u"a"_s << u"h"_s
                             << 5432 << u"d"_s << u"verify-full"_s;
  }

  void PostgresAddresses() {
    QFETCH(QString, text);
    QString error;
    const std::optional<TStoreLocation> location = ParseStoreLocation(text, u"/base"_s, &error);
    // QVERIFY2 leaves the function when it fails, so the lines below dereference a location that
    // is there.
    QVERIFY2(location, qPrintable(error));
    QCOMPARE(location->kind, TStoreKind::PostgreSQL);
    QTEST(location->user, "user");
    QTEST(location->host, "host");
    QTEST(location->port, "port");
    QTEST(location->database, "database");
    QTEST(location->sslMode, "sslMode");
    // What messages show parses back to the same place.
    QCOMPARE(ParseStoreLocation(location->Display(), u"/base"_s, &error), location);
  }

  // The messages are compared whole, so a change of wording in the parser has to be made here as
  // well.
  void BadAddressesSayWhatIsWrong_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // A password is an error, not something silently dropped, and the message does not repeat it.
    QTest::newRow("password") << u"postgresql://admin:secret@db/korvane"_s
                              << u"The address holds a password; give it in PGPASSWORD or "
                                 u"~/.pgpass instead."_s;
    QTest::newRow("no host")
        << u"postgresql:///korvane"_s
        << u"The address names no host: postgresql://USER@HOST:PORT/DATABASE."_s;
    QTest::newRow("no database")
        << u"postgresql://a@db:5432"_s
        << u"The address names no database: postgresql://USER@HOST:PORT/DATABASE."_s;
    // The path /x/y has a second slash, so it is no database name and gets the same answer as a
    // missing one.
    QTest::newRow("a path for a database")
        << u"postgresql://a@db/x/y"_s
        << u"The address names no database: postgresql://USER@HOST:PORT/DATABASE."_s;
    // 99999 is above 65535, the highest port there is. The message quotes the address as a whole
    // and does not single out the port.
    QTest::newRow("port out of range")
        << u"postgresql://a@db:99999/k"_s
        << u"\"postgresql://a@db:99999/k\" is not an address of the form "
           u"postgresql://USER@HOST:PORT/DATABASE."_s;
    QTest::newRow("other parameter")
        << u"postgresql://a@db/k?password=x"_s
        << u"Unknown parameter \"password\" in the address (sslmode is the only one "
           u"understood)."_s;
    QTest::newRow("bad sslmode") << u"postgresql://a@db/k?sslmode=always"_s
                                 << u"Unknown sslmode \"always\" (one of disable, allow, prefer, "
                                    u"require, verify-ca, verify-full)."_s;
    QTest::newRow("other database") << u"mysql://a@db/k"_s
                                    << u"Unknown kind of store \"mysql://\": give a file path or "
                                       u"postgresql://USER@HOST:PORT/DATABASE."_s;
    // Blanks are trimmed first, so a text of blanks counts as empty.
    QTest::newRow("empty") << u"  "_s << u"The store location is empty."_s;
  }

  void BadAddressesSayWhatIsWrong() {
    QFETCH(QString, text);
    QString error;
    QVERIFY(!ParseStoreLocation(text, u"/base"_s, &error));
    QTEST(error, "error");
  }

  void FilePaths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << u"/data/k.db"_s << u"/data/k.db"_s;
    // Joined to the base this is /base/stores/../k.db, which is then cleaned to /base/k.db.
    QTest::newRow("relative") << u"stores/../k.db"_s << u"/base/k.db"_s;
    QTest::newRow("home") << u"~/k.db"_s << QDir::homePath() + u"/k.db"_s;
    // The trailing slash marks a folder, and the default file name is added to it.
    QTest::newRow("a folder") << u"/data/stores/"_s << u"/data/stores/korvane.db"_s;
    QTest::newRow("file address") << u"file:///data/k%20b.db"_s << u"/data/k b.db"_s;
  }

  void FilePaths() {
    QFETCH(QString, text);
    QString error;
    const std::optional<TStoreLocation> location = ParseStoreLocation(text, u"/base"_s, &error);
    QVERIFY2(location, qPrintable(error));
    QCOMPARE(location->kind, TStoreKind::SQLite);
    QTEST(location->filePath, "path");
  }

  // QTemporaryDir's path has no trailing slash, so here the folder can be recognised only by
  // looking at the disk. The path is absolute, so the base may be empty.
  void AnExistingFolderMeansTheFileInIt() {
    QTemporaryDir dir;
    QString error;
    const std::optional<TStoreLocation> location = ParseStoreLocation(dir.path(), {}, &error);
    QVERIFY(location);
    QCOMPARE(location->filePath, QDir(dir.path()).filePath(u"korvane.db"_s));
  }

  // The option beats the environment, which beats settings.ini; each names itself in errors.
  void TheMostBindingSourceWins_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("result");  // a path, or the error
    QTest::newRow("none: the default")
        << QString() << QString() << QString() << u"/home/u/.local/share/korvane/korvane.db"_s;
    // A relative path is taken from a folder that belongs to its source: team.db from the settings
    // lands in /conf, env.db from the environment in /work.
    QTest::newRow("settings, relative to its folder")
        << QString() << QString() << u"team.db"_s << u"/conf/team.db"_s;
    QTest::newRow("environment over settings")
        << QString() << u"env.db"_s << u"team.db"_s << u"/work/env.db"_s;
    QTest::newRow("option over all") << u"/opt.db"_s << u"env.db"_s << u"team.db"_s << u"/opt.db"_s;
    // A bad text in the most binding source is an error even though env.db would do: there is no
    // falling back to the next source.
    QTest::newRow("bad option") << u"ftp://x"_s << u"env.db"_s << QString()
                                << u"The player store location in --store is not valid: Unknown "
                                   u"kind of store \"ftp://\": give a file path or "
                                   u"postgresql://USER@HOST:PORT/DATABASE."_s;
    QTest::newRow("bad environment")
        << QString() << u"postgresql://u:pw@h/d"_s << QString()
        << u"The player store location in KORVANE_STORE is not valid: The address holds a "
           u"password; give it in PGPASSWORD or ~/.pgpass instead."_s;
    QTest::newRow("bad settings")
        << QString() << QString() << u"postgresql://h"_s
        << u"The player store location in [Store] Url of settings.ini is not valid: The address "
           u"names no database: postgresql://USER@HOST:PORT/DATABASE."_s;
  }

  void TheMostBindingSourceWins() {
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, settings);
    QFETCH(QString, result);
    // The three texts come first, by rank, then the working folder, the settings folder and the
    // folder for the default store.
    const TStoreLocationSources sources{option,     environment, settings,
                                        u"/work"_s, u"/conf"_s,  u"/home/u/.local/share/korvane"_s};
    QString error;
    const std::optional<TStoreLocation> location = ResolveStoreLocation(sources, &error);
    // One column serves both outcomes: the file path when resolving succeeds, the error text when
    // it does not.
    QCOMPARE(location ? location->filePath : error, result);
  }

  // With the flag false the store goes into the first folder; with it true, into the data folder,
  // although both other folders are the configuration one.
  void TheDefaultFolderFollowsTheKindOfCopy() {
    const QString data = u"/home/u/.local/share/korvane"_s;
    QCOMPARE(DefaultStoreFolder({u"/opt/korvane"_s, u"/work"_s, false}, data), u"/opt/korvane"_s);
    QCOMPARE(DefaultStoreFolder({u"/home/u/.config/korvane"_s, u"/home/u/.config/korvane"_s, true},
                                data),
             data);
  }

  void AddressesLoseTheirPort_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kept");
    QTest::newRow("IPv4") << u"192.168.43.51:56036"_s << u"192.168.43.51"_s;
    QTest::newRow("no port") << u"10.0.0.1"_s << u"10.0.0.1"_s;
    QTest::newRow("IPv6 with port") << u"[2001:db8::1]:16567"_s << u"2001:db8::1"_s;
    // Without brackets the final ":1" belongs to the address and must not be cut off as a port.
    QTest::newRow("bare IPv6") << u"2001:db8::1"_s << u"2001:db8::1"_s;
    QTest::newRow("empty") << QString() << QString();
  }

  void AddressesLoseTheirPort() {
    QFETCH(QString, address);
    QTEST(AddressWithoutPort(address), "kept");
  }
};

QTEST_GUILESS_MAIN(TStoreLocationTest)
#include "tst_storelocation.moc"
