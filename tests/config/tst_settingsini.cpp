/*
 * Checks a settings store by comparing whole files, byte for byte, with what a read, write or
 * erase should leave on disk. File content is given as Latin-1 byte arrays while the store speaks
 * QString, so Latin1() bridges the two, and WriteFile and ReadFile prepare and inspect the file
 * without going through the store. Many tests are pairs: a slot ending in _data fills a table, and
 * the slot of the same name runs once per row. init() hands each run its own temporary directory,
 * so no file or permission bit carries over. The failure tests also check that the store in memory
 * still holds what it held before the refused change.
 */
#include "config/settingsini.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Each byte becomes the code point of the same number, so 0xE9 turns into U+00E9. Every byte is
// valid, which would not hold for UTF-8.
QString Latin1(const QByteArray& bytes) {
  return QString::fromLatin1(bytes);
}

// A file as users leave it: comments, blank lines, odd spacing, a duplicate key, a stray line.
// The line equal to `from` is replaced by `to`.
QByteArray HandWritten(const QByteArray& eol, bool finalNewline, const QByteArray& from = {},
                       const QByteArray& to = {}) {
  QList<QByteArray> lines = {
      "; Korvane settings"_ba,
      "# edited by hand"_ba,
      ""_ba,
      "[Settings]"_ba,
      "  PlayerName = old name  "_ba,
      "Password=\"  x\""_ba,
      "password=dup"_ba,
      "not a key"_ba,
      "\t"_ba,
      "[Other]"_ba,
      "Port=4711"_ba,
  };
  // `from` must match a line byte for byte, outer blanks included: indexOf gives -1 for an unknown
  // line, and that is no valid index. An empty `from` means no replacement at all.
  if (!from.isEmpty()) lines[lines.indexOf(from)] = to;
  QByteArray data = lines.join(eol);
  // join puts `eol` between lines only, so the last line has no end until this adds one.
  if (finalNewline) data += eol;
  return data;
}

}  // namespace

// Qt Test finds the tests through the private slots. A test declared as an ordinary method would
// compile but never run.
class TSettingsIniTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();

  void RoundTrip_data();
  void RoundTrip();
  void ReadsHandWritten_data();
  void ReadsHandWritten();
  void CaseInsensitiveNames_data();
  void CaseInsensitiveNames();
  void ReadDefaults_data();
  void ReadDefaults();
  void ReadNumbers_data();
  void ReadNumbers();
  void WriteNumbers();
  void StructureQueries();
  void PreservesHandWritten_data();
  void PreservesHandWritten();
  void PlacesNewLines_data();
  void PlacesNewLines();
  void Erase_data();
  void Erase();
  void FirstWriteCreatesFile();
  void OwnerOnlyPermissions_data();
  void OwnerOnlyPermissions();
  void WriteFailureKeepsState_data();
  void WriteFailureKeepsState();
  void UnreadableFileIsNeverWritten();
  void RefusesUnstorable_data();
  void RefusesUnstorable();
  void SeveralKeysInOneWrite();

 private:
  // Only joins the directory and the name; the file need not exist, so tests can also use the path
  // to check that nothing was created.
  QString Path() const { return m_dir->filePath(u"settings.ini"_s); }

  // Owns the directory: destroying the object removes it with whatever the test left inside, so no
  // path may be kept from one run to the next.
  std::unique_ptr<QTemporaryDir> m_dir;
};

// The new directory is made before the assignment destroys the previous one, so the two never
// share a name. If the check fails, Qt Test skips the test function for this row instead of
// running it without a directory.
void TSettingsIniTest::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
}

void TSettingsIniTest::RoundTrip_data() {
  // value (Latin-1 bytes) and how it must look in the file after "Key="
  QTest::addColumn<QByteArray>("value");
  // The rows follow one rule: a value that starts or ends with a blank, a tab or a double quote
  // gets one pair of double quotes round it, and any other value is stored bare. Quotes inside are
  // not escaped, since reading takes off just one outer pair.
  QTest::addColumn<QByteArray>("stored");

  QTest::newRow("plain") << "abc"_ba
                         << "abc"_ba;
  QTest::newRow("empty") << ""_ba
                         << ""_ba;
  QTest::newRow("blank at start") << " abc"_ba
                                  << "\" abc\""_ba;
  QTest::newRow("blank at end") << "abc "_ba
                                << "\"abc \""_ba;
  QTest::newRow("tabs at ends") << "\tabc\t"_ba
                                << "\"\tabc\t\""_ba;
  QTest::newRow("only blanks") << "   "_ba
                               << "\"   \""_ba;
  QTest::newRow("quotes at ends") << "\"abc\""_ba
                                  << "\"\"abc\"\""_ba;
  // Stored as ""abc" so that taking off the first and last quote gives back "abc with its single
  // quote.
  QTest::newRow("quote at start") << "\"abc"_ba
                                  << "\"\"abc\""_ba;
  QTest::newRow("quote at end") << "abc\""_ba
                                << "\"abc\"\""_ba;
  QTest::newRow("lone quote") << "\""_ba
                              << "\"\"\""_ba;
  // Stored bare, these two would be taken for an enclosing pair and read back as an empty value.
  QTest::newRow("two quotes") << "\"\""_ba
                              << "\"\"\"\""_ba;
  QTest::newRow("quote inside") << "a\"b"_ba
                                << "a\"b"_ba;
  QTest::newRow("single quotes") << "'abc'"_ba
                                 << "'abc'"_ba;
  // Only the first = of a line separates key from value: Key==a=b= splits into Key and =a=b=.
  QTest::newRow("equals") << "=a=b="_ba
                          << "=a=b="_ba;
  // No quotes needed: the line starts with the key, so the bracket cannot be mistaken for a
  // section header.
  QTest::newRow("brackets") << "[x]"_ba
                            << "[x]"_ba;
  QTest::newRow("semicolon") << ";a;b"_ba
                             << ";a;b"_ba;
  QTest::newRow("hash") << "#a"_ba
                        << "#a"_ba;
  // The literals are split because a hex escape takes in every hex digit that follows: \x7Fa would
  // be one escape with the value 0x7FA, too large for a char.
  QTest::newRow("DEL") << "\x7F"
                          "a\x7F"_ba
                       << "\x7F"
                          "a\x7F"_ba;
  QTest::newRow("latin-1 high") << "\xE9\xFF\xA7"_ba
                                << "\xE9\xFF\xA7"_ba;
  // Latin-1 NBSP and NEL count as white space for QString::trimmed().
  QTest::newRow("NBSP and NEL at ends") << "\xA0"
                                           "a\x85"_ba
                                        << "\xA0"
                                           "a\x85"_ba;
  // QString::trimmed() would remove these too. Only space and tab count as blanks in this format,
  // so both bytes are stored bare and must survive reading.
  QTest::newRow("VT and FF at ends") << "\va\f"_ba
                                     << "\va\f"_ba;
  QTest::newRow("scrambled password") << " \"p'a=s;[s]\x7F' "_ba
                                      << "\" \"p'a=s;[s]\x7F' \""_ba;
}

