#include <atomic>
#include <random>
#include <thread>

#include "tests/server/StoreFixture.h"

namespace vardell::server {
namespace {

using namespace std::chrono_literals;

// What a Server makes of all that its store tells it.
class View {
 public:
  void Load(const StoreContents& contents) {
    *this = View();
    Take(contents);
  }
  void Take(const StoreContents& news) {
    for (const auto& row : news.removed) Forget({row.user, row.identifier});
    for (const auto& row : news.removed) removed_[{row.user, row.identifier}] = row;
    for (const auto& row : news.limits) limits_[{row.user, row.identifier}] = row;
    for (const auto& row : news.topUps) topUps_[{row.user, row.identifier}] = row;
    for (const auto& row : news.credit) credit_[{row.user, row.identifier}] = row;
    for (const auto& row : news.usage) usage_[{{row.user, row.identifier}, row.day}] += row.minutes;
  }
  void Wrote(const std::vector<StoreChange>& changes, const ApplyResult& result) {
    for (const StoreChange& change : changes) {
      if (change.removed) Forget({change.removed->user, change.removed->identifier});
      if (change.removed)
        removed_[{change.removed->user, change.removed->identifier}] = *change.removed;
      if (change.limits) limits_[{change.limits->user, change.limits->identifier}] = *change.limits;
      const auto& row = change.ledger;
      if (row && row->used != 0)
        usage_[{{row->user, row->identifier}, row->time.date()}] += row->used;
    }
    for (const CreditRow& row : result.accounts) credit_[{row.user, row.identifier}] = row;
  }
  // Absent where there are no limits.
  const CreditRow* Credit(const Name& name) const {
    const auto found = credit_.find(name);
    return found == credit_.end() ? nullptr : &found->second;
  }
  std::uint64_t NextRevision(const Name& name) const {
    const auto limits = limits_.find(name);
    const auto gone = removed_.find(name);
    return 1 + std::max(limits == limits_.end() ? 0 : limits->second.revision,
                        gone == removed_.end() ? 0 : gone->second.revision);
  }
  // Removals of limits that were made again are not told.
  QStringList Printed() const {
    StoreContents contents;
    for (const auto& [name, row] : limits_) contents.limits.push_back(row);
    for (const auto& [name, row] : topUps_) contents.topUps.push_back(row);
    for (const auto& [name, row] : credit_) contents.credit.push_back(row);
    for (const auto& [name, row] : removed_) {
      if (credit_.count(name) == 0) contents.removed.push_back(row);
    }
    for (const auto& [key, minutes] : usage_) {
      contents.usage.push_back({key.first.first, key.first.second, key.second, minutes});
    }
    return Lines(contents, true);
  }

 private:
  void Forget(const Name& name) {
    limits_.erase(name);
    credit_.erase(name);
    topUps_.erase(name);
  }

