#include "cli/replyformat.h"

#include "maps/mapfields.h"
#include "players/banfields.h"
#include "players/playerfields.h"
#include "players/playerrow.h"
#include "rcon/listreply.h"
#include "rcon/wire.h"
#include "serversettings/settingscatalogue.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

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

void AppendJsonString(QByteArray& out, QByteArrayView latin1) {
  out += '"';
  for (const char c : latin1) {
    const uchar u = uchar(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else if (u >= 0x80) {
          out += QString(QChar(char16_t(u))).toUtf8();
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendKey(QByteArray& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

QList<QByteArrayView> Lines(QByteArrayView text) {
  QList<QByteArrayView> lines;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    if (end > start) lines.append(text.sliced(start, end - start));
    start = end + 1;
  }
  return lines;
}

QByteArray Joined(const QList<QByteArray>& replies) {
  QByteArray text;
  for (const QByteArray& reply : replies) text += reply;
  return text;
}

void AppendPlayers(QByteArray& out, QByteArrayView text) {
  out += '[';
  bool first = true;
  for (const QString& row : PairPlayerLines(ReplyLines(text))) {
    const std::optional<TPlayerFields> player = ParsePlayerRow(row);
    if (!player) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + QByteArray::number(player->id) + ',';
    AppendKey(out, "name");
    AppendJsonString(out, player->name);
    out += ',';
    AppendKey(out, "clanTag");
    AppendJsonString(out, player->clanTag);
    out += ',';
    AppendKey(out, "address");
    AppendJsonString(out, player->address);
    out += ',';
    AppendKey(out, "keyHash");
    AppendJsonString(out, player->keyHash);
    out += ",\"bot\":";
    out += player->bot ? "true" : "false";
    out += '}';
  }
  out += ']';
}

void AppendBans(QByteArray& out, QByteArrayView text) {
  const QList<QByteArrayView> lines = Lines(text);
  out.reserve(out.size() + lines.size() * 72);
  out += '[';
  bool first = true;
  QString row;
  for (const QByteArrayView line : lines) {
    row = FromWire(line);
    const std::optional<TBanFields> ban = ParseBanRow(row);
    if (!ban) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"key\":";
    AppendJsonString(out, ban->key);
    out += ",\"kind\":\"";
    out += BanSpanName(ban->span).toLatin1();
    out += "\",\"timeLeft\":";
    out += ban->span == TBanSpan::Timed ? QByteArray::number(ban->secondsLeft) : "null";
    out += '}';
  }
  out += ']';
}

void AppendMaps(QByteArray& out, QByteArrayView text) {
  out += '[';
  bool first = true;
  for (const QByteArrayView line : Lines(text)) {
    const std::optional<TMapFields> map = ParseMapRow(FromWire(line));
    if (!map) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"index\":" + QByteArray::number(map->index) + ',';
    AppendKey(out, "map");
    AppendJsonString(out, map->map);
    out += ',';
    AppendKey(out, "mode");
    AppendJsonString(out, map->mode);
    out += ",\"size\":" + QByteArray::number(map->size) + '}';
  }
  out += ']';
}

}  // namespace

void AppendJsonString(QByteArray& out, QStringView text) {
  AppendJsonString(out, QByteArrayView(ToWire(text.toString())));
}

QByteArray FormatText(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& prefix) {
  const QByteArray prefixBytes = prefix.toUtf8();
  QByteArray out;
  if (command.kind == TNamedKind::Settings) {
    for (int i = 0; i < replies.size() && i < TSettingsCatalogue::kCount; ++i) {
      const TSettingEntry& entry = TSettingsCatalogue::Entry(i);
      AppendLine(
          out, prefixBytes,
          ToWire(entry.variable.toString() + u' ' + TSettingsCatalogue::DownloadValue(replies[i])));
    }
    return out;
  }
  qsizetype total = 0;
  for (const QByteArray& reply : replies) total += reply.size();
  out.reserve(total + total / 16 + 64);
  for (const QByteArray& reply : replies)
    for (const QByteArrayView line : Lines(reply)) AppendLine(out, prefixBytes, line);
  return out;
}

QByteArray FormatJson(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& server) {
  QByteArray out = "{\"server\":";
  AppendJsonString(out, QStringView(server));
  out += ",\"command\":";
  AppendJsonString(out, QStringView(command.line));
  out += ',';
  const QByteArray text = Joined(replies);
  switch (command.kind) {
    case TNamedKind::Players:
      AppendKey(out, "players");
      AppendPlayers(out, text);
      break;
    case TNamedKind::Bans:
      AppendKey(out, "bans");
      AppendBans(out, text);
      break;
    case TNamedKind::Maps:
      AppendKey(out, "maps");
      AppendMaps(out, text);
      break;
    case TNamedKind::Settings: {
      AppendKey(out, "settings");
      out += '{';
      for (int i = 0; i < replies.size() && i < TSettingsCatalogue::kCount; ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, TSettingsCatalogue::Entry(i).variable);
        out += ':';
        AppendJsonString(out, QStringView(TSettingsCatalogue::DownloadValue(replies[i])));
      }
      out += '}';
      break;
    }
    default:
      AppendKey(out, "text");
      AppendJsonString(out, QByteArrayView(text));
  }
  out += "}\n";
  return out;
}