// Writes the value over an existing key and again as a new key, checks the exact bytes, then reads
// both keys back from the store that wrote them and from a second one that parses the file afresh.
void TSettingsIniTest::RoundTrip() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, stored);
  const QString text = Latin1(value);

  TSettingsIni ini(Path());
  // Replacing an existing key and adding a new one encode separately.
  QVERIFY(ini.WriteString(u"Section"_s, u"Key"_s, u"old"_s));
  QVERIFY2(ini.WriteString(u"Section"_s, u"Key"_s, text), qPrintable(ini.LastError()));
  QVERIFY2(ini.WriteString(u"Section"_s, u"New"_s, text), qPrintable(ini.LastError()));

  QCOMPARE(ReadFile(Path()), "[Section]\nKey="_ba + stored + "\nNew="_ba + stored + "\n"_ba);
  const TSettingsIni reread(Path());
  // The cast gives both elements the same type. &ini points to a non-const store and &reread to a
  // const one, and a braced list of mixed types cannot be deduced.
  for (const TSettingsIni* store : {static_cast<const TSettingsIni*>(&ini), &reread}) {
    QCOMPARE(store->ReadString(u"Section"_s, u"Key"_s, u"default"_s), text);
    QCOMPARE(store->ReadString(u"Section"_s, u"New"_s, u"default"_s), text);
  }
}

void TSettingsIniTest::ReadsHandWritten_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("exists");
  // Not used when `exists` is false: the test then expects the default.
  QTest::addColumn<QByteArray>("value");

  QTest::newRow("blanks around =") << "[S]\nKey = value \n"_ba << true << "value"_ba;
  QTest::newRow("tabs and indent") << "[S]\n\t Key\t=\tvalue\t\n"_ba << true << "value"_ba;
  QTest::newRow("quoted") << "[S]\nKey=\"value\"\n"_ba << true << "value"_ba;
  // Outer blanks go first, then one pair of quotes, and nothing is trimmed after that. The result
  // is two blanks, x, two blanks.
  QTest::newRow("quoted with blanks") << "[S]\nKey=  \"  x  \"  \n"_ba << true << "  x  "_ba;
  QTest::newRow("one pair removed") << "[S]\nKey=\"\"x\"\"\n"_ba << true << "\"x\""_ba;
  // A single quote cannot be both ends of a pair, so it is the value itself.
  QTest::newRow("lone quote") << "[S]\nKey=\"\n"_ba << true << "\""_ba;
  QTest::newRow("single quotes kept") << "[S]\nKey='x'\n"_ba << true << "'x'"_ba;
  QTest::newRow("no inline comment") << "[S]\nKey=a ; b\n"_ba << true << "a ; b"_ba;
  // A key with nothing after the = does exist, so reading it must give an empty string and not the
  // default.
  QTest::newRow("empty") << "[S]\nKey=\n"_ba << true << ""_ba;
  QTest::newRow("CRLF") << "[S]\r\nKey=v\r\n"_ba << true << "v"_ba;
  QTest::newRow("no final newline") << "[S]\nKey=v"_ba << true << "v"_ba;
  QTest::newRow("8-bit bytes") << "[S]\nKey=\x7F\xE9\xFF\n"_ba << true << "\x7F\xE9\xFF"_ba;
  QTest::newRow("blanks in header") << "  [  S\t]\nKey=v\n"_ba << true << "v"_ba;
  // The name ends at the first ]. Taking the last one instead would make the section "S] ; was
  // [T".
  QTest::newRow("text after header") << "[S] ; was [T]\nKey=v\n"_ba << true << "v"_ba;
  // The three BOM bytes have to be skipped, or the first line would not begin with [ and its
  // section would be lost.
  QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBF[S]\nKey=v\n"_ba << true << "v"_ba;
  QTest::newRow("first of duplicate keys") << "[S]\nKey=1\nKEY=2\n"_ba << true << "1"_ba;
  // The search goes on when the first section of that name lacks the key: [S] holds only A, the 0
  // in [T] belongs to another section, and [s] supplies 2.
  QTest::newRow("key in second section of name")
      << "[S]\nA=1\n[T]\nKey=0\n[s]\nKey=2\n"_ba << true << "2"_ba;
  // Without a closing ] the line is no header but a stray line, so Key still belongs to [S].
  QTest::newRow("broken header does not end section") << "[S]\n[oops\nKey=v\n"_ba << true << "v"_ba;
  QTest::newRow("; comment") << "[S]\n;Key=v\n"_ba << false << ""_ba;
  QTest::newRow("# comment") << "[S]\n  #Key=v\n"_ba << false << ""_ba;
  // Keys above the first header belong to no section and must not be credited to the one that
  // follows.
  QTest::newRow("before any section") << "Key=v\n[S]\n"_ba << false << ""_ba;
  QTest::newRow("other section") << "[S]\n[T]\nKey=v\n"_ba << false << ""_ba;
  QTest::newRow("no =") << "[S]\nKey\n"_ba << false << ""_ba;
}

