// libFuzzer harness: the list rows as the lists' pages read them. Any text gives lines without
// line feeds, player rows that only join neighbours, a sort that only reorders, and row fields
// that are parts of their row.
#include "fuzzsupport.h"

#include "players/banrow.h"
#include "players/playerrow.h"
#include "rcon/listreply.h"
#include "rcon/maplist.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
QStringList Sorted(QStringList rows) {
  rows.sort();
  return rows;
}

void CheckRow(const QString& row) {
  const QString id = PlayerIdOfRow(row);
  FUZZ_CHECK(row.contains(id));
  int slot = 0;
  PunkBusterSlot(id, &slot);
  const QString name = PlayerNameOfRow(row);
  FUZZ_CHECK(row.contains(name));
  const QString hash = BanHashOfRow(row);
  FUZZ_CHECK(!hash.contains(u' '));
  FUZZ_CHECK(hash.isEmpty() || row.startsWith(u"Key: "_s + hash));
  const QString position = MapPositionOfRow(row);
  FUZZ_CHECK(!position.contains(u':'));
  FUZZ_CHECK(row.startsWith(position));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text = FuzzBytes(data, size);
  const QStringList lines = ReplyLines(text);
  for (const QString& line : lines) FUZZ_CHECK(!line.isEmpty() && !line.contains(u'\n'));

  const QStringList rows = PairPlayerLines(lines);
  FUZZ_CHECK(rows.size() <= lines.size());
  FUZZ_CHECK(rows.join(QString()) == lines.join(QString()));
  QStringList ordered = rows;
  SortPlayerRows(ordered);
  FUZZ_CHECK(Sorted(ordered) == Sorted(rows));

  for (const QString& row : rows) CheckRow(row);
  for (const QString& line : lines) CheckRow(line);

  for (const TListKind kind : kListKinds) {
    TListKind got = kind;
    if (ListOfReply(ListFormat(kind).request, text, &got))
      FUZZ_CHECK(got == kind || text.startsWith(ListFormat(got).marker));
  }
  return 0;
}
