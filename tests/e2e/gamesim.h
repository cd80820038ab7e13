#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// An in-process simulator with the fixed world, seen only through what it recorded. Its own
// headers stay out of the tests, whose program headers share some of their names.
class TGameSim {
 public:
  struct TChat {
    std::optional<int> team;  // none: said to all
    QByteArray argument;      // exactly as sent, quotes included
    friend bool operator==(const TChat&, const TChat&) = default;
  };

  TGameSim();
  ~TGameSim();

  // Listens on a free loopback port and writes a transcript into transcriptPath.
  bool Start(const QString& transcriptPath, QString* error);
  quint16 Port() const;

  QList<TChat> ChatLines() const;
  bool IsPaused() const;
  bool IsRecording() const;
  QByteArray DemoName() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> m_impl;
};