void TSettingsIniTest::ReadsHandWritten() {
  QFETCH(QByteArray, file);
  QFETCH(bool, exists);
  QFETCH(QByteArray, value);
  WriteFile(Path(), file);

  const TSettingsIni ini(Path());
  QCOMPARE(ini.ValueExists(u"S"_s, u"Key"_s), exists);
  // The default must show up exactly when ValueExists says no, so the two methods cannot disagree
  // about a key.
  QCOMPARE(ini.ReadString(u"S"_s, u"Key"_s, u"default"_s), exists ? Latin1(value) : u"default"_s);
}

void TSettingsIniTest::CaseInsensitiveNames_data() {
  QTest::addColumn<QByteArray>("fileSection");
  QTest::addColumn<QByteArray>("fileKey");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("found");

  QTest::newRow("same") << "Settings"_ba
                        << "PlayerName"_ba << u"Settings"_s << u"PlayerName"_s << true;
  QTest::newRow("lower") << "Settings"_ba
                         << "PlayerName"_ba << u"settings"_s << u"playername"_s << true;
  QTest::newRow("upper") << "Settings"_ba
                         << "PlayerName"_ba << u"SETTINGS"_s << u"PLAYERNAME"_s << true;
  // Blanks and tabs round the names asked for are dropped before comparing, as they are for names
  // in the file.
  QTest::newRow("blanks around query")
      << "Settings"_ba
      << "PlayerName"_ba << u" settings\t"_s << u"\tplayerName "_s << true;
  // The shorter names in this row and the next are prefixes of the real ones, so a lookup that
  // compared only the start would wrongly find them.
  QTest::newRow("other section") << "Settings"_ba
                                 << "PlayerName"_ba << u"Setting"_s << u"PlayerName"_s << false;
  QTest::newRow("other key") << "Settings"_ba
                             << "PlayerName"_ba << u"Settings"_s << u"Player"_s << false;
  // Only ASCII letters fold.
  QTest::newRow("latin-1 same case")
      << "Caf\xE9"_ba
      << "\xE9t\xE9"_ba << Latin1("caf\xE9"_ba) << Latin1("\xE9T\xE9"_ba) << true;
  // In Latin-1, 0xC9 is the capital of 0xE9. The two stay different here, while the T in the row
  // above folded to t.
  QTest::newRow("latin-1 other case")
      << "Caf\xE9"_ba
      << "\xE9t\xE9"_ba << Latin1("caf\xC9"_ba) << Latin1("\xC9t\xC9"_ba) << false;
}

void TSettingsIniTest::CaseInsensitiveNames() {
  QFETCH(QByteArray, fileSection);
  QFETCH(QByteArray, fileKey);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(bool, found);
  const QByteArray header = "[" + fileSection + "]\n";
  WriteFile(Path(), header + fileKey + "=v\n");

  TSettingsIni ini(Path());
  QCOMPARE(ini.ValueExists(section, key), found);
  QCOMPARE(ini.ReadString(section, key, u"none"_s), found ? u"v"_s : u"none"_s);
  // Writing under a name that was not found would add a line instead of replacing one;
  // PlacesNewLines covers that.
  if (!found) return;
  QVERIFY(ini.SectionExists(section));
  // The key comes back as the file spells it, not as the query did.
  QCOMPARE(ini.ReadSection(section), QStringList{Latin1(fileKey)});

  // The write lands on the existing line, which keeps its spelling.
  QVERIFY(ini.WriteString(section, key, u"w"_s));
  QCOMPARE(ReadFile(Path()), header + fileKey + "=w\n");
}

void TSettingsIniTest::ReadDefaults_data() {
  QTest::addColumn<QByteArray>("file");  // null: no file at all

  QTest::newRow("missing file") << QByteArray();
  // An empty literal is not a null array, so this row makes a file of zero bytes while the row
  // above makes none.
  QTest::newRow("empty file") << ""_ba;
  QTest::newRow("missing section") << "[Other]\nKey=1\n"_ba;
  QTest::newRow("missing key") << "[S]\nOther=1\n"_ba;
}

void TSettingsIniTest::ReadDefaults() {
  QFETCH(QByteArray, file);
  if (!file.isNull()) WriteFile(Path(), file);

  const TSettingsIni ini(Path());
  // Neither an absent file nor an empty one counts as an error; the store simply starts with
  // nothing in it.
  QVERIFY(ini.LastError().isEmpty());
  QVERIFY(!ini.ValueExists(u"S"_s, u"Key"_s));
  QCOMPARE(ini.ReadString(u"S"_s, u"Key"_s, u"def"_s), u"def"_s);
  // Each type is read with two different defaults, so a fixed return value could not pass.
  QCOMPARE(ini.ReadInteger(u"S"_s, u"Key"_s, 42), 42);
  QCOMPARE(ini.ReadInteger(u"S"_s, u"Key"_s, -1), -1);
  QCOMPARE(ini.ReadBool(u"S"_s, u"Key"_s, true), true);
  QCOMPARE(ini.ReadBool(u"S"_s, u"Key"_s, false), false);
  // Reading never creates the file.
  QCOMPARE(QFile::exists(Path()), !file.isNull());
}

