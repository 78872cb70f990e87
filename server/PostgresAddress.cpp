#include "server/PostgresAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <iterator>

namespace vardell::server {
namespace {

constexpr char kNotRead[] =
    "the address of the store cannot be read; write it as "
    "postgresql://USER:PASSWORD@HOST:PORT/DATABASE, with %40 for @, %2F for / and %25 for % in a "
    "name or password";

// A password whose special characters are not encoded would be read as a host or a database, and
// shown as such.
bool IsUnambiguous(const QByteArray& uri) {
  const qsizetype begin = uri.indexOf("://") + 3;
  const qsizetype at = uri.indexOf('@', begin);
  if (at < 0) return true;
  const QByteArray before = uri.mid(begin, at - begin);
  return uri.indexOf('@', at + 1) < 0 && !before.contains('/') && !before.contains('?');
}

bool IsPort(const QByteArray& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char one) { return (one >= '0' && one <= '9') || one == ','; });
}

struct Meaning {
  const char* state;  // SQLSTATE, or how it begins
  bool passes;
  const char* line;  // %1: where; %2: what the database says
};

constexpr Meaning kMeanings[] = {
    {"28P01", false,
     "the store, %1, refuses the password (%2); correct it in the address or in the password file"},
    {"28", false, "the store, %1, refuses this user (%2); let it in (pg_hba.conf, CREATE ROLE)"},
    {"3D000", false,
     "the store, %1, is not there (%2); create the database, or give another --store"},
    {"42501", false,
     "the store, %1, lacks a permission (%2); give its user CREATE on the database, and the schema "
     "vardell as its own"},
    {"25006", false,
     "the store, %1, is read-only (%2); give the address of the server that takes changes"},
    {"53100", true, "the disk of the store, %1, is full (%2); make room there"},
    {"53300", true,
     "the store, %1, has no connection left (%2); end some, or raise its max_connections"},
    {"53", true, "the store, %1, is out of resources (%2); see the log of PostgreSQL"},
    {"57P", true, "the store, %1, is starting or stopping (%2); start PostgreSQL if it stays away"},
    {"55P03", true, "the store, %1, is held by another vardell-server (%2); it is tried again"},
    {"57014", true, "the store, %1, does not answer in time (%2); see what keeps PostgreSQL busy"},
    {"25P03", true, "the store, %1, has ended a transaction that stood still (%2); tried again"},
    {"40", true, "the store, %1, has put a change back (%2); it is tried again"},
    {"58", true, "the store, %1, cannot use its disk (%2); see the log of PostgreSQL"},
    {"08", true, "the store, %1, has lost the connection (%2); see that PostgreSQL runs"},
    {"XX", false, "the store, %1, is damaged (%2); see the log of PostgreSQL"},
};
constexpr Meaning kLost = {
    "", true, "the store, %1, cannot be reached (%2); see that PostgreSQL runs and answers there"};
constexpr Meaning kOther = {
    "", false, "the store, %1, refuses what it is asked (%2); see the log of PostgreSQL"};

const Meaning& MeaningOf(const PostgresError& error) {
  if (error.sqlState.isEmpty()) return kLost;
  const auto* found = std::find_if(
      std::begin(kMeanings), std::end(kMeanings),
      [&](const Meaning& meaning) { return error.sqlState.startsWith(meaning.state); });
  return found == std::end(kMeanings) ? kOther : *found;
}

}  // namespace

PostgresAddress ReadPostgresAddress(const QString& location) {
  PostgresAddress address{location.toUtf8(), {}, {}, {}};
  char* unused = nullptr;  // says what is wrong, and quotes it
  PQconninfoOption* options = PQconninfoParse(address.uri.constData(), &unused);
  PQfreemem(unused);
  bool isGood = options && IsUnambiguous(address.uri) && !address.uri.contains('\0');
  for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
    const QByteArray keyword(option->keyword);
    const QString value = QString::fromUtf8(option->val);
    if (keyword == "host" || (keyword == "hostaddr" && address.host.isEmpty())) {
      address.host = value;
    }
    if (keyword == "dbname") address.database = value;
    if (keyword == "user") address.user = value;
    if (keyword == "port") isGood = isGood && IsPort(option->val);
  }
  PQconninfoFree(options);
  if (!isGood) throw std::runtime_error(kNotRead);
  return address;
}

QString Describe(const PostgresAddress& address) {
  QString line = QStringLiteral("PostgreSQL");
  if (!address.host.isEmpty()) line += QStringLiteral(" at ") + address.host;
  if (!address.database.isEmpty()) line += QStringLiteral(", database ") + address.database;
  if (!address.user.isEmpty()) line += QStringLiteral(", user ") + address.user;
  return line.simplified();
}

bool IsPassing(const PostgresError& error) {
  return MeaningOf(error).passes;
}

QString WhatToDo(const PostgresError& error, const PostgresAddress& address) {
  return QString::fromUtf8(MeaningOf(error).line)
      .arg(Describe(address), QString::fromUtf8(error.what()).simplified());
}

}  // namespace vardell::server
