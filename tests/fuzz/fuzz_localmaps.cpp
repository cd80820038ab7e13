// libFuzzer harness: the local map list (maps.dat). Any file gives one entry per line, each
// entry the line's bytes without its line end.
#include "fuzzsupport.h"

#include "maps/localmaps.h"

#include <QList>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray content = FuzzBytes(data, size);
  const QString path = ScratchFile(QStringLiteral("maps.dat"));
  WriteScratch(path, content);

  QStringList entries;
  QString error;
  FUZZ_CHECK(ReadLocalMaps(path, &entries, &error));
  // The same cut made the plain way: at every line feed, one carriage return before it dropped.
  QList<QByteArray> lines = content.split('\n');
  if (content.isEmpty() || content.endsWith('\n')) lines.removeLast();
  FUZZ_CHECK(entries.size() == lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    FUZZ_CHECK(entries[i] == QString::fromLatin1(line));
  }
  return 0;
}
