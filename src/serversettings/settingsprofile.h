#pragma once

#include "serversettings/settingscatalogue.h"

#include <QString>
#include <QStringView>

#include <optional>

using namespace Qt::StringLiterals;

// Settings profiles: INI files (*.con) with one section that keeps a value for each setting of
// the catalogue. Each call opens the file for that call only.
class TSettingsProfile {
 public:
  static inline const QString kSection = u"ServerSettings"_s;
  // Longer values read from a profile are cut to this many characters.
  static constexpr qsizetype kMaxValueLength = 2047;

  // Writes every setting's value (catalogue order) under its key, in profile order. Each key
  // reaches the file as it is written; at the first that cannot be, the rest are not written,
  // the ones before stay, and *error gets the text to show the user.
  static bool Save(const QString& path, const TSettingsCatalogue::TValues& values, QString* error);

  // The controls' new values from the file, in catalogue order. Text settings always get one
  // (empty when the key, the section or the file is missing); switches only when their value
  // is a number, as "1" for non-zero and "0" for zero. A file that exists but cannot be read
  // (a folder, no permission) gives no values at all, so no control changes, and *error says
  // why (with a full stop) when error is given.
  static TSettingsCatalogue::TUpdates Load(const QString& path, QString* error = nullptr);

  // A whole number with an optional sign, hexadecimal after "$", "x", "X", "0x" or "0X";
  // nothing for anything else or a number that does not fit in 32 bits.
  static std::optional<qint32> ParseInteger(QStringView text);
};