// A number is an optional sign and decimal digits that fill the whole value, apart from outer
// blanks, and fit into an int. All else must give the caller's fallback, never a part of the
// number or a wrapped one.
void TSettingsIniTest::ReadNumbers_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<bool>("isNumber");
  QTest::addColumn<int>("number");

  QTest::newRow("word") << "abc"_ba << false << 0;
  QTest::newRow("empty") << ""_ba << false << 0;
  QTest::newRow("trailing junk") << "12abc"_ba << false << 0;
  QTest::newRow("blanks around") << " 42 "_ba << true << 42;
  QTest::newRow("minus") << "-3"_ba << true << -3;
  QTest::newRow("plus") << "+7"_ba << true << 7;
  QTest::newRow("zero") << "0"_ba << true << 0;
  // Removing the quotes leaves " 12", and the blank that remains is still ignored when the text is
  // read as a number.
  QTest::newRow("quoted") << "\" 12\""_ba << true << 12;
  QTest::newRow("max") << "2147483647"_ba << true << std::numeric_limits<int>::max();
  QTest::newRow("min") << "-2147483648"_ba << true << std::numeric_limits<int>::min();
  // One more than an int can hold. It must give the fallback instead of wrapping round to
  // -2147483648.
  QTest::newRow("above max") << "2147483648"_ba << false << 0;
  QTest::newRow("below min") << "-2147483649"_ba << false << 0;
  QTest::newRow("huge") << "99999999999999999999"_ba << false << 0;
  QTest::newRow("hex") << "0x10"_ba << false << 0;
  QTest::newRow("fraction") << "1.5"_ba << false << 0;
  QTest::newRow("blank after sign") << "- 3"_ba << false << 0;
  QTest::newRow("sign only") << "-"_ba << false << 0;
  QTest::newRow("inner blank") << "1 2"_ba << false << 0;
  // Unicode gives this character the digit value 2, but only ASCII digits may count.
  QTest::newRow("superscript two") << "\xB2"_ba << false << 0;
  // Booleans are read as numbers, so even the word true yields the fallback, including when that
  // is false.
  QTest::newRow("true") << "true"_ba << false << 0;
}

void TSettingsIniTest::ReadNumbers() {
  QFETCH(QByteArray, stored);
  QFETCH(bool, isNumber);
  QFETCH(int, number);
  WriteFile(Path(), "[S]\nKey=" + stored + "\n");

  const TSettingsIni ini(Path());
  // A result that equals one fallback by chance fails with the other: "12abc" has to give 99 and
  // then -99.
  for (const int fallback : {99, -99}) {
    QCOMPARE(ini.ReadInteger(u"S"_s, u"Key"_s, fallback), isNumber ? number : fallback);
  }
  for (const bool fallback : {true, false}) {
    // Any number but zero is true: -3 gives true and 0 gives false, whatever the fallback.
    QCOMPARE(ini.ReadBool(u"S"_s, u"Key"_s, fallback), isNumber ? number != 0 : fallback);
  }
}

void TSettingsIniTest::WriteNumbers() {
  TSettingsIni ini(Path());
  // The smallest int has no positive counterpart, so code that wrote a minus sign and then the
  // negated number would overflow here.
  QVERIFY(ini.WriteInteger(u"S"_s, u"Min"_s, std::numeric_limits<int>::min()));
  QVERIFY(ini.WriteInteger(u"S"_s, u"Port"_s, 16567));
  QVERIFY(ini.WriteBool(u"S"_s, u"On"_s, true));
  QVERIFY(ini.WriteBool(u"S"_s, u"Off"_s, false));
  QCOMPARE(ReadFile(Path()), "[S]\nMin=-2147483648\nPort=16567\nOn=1\nOff=0\n"_ba);

  const TSettingsIni reread(Path());
  // Each fallback differs from the stored value, so a failed read cannot pass for a good one.
  QCOMPARE(reread.ReadInteger(u"S"_s, u"Min"_s, 0), std::numeric_limits<int>::min());
  QCOMPARE(reread.ReadBool(u"S"_s, u"On"_s, false), true);
  QCOMPARE(reread.ReadBool(u"S"_s, u"Off"_s, true), false);
}

void TSettingsIniTest::StructureQueries() {
  WriteFile(Path(),
            "orphan=1\n"
            "[Settings]\n"
            "PlayerName=Bob\n"
            "password=x\n"
            "PASSWORD=y\n"
            "not a key\n"
            "; Hidden=1\n"
            "[Other]\n"
            "A=1\n"
            "[SETTINGS]\n"
            "Extra=2\n"
            "playername=dup\n"
            "[Empty]\n"_ba);

  const TSettingsIni ini(Path());
  // Duplicates merge under their first spelling.
  QCOMPARE(ini.Sections(), (QStringList{u"Settings"_s, u"Other"_s, u"Empty"_s}));
  // [Settings] and [SETTINGS] give one list in file order. PASSWORD and playername repeat earlier
  // names and drop out, which leaves PlayerName, password and Extra.
  QCOMPARE(ini.ReadSection(u"settings"_s),
           (QStringList{u"PlayerName"_s, u"password"_s, u"Extra"_s}));
  QCOMPARE(ini.ReadString(u"Settings"_s, u"PlayerName"_s, {}), u"Bob"_s);
  // The value is the first one in the file too: x from password, not y from PASSWORD.
  QCOMPARE(ini.ReadString(u"Settings"_s, u"Password"_s, {}), u"x"_s);
  QCOMPARE(ini.ReadString(u"Settings"_s, u"Extra"_s, {}), u"2"_s);
  // A header alone makes a section exist, even with no key under it.
  QVERIFY(ini.SectionExists(u"empty"_s));
  QVERIFY(ini.ReadSection(u"Empty"_s).isEmpty());
  QVERIFY(!ini.SectionExists(u"Missing"_s));
  QVERIFY(!ini.ValueExists(u"Settings"_s, u"orphan"_s));
  QVERIFY(!ini.ValueExists(u"Settings"_s, u"Hidden"_s));
  QVERIFY(!ini.ValueExists(u"Other"_s, u"Extra"_s));
}

