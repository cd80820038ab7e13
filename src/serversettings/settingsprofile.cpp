/*
 * Moves setting values between the catalogue and an INI section. Save and Load walk the keys in
 * profile order but index their arrays by catalogue index, so the order in the file and in memory
 * stay independent. Switches are read through ParseInteger, so a profile may hold numbers other
 * than 1 and 0.
 */
#include "serversettings/settingsprofile.h"

#include "config/settingsini.h"

#include <limits>

using namespace Qt::StringLiterals;

// Unlike Load, this needs a real error pointer: it is written without a null check.
bool TSettingsProfile::Save(const QString& path, const TSettingsCatalogue::TValues& values,
                            QString* error) {
  TSettingsIni ini(path);
  for (int index : TSettingsCatalogue::ProfileOrder()) {
    const TSettingEntry& entry = TSettingsCatalogue::Entry(index);
    if (!ini.WriteString(kSection, entry.profileKey.toString(), values[index])) {
      *error = u"Unable to write to "_s + ini.FileName() + u'.';
      return false;
    }
  }
  return true;
}

TSettingsCatalogue::TUpdates TSettingsProfile::Load(const QString& path, QString* error) {
  const TSettingsIni ini(path);
  TSettingsCatalogue::TUpdates updates;
  if (!ini.LastError().isEmpty()) {
    // Unreadable is not missing: emptying every edit would lose what the user has there.
    if (error) *error = ini.LastError() + u'.';
    return updates;
  }
  for (int index : TSettingsCatalogue::ProfileOrder()) {
    const TSettingEntry& entry = TSettingsCatalogue::Entry(index);
    // The store has already removed the blanks around the value.
    const QString value =
        ini.ReadString(kSection, entry.profileKey.toString(), QString()).left(kMaxValueLength);
    if (entry.kind == TSettingKind::Text) {
      updates[index] = value;
    } else if (const std::optional<qint32> number = ParseInteger(value)) {
      updates[index] = TSettingsCatalogue::SwitchValue(*number != 0);
    }
  }
  return updates;
}

std::optional<qint32> TSettingsProfile::ParseInteger(QStringView text) {
  bool negative = false;
  if (text.startsWith(u'-') || text.startsWith(u'+')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  int base = 10;
  // The sign is already gone, so "-$10" is read as -16.
  if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) {
    base = 16;
    text = text.mid(1);
  } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
    base = 16;
    text = text.mid(2);
  }
  // A lone sign or prefix has no digits and is not zero.
  if (text.isEmpty()) return std::nullopt;
  // Decimal must fit a signed 32-bit number; hexadecimal may use all 32 bits.
  const qint64 limit = base == 16 ? qint64(std::numeric_limits<quint32>::max())
                                  : qint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
  qint64 magnitude = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    int digit = -1;
    if (u >= u'0' && u <= u'9')
      digit = u - u'0';
    else if (base == 16 && u >= u'a' && u <= u'f')
      digit = u - u'a' + 10;
    else if (base == 16 && u >= u'A' && u <= u'F')
      digit = u - u'A' + 10;
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    // Checked after each digit, so magnitude stays far below the 64-bit range however long the
    // text is.
    if (magnitude > limit) return std::nullopt;
  }
  // Going through quint32 keeps the low 32 bits: "$FFFFFFFF" becomes -1. The extra one in the
  // negative decimal limit admits "-2147483648".
  return qint32(quint32(negative ? -magnitude : magnitude));
}
