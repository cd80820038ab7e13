#pragma once

// Shared by the libFuzzer harnesses.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

// A broken property: say which, then abort so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "Check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)

inline QByteArray FuzzBytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A file in this process's own scratch folder; every input reuses it. The folder goes under
// KORVANE_FUZZ_SCRATCH when set (run-all.sh sets it and removes it afterwards: libFuzzer ends
// without running destructors), else under /dev/shm: the stores sync every write to disk,
// which on a real disk leaves only a few runs a second.
inline QString ScratchFile(const QString& name) {
  static QTemporaryDir dir = [] {
    QString parent = qEnvironmentVariable("KORVANE_FUZZ_SCRATCH");
    if (parent.isEmpty() && QFileInfo(u"/dev/shm"_s).isWritable()) parent = u"/dev/shm"_s;
    return parent.isEmpty() ? QTemporaryDir() : QTemporaryDir(parent + u"/korvane-fuzz-XXXXXX"_s);
  }();
  if (!dir.isValid()) std::abort();
  return dir.filePath(name);
}

inline void WriteScratch(const QString& path, QByteArrayView bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), bytes.size()) != bytes.size())
    std::abort();
}

inline QByteArray ReadScratch(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  return file.readAll();
}
