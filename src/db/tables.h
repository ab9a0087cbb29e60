#pragma once

#include "db/records.h"
#include "db/sqlite.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace telvoro::db {

enum class Table { Calls, Users, Groups, TelCodes };

// "<folder>/Calls.db" and so on; the table inside each file has the file's base name.
QString tableFileName(Table table);
QString tablePath(const QString &dataFolder, Table table);
// The Data folder beside the running program file.
QString defaultDataFolder();

// Makes the folder and every missing table; a missing TelCodes.db is filled
// from the built-in dialling-code reference. An existing file is never
// replaced: one that is not a readable table makes a DbError naming it.
void prepareDataFolder(const QString &dataFolder);

// The built-in dialling-code reference, in its stored order.
QList<DialCodeEntry> builtInDialCodes();

// Text forms of the call table's date and time columns.
QString dateText(const QDate &date);
QString timeText(const QTime &time);
QDate dateFromText(const QString &text);
QTime timeFromText(const QString &text);

class CallsTable
{
public:
    explicit CallsTable(const QString &dataFolder);

    Database &database() { return m_db; }
    bool isEmpty();
    // Whether a stored call has this date, time and subscriber number.
    bool contains(const QDate &date, const QTime &time, const QString &abonNumber);
    void append(const CallRecord &call);
    // Visits every row in stored order until visit returns false.
    void scan(const std::function<bool(const CallRecord &)> &visit);
    qint64 count();
    // Removes every row; the table stays.
    void clear();

private:
    Database m_db;
    std::unique_ptr<Statement> m_insert;
    std::unique_ptr<Statement> m_contains;
};

class UsersTable
{
public:
    explicit UsersTable(const QString &dataFolder);

    Database &database() { return m_db; }
    QList<Subscriber> all();
    qint64 append(const Subscriber &subscriber);
    void update(const Subscriber &subscriber);

private:
    Database m_db;
};

class GroupsTable
{
public:
    explicit GroupsTable(const QString &dataFolder);

    Database &database() { return m_db; }
    QList<SubscriberGroup> all();
    qint64 append(const QString &name);

private:
    Database m_db;
};

class TelCodesTable
{
public:
    explicit TelCodesTable(const QString &dataFolder);

    Database &database() { return m_db; }
    QList<DialCodeEntry> all();
    void append(const DialCodeEntry &entry);

private:
    Database m_db;
};

} // namespace telvoro::db