void TSettingsIniTest::PreservesHandWritten_data() {
  QTest::addColumn<QByteArray>("eol");
  QTest::addColumn<bool>("finalNewline");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");
  // Must equal one of HandWritten's lines exactly, because that helper looks it up to build the
  // expected file.
  QTest::addColumn<QByteArray>("oldLine");
  QTest::addColumn<QByteArray>("newLine");

  // The indent and the blanks round the = stay, but the blanks after the old value go with it.
  QTest::newRow("LF, spacing kept") << "\n"_ba << true << u"settings"_s << u"playername"_s
                                    << u"new"_s << "  PlayerName = old name  "_ba
                                    << "  PlayerName = new"_ba;
  // The blank after the = belongs to the kept spacing, so it stays although the value is now
  // empty. The null QString compares equal to the empty text read back.
  QTest::newRow("LF, value emptied") << "\n"_ba << false << u"Settings"_s << u"PlayerName"_s
                                     << QString() << "  PlayerName = old name  "_ba
                                     << "  PlayerName = "_ba;
  // The first Password line changes and password=dup further down stays as it is. The new value
  // starts with a blank, so it is written in quotes.
  QTest::newRow("CRLF, first of duplicate keys")
      << "\r\n"_ba << true << u"SETTINGS"_s << u"PASSWORD"_s << u" y"_s << "Password=\"  x\""_ba
      << "Password=\" y\""_ba;
  QTest::newRow("CRLF, last line without newline")
      << "\r\n"_ba << false << u"Other"_s << u"port"_s << u"16567"_s << "Port=4711"_ba
      << "Port=16567"_ba;
}

void TSettingsIniTest::PreservesHandWritten() {
  QFETCH(QByteArray, eol);
  QFETCH(bool, finalNewline);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QString, value);
  QFETCH(QByteArray, oldLine);
  QFETCH(QByteArray, newLine);
  WriteFile(Path(), HandWritten(eol, finalNewline));

  TSettingsIni ini(Path());
  QVERIFY2(ini.WriteString(section, key, value), qPrintable(ini.LastError()));
  // The expected file comes from the same helper with one line swapped, so a change to any other
  // byte, line end or comment fails.
  QCOMPARE(ReadFile(Path()), HandWritten(eol, finalNewline, oldLine, newLine));
  QCOMPARE(ini.ReadString(section, key, u"default"_s), value);
}

void TSettingsIniTest::PlacesNewLines_data() {
  // Every row writes Z=3 into `section`.
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QByteArray>("after");

  // The new line goes right after the section's last key, not at the section's end, so the comment
  // about B stays next to [B].
  QTest::newRow("after last key, before comment and blanks")
      << "[A]\nx=1\n; about B\n\n[B]\ny=2\n"_ba << u"A"_s
      << "[A]\nx=1\nZ=3\n; about B\n\n[B]\ny=2\n"_ba;
  QTest::newRow("before trailing blanks at end")
      << "[A]\nx=1\n\n\n"_ba << u"a"_s << "[A]\nx=1\nZ=3\n\n\n"_ba;
  QTest::newRow("section without keys") << "[A]\n\n[B]\n"_ba << u"A"_s << "[A]\nZ=3\n\n[B]\n"_ba;
  // x=1 has to be given a line end first, or the new key would run on as part of its value.
  QTest::newRow("last key without newline") << "[A]\nx=1"_ba << u"A"_s << "[A]\nx=1\nZ=3\n"_ba;
  QTest::newRow("header without newline") << "[A]"_ba << u"A"_s << "[A]\nZ=3\n"_ba;
  // The CR is part of x's value; a line end after it must not take it away.
  QTest::newRow("last line without newline ends in CR")
      << "[A]\nx=1\r"_ba << u"A"_s << "[A]\nx=1\r\r\nZ=3\n"_ba;
  // The old last line gets CRLF although the file uses LF. After a bare LF, the value's own CR
  // would be read as half of the line end and be lost. The blank line, header and key that follow
  // use LF again.
  QTest::newRow("new section after a last line ending in CR")
      << "[A]\nx=1\r"_ba << u"B"_s << "[A]\nx=1\r\r\n\n[B]\nZ=3\n"_ba;
  QTest::newRow("CRLF file") << "[A]\r\nx=1\r\n"_ba << u"A"_s << "[A]\r\nx=1\r\nZ=3\r\n"_ba;
  // The line just above the new one ends in CRLF, but the file's first line ends in LF, so Z does
  // too.
  QTest::newRow("mixed endings, first line decides")
      << "[A]\nx=1\r\n"_ba << u"A"_s << "[A]\nx=1\r\nZ=3\n"_ba;
  QTest::newRow("first of duplicate sections")
      << "[A]\nx=1\n\n[a]\ny=2\n"_ba << u"A"_s << "[A]\nx=1\nZ=3\n\n[a]\ny=2\n"_ba;
  // A key that exists in any section of the name is replaced where it stands; adding Z to the
  // first [A] would leave two competing values.
  QTest::newRow("existing key in second section of name")
      << "[A]\nx=1\n[a]\nz=2\n"_ba << u"A"_s << "[A]\nx=1\n[a]\nz=3\n"_ba;
  QTest::newRow("key before any section is not the section's")
      << "Z=9\n[A]\n"_ba << u"A"_s << "Z=9\n[A]\nZ=3\n"_ba;
  QTest::newRow("UTF-8 BOM kept") << "\xEF\xBB\xBF[A]\nz=1\n"_ba << u"A"_s
                                  << "\xEF\xBB\xBF[A]\nz=3\n"_ba;
  QTest::newRow("new section") << "[A]\nx=1\n"_ba << u"B"_s << "[A]\nx=1\n\n[B]\nZ=3\n"_ba;
  // The blank line already there serves as separator, so no second one is added.
  QTest::newRow("new section after blank line")
      << "[A]\nx=1\n\n"_ba << u"B"_s << "[A]\nx=1\n\n[B]\nZ=3\n"_ba;
  QTest::newRow("new section, no final newline")
      << "[A]\nx=1"_ba << u"B"_s << "[A]\nx=1\n\n[B]\nZ=3\n"_ba;
  QTest::newRow("new section, CRLF")
      << "[A]\r\nx=1\r\n"_ba << u"B"_s << "[A]\r\nx=1\r\n\r\n[B]\r\nZ=3\r\n"_ba;
  QTest::newRow("new section after comment") << "; c\n"_ba << u"B"_s << "; c\n\n[B]\nZ=3\n"_ba;
  // There is nothing to set the header apart from, so no blank line goes first, and with no line
  // end to copy the file gets LF.
  QTest::newRow("new section in empty file") << ""_ba << u"B"_s << "[B]\nZ=3\n"_ba;
}

