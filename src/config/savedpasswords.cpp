/*
 * Moves saved passwords between settings.ini and the keyring in chains of callbacks. Place() takes
 * a snapshot of the slot and hands it to ToKeyring() or ToFile(); these run their vault steps and
 * compare the slot with the snapshot before they mark the file. PlaceAll() drives Place() over the
 * list through PlaceNext(), with m_placing, m_again and m_next as the state of the run. A move has
 * to put the password in its new place before the old copy goes.
 */
#include "config/savedpasswords.h"

#include "config/appsettings.h"

#include <QMetaObject>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// The slot still holds what a move started from, so the move may finish.
bool Unchanged(const TSavedConnection& before, const TSavedConnection& now) {
  // The password counts too: a connection saved again under the same name with a new password must
  // not be overwritten with the older one. Address, port and group may differ without stopping the
  // move.
  return !now.name.isEmpty() && now.name == before.name && now.password == before.password &&
         now.inKeyring == before.inKeyring && now.secretId == before.secretId;
}

}  // namespace

TSavedPasswords::TSavedPasswords(TAppSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

QString TSavedPasswords::UnavailableText(const QString& reason) {
  return u"The system keyring is not available: "_s + reason +
         u"; the password stays in settings.ini"_s;
}

QString TSavedPasswords::Label(const TSavedConnection& connection) {
  // A connection named Home with address host and port 7000 ends in "Home (host:7000)".
  return u"Korvane: "_s + connection.name + u" ("_s + connection.address + u':' + connection.port +
         u')';
}

void TSavedPasswords::Read(int slot, QObject* context, TPasswordVault::TDone done) {
  if (!m_settings.IsOpen()) return;
  const TSavedConnection connection = TSavedConnections(m_settings.Ini()).Slot(slot);
  if (connection.inKeyring) {
    // Someone waits for it: ahead of a migration's moves.
    m_vault.Read(connection.secretId, context, std::move(done), true);
    return;
  }
  // From the file: answered through the event loop too, so callers have one path.
  QMetaObject::invokeMethod(
      context,
      [done = std::move(done), password = connection.password] {
        done({TVaultResult::TStatus::Done, password, QString()});
      },
      Qt::QueuedConnection);
}

void TSavedPasswords::Saved(int slot, const TSavedConnection& before) {
  // Place() takes the password from the settings store, so the dialog's save must be there before
  // this runs.
  if (m_settings.PasswordsInKeyring()) {
    Place(slot);
    return;
  }
  if (before.inKeyring) m_vault.Remove(before.secretId, this, {});
}

void TSavedPasswords::Place(int slot, std::function<void(bool)> done) {
  // Calling an empty std::function throws, so with this stand-by every path below can call done
  // without a test.
  if (!done) done = [](bool) {};
  if (!m_settings.IsOpen()) return done(false);
  const TSavedConnection before = TSavedConnections(m_settings.Ini()).Slot(slot);
  if (before.name.isEmpty()) return done(false);
  if (m_settings.PasswordsInKeyring()) {
    // An empty password has nothing to keep safe.
    if (before.inKeyring || before.password.isEmpty()) return done(true);
    ToKeyring(slot, before, std::move(done));
  } else {
    if (!before.inKeyring) return done(true);
    ToFile(slot, before, std::move(done));
  }
}

void TSavedPasswords::ToKeyring(int slot, const TSavedConnection& before,
                                std::function<void(bool)> done) {
  // A slot that already has an id keeps it, and the write goes to that entry; otherwise a random
  // UUID is made. The later tests of before.secretId tell the two apart: the file does not name a
  // new id yet, so its entry would be left behind when the move stops.
  const QString secretId = before.secretId.isEmpty()
                               ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                               : before.secretId;
  const auto fail = [this, secretId, done](const QString& reason, bool removeEntry) {
    // A write that timed out may still land, and one read back wrong holds a bad value.
    if (removeEntry) m_vault.Remove(secretId, this, {});
    Say(UnavailableText(reason));
    done(false);
  };
  m_vault.Write(
      secretId, Label(before), before.password, this,
      [this, slot, before, secretId, fail, done](const TVaultResult& written) {
        if (!written.Ok()) return fail(written.reason, true);
        m_vault.Read(
            secretId, this, [this, slot, before, secretId, fail, done](const TVaultResult& read) {
              if (!read.Ok()) return fail(read.reason, true);
              if (read.password != before.password)
                return fail(u"the keyring gave back another value than was written"_s, true);
              if (!m_settings.IsOpen()) return done(false);
              TSavedConnections saved(m_settings.Ini());
              if (!Unchanged(before, saved.Slot(slot))) {
                // Saved again meanwhile: that save places its own password.
                if (before.secretId.isEmpty()) m_vault.Remove(secretId, this, {});
                return done(false);
              }
              if (!saved.MarkInKeyring(slot, secretId)) {
                if (before.secretId.isEmpty()) m_vault.Remove(secretId, this, {});
                Say(u"Unable to write to "_s + m_settings.FileName() +
                    u"; the password stays in settings.ini"_s);
                return done(false);
              }
              done(true);
            });
      });
}

void TSavedPasswords::ToFile(int slot, const TSavedConnection& before,
                             std::function<void(bool)> done) {
  m_vault.Read(before.secretId, this, [this, slot, before, done](const TVaultResult& read) {
    // Tested before Ok(), so that a deleted entry gets its own message, which tells the user what
    // to do.
    if (read.Missing()) {
      Say(u"The system keyring has no password for "_s + before.name +
          u"; type it in the connect dialog to save it again"_s);
      return done(false);
    }
    if (!read.Ok()) {
      Say(u"The system keyring is not available: "_s + read.reason +
          u"; the password stays in the keyring"_s);
      return done(false);
    }
    if (!m_settings.IsOpen()) return done(false);
    TSavedConnections saved(m_settings.Ini());
    if (!Unchanged(before, saved.Slot(slot))) return done(false);
    if (!saved.MarkInFile(slot, read.password)) {
      Say(u"Unable to write to "_s + m_settings.FileName() +
          u"; the password stays in the keyring"_s);
      return done(false);
    }
    // Only now that the file holds it.
    m_vault.Remove(before.secretId, this, {});
    done(true);
  });
}

void TSavedPasswords::PlaceAll() {
  if (m_placing) {
    // The running pass sees this at its end and starts again from slot 0, so slots already passed
    // follow a setting changed meanwhile.
    m_again = true;
    return;
  }
  m_placing = true;
  m_again = false;
  m_next = 0;
  m_said.clear();
  PlaceNext();
}

void TSavedPasswords::PlaceNext() {
  // Counted afresh at each step, since the list may change between two turns of the event loop.
  // Closed settings count as 0 and so end the run.
  const int count =
      m_settings.IsOpen() ? int(TSavedConnections(m_settings.Ini()).Names().size()) : 0;
  if (m_next >= count) {
    if (m_again) {
      m_again = false;
      m_next = 0;
      m_said.clear();
    } else {
      // Cleared before the signal, so that a directly connected slot calling PlaceAll() starts a
      // new run instead of only setting m_again.
      m_placing = false;
      Q_EMIT PlacedAll();
      return;
    }
  }
  const int slot = m_next++;
  // Reached when another round was asked for but the list is empty: m_next went back to 0, and
  // with count 0 slot 0 is already past the end.
  if (slot >= count) {
    m_placing = false;
    Q_EMIT PlacedAll();
    return;
  }
  // One connection at a time: the next starts from the event loop once this one has ended.
  Place(slot, [this](bool) {
    // Place() may call done before it returns, for instance for an empty password. Calling
    // PlaceNext() directly would then nest one call per connection, possibly thousands deep.
    QMetaObject::invokeMethod(this, &TSavedPasswords::PlaceNext, Qt::QueuedConnection);
  });
}

void TSavedPasswords::Say(const QString& line) {
  // The same reason for every connection of a run is said once.
  if (m_placing && m_said.contains(line)) return;
  if (m_placing) m_said.append(line);
  Q_EMIT Notice(line);
}
