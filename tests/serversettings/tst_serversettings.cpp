/*
 * Tests the server settings from the catalogue up to the tab. The catalogue tests fix the commands
 * sent, how replies are decoded and which values may fill a control. The profile tests save and
 * load files in a temporary folder and compare them byte for byte or value by value. The tab tests
 * start the whole window through TAppFixture, press its buttons and read the controls, the log and
 * the recorded dialogs. Values travel as arrays indexed by catalogue position; in an update, an
 * empty optional means that the control keeps what it has.
 */
#include "base/background.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingsprofile.h"
#include "serversettings/settingstab.h"
#include "support/appfixture.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using TCatalogue = TSettingsCatalogue;

namespace {

// The controls as the program starts: empty edits, unchecked boxes.
TCatalogue::TValues StartUpValues() {
  // One element for each catalogue entry, in catalogue order. Switches are carried as the texts
  // "0" and "1", not as bool, so edits and boxes share one array type.
  TCatalogue::TValues values;
  for (int i = 0; i < TCatalogue::kCount; ++i)
    values[i] = TCatalogue::Entry(i).kind == TSettingKind::Text ? QString() : u"0"_s;
  return values;
}

// A complete profile as the program writes it, with the given value lines in between.
const QByteArray kStartUpProfile =
    "[ServerSettings]\n"
    "StartDelay=\n"
    "SpawnTime=\n"
    "PlayersNeededtoStart=\n"
    "ManDownTime=\n"
    "EndDelay=\n"
    "SoldierFF=\n"
    "SoldierSplashFF=\n"
    "VehicleFF=\n"
    "VehicleSplashFF=\n"
    "TicketRatio=\n"
    "TimeLimit=\n"
    "NumberofRounds=\n"
    "ScoreLimit=\n"
    "VoteEnabled=0\n"
    "VoteTime=\n"
    "MinPlayersForVote=\n"
    "FreeView=0\n"
    "NoseCam=0\n"
    "ExternalViews=0\n"
    "hitIndicator=0\n"
    "EnableTKPunish=0\n"
    "PunishbyDefault=0\n"
    "NumberofPunishtoKick=\n"
    "EnableRecord=0\n"
    "AutoBalance=0\n"_ba;

// Turns a control's object name into its catalogue index, so that tests do not depend on
// positions. The name has to exist in the catalogue: Q_ASSERT stops on a misspelt one, but only in
// builds where assertions are on.
int Index(QStringView control) {
  const int index = TCatalogue::IndexOfControl(control);
  Q_ASSERT(index >= 0);
  return index;
}

}  // namespace

