#pragma once

#include <QString>

// The position number of a rotation row: all the text before its first colon.
QString MapPositionOfRow(const QString& row);