void TSettingsIniTest::PlacesNewLines() {
  QFETCH(QByteArray, before);
  QFETCH(QString, section);
  QFETCH(QByteArray, after);
  WriteFile(Path(), before);

  TSettingsIni ini(Path());
  QVERIFY2(ini.WriteString(section, u"Z"_s, u"3"_s), qPrintable(ini.LastError()));
  QCOMPARE(ReadFile(Path()), after);
  QCOMPARE(ini.ReadString(section, u"Z"_s, {}), u"3"_s);
}

void TSettingsIniTest::Erase_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<bool>("wholeSection");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("key") << "[A]\nx=1\ny=2\n"_ba << false << u"a"_s << u"X"_s << "[A]\ny=2\n"_ba;
  // Erasing only the first x would let X=2 from the later [a] answer the next read. The x in [B]
  // is another section's and stays.
  QTest::newRow("key in every section of name")
      << "[A]\nx=1\n[B]\nx=0\n[a]\nX=2\ny=3\n"_ba << false << u"A"_s << u"x"_s
      << "[A]\n[B]\nx=0\n[a]\ny=3\n"_ba;
  // The file had no final newline and still has none: the line end after y=2 goes together with
  // the erased line.
  QTest::newRow("last key without newline")
      << "[A]\ny=2\nx=1"_ba << false << u"A"_s << u"x"_s << "[A]\ny=2"_ba;
  // Erasing what is not there counts as success and leaves the bytes alone.
  QTest::newRow("missing key") << "[A]\ny=2\n"_ba << false << u"A"_s << u"x"_s << "[A]\ny=2\n"_ba;
  // Everything from the [B] header up to the next header goes, comment and blank line included, so
  // one blank line still separates [A] from [C].
  QTest::newRow("section in the middle") << "[A]\nx=1\n\n[B]\n; b\ny=2\n\n[C]\nz=3\n"_ba << true
                                         << u"b"_s << QString() << "[A]\nx=1\n\n[C]\nz=3\n"_ba;
  // With no section left to follow, the blank line that separated [A] from [B] goes as well.
  QTest::newRow("section at the end, CRLF") << "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"_ba << true
                                            << u"B"_s << QString() << "[A]\r\nx=1\r\n"_ba;
  QTest::newRow("every section of name")
      << "[B]\ny=1\n[A]\nx=1\n\n[b]\ny=2"_ba << true << u"B"_s << QString() << "[A]\nx=1"_ba;
  QTest::newRow("missing section")
      << "[A]\nx=1\n"_ba << true << u"B"_s << QString() << "[A]\nx=1\n"_ba;
}

void TSettingsIniTest::Erase() {
  QFETCH(QByteArray, before);
  QFETCH(bool, wholeSection);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QByteArray, after);
  WriteFile(Path(), before);

  TSettingsIni ini(Path());
  QVERIFY(wholeSection ? ini.EraseSection(section) : ini.EraseKey(section, key));
  QCOMPARE(ReadFile(Path()), after);
  if (wholeSection) {
    QVERIFY(!ini.SectionExists(section));
  } else {
    QVERIFY(!ini.ValueExists(section, key));
  }
}

void TSettingsIniTest::FirstWriteCreatesFile() {
  // The current directory belongs to the whole process, so it is put back before anything is
  // written. A store that resolved its name only when writing would now miss m_dir.
  const QString startDir = QDir::currentPath();
  QVERIFY(QDir::setCurrent(m_dir->path()));
  TSettingsIni ini(u"settings.ini"_s);
  QVERIFY(QDir::setCurrent(startDir));

  // The relative name was resolved when the store was made: the writes below land in m_dir.
  QVERIFY(QFileInfo(ini.FileName()).isAbsolute());
  QCOMPARE(QFileInfo(ini.FileName()).fileName(), u"settings.ini"_s);

  // Both erases have nothing to remove, so they succeed without bringing a file into being.
  QVERIFY(ini.EraseKey(u"Settings"_s, u"PlayerName"_s));
  QVERIFY(ini.EraseSection(u"Settings"_s));
  QVERIFY(!QFile::exists(Path()));

  QVERIFY2(ini.WriteString(u"Settings"_s, u"PlayerName"_s, u"Bob"_s), qPrintable(ini.LastError()));
  QCOMPARE(ReadFile(Path()), "[Settings]\nPlayerName=Bob\n"_ba);
  QVERIFY(ini.WriteInteger(u"Server"_s, u"Port"_s, 4711));
  QCOMPARE(ReadFile(Path()), "[Settings]\nPlayerName=Bob\n\n[Server]\nPort=4711\n"_ba);
}

