/*
 * Keeps a list of servers, pairing a saved connection with its session and status, and hands these
 * out by index or finds the index by name.
 */
#include "session/serverfleet.h"

#include "config/appsettings.h"

struct TServerFleet::TMember {
  TSavedConnection connection;
  TServerSession session;
  TServerStatus status;
};

TServerFleet::TServerFleet(TSharedStore* store, QObject* parent)
    : QObject(parent), m_store(store) {}

// TMember is complete only in this file, so a destructor that has to destroy members belongs after
// its definition.
TServerFleet::~TServerFleet() = default;

void TServerFleet::Load(TAppSettings& settings) {
  Q_UNUSED(settings);
  m_members.clear();
  Q_EMIT SessionsReset();
}

void TServerFleet::ConnectAll() {}

void TServerFleet::Connect(int index) {
  Q_UNUSED(index);
}

int TServerFleet::Count() const {
  return static_cast<int>(m_members.size());
}

TServerSession& TServerFleet::Session(int index) {
  // The index must lie within 0 to Count() - 1; Find's -1 has to be caught by the caller.
  return m_members.at(index)->session;
}

const TServerStatus& TServerFleet::Status(int index) const {
  return m_members.at(index)->status;
}

const TSavedConnection& TServerFleet::Connection(int index) const {
  return m_members.at(index)->connection;
}

int TServerFleet::Find(const QString& name) const {
  // The comparison is exact, including case, and the first of several equal names wins.
  for (int i = 0; i < Count(); ++i)
    if (m_members[i]->connection.name == name) return i;
  return -1;
}

void TServerFleet::SetPasswordSource(TPasswordSource source) {
  m_passwordSource = std::move(source);
}

void TServerFleet::SetTranscript(TRconTranscript* transcript) {
  m_transcript = transcript;
}
