// The player store against a floor: the very same SQL statements run through SQLite's C API
// on the same file in the same run. Times one 64-player list from the call until it is
// committed (and the caller's own share of it), and a name search over a large store. Then
// the Bans tab's filter over a million-row ban list: the longest gap between event-loop turns
// from each keystroke until the narrowed list is shown, against the same loop idle as long.

#include "support/benchprogram.h"
#include "support/benchsupport.h"
#include "support/gapmeter.h"

#include "players/banstab.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "store/storesql.h"
#include "uisupport/listbox.h"
#include "uisupport/rowfilter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
// Players in one list. It is also the group size in DataList and the lower bound for the players
// and sightings options.
constexpr int kListSize = 64;
// Limits of the verdicts at the end: wall time in milliseconds for the caller's share, a
// program-to-floor ratio for the search, and milliseconds for the longest gap.
constexpr double kShareTargetMs = 0.5;
constexpr double kSearchTarget = 1.3;
constexpr double kFrameMs = 16.0;
const QString kServer = u"203.0.113.5:4711"_s;
// A fixed start in UTC keeps the data set the same whatever the day or time zone of the run.
const QDateTime kStart = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

// Gives a fixed-width key of 32 hexadecimal digits: 255 becomes thirty zeros and "ff". With equal
// widths and lowercase digits, text order is also number order.
QString Key(int n) {
  return QString::number(n, 16).rightJustified(32, u'0');
}

// Names as players choose them: a few syllables, sometimes a clan tag, a number.
QString PlayerName(int player, int variant) {
  static const char* const syllables[] = {"ka", "zor", "mi",  "vex", "tal", "ro",  "nix", "dra",
                                          "ul", "fen", "gar", "shi", "bo",  "lek", "yu",  "qua"};
  // Four of the eight entries are empty, so about half of the names carry no tag.
  static const char* const tags[] = {"", "", "[ABC]", "=XYZ=", "", "-77th-", "", "{SAS}"};
  // The name depends only on player and variant, so each build gives the same data. Unsigned
  // arithmetic wraps by definition, so large player numbers are no problem. Player 0 with variant
  // 0 starts from seed 0, gets no tag and two syllables, and becomes "kabo".
  quint32 seed = quint32(player) * 2654435761u + quint32(variant) * 40503u;
  QString name = QString::fromLatin1(tags[seed % 8]);
  seed /= 8;
  // Two to four syllables.
  const int count = 2 + int(seed % 3);
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes the syllable from the upper bits, because the low bits of such a generator repeat
    // after a very short cycle.
    name += QString::fromLatin1(syllables[(seed >> 16) % 16]);
  }
  // Only odd variants get a number, from 0 to 99.
  if (variant % 2) name += QString::number(seed % 100);
  return name;
}

// The data set: groups of 64 players, each group listed in `perPlayer` consecutive lists a
// minute apart (one session each), on one of four servers; players change name mid-way.
TPlayerListSeen DataList(int list, int players, int perPlayer) {
  const int group = list / perPlayer;
  const int round = list % perPlayer;
  TPlayerListSeen seen{
      u"203.0.113.%1:4711"_s.arg(group % 4), kStart.addSecs(qint64(list) * 60), {}};
  for (int s = 0; s < kListSize; ++s) {
    // Wraps to player 0 when the groups run past the last player. A list holds no player twice as
    // long as `players` is at least 64, which main ensures.
    const int player = (group * kListSize + s) % players;
    // The address carries the low three bytes of the player number: player 70000 is at
    // 10.1.17.112. It stays the same when the name changes; the port follows the place in the
    // list.
    seen.players.append({Key(player), PlayerName(player, round * 2 / perPlayer),
                         u"10.%1.%2.%3:%4"_s.arg(player >> 16 & 255)
                             .arg(player >> 8 & 255)
                             .arg(player & 255)
                             .arg(20000 + s)});
  }
  return seen;
}

