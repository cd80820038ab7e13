#pragma once

#include "store/storelocation.h"

#include <QString>

#include <functional>
#include <optional>

// The password of a PostgreSQL store's login, kept like a server's: in the system keyring
// (config/passwordvault.h), never in settings.ini, which says only that it is there ([Store]
// PasswordInKeyring). Its key names the store's address with the login (no secret), so each
// login of each store has its own entry. PGPASSWORD, when set, goes first; without either,
// libpq reads ~/.pgpass.

QString StorePasswordSecretId(const TStoreLocation& location);
// What a person sees in their keyring manager.
QString StorePasswordLabel(const TStoreLocation& location);

// The keyring's password for the store, waited for in an event loop of its own (each keyring
// job ends within its timeout). None for SQLite or with PGPASSWORD set; none with `notice`
// saying why when the keyring did not give it (never the password). `promptAllowed` false
// never asks a person to unlock the keyring.
std::optional<QString> StorePasswordFromKeyring(const TStoreLocation& location, bool promptAllowed,
                                                QString* notice);

// Keeps `password` in the keyring for the store (empty: removes the entry); done gets why it
// failed, or an empty text.
void SaveStorePassword(const TStoreLocation& location, const QString& password,
                       const std::function<void(const QString& failure)>& done);
