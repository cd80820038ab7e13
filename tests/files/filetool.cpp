// Runs one piece of the program in a process of its own, for what a test cannot do in its
// own process: read files as another user, or be killed in the middle of a save.
//
//   korvane-filetool startup PROGRAMDIR WORKINGDIR   start-up and close; prints each error box
//   korvane-filetool profile PATH                    loads a settings profile; prints its error
//   korvane-filetool save KIND PATH SIZE             saves KIND (settings, announcements,
//                                                    profile) over and over, alternating two
//                                                    contents made of SIZE-character texts of
//                                                    'a' and 'b'; prints "saved" after the first

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "config/settingsini.h"
#include "messages/announcements.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingsprofile.h"
#include "support/scripteddialogs.h"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void Print(const QString& line) {
  std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

int StartUp(int argc, char** argv) {
  QApplication application(argc, argv);
  SetUpKorvaneApplication();
  TScriptedDialogs dialogs;
  std::unique_ptr<TMainForm> form = CreateKorvaneWindows(
      {QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), &dialogs});
  for (const QString& error : dialogs.errors) Print(u"error "_s + error);
  if (!form) {
    Print(u"ended"_s);
    return 0;
  }
  Print(u"running"_s);
  dialogs.errors.clear();
  form->close();
  for (const QString& error : dialogs.errors) Print(u"close error "_s + error);
  return 0;
}

int LoadProfile(const QString& path) {
  QString error;
  const TSettingsCatalogue::TUpdates updates = TSettingsProfile::Load(path, &error);
  Print(error.isEmpty() ? u"loaded"_s : u"error "_s + error);
  return 0;
}

// The content of one save: every text made of `fill`.
bool SaveOnce(const QString& kind, const QString& path, qsizetype size, QChar fill) {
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

int SaveForever(const QString& kind, const QString& path, qsizetype size) {
  for (bool first = true;; first = false) {
    for (const QChar fill : {u'a', u'b'}) {
      if (!SaveOnce(kind, path, size, fill)) {
        Print(u"failed"_s);
        return 1;
      }
      if (first) {
        Print(u"saved"_s);
        first = false;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == u"startup" && argc == 4) return StartUp(argc, argv);
  if (mode == u"profile" && argc == 3) return LoadProfile(QString::fromLocal8Bit(argv[2]));
  if (mode == u"save" && argc == 5)
    return SaveForever(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]).toLongLong());
  std::fprintf(stderr, "usage: korvane-filetool startup|profile|save ...\n");
  return 2;
}