// Qt Test runs each private slot as a test and pairs a slot ending in _data with the test of the
// same name, which then runs once for each row.
class TServerSettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each test and before each data row. Replacing the pointer deletes the previous
  // folder with its files, so no profile is carried over from one case to the next.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }

  // --- catalogue ---

  void QueriesInSendOrder() {
    // The order matters as well as the text. It differs from the order of the keys in a profile:
    // here the voting commands come after the team-kill ones, while kStartUpProfile has the voting
    // keys before FreeView. A query is the setting's command without an argument.
    QStringList queries;
    for (const TSettingEntry& entry : TCatalogue::Entries())
      queries.append(TCatalogue::Query(entry));
    const QStringList expected = {
        u"exec sv.startDelay"_s,
        u"exec sv.spawnTime"_s,
        u"exec sv.numPlayersNeededToStart"_s,
        u"exec sv.manDownTime"_s,
        u"exec sv.endDelay"_s,
        u"exec sv.soldierFriendlyFire"_s,
        u"exec sv.soldierSplashFriendlyFire"_s,
        u"exec sv.vehicleFriendlyFire"_s,
        u"exec sv.vehicleSplashFriendlyFire"_s,
        u"exec sv.ticketRatio"_s,
        u"exec sv.timeLimit"_s,
        u"exec sv.roundsPerMap"_s,
        u"exec sv.scoreLimit"_s,
        u"exec sv.allowFreeCam"_s,
        u"exec sv.allowExternalViews"_s,
        u"exec sv.allowNoseCam"_s,
        u"exec sv.hitIndicator"_s,
        u"exec sv.tkPunishEnabled"_s,
        u"exec sv.tkPunishByDefault"_s,
        u"exec sv.tkNumPunishToKick"_s,
        u"exec sv.votingEnabled"_s,
        u"exec sv.voteTime"_s,
        u"exec sv.minPlayersForVoting"_s,
        u"exec sv.autoRecord"_s,
        u"exec sv.autoBalanceTeam"_s,
    };
    QCOMPARE(queries, expected);
  }

  // The value follows the command after exactly one blank and is not trimmed or checked. Empty
  // text therefore leaves a trailing blank, and " 2 0x " gives two blanks in a row.
  void ApplyCommand_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("command");
    QTest::newRow("text") << u"StartDelayEdit"_s << u"30"_s << u"exec sv.startDelay 30"_s;
    QTest::newRow("empty text") << u"SpawnTimeEdit"_s << u""_s << u"exec sv.spawnTime "_s;
    QTest::newRow("text sent unaltered")
        << u"ScoreLimitEdit"_s << u" 2 0x "_s << u"exec sv.scoreLimit  2 0x "_s;
    QTest::newRow("switch on") << u"FreeViewCheckBox"_s << TCatalogue::SwitchValue(true)
                               << u"exec sv.allowFreeCam 1"_s;
    QTest::newRow("switch off") << u"AutoBalanceCheckBox"_s << TCatalogue::SwitchValue(false)
                                << u"exec sv.autoBalanceTeam 0"_s;
  }
  void ApplyCommand() {
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, command);
    QCOMPARE(TCatalogue::ApplyCommand(TCatalogue::Entry(Index(control)), value), command);
  }

  // A reply loses an end-of-transmission byte if it still has one, then at most one line feed.
  // Whatever else it holds belongs to the value, blanks and carriage returns included.
  void DownloadValue_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("value");
    QTest::newRow("value and line feed") << "15\n"_ba << u"15"_s;
    QTest::newRow("terminator still on") << "15\n\x04"_ba << u"15"_s;
    // "15\n\n" keeps its first line feed, which would be lost if the decoder trimmed the end
    // instead of removing one character.
    QTest::newRow("only one line feed goes") << "15\n\n"_ba << u"15\n"_s;
    QTest::newRow("no line feed") << "15"_ba << u"15"_s;
    QTest::newRow("blanks stay") << " 1 \n"_ba << u" 1 "_s;
    QTest::newRow("carriage return stays") << "1\r\n"_ba << u"1\r"_s;
    QTest::newRow("lines inside") << "a\nb\n"_ba << u"a\nb"_s;
    QTest::newRow("only a line feed") << "\n"_ba << u""_s;
    QTest::newRow("empty") << ""_ba << u""_s;
    // The byte E9 stands for one character in Latin-1 but is not valid UTF-8 in this position, so
    // this row fails if the reply is decoded as UTF-8.
    QTest::newRow("latin-1") << "\xE9t\xE9\n"_ba << u"\u00E9t\u00E9"_s;
  }
  void DownloadValue() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, value);
    QCOMPARE(TCatalogue::DownloadValue(reply), value);
  }

  void FillValue_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("slot");
    // An optional with a value is put into the control, even when that value is empty text; an
    // optional without one leaves the control as it is.
    QTest::addColumn<std::optional<QString>>("fill");
    QTest::newRow("text") << u"VoteTimeEdit"_s << u"90"_s << std::optional(u"90"_s);
    QTest::newRow("empty text empties") << u"VoteTimeEdit"_s << u""_s << std::optional(u""_s);
    QTest::newRow("error text shown")
        << u"VoteTimeEdit"_s << u"Unknown Command"_s << std::optional(u"Unknown Command"_s);
    QTest::newRow("switch 1") << u"VotingCheckBox"_s << u"1"_s << std::optional(u"1"_s);
    QTest::newRow("switch 0") << u"VotingCheckBox"_s << u"0"_s << std::optional(u"0"_s);
    // A switch accepts exactly "0" or "1" from a download. Near misses such as "1 " or "01" leave
    // the box alone, so an error reply cannot tick or clear it. Loading a profile is more lenient,
    // as LoadSwitch shows.
    const std::optional<QString> keep;
    for (const QString& other :
         {u""_s, u"1 "_s, u"1\r"_s, u" 0"_s, u"01"_s, u"2"_s, u"true"_s, u"Unknown Command"_s})
      QTest::addRow("switch \"%s\" keeps", qPrintable(other))
          << u"RecordCheckBox"_s << other << keep;
  }
  void FillValue() {
    QFETCH(QString, control);
    QFETCH(QString, slot);
    QFETCH(std::optional<QString>, fill);
    QCOMPARE(TCatalogue::FillValue(TCatalogue::Entry(Index(control)), slot), fill);
  }

  // Slot k - 1 fills setting k; the spare last slot fills nothing.
  void FillValuesPairsSlots() {
    TCatalogue::TSlots slots;
    // There are more slots than settings, so std::min keeps the index passed to Entry() within the
    // catalogue. Text slots hold their own index, which makes a shifted pairing visible; switch
    // slots hold "1" at odd positions and "0" at even ones.
    for (int i = 0; i < TCatalogue::kSlotCount; ++i)
      slots[i] = TCatalogue::Entry(std::min(i, TCatalogue::kCount - 1)).kind == TSettingKind::Text
                     ? QString::number(i)
                     : TCatalogue::SwitchValue(i % 2 == 1);
    const TCatalogue::TUpdates updates = TCatalogue::FillValues(slots);
    for (int i = 0; i < TCatalogue::kCount; ++i) QCOMPARE(updates[i], std::optional(slots[i]));
  }

  // --- profiles ---

  void SaveStartUpStateToNewFile() {
    QString error;
    QVERIFY(TSettingsProfile::Save(Path(), StartUpValues(), &error));
    // Compared byte for byte, so the spelling of the keys, their order and the line ends are all
    // fixed here, not only the values.
    QCOMPARE(ReadFile(Path()), kStartUpProfile);
    QVERIFY(error.isEmpty());
  }

  void SaveLoadRoundTrip() {
    TCatalogue::TValues values;
    // Each text value carries its index and an inner blank, so swapped keys or a value cut at the
    // blank would show. Switches are off at every third index.
    for (int i = 0; i < TCatalogue::kCount; ++i)
      values[i] = TCatalogue::Entry(i).kind == TSettingKind::Text
                      ? u"v%1 x"_s.arg(i)
                      : TCatalogue::SwitchValue(i % 3 != 0);
    // The longest value that is still read back whole. Longer ones are cut on loading, as
    // LoadHandEditedTexts checks.
    values[Index(u"TimeLimitEdit")] = QString(TSettingsProfile::kMaxValueLength, u'9');
    values[Index(u"RoundsEdit")] = QString();
    QString error;
    QVERIFY(TSettingsProfile::Save(Path(), values, &error));
    const TCatalogue::TUpdates loaded = TSettingsProfile::Load(Path());
    for (int i = 0; i < TCatalogue::kCount; ++i) QCOMPARE(loaded[i], std::optional(values[i]));

    // Saving again changes the values in place.
    values[Index(u"FreeViewCheckBox")] = TCatalogue::SwitchValue(false);
    values[Index(u"StartDelayEdit")] = u"1"_s;
    QVERIFY(TSettingsProfile::Save(Path(), values, &error));
    QCOMPARE(TSettingsProfile::Load(Path())[Index(u"FreeViewCheckBox")], std::optional(u"0"_s));
    QCOMPARE(TSettingsProfile::Load(Path())[Index(u"StartDelayEdit")], std::optional(u"1"_s));
    // One section line and 25 keys. The count is still 26 after the second save, so the keys were
    // overwritten and not added again.
    QCOMPARE(ReadFile(Path()).count("\n"), 26);
  }

  // A switch in a profile is read as an integer: blanks around it, one optional sign, then decimal
  // digits or hexadecimal ones after "$", "x" or "0x". Zero clears the box, another number ticks
  // it, and text that is no such number, or is out of range, leaves it.
  void LoadSwitch_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<QString>>("fill");
    const std::optional<QString> on(u"1"_s), off(u"0"_s), keep;
    QTest::newRow("1") << "1"_ba << on;
    QTest::newRow("2") << "2"_ba << on;
    QTest::newRow("negative") << "-7"_ba << on;
    QTest::newRow("plus sign") << "+1"_ba << on;
    QTest::newRow("0") << "0"_ba << off;
    QTest::newRow("-0") << "-0"_ba << off;
    QTest::newRow("leading zeros") << "0001"_ba << on;
    QTest::newRow("blanks around") << "  1\t"_ba << on;
    QTest::newRow("0x10") << "0x10"_ba << on;
    QTest::newRow("0X0") << "0X0"_ba << off;
    QTest::newRow("$10") << "$10"_ba << on;
    QTest::newRow("$0") << "$0"_ba << off;
    QTest::newRow("x1f") << "x1f"_ba << on;
    QTest::newRow("XaB") << "XaB"_ba << on;
    QTest::newRow("signed hex") << "-$1"_ba << on;
    QTest::newRow("largest int") << "2147483647"_ba << on;
    QTest::newRow("smallest int") << "-2147483648"_ba << on;
    // Hexadecimal may use all 32 bits, although the same number written in decimal would be beyond
    // the largest int.
    QTest::newRow("hex all bits") << "$FFFFFFFF"_ba << on;
    // One more than the largest 32-bit int, 2147483647. The row after it is one less than the
    // smallest.
    QTest::newRow("decimal too large") << "2147483648"_ba << keep;
    QTest::newRow("decimal too small") << "-2147483649"_ba << keep;
    QTest::newRow("far too large") << "99999999999999999999"_ba << keep;
    // The lowest 32 bits of this number are all zero. A reader that dropped the higher bits would
    // get 0 and clear the box, whereas the overflow has to leave it alone.
    QTest::newRow("zero too large") << "0x100000000"_ba << keep;
    QTest::newRow("true") << "true"_ba << keep;
    QTest::newRow("empty") << ""_ba << keep;
    QTest::newRow("sign only") << "-"_ba << keep;
    QTest::newRow("$ only") << "$"_ba << keep;
    QTest::newRow("0x only") << "0x"_ba << keep;
    // Without a prefix the digits are decimal, so the "f" makes the whole text invalid; the
    // leading 1 is not used by itself.
    QTest::newRow("hex digit without prefix") << "1f"_ba << keep;
    QTest::newRow("decimal point") << "1.0"_ba << keep;
    QTest::newRow("inner blank") << "1 0"_ba << keep;
    QTest::newRow("two signs") << "--1"_ba << keep;
    // The sign has to stand before the prefix: "-$1" above is a number, "$-1" is not.
    QTest::newRow("sign after prefix") << "$-1"_ba << keep;
  }
  // A profile edited by hand: any number sets the box, anything else leaves it.
  void LoadSwitch() {
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QString>, fill);
    WriteFile(Path(), "[ServerSettings]\nFreeView=" + value + "\nNoseCam=1\n");
    const TCatalogue::TUpdates loaded = TSettingsProfile::Load(Path());
    QCOMPARE(loaded[Index(u"FreeViewCheckBox")], fill);
    QCOMPARE(loaded[Index(u"NoseCamCheckBox")], std::optional(u"1"_s));
  }

  void LoadHandEditedTexts() {
    const QByteArray long3000(3000, 'a');
    // Departs from what the program writes in several ways at once: a comment line, CRLF line
    // ends, other capitals in section and key names, and blanks around the equals sign and the
    // value. None of these may hide a key or end up in a value.
    WriteFile(Path(),
              "; kept by hand\r\n"
              "[serversettings]\r\n"
              "playersneededtostart = 8\r\n"
              "STARTDELAY=  15 \r\n"
              "SpawnTime=" +
                  long3000 + "\r\nhitindicator=1\r\n");
    const TCatalogue::TUpdates loaded = TSettingsProfile::Load(Path());
    QCOMPARE(loaded[Index(u"PlayersNeededEdit")], std::optional(u"8"_s));
    QCOMPARE(loaded[Index(u"StartDelayEdit")], std::optional(u"15"_s));
    // The 3000 characters are cut to the maximum length, not rejected, and hitindicator on the
    // next line is still found.
    QCOMPARE(loaded[Index(u"SpawnTimeEdit")],
             std::optional(QString(TSettingsProfile::kMaxValueLength, u'a')));
    QCOMPARE(loaded[Index(u"HitIndicatorCheckBox")], std::optional(u"1"_s));
    // Missing keys: edits emptied, boxes kept.
    QCOMPARE(loaded[Index(u"ScoreLimitEdit")], std::optional(u""_s));
    // A missing switch key gives an optional without a value, not "0", so loading a short profile
    // does not clear boxes.
    QCOMPARE(loaded[Index(u"VotingCheckBox")], std::optional<QString>());
  }

  void LoadWithoutProfile_data() {
    // No content at all means that the file is not created, which is a different case from an
    // empty file.
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::newRow("missing file") << std::optional<QByteArray>();
    QTest::newRow("empty file") << std::optional(""_ba);
    QTest::newRow("other section only")
        << std::optional("[Settings]\nFreeView=1\nStartDelay=3\n"_ba);
  }
  void LoadWithoutProfile() {
    QFETCH(std::optional<QByteArray>, content);
    if (content) WriteFile(Path(), *content);
    const TCatalogue::TUpdates loaded = TSettingsProfile::Load(Path());
    // All three cases have the same result: text entries get an empty string, which clears their
    // edits, and switches get no value. The third also proves that keys of another section are not
    // picked up.
    for (int i = 0; i < TCatalogue::kCount; ++i)
      QCOMPARE(loaded[i], TCatalogue::Entry(i).kind == TSettingKind::Text
                              ? std::optional(QString())
                              : std::optional<QString>());
    // Loading must not create the file it failed to find.
    QCOMPARE(QFile::exists(Path()), content.has_value());
  }

  void SaveOverProfileKeepsTheRest() {
    // "startdelay" is spelt differently from the program's own key, AutoBalance is already there,
    // and FreeView also stands in another section. Saving has to reuse the first two and leave the
    // third at 7.
    WriteFile(Path(),
              "; my server\n"
              "[Other]\n"
              "FreeView=7\n"
              "\n"
              "[ServerSettings]\n"
              "Comment=keep me\n"
              "startdelay = old\n"
              "AutoBalance=1\n"
              "\n"
              "[Last]\n"
              "x=y\n");
    TCatalogue::TValues values = StartUpValues();
    values[Index(u"StartDelayEdit")] = u"20"_s;
    QString error;
    QVERIFY(TSettingsProfile::Save(Path(), values, &error));
    QByteArray expected =
        "; my server\n"
        "[Other]\n"
        "FreeView=7\n"
        "\n"
        "[ServerSettings]\n"
        "Comment=keep me\n"
        "startdelay = 20\n"
        "AutoBalance=0\n"_ba;
    // The keys not yet in the section follow its last key, in profile order.
    for (QByteArray line : kStartUpProfile.split('\n').mid(2, 23)) expected += line + '\n';
    // The blank line that ended the section stays between the added keys and the next section.
    expected += "\n[Last]\nx=y\n";
    QCOMPARE(ReadFile(Path()), expected);
  }

  void SaveToReadOnlyFile() {
    const QByteArray before = "[ServerSettings]\nStartDelay=5\n";
    WriteFile(Path(), before);
    // Without any write bit the store refuses the file even for root.
    QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QString error;
    QVERIFY(!TSettingsProfile::Save(Path(), StartUpValues(), &error));
    QCOMPARE(error, u"Unable to write to "_s + Path() + u'.');
    // The write bit is given back so that the temporary folder can also be removed where read-only
    // files cannot be deleted. The read after it shows that the refused save left the content
    // unchanged.
    QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(ReadFile(Path()), before);
  }

  void SaveIntoMissingFolder() {
    const QString path = m_dir->filePath(u"no such folder/profile.con"_s);
    QString error;
    // Save does not create missing parent folders; it fails with the same message as for a file it
    // cannot write.
    QVERIFY(!TSettingsProfile::Save(path, StartUpValues(), &error));
    QCOMPARE(error, u"Unable to write to "_s + path + u'.');
  }

  // Writing stops at the first key that fails; the keys before it stay in the file.
  void SaveStopsAtFailingKey() {
    TCatalogue::TValues values = StartUpValues();
    values[Index(u"StartDelayEdit")] = u"1"_s;
    values[Index(u"EndDelayEdit")] = u"a line\nbreak"_s;  // the store cannot keep it
    // Set to "1" although the save never gets this far: AutoBalance is the last key and EndDelay,
    // the fifth, has already failed.
    values[Index(u"AutoBalanceCheckBox")] = u"1"_s;
    QString error;
    QVERIFY(!TSettingsProfile::Save(Path(), values, &error));
    QCOMPARE(error, u"Unable to write to "_s + Path() + u'.');
    // Four keys come before EndDelay in profile order, and they are on disk although Save returned
    // false. A failed save can therefore leave a partly written profile; it is not rolled back.
    QCOMPARE(
        ReadFile(Path()),
        "[ServerSettings]\nStartDelay=1\nSpawnTime=\nPlayersNeededtoStart=\nManDownTime=\n"_ba);
  }

  // --- the tab ---

  void TabShowsEveryEntry() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    QVERIFY(tab);
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      const TSettingEntry& entry = TCatalogue::Entry(i);
      // Edit() and CheckBox() take the same catalogue index, and exactly one of them returns a
      // widget. The cast to QWidget* gives both branches one type, and the check below makes sure
      // that the other accessor returns null.
      QWidget* control = entry.kind == TSettingKind::Text ? static_cast<QWidget*>(tab->Edit(i))
                                                          : static_cast<QWidget*>(tab->CheckBox(i));
      QVERIFY2(control, qPrintable(entry.control.toString()));
      QCOMPARE(control->objectName(), entry.control.toString());
      QVERIFY(!(entry.kind == TSettingKind::Text ? static_cast<QWidget*>(tab->CheckBox(i))
                                                 : static_cast<QWidget*>(tab->Edit(i))));
      if (QCheckBox* box = tab->CheckBox(i)) {
        QCOMPARE(box->text(), entry.caption.toString());
        QVERIFY(!box->isChecked());
      } else {
        QVERIFY(tab->Edit(i)->text().isEmpty());
        // A check box carries its own caption, but an edit has a separate label. It is found
        // through its buddy, which is also what makes a label's shortcut key move the focus to the
        // edit.
        const auto labels = tab->findChildren<QLabel*>();
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](QLabel* l) { return l->buddy() == control; });
        QVERIFY(label != labels.end());
        QCOMPARE((*label)->text(), entry.caption.toString());
      }
    }
    // Right to left puts the box on the right of its caption; the other boxes are not checked for
    // this.
    QCOMPARE(tab->CheckBox(Index(u"VotingCheckBox"))->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(tab->Values(), StartUpValues());
  }

  // The uneven capitals in names such as manDownEdit and SoldierSplashedit belong to the object
  // names. The lists are compared case-sensitively, so they have to be written the same way here.
  void TabGroups_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("Timers") << u"Timers"_s
                            << QStringList{u"StartDelayEdit"_s, u"SpawnTimeEdit"_s,
                                           u"PlayersNeededEdit"_s, u"manDownEdit"_s,
                                           u"EndDelayEdit"_s};
    QTest::newRow("Scoring") << u"Scoring"_s
                             << QStringList{u"TicketRatioEdit"_s, u"TimeLimitEdit"_s,
                                            u"RoundsEdit"_s, u"ScoreLimitEdit"_s};
    QTest::newRow("Friendly Fire") << u"Friendly Fire"_s
                                   << QStringList{u"SoldierFFEdit"_s, u"SoldierSplashedit"_s,
                                                  u"VehicleFFEdit"_s, u"VehicleSplashEdit"_s};
    QTest::newRow("View Settings") << u"View Settings"_s
                                   << QStringList{u"FreeViewCheckBox"_s, u"ExternalViewsCheckBox"_s,
                                                  u"NoseCamCheckBox"_s, u"HitIndicatorCheckBox"_s};
    QTest::newRow("Team Killing") << u"Team Killing"_s
                                  << QStringList{u"PunishCheckBox"_s, u"DefaultPunishCheckBox"_s,
                                                 u"NumberofPunishEdit"_s};
    QTest::newRow("Voting") << u"Voting"_s
                            << QStringList{u"VotingCheckBox"_s, u"VoteTimeEdit"_s,
                                           u"MinPlayersVoteEdit"_s};
    QTest::newRow("Other") << u"Other"_s
                           << QStringList{u"RecordCheckBox"_s, u"AutoBalanceCheckBox"_s};
  }
  void TabGroups() {
    QFETCH(QString, group);
    QFETCH(QStringList, controls);
    TAppFixture app;
    app.Start();
    auto* outer = app.Find<QGroupBox>("SettingsGroupBox");
    QCOMPARE(outer->title(), u"Settings"_s);
    QGroupBox* box = nullptr;
    // The groups have no object names to search by here, so the inner box is picked by its title.
    // findChildren() looks through all levels but does not return the outer box itself.
    for (QGroupBox* candidate : outer->findChildren<QGroupBox*>())
      if (candidate->title() == group) box = candidate;
    QVERIFY(box);
    // The group also holds labels and other helper widgets. Only those whose object name is in the
    // catalogue are counted, so a setting placed in the wrong group makes two rows fail.
    QStringList found;
    for (QWidget* child : box->findChildren<QWidget*>())
      if (TCatalogue::IndexOfControl(child->objectName()) >= 0) found.append(child->objectName());
    // findChildren() gives an order that says nothing about the layout, so both lists are sorted
    // and only membership is compared.
    found.sort();
    controls.sort();
    QCOMPARE(found, controls);
  }

  // At the main window's smallest size every control of the tab is in the page, none squeezed
  // below what its text needs, and each caption sits left of its edit.
  void TabFitsSmallestWindow() {
    TAppFixture app;
    TMainForm* form = app.Start();
    form->show();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    // The page has to be the current one while the window is shown; a hidden tab page need not
    // have its final layout, and the geometry checks below would measure nothing useful.
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(tab);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // A precondition of the test: the window has to open at its minimum size, otherwise the checks
    // below would pass with room to spare.
    QCOMPARE(form->size(), form->minimumSize());
    const QList<QWidget*> widgets = tab->findChildren<QWidget*>();
    // Keeps the loop from passing on a nearly empty page. The catalogue alone gives 25 controls,
    // and the edits have labels besides.
    QVERIFY(widgets.size() > 40);
    for (QWidget* widget : widgets) {
      // The byte array has to be a variable: name points into it, and a temporary would be gone
      // before the messages below use it.
      const QByteArray nameBytes = widget->objectName().toLatin1();
      const char* name = nameBytes.constData();
      // A widget's position is relative to its parent, which may be a group box, so it is first
      // mapped to the tab's coordinates. Widgets without a size hint report -1 and pass the two
      // checks that follow.
      QVERIFY2(tab->rect().contains(QRect(widget->mapTo(tab, QPoint(0, 0)), widget->size())), name);
      QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name);
      QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), name);
      if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) {
        const QRect labelRect(label->mapTo(tab, QPoint(0, 0)), label->size());
        const QRect editRect(label->buddy()->mapTo(tab, QPoint(0, 0)), label->buddy()->size());
        // QRect::right() is the last pixel inside the rectangle: a label at x 10 that is 50 wide
        // ends at 59, so an edit starting at 60 passes and one starting at 59 overlaps and fails.
        QVERIFY2(labelRect.right() < editRect.left(), name);
        QVERIFY2(labelRect.center().y() == editRect.center().y(), name);
      }
    }
    // KORVANE_SCREENSHOT=file.png keeps a picture of the page to look at.
    if (qEnvironmentVariableIsSet("KORVANE_SCREENSHOT"))
      QVERIFY(form->grab().save(qEnvironmentVariable("KORVANE_SCREENSHOT")));
  }

  void TabNoteAndButtons() {
    TAppFixture app;
    TMainForm* form = app.Start();
    form->show();
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(app.Find("SettingsTabSheet"));
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(app.Find<QLabel>("NoteLabel")->text(),
             u"Note: Changes are semi-permanent. They will last between map changes but will be "
             u"lost if the server crashes."_s);
    QStringList captions;
    // Starts below zero so that a first button at x 0 is accepted. Each later button has to stand
    // strictly to the right of the one before, which fixes the order of the names in the list.
    int lastX = -1;
    for (const char* name :
         {"ApplyButton", "SaveProfileButton", "LoadProfileButton", "DownloadSettingsButton"}) {
      QPushButton* button = app.Find<QPushButton>(name);
      QVERIFY2(button, name);
      captions.append(button->text());
      QVERIFY(button->x() > lastX);
      lastX = button->x();
      // Checked against the whole window instead of the tab, so a button cut off at the window's
      // edge fails.
      QVERIFY2(form->rect().contains(QRect(button->mapTo(form, QPoint(0, 0)), button->size())),
               name);
    }
    QCOMPARE(captions, (QStringList{u"Apply"_s, u"Save Profile"_s, u"Load Profile"_s,
                                    u"Get settings\nfrom server"_s}));
  }

  void TabSetValues() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    const int voting = Index(u"VotingCheckBox");
    const int record = Index(u"RecordCheckBox");
    const int voteTime = Index(u"VoteTimeEdit");
    // The record box and the rounds edit are changed first but get no update. Their values must
    // still be there after SetValues(), which shows that an optional without a value is skipped
    // and not treated as "0" or empty text.
    tab->CheckBox(record)->setChecked(true);
    tab->Edit(Index(u"RoundsEdit"))->setText(u"typed"_s);
    TCatalogue::TUpdates updates;
    updates[voting] = u"1"_s;
    // The blanks have to come back unchanged from Values(): the tab does not trim text in either
    // direction.
    updates[voteTime] = u" 90 "_s;
    tab->SetValues(updates);
    TCatalogue::TValues expected = StartUpValues();
    expected[voting] = u"1"_s;
    expected[record] = u"1"_s;
    expected[voteTime] = u" 90 "_s;
    expected[Index(u"RoundsEdit")] = u"typed"_s;
    QCOMPARE(tab->Values(), expected);
    // SetValue() sets a single control and takes the same "0" and "1" texts for a switch.
    tab->SetValue(voting, u"0"_s);
    QVERIFY(!tab->CheckBox(voting)->isChecked());
  }

  // --- profiles through the tab's buttons ---

  // Each dialog proposes the default name first and then the file last chosen in it, always
  // opening in the program's folder; cancelling writes and changes nothing.
  void ProfileDialogs() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    const QString folder = app.programDir.path();
    const QString filter = u"Config Files (*.con);;All files (*.*)"_s;
    const QString saveTitle = u"Select config file for saved server settings"_s;
    const QString loadTitle = u"Select server settings config file to load"_s;
    // Builds the line the fixture's dialogs are expected to record for each file dialog: title,
    // folder, filter and proposed name, joined by "|".
    const auto record = [&](const QString& title, const QString& proposed) {
      return title + u'|' + folder + u'|' + filter + u'|' + proposed;
    };
    tab->Edit(Index(u"ScoreLimitEdit"))->setText(u"300"_s);
    const TCatalogue::TValues before = tab->Values();
    const QString first = m_dir->filePath(u"first.con"_s);
    const QString second = m_dir->filePath(u"second"_s);

    // Each dialog takes the next answer from this queue. An empty string, or an empty queue,
    // counts as cancelling.
    app.dialogs.fileAnswers = {QString(), first, second};
    app.Click("SaveProfileButton");  // cancelled
    // Both the chosen files' folder and the program's folder are checked, because the default name
    // would land in the latter.
    QVERIFY(QDir(m_dir->path()).isEmpty());
    QVERIFY(QDir(folder).entryList({u"*.con"_s}).isEmpty());
    app.Click("SaveProfileButton");
    app.Click("SaveProfileButton");
    // By now the save dialog has been answered with two files, yet the load dialog must start from
    // the default name: each of the two remembers its own file.
    app.dialogs.fileAnswers = {QString(), first};
    app.Click("LoadProfileButton");  // cancelled
    QCOMPARE(tab->Values(), before);
    app.Click("LoadProfileButton");
    app.Click("LoadProfileButton");  // cancelled: the queue is empty
    // Three save dialogs, then three load dialogs. The second of each still proposes the default
    // because the first was cancelled; the third proposes first.con, chosen in the second. The
    // choice of "second" does not appear, since no save dialog follows it.
    QCOMPARE(app.dialogs.fileDialogs,
             (QStringList{record(saveTitle, u"ServerProfile.con"_s),
                          record(saveTitle, u"ServerProfile.con"_s), record(saveTitle, first),
                          record(loadTitle, u"ServerProfile.con"_s),
                          record(loadTitle, u"ServerProfile.con"_s), record(loadTitle, first)}));
    // A name without an extension is used as typed.
    QVERIFY(QFile::exists(first));
    QVERIFY(QFile::exists(second));
    // first.con was saved from these same values, so loading it leaves the tab as it was.
    QCOMPARE(tab->Values(), before);
    QVERIFY(app.Log().isEmpty());
    QVERIFY(app.dialogs.errors.isEmpty());
  }

  void ProfileRoundTripThroughButtons() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    TCatalogue::TValues values;
    // Switches are on at even indexes here and at odd ones before loading, so each box has to
    // change back; the texts differ in the same way.
    for (int i = 0; i < TCatalogue::kCount; ++i)
      values[i] = TCatalogue::Entry(i).kind == TSettingKind::Text
                      ? u"value %1"_s.arg(i)
                      : TCatalogue::SwitchValue(i % 2 == 0);
    for (int i = 0; i < TCatalogue::kCount; ++i) tab->SetValue(i, values[i]);
    app.dialogs.fileAnswers = {Path()};
    app.Click("SaveProfileButton");
    QCOMPARE(ReadFile(Path()).count("\n"), 26);

    // Every control changed before loading, so each one must come from the file.
    for (int i = 0; i < TCatalogue::kCount; ++i)
      tab->SetValue(i, TCatalogue::Entry(i).kind == TSettingKind::Text
                           ? u"other"_s
                           : TCatalogue::SwitchValue(i % 2 != 0));
    app.dialogs.fileAnswers = {Path()};
    app.Click("LoadProfileButton");
    QCOMPARE(tab->Values(), values);
    QVERIFY(app.Log().isEmpty());
    QVERIFY(app.dialogs.errors.isEmpty());
  }

  void SaveProfileToReadOnlyFileThroughButton() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    const QByteArray before = "[ServerSettings]\nStartDelay=5\n";
    WriteFile(Path(), before);
    QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    tab->Edit(Index(u"StartDelayEdit"))->setText(u"20"_s);
    tab->CheckBox(Index(u"NoseCamCheckBox"))->setChecked(true);
    const TCatalogue::TValues values = tab->Values();
    app.dialogs.fileAnswers = {Path()};
    app.Click("SaveProfileButton");
    // The failure is reported once in an error dialog and does not reach the log, which is checked
    // below. The controls keep the values that could not be saved.
    QCOMPARE(app.dialogs.errors, QStringList{u"Unable to write to "_s + Path() + u'.'});
    QCOMPARE(tab->Values(), values);
    QVERIFY(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(ReadFile(Path()), before);
    QVERIFY(app.Log().isEmpty());
    // The failed file is still the one proposed next time.
    app.Click("SaveProfileButton");
    // The answer queue is empty, so this second dialog is cancelled and writes nothing, but its
    // proposed name is recorded. The path is remembered when it is chosen, not when the save
    // succeeds.
    QVERIFY(app.dialogs.fileDialogs.last().endsWith(u'|' + Path()));
  }

  // Loading a file without the section empties the edits and keeps the boxes.
  void LoadProfileWithoutSectionThroughButton() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    WriteFile(Path(), "[Other]\nStartDelay=3\n");
    // "1" is valid for both kinds: it ticks the boxes and gives the edits some text, so both the
    // clearing and the keeping can be seen after the load.
    for (int i = 0; i < TCatalogue::kCount; ++i) tab->SetValue(i, u"1"_s);
    app.dialogs.fileAnswers = {Path()};
    app.Click("LoadProfileButton");
    for (int i = 0; i < TCatalogue::kCount; ++i)
      QCOMPARE(tab->Value(i), TCatalogue::Entry(i).kind == TSettingKind::Text ? QString() : u"1"_s);
  }

  // A large profile is read on the background thread: its values show once it is read, and a
  // profile loaded after it wins however long the large one takes.
  void LargeProfileLoadsInTheBackground() {
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    QByteArray large;
    // Adds small sections until the file is just over the size from which the tab reads in the
    // background. The growing size is part of each section name, which keeps the names different.
    while (large.size() <= TSettingsTab::kReadInBackgroundBytes)
      large += "[Other" + QByteArray::number(large.size()) + "]\nkey=value\n";
    // The wanted section comes last, after all the filler, so the value 20 can only come from
    // reading the file to its end.
    WriteFile(Path(), large + "[ServerSettings]\nStartDelay=20\n");
    const QString small = m_dir->filePath(u"small.con"_s);
    WriteFile(small, "[ServerSettings]\nStartDelay=7\n");
    QLineEdit* startDelay = tab->Edit(Index(u"StartDelayEdit"));
    startDelay->setText(u"1"_s);

    app.dialogs.fileAnswers = {Path()};
    app.Click("LoadProfileButton");
    // Still loading right after the click, which proves that the background path was taken. The
    // values can arrive only once the event loop runs, as it does in the polling line below.
    QVERIFY(tab->LoadingProfile());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->LoadingProfile(), 10000);
    QCOMPARE(startDelay->text(), u"20"_s);

    // Second part: the large file is requested first and the small one straight after it. The
    // small one is below the limit, so its 7 is there as soon as the click returns.
    startDelay->setText(u"1"_s);
    app.dialogs.fileAnswers = {Path(), small};
    app.Click("LoadProfileButton");
    app.Click("LoadProfileButton");
    QCOMPARE(startDelay->text(), u"7"_s);
    // The newer load also ends the loading state, although the large file may still be being read.
    QVERIFY(!tab->LoadingProfile());
    // The large one's values, read meanwhile, are not shown over the newer ones.
    Background::Drain();
    // After the background work has finished, this delivers whatever it queued for the window.
    // Without both steps the last check could pass simply because the older result had not arrived
    // yet.
    QCoreApplication::processEvents();
    QCOMPARE(startDelay->text(), u"7"_s);
    QVERIFY(app.dialogs.errors.isEmpty());
  }

  // --- apply and download without a connection ---

  void SequenceButtonsWhileDisconnected_data() {
    // Both buttons start a sequence of commands and must refuse in the same way, so one test body
    // serves both rows.
    QTest::addColumn<QString>("button");
    QTest::newRow("apply") << u"ApplyButton"_s;
    QTest::newRow("download") << u"DownloadSettingsButton"_s;
  }
  void SequenceButtonsWhileDisconnected() {
    QFETCH(QString, button);
    TAppFixture app;
    app.Start();
    auto* tab = app.Find<TSettingsTab>("SettingsTabSheet");
    tab->Edit(Index(u"VoteTimeEdit"))->setText(u"90"_s);
    const TCatalogue::TValues values = tab->Values();
    app.Click(button.toLatin1().constData());
    // Exactly one line is logged, not one for each of the 25 settings, so the sequence stops
    // before its first command.
    QCOMPARE(app.Log(), QStringList{u"Error not connected..."_s});
    // Neither button may stay disabled and neither state flag may stay set, or the user could not
    // try again after connecting. The typed 90 has to survive a refused download as well.
    QVERIFY(app.Find<QPushButton>("ApplyButton")->isEnabled());
    QVERIFY(app.Find<QPushButton>("DownloadSettingsButton")->isEnabled());
    QVERIFY(!tab->Applying());
    QVERIFY(!tab->Downloading());
    QCOMPARE(tab->Values(), values);
  }

 private:
  // Gives the name only and creates nothing; tests that need an existing profile write it first.
  // It is valid once init() has made the folder.
  QString Path() const { return m_dir->filePath(u"ServerProfile.con"_s); }

  // Owns the folder of the current case; destroying the object removes the folder and its files.
  std::unique_ptr<QTemporaryDir> m_dir;
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TServerSettingsTest)
#include "tst_serversettings.moc"
