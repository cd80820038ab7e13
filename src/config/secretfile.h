#pragma once

#include <QString>

#include <optional>

// The first line of a file that holds a secret (korvane-cli's --password-file, a systemd
// credential), without its line end; the rest of the file is ignored. Empty with `error` set
// (the file's name and why) when it cannot be read. The secret never enters the error.
std::optional<QString> ReadSecretFile(const QString& path, QString* error);