  std::map<Name, LimitsEntry> limits_;
  std::map<Name, CreditRow> credit_;
  std::map<Name, TopUpRow> topUps_;
  std::map<Name, RemovedLimits> removed_;
  std::map<std::pair<Name, QDate>, std::int64_t> usage_;
};

// A Server, as far as its store sees it.
struct Server {
  Server(const QString& location, const QString& id,
         std::chrono::milliseconds ordinary = kUnhurried)
      : store(location, ordinary) {
    store.SetServerId(id);
    view.Load(store.Load(kBoot));
  }
  ApplyResult Apply(const std::vector<StoreChange>& changes, std::uint64_t last = 0) {
    const ApplyResult result = store.Apply(changes, kBoot, last);
    if (result.status == ApplyStatus::Done) view.Wrote(changes, result);
    return result;
  }
  StoreNews News() {
    StoreNews news = store.News();
    news.everything ? view.Load(store.Load(kBoot)) : view.Take(news.contents);
    return news;
  }
  std::uint64_t Version(const Name& name) const {
    const CreditRow* row = view.Credit(name);
    return row ? row->version : 0;
  }
  std::int64_t Minutes(const Name& name) const {
    const CreditRow* row = view.Credit(name);
    return row ? row->minutes : 0;
  }
  ApplyStatus Set(const Name& name, std::int64_t minutes) {
    return Apply({Setting(name, Version(name), Minutes(name), minutes, view.NextRevision(name))})
        .status;
  }
  PostgresStore store;
  View view;
};

class PostgresStoreTest : public StoreTestBase, public testing::Test {
 protected:
  QString location_ = NewStore();
  const QString one_ = QStringLiteral("one");
  const QString two_ = QStringLiteral("two");
};

// --- Several Servers.

TEST_F(PostgresStoreTest, UseIsTakenFromTheCreditThatIsThere) {
  Server one(location_, one_);
  Server two(location_, two_);
  ASSERT_EQ(one.Set(kAnnasGame, 5), ApplyStatus::Done);
  two.News();
  ASSERT_EQ(one.Apply({Use(kAnnasGame, 3, 5)}).status, ApplyStatus::Done);
  const ApplyResult result = two.Apply({Use(kAnnasGame, 3, 5), Use(kAnnasGame, 1, 1)});
  ASSERT_EQ(result.accounts.size(), 1u);
  EXPECT_EQ(result.accounts[0].minutes, 0);
  EXPECT_TRUE(result.accounts[0].spent);
  std::vector<std::int64_t> minutes;
  for (const LedgerRow& row : one.store.Ledger(0, {}, {}, 100, false))
    minutes.push_back(row.minutes);
  EXPECT_EQ(minutes, (std::vector<std::int64_t>{5, -3, -2, 0}));
  EXPECT_EQ(one.News().contents.usage.at(0).minutes, 4) << "that of the other alone";
  EXPECT_EQ(one.Minutes(kAnnasGame), 0);
  EXPECT_TRUE(one.News().IsEmpty());

  ASSERT_EQ(one.Set(kAnnasGame, 12347), ApplyStatus::Done);
  EXPECT_EQ(two.Apply({Use(kAnnasGame, 2, 0)}).accounts.at(0).minutes, 12344) << "12345 says spent";
}

TEST_F(PostgresStoreTest, UnlimitedUseAndThatOfRemovedLimitsIsBookedAndCostsNothing) {
  Server one(location_, one_);
  Server two(location_, two_);
  one.Set(kAnnasGame, 5);
  StoreChange unlimited = Setting(kBensChat, 0, 0, 7);
  unlimited.limits->options.unlimited = true;
  one.Apply({unlimited});
  two.News();
  ASSERT_EQ(one.Apply({Removing(kAnnasGame, one.Version(kAnnasGame), 5)}).status,
            ApplyStatus::Done);
  ASSERT_EQ(two.Apply({Use(kAnnasGame, 3, 5), Use(kBensChat, 2, 7)}).status, ApplyStatus::Done);
  const StoreContents contents = one.store.Load(kBoot);
  ASSERT_EQ(contents.credit.size(), 1u);
  EXPECT_EQ(contents.credit[0].minutes, 7);
  EXPECT_EQ(contents.usage.size(), 2u);
  EXPECT_EQ(two.store.Load(kBoot).lanes.size(), 1u) << "none of the removed";
  EXPECT_TRUE(contents.lanes.empty()) << "another Server's";
}

TEST_F(PostgresStoreTest, AnAdministratorsChangeIsAConflictUntilTheNewsIsHeard) {
  Server one(location_, one_);
  Server two(location_, two_);
  one.Set(kAnnasGame, 5);
  EXPECT_EQ(two.Set(kAnnasGame, 9), ApplyStatus::Conflict) << "made by another meanwhile";
  two.News();
  EXPECT_EQ(two.Set(kAnnasGame, 9), ApplyStatus::Done);
  // The first one's own change shows the version, but not what the other did before.
  const ApplyResult result = one.Apply({Use(kAnnasGame, 1, 5)});
  EXPECT_EQ(result.accounts.at(0).version, PostgresStore::kUntoldVersion);
  EXPECT_EQ(one.Set(kAnnasGame, 20), ApplyStatus::Conflict);
  const StoreNews news = one.News();
  ASSERT_EQ(news.contents.limits.size(), 1u);
  EXPECT_EQ(news.contents.limits[0].revision, 2u);
  EXPECT_EQ(one.Set(kAnnasGame, 20), ApplyStatus::Done);
  EXPECT_TRUE(one.News().IsEmpty());
  // What a conflict was about is told once more, also where it was told.
  StoreChange stale = Setting(kAnnasGame, PostgresStore::kUntoldVersion, 20, 21, 3);
  EXPECT_EQ(one.Apply({stale}).status, ApplyStatus::Conflict);
  EXPECT_EQ(one.News().contents.credit.size(), 1u);

  StoreChange adjustment = Setting(kAnnasGame, one.Version(kAnnasGame), 20, 21, 3);
  adjustment.adjustment = AdjustmentRow{QStringLiteral("a1"), "x", 1};
  EXPECT_EQ(one.Apply({adjustment, adjustment}).status, ApplyStatus::Conflict);
  EXPECT_EQ(one.Apply({adjustment}).status, ApplyStatus::Done);
  adjustment.basedOn = one.Version(kAnnasGame);
  EXPECT_EQ(one.Apply({adjustment}).status, ApplyStatus::Conflict);
}

TEST_F(PostgresStoreTest, ARestoreIsSeenByAllAndNotDisturbedByAServerThatStarts) {
  Server one(location_, one_);
  one.Set(kAnnasGame, 5);
  Server two(location_, two_);
  QString error;
  ASSERT_TRUE(one.store.ForgetUnfinished(1000, &error));
  const std::vector<LedgerRow> rows(10, RowOf(kBensChat, "restore", 0, 0, 2));
  ASSERT_TRUE(one.store.WriteAhead(rows, &error)) << qPrintable(error);
  ASSERT_EQ(two.Set(kAnnasGame, 50), ApplyStatus::Done) << "the restore does not know of it";
  Server three(location_, QStringLiteral("three"));
  ASSERT_EQ(one.store.ApplyLast({Setting(kAnnasGame, 1, 5, 30, 4)}, kBoot).status,
            ApplyStatus::Done);
  EXPECT_TRUE(two.News().everything);
  EXPECT_EQ(two.view.Printed(), three.News().everything ? three.view.Printed() : QStringList());
  EXPECT_EQ(two.Minutes(kAnnasGame), 30);
  EXPECT_FALSE(one.store.News().everything);

  // One whose rows have gone, or that another one has overtaken, must not count.
  ASSERT_TRUE(one.store.WriteAhead(rows, &error));
  Sql(location_, QStringLiteral("DELETE FROM restore_rows WHERE number % 2 = 0"));
  EXPECT_EQ(one.store.ApplyLast({}, kBoot).status, ApplyStatus::Conflict);
  ASSERT_TRUE(one.store.ForgetUnfinished(1000, &error));
  ASSERT_TRUE(one.store.WriteAhead(rows, &error));
  ASSERT_EQ(two.store.ApplyLast({}, kBoot).status, ApplyStatus::Done);
  EXPECT_EQ(one.store.ApplyLast({}, kBoot).status, ApplyStatus::Conflict);
}

// Random work of one Server; gives the minutes that it booked.
std::int64_t Work(Server& server, unsigned seed, int rounds) {
  std::mt19937 random(seed);
  const auto below = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const auto anyName = [&] {
    return Name(QStringLiteral("user%1").arg(below(3)), QStringLiteral("app%1").arg(below(2)));
  };
  std::int64_t booked = 0;
  for (int round = 0; round < rounds; ++round) {
    const Name name = anyName();
    ApplyResult result;
    switch (below(6)) {
      case 0:
        (void)server.Set(name, below(20));
        break;
      case 1: {
        if (!server.view.Credit(name) || below(3) != 0) break;
        (void)server.Apply({Removing(name, server.Version(name), server.Minutes(name),
                                     server.view.NextRevision(name))});
        break;
      }
      case 2:
        server.News();
        break;
      default: {
        std::vector<StoreChange> changes;
        std::int64_t used = 0;
        for (int i = below(20); i >= 0; --i) {
          const Name one = anyName();
          changes.push_back(Use(one, 1 + below(2), server.Minutes(one)));
          used += changes.back().ledger->used;
        }
        result = server.Apply(changes);
        if (result.status == ApplyStatus::Done) booked += used;
      }
    }
    EXPECT_EQ(result.status, ApplyStatus::Done) << qPrintable(result.error);
  }
  return booked;
}

TEST_F(PostgresStoreTest, EachServersViewIsWhatTheOthersDid) {
  const char* wanted = std::getenv("VARDELL_TEST_ROUNDS");  // for a longer campaign
  const int rounds = wanted ? std::atoi(wanted) : 150;
  std::vector<std::unique_ptr<Server>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<Server>(location_, QStringLiteral("server%1").arg(i)));
  }
  std::atomic<std::int64_t> booked = 0;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < servers.size(); ++i) {
    threads.emplace_back([&, i] { booked += Work(*servers[i], 7 * i + 1, rounds); });
  }
  for (std::thread& thread : threads) thread.join();
  Server fresh(location_, QStringLiteral("fresh"));
  std::int64_t kept = 0;
  for (const LedgerRow& row : fresh.store.Ledger(0, {}, {}, 1000000, false)) kept += row.used;
  EXPECT_EQ(kept, booked);
  EXPECT_GT(kept, rounds);
  for (const auto& server : servers) {
    server->News();
    EXPECT_EQ(server->view.Printed(), fresh.view.Printed());
  }
}

