#pragma once

#include "world.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

// The three listings, printed as the stock console prints them.
namespace Sim {

// The listings a client may ask for.
enum class TListKind { None, Players, Bans, Maps };

// Which listing a console line (what follows "exec ") asks for, if any.
TListKind ListKindOf(QByteArrayView line);

QByteArray PlayerListing(const QList<TSimPlayer>& players);
QByteArray BanListing(const std::vector<TSimBan>& bans);
QByteArray MapListing(const QList<TSimMap>& rotation);

// Rows first .. first + count - 1 of a listing that never ends, each as the real listing
// would print it.
QByteArray EndlessRows(TListKind kind, qint64 first, int count);

}  // namespace Sim