void TSettingsIniTest::OwnerOnlyPermissions_data() {
  QTest::addColumn<bool>("ownerOnly");
  QTest::addColumn<bool>("existing");
  QTest::addColumn<uint>("mode");
  QTest::newRow("owner only, new file") << true << false << 0600u;
  QTest::newRow("owner only, file readable by all") << true << true << 0600u;
  // Profiles keep what the user and the umask give them.
  QTest::newRow("plain, new file") << false << false << 0644u;
  // The group write bit shows that the old file's mode is carried over: a file newly made under
  // the mask 022 would come out as 0644.
  QTest::newRow("plain, file readable by all") << false << true << 0664u;
}

void TSettingsIniTest::OwnerOnlyPermissions() {
  QFETCH(bool, ownerOnly);
  QFETCH(bool, existing);
  QFETCH(uint, mode);
  // With this mask a file created with mode 0666 ends up as 0644, so the expected bits do not
  // depend on who runs the test.
  const mode_t oldMask = ::umask(022);
  // A failing QVERIFY or QCOMPARE returns from the function at once. The guard still restores the
  // mask, which applies to the whole process.
  const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
  // The mask 07777 cuts off the file type bits. A failed stat gives 0, which no row expects, so an
  // absent file fails the comparison.
  const auto modeOf = [this] {
    struct stat info {};
    return ::stat(QFile::encodeName(Path()).constData(), &info) == 0 ? uint(info.st_mode & 07777)
                                                                     : 0u;
  };
  if (existing) {
    WriteFile(Path(), "[Settings]\nchatname=Bob\n"_ba);
    // chmod is not subject to the umask, so the file really gets 0664.
    QVERIFY(::chmod(QFile::encodeName(Path()).constData(), 0664) == 0);
  }

  TSettingsIni ini(Path());
  ini.SetOwnerOnly(ownerOnly);
  // Each write makes a new file; every one of them must come out narrowed.
  for (int i = 0; i < 2; ++i) {
    QVERIFY2(ini.WriteString(u"connection0"_s, u"password"_s, u"x y"_s),
             qPrintable(ini.LastError()));
    QCOMPARE(modeOf(), mode);
  }
  QCOMPARE(TSettingsIni(Path()).ReadString(u"connection0"_s, u"password"_s, {}), u"x y"_s);
}

// The ways in which a write can be made to fail. Only ReadOnlyFile leaves a file whose content the
// store can read beforehand.
enum class TFault { ReadOnlyFile, DirectoryAtPath, MissingDirectory };
Q_DECLARE_METATYPE(TFault)

void TSettingsIniTest::WriteFailureKeepsState_data() {
  QTest::addColumn<TFault>("fault");

  // Root ignores permission bits, but a file without any write bit is refused for root too.
  QTest::newRow("read-only file") << TFault::ReadOnlyFile;
  QTest::newRow("directory at path") << TFault::DirectoryAtPath;
  QTest::newRow("missing directory") << TFault::MissingDirectory;
}

void TSettingsIniTest::WriteFailureKeepsState() {
  QFETCH(TFault, fault);
  const QString path =
      fault == TFault::MissingDirectory ? m_dir->filePath(u"missing/settings.ini"_s) : Path();
  // CRLF ends and a comment let the last comparison show that the failed writes did not make the
  // store forget the file's own style.
  const QByteArray original = "; mine\r\n[S]\r\nK=old\r\n"_ba;
  if (fault == TFault::ReadOnlyFile) {
    WriteFile(path, original);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  } else if (fault == TFault::DirectoryAtPath) {
    QVERIFY(QDir().mkpath(path));
  }

  TSettingsIni ini(path);
  QCOMPARE(ini.FileName(), path);
  QVERIFY(!ini.WriteString(u"S"_s, u"K"_s, u"new"_s));
  QVERIFY2(ini.LastError().contains(path), qPrintable(ini.LastError()));
  // The first write would replace a value and this one would add a section; neither change may
  // stay behind in memory.
  QVERIFY(!ini.WriteString(u"T"_s, u"K"_s, u"new"_s));
  QCOMPARE(ini.ReadString(u"S"_s, u"K"_s, u"none"_s),
           fault == TFault::ReadOnlyFile ? u"old"_s : u"none"_s);
  QVERIFY(!ini.SectionExists(u"T"_s));

  // Puts the fault right so that the next write can succeed. The directory case ends here, since
  // its path stays taken.
  switch (fault) {
    case TFault::ReadOnlyFile:
      QCOMPARE(ReadFile(path), original);
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
      break;
    case TFault::DirectoryAtPath:
      QVERIFY(QFileInfo(path).isDir());
      return;
    case TFault::MissingDirectory:
      QVERIFY(!QFile::exists(path));
      QVERIFY(QDir().mkpath(QFileInfo(path).path()));
      break;
  }

  // Once writing works, the file gets this change only, not the failed ones.
  QVERIFY2(ini.WriteString(u"S"_s, u"Other"_s, u"2"_s), qPrintable(ini.LastError()));
  QVERIFY(ini.LastError().isEmpty());
  // Neither K=new nor [T] from the failed writes appears. The kept file gains Other=2 with its own
  // CRLF, while the file made from nothing uses LF.
  QCOMPARE(ReadFile(path), fault == TFault::ReadOnlyFile
                               ? "; mine\r\n[S]\r\nK=old\r\nOther=2\r\n"_ba
                               : "[S]\nOther=2\n"_ba);
  // Hidden files are listed as well, so a temporary file left behind by any of the writes would
  // show up.
  QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
           QStringList{u"settings.ini"_s});
}

