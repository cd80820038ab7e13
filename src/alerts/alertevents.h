#pragma once

#include "store/alertrecords.h"

#include <QString>

// What an alert is called where people read it. The events themselves (kAlertEventDown, ...)
// are named beside TAlert, since the store writes some of them.

// What happened, in a few words: "Watched player joined", "Server down", "Server up", ... A
// webhook's message carries it as its title.
QString AlertTitle(const TAlert& alert);

// The rule that raised the alert, in a word or two: "Watched key", "Server down", "Server
// up", ... The window's Rule column and a desktop notification's summary say it. A server's
// outage and return are told apart as AlertTitle tells them.
QString AlertRuleTitle(const TAlert& alert);
