#pragma once

// The saves korvane-filetool makes and kills half-way, so the test can make the same contents.

#include "config/settingsini.h"
#include "messages/announcements.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingsprofile.h"

#include <QString>

using namespace Qt::StringLiterals;

// One save of a file of that kind ("settings", "announcements", "profile"), every text made
// of `fill`; false when it failed or the kind is unknown.
inline bool SaveOnce(const QString& kind, const QString& path, qsizetype size, QChar fill) {
  const QString text(size, fill);
  QString error;
  if (kind == u"settings") {
    TSettingsIni ini(path);
    ini.SetOwnerOnly(true);
    return ini.WriteString(u"Settings"_s, u"chatname"_s, text);
  }
  if (kind == u"announcements") {
    TAnnouncementTable table(1, 20);
    for (int row = 0; row < table.RowCount(); ++row) table.SetCell(0, row, text);
    return WriteAnnouncements(path, table, &error);
  }
  if (kind == u"profile") {
    TSettingsCatalogue::TValues values;
    for (QString& value : values) value = text;
    return TSettingsProfile::Save(path, values, &error);
  }
  return false;
}
