/*
 * Turns the server's replies to one command into what the CLI prints, as text through FormatText
 * or as JSON through WriteJson. Players, bans and maps are first judged by ListUnreadable from
 * their opening line, and a reply that is no such list goes out as plain text instead of rows.
 * WriteJson and its helpers append to the one buffer that TPieces holds, which empties itself into
 * the caller's sink between rows. FormatJson takes the same path with a sink that collects the
 * pieces, while FormatJsonFailure writes the head alone.
 */
#include "cli/replyformat.h"

#include "players/banrow.h"
#include "players/playerrow.h"
#include "rcon/listreply.h"
#include "rcon/maplist.h"
#include "rcon/protocol.h"
#include "rcon/wire.h"
#include "serversettings/settingscatalogue.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// The prefix is UTF-8 already and is copied as it is; the line is in the wire's 8-bit text and may
// need converting. The line feed is added here, so the line must come without one.
void AppendLine(QByteArray& out, const QByteArray& prefix, QByteArrayView latin1Line) {
  out += prefix;
  // Replies are 8-bit text; bytes below 0x80 are the same in UTF-8, so only the rest converts.
  bool ascii = true;
  for (const char c : latin1Line)
    if (uchar(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    out += latin1Line;
  } else {
    out += FromWire(latin1Line).toUtf8();
  }
  out += '\n';
}

// The JSON of one 8-bit character at p, at most 6 bytes; the end. Bytes above 0x7F are
// Latin-1 characters, two bytes in UTF-8.
char* WriteJsonChar(char* p, uchar u) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* escape = nullptr;
  switch (u) {
    case '"':
      escape = "\\\"";
      break;
    case '\\':
      escape = "\\\\";
      break;
    case '\n':
      escape = "\\n";
      break;
    case '\r':
      escape = "\\r";
      break;
    case '\t':
      escape = "\\t";
      break;
    default:
      if (u < 0x20 || u == 0x7F) {
        for (const char c : {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]}) *p++ = c;
      } else if (u >= 0x80) {
        *p++ = char(0xC0 | (u >> 6));
        *p++ = char(0x80 | (u & 0x3F));
      } else {
        *p++ = char(u);
      }
      // These characters are complete; only the two-character escapes go on to the code below the
      // switch.
      return p;
  }
  *p++ = escape[0];
  *p++ = escape[1];
  return p;
}

// The cast keeps bytes from 0x80 up positive where char is signed. With the QChar overload below
// it lets AppendJsonChars take wire bytes and QString text alike.
uchar Latin1Of(char c) {
  return uchar(c);
}

// As on the wire: a character above 0xFF cannot travel and stands as '?'.
uchar Latin1Of(QChar c) {
  return c.unicode() > 0xFF ? uchar('?') : uchar(c.unicode());
}

// The characters' JSON, without quotes, written straight into the buffer's spare room.
template <typename TText>
void AppendJsonChars(QByteArray& out, TText text) {
  // Grows the buffer by the worst case of six bytes a character, writes without further checks,
  // then cuts off what was not used. The pointer holds because nothing else touches the buffer in
  // between. A long text would ask for six times its size at once, which is why
  // AppendLongJsonString slices it.
  const qsizetype at = out.size();
  out.resize(at + 6 * text.size());
  char* p = out.data() + at;
  for (const auto c : text) p = WriteJsonChar(p, Latin1Of(c));
  out.truncate(p - out.constData());
}

// Output gathered a row at a time and handed on in pieces, so that a list of any length takes
// no more memory than a piece and stays in the cache while it is written.
class TPieces {
 public:
  // The sink is kept by reference and must outlive this object. The extra quarter of a piece, 16
  // KiB, is room for the row that crosses the limit, since a piece is sent only after its row is
  // complete.
  explicit TPieces(const TOutputSink& sink) : m_sink(sink) {
    m_piece.reserve(kPieceBytes + kPieceBytes / 4);
  }
  // The reference stays good across flushes, as the same array is emptied and filled again; the
  // row writers take it once and keep it.
  QByteArray& Piece() { return m_piece; }
  // Between rows: a full piece goes out.
  void RowDone() {
    if (m_piece.size() >= kPieceBytes) Flush();
  }
  // The sink's view is good only during the call, because the buffer is reused right after. An
  // empty buffer is not sent, so the sink sees no empty piece.
  void Flush() {
    if (m_piece.isEmpty()) return;
    m_sink(m_piece);
    m_piece.truncate(0);
  }

