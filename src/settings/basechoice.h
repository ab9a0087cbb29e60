#pragma once

#include "db/tables.h"

#include <QString>

namespace telvoro::settings {

// What the settings dialog says of a base: the folder of the table files, or
// the server's host, port, database and user (never a password). A stored
// connection string that holds a password or does not read is named as such.
QString describeBase(const db::BaseLocation &base);

// What a test of a connection string found.
struct BaseProbe
{
    bool connected = false;
    QString text; // in the user's words: what the server holds, or why it failed
};

// Connects to the server a connection string names and looks what it holds:
// a call base of the program (its layout, and how many subscribers and groups
// it keeps), one made by a newer program, or none yet. Changes nothing.
// Blocks until the server answers or fails; run it apart from the window.
BaseProbe probeServerBase(const QString &connInfo);

} // namespace telvoro::settings