// The floor: SQLite's C API, the same statements, its inputs prepared beforehand.
class TFloor {
 public:
  // Opens without SQLITE_OPEN_CREATE and prepares every statement at once, so the file and its
  // tables must exist already. That is why main finishes the build first.
  explicit TFloor(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
      Fail(u"floor: cannot open "_s + path);
    // The store has the same file open during the run, so a lock it holds makes the floor wait up
    // to five seconds instead of failing at once.
    sqlite3_busy_timeout(m_db, 5000);
    // Makes SQLite sync to disk at commit, so the floor's ingest time includes that cost.
    Exec("PRAGMA synchronous=FULL");
    // The position in m_statements is the enumerator's number, which Bound relies on. A statement
    // added to TStoreSql after Recent would not be prepared here. Preparing them now keeps
    // compiling these statements out of the timed calls.
    for (int i = 0; i <= int(TStoreSql::Recent); ++i) {
      const QByteArray sql = StoreSql(TStoreSql(i), TStoreKind::SQLite).toUtf8();
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr) != SQLITE_OK)
        Fail(u"floor: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
      m_statements.push_back(statement);
    }
  }
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  ~TFloor() {
    for (sqlite3_stmt* statement : m_statements) sqlite3_finalize(statement);
    sqlite3_close(m_db);
  }

  // One player of a list in the form SQLite takes: UTF-8 text and milliseconds since the epoch.
  // Server and time are repeated in each row, so a row can be written by itself.
  struct TRow {
    std::string key, name, folded, address, server;
    qint64 at;
  };

  // Does the conversion from Qt types, the case folding and the sorting before the clock starts,
  // so the floor's time holds little besides SQLite's work.
  static std::vector<TRow> Rows(const TPlayerListSeen& list) {
    std::vector<TRow> rows;
    for (const TSeenPlayer& player : list.players)
      rows.push_back({player.keyHash.toStdString(), player.name.toStdString(),
                      player.name.toCaseFolded().toStdString(),
                      AddressWithoutPort(player.address).toStdString(), list.server.toStdString(),
                      list.at.toMSecsSinceEpoch()});
    // Rows are written in key order, whatever order the list came in.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.key < b.key; });
    return rows;
  }

  // Writes one list in a single transaction. Each row updates the player, name, address and
  // server, and then its session: sessions near the sighting are merged into one, and where there
  // is none a new one begins. IMMEDIATE takes the write lock at the start, so any waiting for it
  // happens there and not halfway through.
  void Ingest(const std::vector<TRow>& rows, qint64 gapMs) {
    Exec("BEGIN IMMEDIATE");
    for (const TRow& row : rows) {
      Step(TStoreSql::UpsertPlayer, {row.key, row.at, row.at, row.name, row.address});
      Step(TStoreSql::UpsertName, {row.key, row.name, row.folded, row.at, row.at});
      Step(TStoreSql::UpsertAddress, {row.key, row.address, row.at, row.at});
      Step(TStoreSql::UpsertServer, {row.key, row.server, row.at, row.at});
      sqlite3_stmt* near =
          Bound(TStoreSql::NearSessions, {row.key, row.server, row.at - gapMs, row.at + gapMs});
      // The sessions are collected and the query reset before any is changed, so no read is open
      // on rows that the statements below delete or update.
      std::vector<std::pair<qint64, qint64>> found;
      while (sqlite3_step(near) == SQLITE_ROW)
        found.emplace_back(sqlite3_column_int64(near, 0), sqlite3_column_int64(near, 1));
      sqlite3_reset(near);
      // A new session starts and ends at this one sighting; later sightings stretch it.
      if (found.empty()) {
        Step(TStoreSql::InsertSession, {row.key, row.server, row.at, row.at});
        continue;
      }
      // The merged session spans the sighting and everything found. Sessions 10:00 to 10:20 and
      // 10:28 to 10:40 with a sighting at 10:24 become one from 10:00 to 10:40: the second is
      // deleted, the first updated.
      qint64 started = row.at;
      qint64 ended = row.at;
      for (const auto& [from, to] : found) {
        started = std::min(started, from);
        ended = std::max(ended, to);
      }
      // The extra sessions go before the first is stretched. A session is addressed by key, server
      // and start, so the update could otherwise move the first onto a start that another still
      // holds.
      for (size_t i = 1; i < found.size(); ++i)
        Step(TStoreSql::DeleteSession, {row.key, row.server, found[i].first});
      // A sighting inside a single known session changes nothing, so no update is made. The last
      // value is the old start, which finds the row; `started` is the new one.
      if (started != found.front().first || ended != found.front().second)
        Step(TStoreSql::UpdateSession, {started, ended, row.key, row.server, found.front().first});
    }
    Exec("COMMIT");
  }

  // Runs the query that SearchQuery builds for the same text and limit, and returns the number of
  // rows. Building and converting the query is part of the floor's time.
  int Search(const QString& text, int limit) {
    const TSearchQuery query = SearchQuery(text, limit, TStoreKind::SQLite);
    // The text is bound with SQLITE_STATIC, so SQLite keeps pointers into these strings; the
    // vector lives until the search has been stepped and reset.
    std::vector<TValue> bound;
    for (const QVariant& value : query.values) {
      // Only values of type Int are bound as integers; everything else is bound as text.
      if (value.typeId() == QMetaType::Int)
        bound.emplace_back(qint64(value.toInt()));
      else
        bound.emplace_back(value.toString().toStdString());
    }
    sqlite3_stmt* search = Bound(query.statement, bound);
    int rows = 0;
    size_t bytes = 0;
    // Reads the columns of every row, as a caller that uses the answer must, instead of only
    // stepping past them.
    while (sqlite3_step(search) == SQLITE_ROW) {
      for (int column = 0; column < 3; ++column)
        bytes += size_t(sqlite3_column_bytes(search, column)) +
                 (sqlite3_column_text(search, column) ? 1 : 0);
      bytes += size_t(sqlite3_column_int64(search, 3) != sqlite3_column_int64(search, 4));
      ++rows;
    }
    sqlite3_reset(search);
    return bytes > 0 ? rows : rows;
  }

 private:
  // An integer or a text, told apart by isText. The constructors are not explicit, so the calls
  // above can mix both in one braced list.
  struct TValue {
    TValue(qint64 number) : isText(false), number(number) {}
    TValue(std::string text) : isText(true), text(std::move(text)) {}
    bool isText;
    qint64 number = 0;
    std::string text;
  };

  // For SQL without results. It is compiled on each call, unlike the statements in m_statements.
  void Exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Fail(u"floor: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
  }

  // Binds the values in order; SQLite numbers parameters from 1, hence the shift. A statement
  // cannot be bound again while it is being stepped, so each user resets it afterwards.
  sqlite3_stmt* Bound(TStoreSql which, const std::vector<TValue>& values) {
    sqlite3_stmt* statement = m_statements[size_t(which)];
    for (size_t i = 0; i < values.size(); ++i) {
      const int index = int(i) + 1;
      if (values[i].isText)
        sqlite3_bind_text(statement, index, values[i].text.data(), int(values[i].text.size()),
                          SQLITE_STATIC);
      else
        sqlite3_bind_int64(statement, index, values[i].number);
    }
    return statement;
  }

  // For statements that return no rows: SQLITE_ROW would count as a failure too. The reset leaves
  // the statement ready for the next binding.
  void Step(TStoreSql which, const std::vector<TValue>& values) {
    sqlite3_stmt* statement = Bound(which, values);
    if (sqlite3_step(statement) != SQLITE_DONE)
      Fail(u"floor: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    sqlite3_reset(statement);
  }

  sqlite3* m_db = nullptr;
  // Owned by this object and indexed by TStoreSql.
  std::vector<sqlite3_stmt*> m_statements;
};