 private:
  static constexpr qsizetype kPieceBytes = 64 * 1024;
  const TOutputSink& m_sink;
  QByteArray m_piece;
};

// A JSON string of any length, a piece at a time.
void AppendLongJsonString(TPieces& out, QByteArrayView latin1) {
  // A slice makes the buffer grow by at most 6 * 4096 = 24576 bytes. The cut may fall anywhere,
  // since each byte is converted on its own.
  constexpr qsizetype kSlice = 4096;
  out.Piece() += '"';
  for (qsizetype at = 0; at < latin1.size(); at += kSlice) {
    AppendJsonChars(out.Piece(), latin1.sliced(at, std::min(kSlice, latin1.size() - at)));
    // Here a slice counts as a row, so a piece may end inside the string; the reader sees no
    // difference once the pieces are put together.
    out.RowDone();
  }
  out.Piece() += '"';
}

// The longest qint64, -9223372036854775808, has 20 characters, so 24 are enough and the conversion
// cannot run out of room.
void AppendNumber(QByteArray& out, qint64 number) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  out.append(digits, end - digits);
}

// The key is written unescaped, so it must be a plain literal without quotes or backslashes.
void AppendKey(QByteArray& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

// Splits at line feeds and drops empty lines: "a\n\nb" gives "a" and "b". The results are views
// into the text, which must outlive them.
QList<QByteArrayView> Lines(QByteArrayView text) {
  QList<QByteArrayView> lines;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    // The last line may lack its line feed; it then ends with the text, and the next start lies
    // past the end and stops the loop.
    if (end < 0) end = text.size();
    if (end > start) lines.append(text.sliced(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Nothing is put between the replies, so a line cut in two by a reply's end becomes whole again.
QByteArray Joined(const QList<QByteArray>& replies) {
  // One reply, as a list usually is: shared, not copied.
  if (replies.size() == 1) return replies.front();
  QByteArray text;
  for (const QByteArray& reply : replies) text += reply;
  return text;
}

void AppendPlayers(TPieces& pieces, QByteArrayView text) {
  QByteArray& out = pieces.Piece();
  out += '[';
  // The comma needs a flag of its own: after a flush the buffer is empty in the middle of the
  // list, so its contents cannot tell whether a row went before.
  bool first = true;
  for (const TPlayerFields& player : ParsePlayerList(ReplyLines(text))) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    AppendNumber(out, player.id);
    out += ',';
    AppendKey(out, "name");
    AppendJsonString(out, player.name);
    out += ',';
    AppendKey(out, "clanTag");
    AppendJsonString(out, player.clanTag);
    out += ',';
    AppendKey(out, "address");
    AppendJsonString(out, player.address);
    out += ',';
    AppendKey(out, "keyHash");
    AppendJsonString(out, player.keyHash);
    out += ",\"bot\":";
    out += player.bot ? "true" : "false";
    out += '}';
    pieces.RowDone();
  }
  out += ']';
}

// The players as a table whose columns are as wide as their longest text.
QByteArray PlayerTable(QByteArrayView text, const QByteArray& prefix) {
  // The head line is a row like the others, so it counts for the widths, and the table has a first
  // row even without players.
  QList<QStringList> rows{{u"ID"_s, u"NAME"_s, u"ADDRESS"_s, u"KEY HASH"_s}};
  for (const QString& row : PairPlayerLines(ReplyLines(text)))
    if (const std::optional<TPlayerFields> player = ParsePlayerRow(row))
      rows.append({QString::number(player->id), player->ListedName(),
                   player->bot                 ? u"bot"_s
                   : player->address.isEmpty() ? u"-"_s
                                               : player->address,
                   player->keyHash.isEmpty() ? u"-"_s : player->keyHash});
  // Widths are counted in QString units. With the IDs 7 and 12 the first column is 2 wide and 7 is
  // written with a blank before it.
  QList<qsizetype> widths(rows.first().size(), 0);
  for (const QStringList& row : std::as_const(rows))
    for (qsizetype column = 0; column < row.size(); ++column)
      widths[column] = std::max(widths[column], row[column].size());
  QByteArray out;
  for (const QStringList& row : std::as_const(rows)) {
    QString line;
    for (qsizetype column = 0; column < row.size(); ++column) {
      // The last column is not padded, which would only leave blanks at the line's end.
      const bool last = column + 1 == row.size();
      // The ID on the right, as numbers are read.
      line += column == 0 ? row[column].rightJustified(widths[column])
              : last      ? row[column]
                          : row[column].leftJustified(widths[column]);
      if (!last) line += u"  "_s;
    }
    out += prefix + line.toUtf8() + '\n';
  }
  return out;
}

void AppendBans(TPieces& pieces, QByteArrayView text) {
  // Indexed by int(ban->span) below, so the order here must be that of the enumeration's values.
  // Static, as the names are the same for every list.
  static const QByteArray kSpanNames[] = {BanSpanName(TBanSpan::Perm).toLatin1(),
                                          BanSpanName(TBanSpan::Round).toLatin1(),
                                          BanSpanName(TBanSpan::Timed).toLatin1()};
  QByteArray& out = pieces.Piece();
  out += '[';
  bool first = true;
  QString row;
  for (const QByteArrayView line : Lines(text)) {
    row = FromWire(line);
    const std::optional<TBanFields> ban = ParseBanRow(row);
    // A line that is no ban is passed over before the comma is written, so it leaves no gap in the
    // array.
    if (!ban) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"key\":";
    AppendJsonString(out, ban->key);
    out += ",\"kind\":\"";
    out += kSpanNames[int(ban->span)];
    out += "\",\"timeLeft\":";
    // Only a timed ban has seconds left; the others give null, so the key is there in every row.
    if (ban->span == TBanSpan::Timed)
      AppendNumber(out, ban->secondsLeft);
    else
      out += "null";
    out += '}';
    pieces.RowDone();
  }
  out += ']';
}

void AppendMaps(TPieces& pieces, QByteArrayView text) {
  QByteArray& out = pieces.Piece();
  out += '[';
  bool first = true;
  for (const QByteArrayView line : Lines(text)) {
    const std::optional<TMapFields> map = ParseMapRow(FromWire(line));
    // As with bans, an unreadable line is skipped before it can leave a stray comma.
    if (!map) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"index\":";
    AppendNumber(out, map->index);
    out += ',';
    AppendKey(out, "map");
    AppendJsonString(out, map->map);
    out += ',';
    AppendKey(out, "mode");
    AppendJsonString(out, map->mode);
    // The server leaves a size of 0 out.
    out += ",\"size\":";
    if (map->size > 0)
      AppendNumber(out, map->size);
    else
      out += "null";
    out += '}';
    pieces.RowDone();
  }
  out += ']';
}

// The first line with more than blanks; read up to it only, as a list may have a million.
QByteArrayView FirstLine(const QList<QByteArray>& replies) {
  for (const QByteArray& reply : replies) {
    for (qsizetype start = 0; start < reply.size();) {
      qsizetype end = reply.indexOf('\n', start);
      if (end < 0) end = reply.size();
      const QByteArrayView line = QByteArrayView(reply).sliced(start, end - start);
      // Blanks count only for the test: the line is returned untrimmed, as a view into the
      // replies. An empty result means that there was nothing but blanks.
      if (!line.trimmed().isEmpty()) return line;
      start = end + 1;
    }
  }
  return {};
}

// Every object's start: {"server":..., "command":... when there is one, "ok":..., and
// "error":... when not ok. The caller closes it.
void AppendJsonHead(QByteArray& out, const QString& server, const QString* command, bool ok,
                    const QString& error) {
  out += "{\"server\":";
  AppendJsonString(out, QStringView(server));
  if (command) {
    out += ",\"command\":";
    AppendJsonString(out, QStringView(*command));
  }
  if (ok) {
    out += ",\"ok\":true";
  } else {
    out += ",\"ok\":false,\"error\":";
    AppendJsonString(out, QStringView(error));
  }
}

// A setting's value as a JSON number when it is one, else as a string.
void AppendJsonValue(QByteArray& out, const QString& value) {
  // The text is copied as it stands, so 1.50 keeps its zero. A value such as 007 or +5 does not
  // match and becomes a string, as JSON allows no such number.
  static const QRegularExpression kNumber(u"^-?(0|[1-9][0-9]{0,14})(\\.[0-9]{1,15})?$"_s);
  if (kNumber.match(value).hasMatch())
    out += value.toLatin1();
  else
    AppendJsonString(out, QStringView(value));
}

}  // namespace

bool ListUnreadable(const TNamedCommand& command, const QList<QByteArray>& replies) {
  const QByteArrayView first = FirstLine(replies);
  // No text at all is a list without rows, not an unreadable one, so it still gives an empty
  // array.
  if (first.isEmpty()) return false;
  switch (command.kind) {
    // Players are known by how their list begins, bans and maps by whether the first line parses
    // as a row. Later lines are not looked at.
    case TNamedKind::Players:
      return !first.startsWith(Rcon::kPlayersStart);
    case TNamedKind::Bans:
      return !ParseBanRow(FromWire(first)).has_value();
    case TNamedKind::Maps:
      return !ParseMapRow(FromWire(first)).has_value();
    default:
      return false;
  }
}

QByteArray FormatJsonFailure(const QString& server, const QString& command, const QString& error) {
  QByteArray out;
  AppendJsonHead(out, server, command.isEmpty() ? nullptr : &command, false, error);
  out += "}\n";
  return out;
}

QByteArray FormatJson(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& server, const QString& error) {
  QByteArray out;
  WriteJson(
      command, replies, server, [&out](QByteArrayView piece) { out += piece; }, error);
  return out;
}

void AppendJsonString(QByteArray& out, QStringView text) {
  out += '"';
  AppendJsonChars(out, text);
  out += '"';
}

QByteArray FormatText(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& prefix, bool raw) {
  const QByteArray prefixBytes = prefix.toUtf8();
  QByteArray out;
  // A player reply that is no list falls through to the plain lines below, so the user sees what
  // the server said.
  if (command.kind == TNamedKind::Players && !raw && !ListUnreadable(command, replies))
    return PlayerTable(Joined(replies), prefixBytes);
  if (command.kind == TNamedKind::Settings) {
    // Reply i belongs to catalogue entry i, so the replies must come in the catalogue's order.
    // With fewer replies than entries, the rest are left out.
    for (int i = 0; i < replies.size() && i < TSettingsCatalogue::kCount; ++i) {
      const TSettingEntry& entry = TSettingsCatalogue::Entry(i);
      // AppendLine expects wire bytes, so the text made here is turned back into them first.
      AppendLine(
          out, prefixBytes,
          ToWire(entry.variable.toString() + u' ' + TSettingsCatalogue::DownloadValue(replies[i])));
    }
    return out;
  }
  qsizetype total = 0;
  for (const QByteArray& reply : replies) total += reply.size();
  // The sixteenth and the 64 bytes are spare room for prefixes and added line feeds; long prefixes
  // merely make the buffer grow.
  out.reserve(total + total / 16 + 64);
  for (const QByteArray& reply : replies)
    for (const QByteArrayView line : Lines(reply)) AppendLine(out, prefixBytes, line);
  return out;
}

void WriteJson(const TNamedCommand& command, const QList<QByteArray>& replies,
               const QString& server, const TOutputSink& sink, const QString& error) {
  TPieces pieces(sink);
  QByteArray& out = pieces.Piece();
  AppendJsonHead(out, server, &command.line, error.isEmpty(), error);
  // The comma can be written now because each case below adds a key, even when the command failed
  // and there are no replies.
  out += ',';
  const QByteArray text = Joined(replies);
  // Never an empty list for a reply that is not one: its text shows what came instead.
  const TNamedKind kind = ListUnreadable(command, replies) ? TNamedKind::Raw : command.kind;
  switch (kind) {
    case TNamedKind::Players:
      AppendKey(out, "players");
      AppendPlayers(pieces, text);
      break;
    case TNamedKind::Bans:
      AppendKey(out, "bans");
      AppendBans(pieces, text);
      break;
    case TNamedKind::Maps:
      AppendKey(out, "maps");
      AppendMaps(pieces, text);
      break;
    case TNamedKind::Settings: {
      AppendKey(out, "settings");
      out += '{';
      // The settings are not handed on between entries; they stay in the buffer until the final
      // flush.
      for (int i = 0; i < replies.size() && i < TSettingsCatalogue::kCount; ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, TSettingsCatalogue::Entry(i).variable);
        out += ':';
        AppendJsonValue(out, TSettingsCatalogue::DownloadValue(replies[i]));
      }
      out += '}';
      break;
    }
    default:
      AppendKey(out, "text");
      AppendLongJsonString(pieces, text);
  }
  out += "}\n";
  // The rest, under a full piece for a short reply, goes out only here: TPieces sends nothing when
  // it is destroyed.
  pieces.Flush();
}
