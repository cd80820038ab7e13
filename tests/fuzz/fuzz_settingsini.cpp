// libFuzzer harness: settings.ini and the settings profiles as the program reads them, then one
// write. Reading never changes the file; a write the store accepts reads back as written and
// leaves every other key as it was; a refused write leaves the file as it was.
//
// Input: one byte choosing the write, one byte for the value's length, then the file.
#include "fuzzsupport.h"

#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "serversettings/settingsprofile.h"

#include <QList>

namespace {
struct TEntry {
  QString section;
  QString key;
  QString value;
};

const QString kDefault = QStringLiteral("\x01none");

QList<TEntry> Entries(const TSettingsIni& ini) {
  QList<TEntry> entries;
  for (const QString& section : ini.Sections()) {
    FUZZ_CHECK(ini.SectionExists(section));
    for (const QString& key : ini.ReadSection(section)) {
      FUZZ_CHECK(ini.ValueExists(section, key));
      const QString value = ini.ReadString(section, key, kDefault);
      FUZZ_CHECK(value != kDefault);
      ini.ReadInteger(section, key, 0);
      ini.ReadBool(section, key, false);
      entries.append({section, key, value});
    }
  }
  return entries;
}

bool SameName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// What the store's rules allow as a name or value; the check below holds it to them.
bool Storable(QStringView text) {
  for (const QChar c : text)
    if (c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0xFF) return false;
  return true;
}

QStringView Trimmed(QStringView text) {
  while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text = text.sliced(1);
  while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
  return text;
}

bool Writable(const QString& section, const QString& key, const QString& value) {
  const QStringView s = Trimmed(section);
  const QStringView k = Trimmed(key);
  return !s.isEmpty() && Storable(s) && !s.contains(u']') && !k.isEmpty() && Storable(k) &&
         !k.contains(u'=') && k.front() != u'[' && k.front() != u';' && k.front() != u'#' &&
         Storable(value);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  const QByteArray content = FuzzBytes(data + 2, size - 2);
  const QString value = QString::fromLatin1(content.right(data[1] % 24));
  const QString path = ScratchFile(QStringLiteral("settings.ini"));
  WriteScratch(path, content);

  TSettingsIni ini(path);
  FUZZ_CHECK(ini.LastError().isEmpty());
  const QList<TEntry> before = Entries(ini);

  // The program's own readers of the same files.
  TSavedConnections saved(ini);
  saved.Choices();
  saved.List();
  const TSettingsCatalogue::TUpdates loaded = TSettingsProfile::Load(path);
  FUZZ_CHECK(ReadScratch(path) == content);

  if (choice % 8 == 7) {
    // A profile saved from what was loaded loads the same again.
    TSettingsCatalogue::TValues values;
    for (int i = 0; i < TSettingsCatalogue::kCount; ++i) values[i] = loaded[i].value_or(QString());
    const QString profile = ScratchFile(QStringLiteral("profile.con"));
    WriteScratch(profile, content);
    QString error;
    if (TSettingsProfile::Save(profile, values, &error)) {
      FUZZ_CHECK(TSettingsProfile::Load(profile) == loaded);
    } else {
      FUZZ_CHECK(!error.isEmpty());
    }
  }

  QString section = QStringLiteral("FuzzSection");
  QString key = QStringLiteral("FuzzKey");
  switch (choice % 4) {
    case 0:  // an existing key
      if (!before.isEmpty()) {
        const TEntry& entry = before[(choice / 4) % before.size()];
        section = entry.section;
        key = entry.key;
      }
      break;
    case 1:  // a new key in an existing section
      if (const QStringList sections = ini.Sections(); !sections.isEmpty())
        section = sections[(choice / 4) % sections.size()];
      break;
    case 2:  // names from the file itself
      section = QString::fromLatin1(content.left((choice / 4) % 8));
      key = QString::fromLatin1(content.mid((choice / 4) % 8, choice / 32));
      break;
    default:  // a new section
      break;
  }

  const bool written = ini.WriteString(section, key, value);
  FUZZ_CHECK(written == Writable(section, key, value));
  if (!written) {
    FUZZ_CHECK(!ini.LastError().isEmpty());
    FUZZ_CHECK(ReadScratch(path) == content);
    return 0;
  }
  FUZZ_CHECK(ini.ReadString(section, key, kDefault) == value);
  const TSettingsIni reread(path);
  FUZZ_CHECK(reread.ReadString(section, key, kDefault) == value);
  for (const TEntry& entry : before) {
    if (SameName(entry.section, section) && SameName(entry.key, key)) continue;
    FUZZ_CHECK(reread.ReadString(entry.section, entry.key, kDefault) == entry.value);
  }
  return 0;
}