// CPU time of the calling thread: what it spent itself, without the time others ran.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds and nanoseconds joined as milliseconds: 2 s and 500000 ns give 2000.5. Only
  // differences between two readings on the same thread mean anything.
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Waits in the event loop until `done`, at most a minute.
void WaitUntil(const std::function<bool()>& done) {
  if (!WaitFor(done, 60000)) Fail(u"the store did not answer within a minute"_s);
}

struct TFilterGaps {
  double program = 0;  // the median over runs of each run's longest gap
  // The median over runs of the longest gap while the loop idled as long as that run took.
  double floor = 0;
  double keystrokeMs = 0;  // the median time from a keystroke to its list shown
};

// The Bans tab as the window builds it, with `rows` bans; the filter typed a character at a
// time and wiped again, each keystroke waiting until its list is shown and placed.
TFilterGaps FilterCase(int rows, int runs) {
  // A window of its own without a login: the rows are put straight into the list, so no server is
  // needed.
  TBenchProgram program;
  program.Show("BansTabSheet");
  auto* list = program.Find<TListBox>("BansListBox");
  auto* edit = program.Find<QLineEdit>("BansFilterEdit");
  // Refers into the window, so it must not outlive `program`.
  TRowFilter& filter = program.Find<TBansTab>("BansTabSheet")->Filter();
  QStringList bans;
  bans.reserve(rows);
  // The keys are multiples of 7919 in hexadecimal, so row 1 ends in "1eef". The product is taken
  // in 64 bits because a million rows pass the 32-bit range. Every third row, from row 0, is a
  // "Round" ban.
  for (int i = 0; i < rows; ++i)
    bans.append(u"Key: "_s + QString::number(quint64(i) * 7919, 16).rightJustified(32, u'0') +
                (i % 3 ? u" Perm"_s : u" Round"_s));
  list->Rows().SetRows(std::move(bans));
  // Placing the full list is finished here, so it is not charged to the first keystroke.
  WaitUntil([&] { return list->AllRowsPlaced(); });
  // "0" holds every row, so the first keystroke shows the whole list again.
  const QString typed = u"0c0ff"_s;
  QStringList steps;
  // Gives ten steps: "0", "0c", "0c0", "0c0f", "0c0ff", then back through "0c0f", "0c0", "0c" and
  // "0" to the empty text. Neighbouring steps differ, so each one changes the edit, and every run
  // ends with the filter wiped, ready for the next.
  for (qsizetype n = 1; n <= typed.size(); ++n) steps.append(typed.left(n));
  for (qsizetype n = typed.size() - 1; n >= 0; --n) steps.append(typed.left(n));
  TGapMeter meter;
  std::vector<double> programGaps, floorGaps, keystrokes;
  for (int run = 0; run < runs; ++run) {
    double longest = 0;
    QElapsedTimer runClock;
    runClock.start();
    for (const QString& text : steps) {
      meter.Start();
      QElapsedTimer clock;
      clock.start();
      // As a keystroke comes: from the event loop.
      QTimer::singleShot(0, edit, [edit, text] { edit->setText(text); });
      // The text is checked first because the change is only queued: before it runs, the filter is
      // idle and the old list still placed, and the wait would end at once.
      WaitUntil([&] { return edit->text() == text && !filter.Running() && list->AllRowsPlaced(); });
      // Keystrokes of all runs go into one vector, ten per run, while the gaps are reduced to one
      // longest value per run.
      keystrokes.push_back(double(clock.nsecsElapsed()) / 1e6);
      longest = std::max(longest, meter.StopMs());
    }
    programGaps.push_back(longest);
    const int spentMs = int(runClock.elapsed());
    meter.Start();
    // Idles once for the whole run, not per keystroke, since the program's figure is also the
    // longest over the whole run.
    Idle(spentMs);
    floorGaps.push_back(meter.StopMs());
  }
  return {Median(programGaps), Median(floorGaps), Median(keystrokes)};
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      u"Times the player store against the same statements through SQLite's C API."_s);
  parser.addHelpOption();
  parser.addOption({u"players"_s, u"players in the store"_s, u"n"_s, u"100000"_s});
  parser.addOption(
      {u"sightings"_s, u"player rows of lists ingested before timing"_s, u"n"_s, u"1000000"_s});
  parser.addOption({u"runs"_s, u"timed runs of each case and mode"_s, u"n"_s, u"15"_s});
  parser.addOption(
      {u"bans"_s, u"rows of the ban list the Bans tab filters"_s, u"n"_s, u"1000000"_s});
  parser.addOption({u"search"_s, u"the name fragment searched for"_s, u"text"_s, u"vexdraul"_s});
  parser.addOption(
      {u"folder"_s, u"where the store file is made (a temporary folder)"_s, u"path"_s});
  parser.addOption({u"data"_s,
                    u"a store file to keep: built there when missing, used as it is when present "
                    u"(the ingest cases add to it)"_s,
                    u"file"_s});
  parser.process(application);
  // With fewer than 64 players a list would hold the same player twice.
  const int players = std::max(kListSize, parser.value(u"players"_s).toInt());
  // At least one full list, because the ingest below starts from list number lists - 1.
  const int sightings = std::max(kListSize, parser.value(u"sightings"_s).toInt());
  const int runs = std::max(1, parser.value(u"runs"_s).toInt());
  const QString fragment = parser.value(u"search"_s);
  // The defaults give 1000000 / 100000 = 10 lists per player and 1000000 / 64 = 15625 lists. With
  // more players than sightings it is 1, and only some of the players appear.
  const int perPlayer = std::max(1, sightings / players);
  const int lists = sightings / kListSize;

  // Qt replaces the XXXXXX to make a unique name and removes the folder when this object is
  // destroyed. It is declared before the store and the floor, so both are gone by then.
  QTemporaryDir folder(parser.isSet(u"folder"_s)
                           ? QDir(parser.value(u"folder"_s)).filePath(u"store-XXXXXX"_s)
                           : QDir::temp().filePath(u"korvane-bench-store-XXXXXX"_s));
  if (!folder.isValid()) Fail(u"no temporary folder: "_s + folder.errorString());
  TStoreLocation location;
  location.filePath = parser.isSet(u"data"_s)
                          ? QFileInfo(parser.value(u"data"_s)).absoluteFilePath()
                          : QDir(folder.path()).filePath(u"korvane.db"_s);
  // Asked before anything opens the store, since opening may create the file.
  const bool build = !QFileInfo::exists(location.filePath);
  TStoreOptions options;

  // The data set, through the store's own writes, in large transactions.
  QElapsedTimer buildClock;
  buildClock.start();
  if (build) {
    // Lives only in this block, so the builder is gone before the store and the floor open the
    // file.
    TStoreDatabase database(location, options);
    QString error;
    if (!database.Open(&error)) Fail(error);
    QList<TStoreEvent> batch;
    for (int list = 0; list < lists; ++list) {
      batch.append(DataList(list, players, perPlayer));
      // Up to 500 lists, or 32000 sightings, per write. The second condition writes the rest:
      // 15625 lists make 31 full batches and one of 125.
      if (batch.size() == 500 || list == lists - 1) {
        if (!database.Write(batch, &error)) Fail(error);
        batch.clear();
      }
    }
  }
  const double buildSeconds = double(buildClock.elapsed()) / 1000;

  TPlayerStore store(location, options);
  TFloor floor(location.filePath);
  // Any notice from the store ends the benchmark, so a run with trouble is not reported as a
  // timing.
  QObject::connect(&store, &TPlayerStore::Notice,
                   [](const QString& text) { Fail(u"the store says: "_s + text); });

  // Ingest: the players of the last list, a minute later each time, as a poll brings them.
  const TPlayerListSeen last = DataList(lists - 1, players, perPlayer);
  std::vector<double> ingest, floorIngest, share, shareCpu;
  int written = 0;
  QObject::connect(&store, &TPlayerStore::Written, [&](int events) { written += events; });
  // The same session gap as the store's options, in the milliseconds that the floor's rows use.
  const qint64 gapMs = qint64(options.sessionGapSeconds) * 1000;
  // Even rounds time the program and odd ones the floor, so drift of the machine meets both alike.
  // The first round of each is a warm-up: 15 runs make 32 rounds, 30 of them counted.
  for (int run = 0; run < runs * 2 + 2; ++run) {
    TPlayerListSeen next = last;
    // Each round's list is a minute newer than the one before, so neither side writes a sighting
    // that is already there.
    next.at = last.at.addSecs(60 * (run + 1));
    if (run % 2 == 0) {
      // The caller's share: what the window does with a list it received.
      const QList<TSeenPlayer> rows = next.players;
      QElapsedTimer clock;
      const double cpuBefore = ThreadCpuMs();
      clock.start();
      TPlayerListSeen seen{next.server, next.at, {}};
      seen.players.reserve(rows.size());
      for (const TSeenPlayer& row : rows) seen.players.append(row);
      // Read before the list is handed over, so its report cannot be mistaken for an earlier one
      // or missed.
      const int before = written;
      store.RecordPlayerList(seen);
      // The share ends when RecordPlayerList returns. The clock runs on, so the ingest time below
      // includes it.
      const double callerMs = double(clock.nsecsElapsed()) / 1e6;
      const double callerCpuMs = ThreadCpuMs() - cpuBefore;
      WaitUntil([&] { return written > before; });
      const double ms = double(clock.nsecsElapsed()) / 1e6;
      if (run >= 2) {
        share.push_back(callerMs);
        shareCpu.push_back(callerCpuMs);
        ingest.push_back(ms);
      }
    } else {
      const std::vector<TFloor::TRow> rows = TFloor::Rows(next);
      QElapsedTimer clock;
      clock.start();
      floor.Ingest(rows, gapMs);
      if (run >= 2) floorIngest.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
  }

  // Search: the program's answer arrives at its callback on the caller's thread.
  std::vector<double> search, floorSearch;
  // No search can return -1, so the comparison below works on real counts only after both sides
  // have answered.
  qsizetype found = -1;
  int floorFound = -1;
  // Alternates and warms up as the ingest does.
  for (int run = 0; run < runs * 2 + 2; ++run) {
    QElapsedTimer clock;
    if (run % 2 == 0) {
      bool done = false;
      QObject context;
      clock.start();
      store.Ask(&context, &TStoreDatabase::Search, fragment, kDefaultSearchLimit,
                [&](TStoreResult<QList<TPlayerSummary>> result) {
                  // A result without a value carries an error instead.
                  if (!result.value) Fail(result.error);
                  found = result.value->size();
                  done = true;
                });
      WaitUntil([&] { return done; });
      if (run >= 2) search.push_back(double(clock.nsecsElapsed()) / 1e6);
    } else {
      clock.start();
      floorFound = floor.Search(fragment, kDefaultSearchLimit);
      if (run >= 2) floorSearch.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
  }
  // Different counts would mean the two did different work, and their ratio would say nothing.
  // Both searches use the same limit, so two capped answers also compare equal.
  if (found != floorFound)
    Fail(u"the store found %1 players, the floor %2"_s.arg(found).arg(floorFound));

  // Prints the sightings really written, which are whole lists: 1000 asked for become 15 lists, or
  // 960. A kept file is named instead, since the options need not describe what it holds.
  if (build)
    std::printf(
        "Player store on SQLite: %d players, %d sightings (built in %.1f s), median of "
        "%d runs\n",
        players, lists * kListSize, buildSeconds, runs);
  else
    std::printf("Player store on SQLite: %s as it was, median of %d runs\n",
                qPrintable(location.filePath), runs);
  std::printf("%-36s %11s %11s %8s\n", "case", "program ms", "floor ms", "ratio");
  // The lower bound on the divisor avoids a division by zero if a median comes out as 0.
  const double ingestRatio = Median(ingest) / std::max(Median(floorIngest), 1e-6);
  const double searchRatio = Median(search) / std::max(Median(floorSearch), 1e-6);
  std::printf("%-36s %11.3f %11.3f %7.2fx\n", "ingest of a 64-player list", Median(ingest),
              Median(floorIngest), ingestRatio);
  std::printf("%-36s %11.3f %11s   (CPU %.3f ms)\n", "  of which the caller's thread",
              Median(share), "", Median(shareCpu));
  std::printf("%-36s %11.3f %11.3f %7.2fx\n",
              qPrintable(u"search \"%1\" (%2 found)"_s.arg(fragment).arg(found)), Median(search),
              Median(floorSearch), searchRatio);
  const int banRows = std::max(1, parser.value(u"bans"_s).toInt());
  // Each filter run has ten keystrokes over the whole list, so a fifth of the runs is used: 15
  // become 3, and fewer than 5 still give 1.
  const TFilterGaps filterGaps = FilterCase(banRows, std::max(1, runs / 5));
  std::printf("%-36s %11.1f %11.1f   (longest gap; a keystroke's list in %.1f ms)\n",
              qPrintable(u"Bans filter, %1 rows, per keystroke"_s.arg(banRows)), filterGaps.program,
              filterGaps.floor, filterGaps.keystrokeMs);
  // The verdict judges wall time, as that is how long the caller is held up; the CPU time is only
  // printed beside it.
  const double callerShare = Median(share);
  std::printf("\n");
  Verdict(u"caller thread's share of an ingest < %1 ms"_s.arg(kShareTargetMs),
          callerShare < kShareTargetMs, QString::asprintf("%.3f ms", callerShare));
  // Compares medians: 2.5 ms against a floor of 2.0 ms is 1.25 and passes.
  Verdict(u"search <= %1x floor"_s.arg(kSearchTarget), searchRatio <= kSearchTarget,
          QString::asprintf("%.2fx", searchRatio));
  Verdict(u"no gap over %1 ms while the Bans filter narrows"_s.arg(kFrameMs),
          filterGaps.program <= kFrameMs, QString::asprintf("%.1f ms", filterGaps.program));
  return 0;
}
