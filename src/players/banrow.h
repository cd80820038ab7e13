#pragma once

#include <QString>

// The key hash of a ban row ("Key: <hash> Perm", "... Round", "... Time Left: <s>"):
// the text between "Key: " and the next blank; empty when there is none.
QString BanHashOfRow(const QString& row);
