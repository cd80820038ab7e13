#pragma once

// What korvane-cli returns. With several results the worst counts, in this order (worst
// first): 5, 6, 2, 1, 3, 0. A usage error (4) stops everything before any server is tried.
inline constexpr int kExitDone = 0;
inline constexpr int kExitLoginRefused = 1;
// Could not connect, the connection dropped, or no reply in time.
inline constexpr int kExitConnection = 2;
// The server refused a command ("Player not found.", 0 from a map append or remove) or did not
// know it.
inline constexpr int kExitRefused = 3;
inline constexpr int kExitUsage = 4;
// Standard output could not be written (a full disk, a closed pipe): the results are lost.
inline constexpr int kExitOutput = 5;
// The team store refused it: the login's role does not allow it.
inline constexpr int kExitRoleRefused = 6;

// The worse of two exit codes by the order above.
inline int WorseExitCode(int a, int b) {
  auto rank = [](int code) {
    switch (code) {
      case kExitOutput:
        return 6;
      case kExitRoleRefused:
        return 5;
      case kExitUsage:
        return 4;
      case kExitConnection:
        return 3;
      case kExitLoginRefused:
        return 2;
      case kExitRefused:
        return 1;
      default:
        return 0;
    }
  };
  return rank(b) > rank(a) ? b : a;
}
