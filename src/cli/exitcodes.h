#pragma once

// What korvane-cli returns; with several servers, the highest of them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitLoginRefused = 1;
inline constexpr int kExitConnection = 2;
inline constexpr int kExitUnknownCommand = 3;
inline constexpr int kExitUsage = 4;