void TSettingsIniTest::UnreadableFileIsNeverWritten() {
  const QByteArray original = "[S]\nK=old\n"_ba;
  WriteFile(Path(), original);
  // Writing stays permitted, so the refusals below must come from the failed read and not from the
  // file's mode.
  QVERIFY(QFile::setPermissions(Path(), QFile::WriteOwner));
  if (QFile file(Path()); file.open(QIODevice::ReadOnly)) {
    QSKIP("This user (root) can read the file whatever its permission bits.");
  }

  // The store would be empty; writing it would wipe the user's file.
  TSettingsIni ini(Path());
  // Nothing has been written yet: the constructor itself has to record that reading failed.
  QVERIFY2(ini.LastError().contains(Path()), qPrintable(ini.LastError()));
  QVERIFY(!ini.WriteString(u"S"_s, u"New"_s, u"1"_s));
  QVERIFY(!ini.EraseSection(u"S"_s));
  // Reading has to be allowed again before the bytes can be compared.
  QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner));
  QCOMPARE(ReadFile(Path()), original);
}

void TSettingsIniTest::RefusesUnstorable_data() {
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");

  QTest::newRow("LF in value") << u"S"_s << u"K"_s << u"a\nb"_s;
  QTest::newRow("CR in value") << u"S"_s << u"K"_s << u"a\rb"_s;
  QTest::newRow("CRLF ending value") << u"S"_s << u"K"_s << u"ab\r\n"_s;
  // The _s literal passes its length along, so the string holds all three characters and does not
  // stop at the NUL.
  QTest::newRow("NUL in value") << u"S"_s << u"K"_s << u"a\0b"_s;
  // Written as it is, this value would end its own line and add a section [T] with the key X to
  // the file.
  QTest::newRow("LF in new key's value") << u"S"_s << u"New"_s << u"\n[T]\nX=1"_s;
  QTest::newRow("outside Latin-1") << u"S"_s << u"K"_s << u"\u20AC"_s;
  QTest::newRow("LF in key") << u"S"_s << u"K\n[T]"_s << u"v"_s;
  QTest::newRow("NUL in key") << u"S"_s << u"K\0X"_s << u"v"_s;
  // The line would be a=b=v, which reads back as key a with the value b=v.
  QTest::newRow("= in key") << u"S"_s << u"a=b"_s << u"v"_s;
  QTest::newRow("key starts with [") << u"S"_s << u"[T]"_s << u"v"_s;
  QTest::newRow("key starts with ;") << u"S"_s << u";K"_s << u"v"_s;
  // Blanks round a name do not count, so # is its first character and the line would be a comment.
  QTest::newRow("key starts with #") << u"S"_s << u" #K"_s << u"v"_s;
  QTest::newRow("blank key") << u"S"_s << u" \t"_s << u"v"_s;
  // The header [S]x] would end at its first ] and be read as section S.
  QTest::newRow("] in section") << u"S]x"_s << u"K"_s << u"v"_s;
  QTest::newRow("LF in section") << u"S\n[T"_s << u"K"_s << u"v"_s;
  QTest::newRow("empty section") << QString() << u"K"_s << u"v"_s;
  // U+0100 is the first code point past Latin-1, whose last is U+00FF.
  QTest::newRow("section outside Latin-1") << u"S\u0100"_s << u"K"_s << u"v"_s;
}

void TSettingsIniTest::RefusesUnstorable() {
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QString, value);
  const QByteArray original = "[S]\nK=old\n"_ba;
  WriteFile(Path(), original);

  TSettingsIni ini(Path());
  QVERIFY(!ini.WriteString(section, key, value));
  QVERIFY(!ini.LastError().isEmpty());
  QCOMPARE(ReadFile(Path()), original);
  // A refusal must leave no trace in memory either: no new section, no new key, and the old value
  // in place.
  QCOMPARE(ini.Sections(), QStringList{u"S"_s});
  QCOMPARE(ini.ReadSection(u"S"_s), QStringList{u"K"_s});
  QCOMPARE(ini.ReadString(u"S"_s, u"K"_s, {}), u"old"_s);
}

// All of them reach the file, or none: a refused value keeps the earlier ones out too.
void TSettingsIniTest::SeveralKeysInOneWrite() {
  WriteFile(Path(), "[S]\nA=1\n"_ba);
  TSettingsIni ini(Path());
  // A=2 could be stored on its own, but the line break in B refuses the whole call, so A has to
  // stay 1.
  QVERIFY(!ini.WriteStrings(u"S"_s, {{u"A"_s, u"2"_s}, {u"B"_s, u"two\nlines"_s}}));
  QVERIFY(!ini.LastError().isEmpty());
  QCOMPARE(ini.ReadString(u"S"_s, u"A"_s, {}), u"1"_s);
  QVERIFY(!ini.ValueExists(u"S"_s, u"B"_s));
  QCOMPARE(ReadFile(Path()), "[S]\nA=1\n"_ba);

  QVERIFY(ini.WriteStrings(u"S"_s, {{u"A"_s, u"2"_s}, {u"B"_s, u" b "_s}}));
  QVERIFY(ini.WriteStrings(u"New"_s, {{u"C"_s, u"3"_s}}));
  QCOMPARE(ReadFile(Path()), "[S]\nA=2\nB=\" b \"\n\n[New]\nC=3\n"_ba);

  QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  // The text is fine this time and saving is what fails, so the new value must be taken back from
  // memory: A still reads 2, not 9.
  QVERIFY(!ini.WriteStrings(u"S"_s, {{u"A"_s, u"9"_s}}));
  QCOMPARE(ini.ReadString(u"S"_s, u"A"_s, {}), u"2"_s);
  QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner));
}

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included after the
// class because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TSettingsIniTest)
#include "tst_settingsini.moc"
