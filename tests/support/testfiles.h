#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Files a test lays out before the program reads them, and reads back after it wrote them.

// Replaces whatever is at path (a read-only copy of a shipped file too) with content.
inline void WriteFile(const QString& path, const QByteArray& content) {
  QFile::remove(path);
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(content), content.size());
}

// The file's bytes; `unreadable` when it cannot be read.
inline QByteArray ReadFile(const QString& path, const QByteArray& unreadable = QByteArray()) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : unreadable;
}
