/*
 * Keeps the saved connections in settings.ini, one section per slot, numbered from connection0.
 * The list ends at the first slot without a name, so a position in Names or List is also the slot
 * number that Slot takes and Find and Save return. Nothing is cached: each call reads the ini
 * object again, the scramble key included.
 */
#include "config/savedconnections.h"

#include "config/appsettings.h"
#include "config/settingsini.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kSettingsSection = u"Settings"_s;
const QString kNameKey = u"connname"_s;
const QString kGroupKey = u"Group"_s;

QString SlotSection(int slot) {
  return u"connection"_s + QString::number(slot);
}

}  // namespace

QString DefaultScrambleKey() {
  return u"Qz7m#Kd2!vR9oLx"_s;
}

// XORs each character with the low four bits of the key character at its position, the key
// repeating over longer text. The same call with the same key undoes it: 'a' (0x61) under 'k'
// (0x6B) gives 0x61 ^ 0x0B = 0x6A, 'j', and 'j' gives 'a' again. An empty key leaves the text as
// it is and avoids a modulo by zero.
QString Scramble(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  QString result = text;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const char16_t low = key[i % key.size()].unicode() & 0x0F;
    result[i] = QChar(char16_t(result[i].unicode() ^ low));
  }
  return result;
}

TSavedConnections::TSavedConnections(TSettingsIni& ini) : m_ini(ini) {}

QString TSavedConnections::GenKey() const {
  const TAppSettingDef& def = AppSettingDef(TAppSetting::ScrambleKey);
  const QString key = m_ini.ReadString(def.section, def.key, QString());
  return key.isEmpty() ? DefaultScrambleKey() : key;
}

QStringList TSavedConnections::Names() const {
  QStringList names;
  for (int slot = 0; slot < kMaxListedConnections; ++slot) {
    const QString name = m_ini.ReadString(SlotSection(slot), kNameKey, QString());
    // A gap hides what follows: with slots 0, 1 and 3 named, only 0 and 1 are listed.
    if (name.isEmpty()) break;
    names.append(name);
  }
  return names;
}

QList<TSavedConnection> TSavedConnections::List() const {
  QList<TSavedConnection> connections;
  for (int slot = 0; slot < kMaxListedConnections; ++slot) {
    TSavedConnection connection = Slot(slot);
    if (connection.name.isEmpty()) break;
    connections.append(std::move(connection));
  }
  return connections;
}

int TSavedConnections::Find(const QString& name) const {
  if (name.isEmpty()) return -1;
  return int(Names().indexOf(name));
}

TSavedConnection TSavedConnections::Slot(int slot) const {
  const QString section = SlotSection(slot);
  TSavedConnection connection;
  connection.name = m_ini.ReadString(section, kNameKey, QString());
  connection.address = m_ini.ReadString(section, u"ipaddress"_s, QString());
  connection.port = m_ini.ReadString(section, u"port"_s, QString());
  connection.password = Decrypt(m_ini.ReadString(section, u"password"_s, QString()), GenKey());
  connection.group = m_ini.ReadString(section, kGroupKey, QString());
  return connection;
}

int TSavedConnections::LastConnection() const {
  return m_ini.ReadInteger(kSettingsSection, u"LastConnection"_s, -1);
}

TConnectChoices TSavedConnections::Choices() const {
  TConnectChoices choices;
  choices.names = Names();
  const int last = LastConnection();
  choices.connection = Slot(last);
  // The remembered slot may lie outside the list. Then selected keeps its default and the name is
  // cleared, while the other fields read from that slot stay.
  if (last >= 0 && last < choices.names.size()) {
    choices.selected = last;
  } else {
    choices.connection.name.clear();
  }
  return choices;
}

// Returns the slot written, or -1. LastError is set only by a failed write, so it stays empty when
// the name is empty or no slot fits. Fields written before a failure remain in the file. An empty
// group isn't written, so a group already stored in the slot survives.
int TSavedConnections::Save(const TSavedConnection& connection, int listedCount) {
  m_lastError.clear();
  if (connection.name.isEmpty()) return -1;
  const int count =
      listedCount < 0 ? int(Names().size()) : std::min(listedCount, kMaxListedConnections);
  // Runs one past the list to reach the first free slot.
  for (int slot = 0; slot <= count; ++slot) {
    const QString section = SlotSection(slot);
    const QString stored = m_ini.ReadString(section, kNameKey, QString());
    // Takes the first slot that is free or has the same name: with A, B and C saved, B overwrites
    // slot 1 and D goes to slot 3.
    if (!stored.isEmpty() && stored != connection.name) continue;
    // Each write reaches the file at once; the first that fails ends the save. The store's
    // errors never quote a value, so the password stays out of them.
    const bool written =
        m_ini.WriteString(section, kNameKey, connection.name) &&
        m_ini.WriteString(section, u"ipaddress"_s, connection.address) &&
        m_ini.WriteString(section, u"port"_s, connection.port) &&
        m_ini.WriteString(section, u"password"_s, Encrypt(connection.password, GenKey())) &&
        (connection.group.isEmpty() || m_ini.WriteString(section, kGroupKey, connection.group)) &&
        m_ini.WriteInteger(u"settings"_s, u"LastConnection"_s, slot);
    if (!written) {
      m_lastError = m_ini.LastError();
      return -1;
    }
    return slot;
  }
  return -1;
}