TEST_F(PostgresStoreTest, ServersThatStartAtOnceMakeTheTablesOnce) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([this] { EXPECT_NO_THROW(Server(location_, one_)); });
  }
}

// --- A database that is lost; more of it is in CrashTest and LostDatabaseTest.

// A transaction whose end was not heard of may still be under way, and then ends well.
TEST_F(PostgresStoreTest, TheLastNumberIsToldOnceNothingIsUnderWay) {
  Server server(location_, one_, 500ms);
  PostgresConnecting connecting(ReadPostgresAddress(location_));
  const auto other = connecting.Wait(10s);
  ASSERT_TRUE(other);
  other->Execute(
      "BEGIN; SELECT pg_advisory_xact_lock(1449226852); "
      "INSERT INTO numbers VALUES ('one', 8)",
      In(10s));
  EXPECT_THROW(server.store.LastNumber(), StoreAway);
  const ApplyResult result = server.Apply({Use(kAnnasGame, 1, 9)}, 1);
  EXPECT_TRUE(result.error.contains(QStringLiteral("another vardell-server")))
      << qPrintable(result.error);
  other->Execute("COMMIT", In(10s));
  EXPECT_EQ(server.store.LastNumber(), 8u);
}

// --- What cannot be used.

TEST_F(PostgresStoreTest, ACreditThatIsNotTheLedgersSumIsNotBelieved) {
  Server server(location_, one_);
  server.Set(kAnnasGame, 5);
  EXPECT_THROW(Sql(location_, QStringLiteral("TRUNCATE ledger")), PostgresError);
  EXPECT_THROW(Sql(location_, QStringLiteral("TRUNCATE audit")), PostgresError);
  Sql(location_, QStringLiteral("UPDATE credit SET minutes = 6"));
  EXPECT_THROW(server.store.Load(kBoot), std::runtime_error);
}

TEST_F(PostgresStoreTest, SaysInOneLineWhatIsWrongWithoutThePassword) {
  const QString database = NewDatabase();
  const auto& cluster = Cluster();
  const QString good = cluster.TcpUri(database, QLatin1String(cluster.kPassword));
  EXPECT_NO_THROW(
      EXPECT_FALSE(PostgresStore(good).Description().contains(QLatin1String(cluster.kPassword))));
  Sql(cluster.Uri(database), QStringLiteral("CREATE ROLE guest LOGIN"));
  const QString newer = NewStore();
  (void)PostgresStore(newer);
  Sql(newer, QStringLiteral("INSERT INTO migrations VALUES (99, 'tomorrow')"));
  const QString readOnly = NewDatabase();
  Sql(cluster.Uri(readOnly),
      QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(readOnly));
  const struct {
    const char* says;
    QString location;
    bool isAway = false;
  } rows[] = {
      {"correct it in the address", cluster.TcpUri(database, QStringLiteral("s3cret-x"))},
      {"correct it in the address", cluster.TcpUri(database, QString())},
      {"create the database", cluster.TcpUri(QStringLiteral("none"), QStringLiteral("s3cret"))},
      {"let it in", cluster.Uri(database, QStringLiteral("nobody-s"))},
      {"CREATE on the database", cluster.Uri(NewDatabase(), QStringLiteral("guest"))},
      {"newer version", newer},
      {"read-only", cluster.Uri(readOnly)},
      {"encoding SQL_ASCII",
       cluster.Uri(NewDatabase(QStringLiteral("ENCODING 'SQL_ASCII' TEMPLATE template0")))},
      {"see that PostgreSQL runs", QStringLiteral("postgres://u:s3cret@127.0.0.1:1/x"), true},
      {"see that PostgreSQL runs", QStringLiteral("postgres://u:s3cret@none.invalid/x"), true},
      {"%40 for @", QStringLiteral("postgresql://u:%s3cret@127.0.0.1/x")},
      {"%40 for @", QStringLiteral("postgresql://u:s3/s3cret@127.0.0.1/x")},
      {"%40 for @", QStringLiteral("postgresql://u:p@s3cret@127.0.0.1/x")},
      {"%40 for @", QStringLiteral("postgresql://u:s3cret/x")},
      {"%40 for @", QStringLiteral("postgresql://u@h/x?pasword=s3cret")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(qPrintable(row.location));
    try {
      (void)OpenStore(row.location);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& error) {
      const QString line = QString::fromUtf8(error.what());
      EXPECT_TRUE(line.contains(QLatin1String(row.says))) << qPrintable(line);
      EXPECT_FALSE(line.contains(QLatin1String("s3cret"))) << qPrintable(line);
      EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << qPrintable(line);
      EXPECT_EQ(dynamic_cast<const StoreAway*>(&error) != nullptr, row.isAway);
    }
  }
}

TEST_F(PostgresStoreTest, ADatabaseThatWasMadeAnewIsNotTakenForTheOldOne) {
  Server server(location_, one_);
  Sql(location_, QStringLiteral("DROP SCHEMA vardell CASCADE"));
  EXPECT_EQ(server.Apply({Use(kAnnasGame, 1, 9)}, 1).status, ApplyStatus::Failed);
  QString error;
  EXPECT_FALSE(server.store.Recover(&error));
  EXPECT_TRUE(error.contains(QStringLiteral("are gone"))) << qPrintable(error);
}

}  // namespace
}  // namespace vardell::server
