// A store in a PostgreSQL database that several Servers may share (server/PostgresSchema.h). No
// call waits longer than a second but those that say so: opening (15 seconds), Load and ApplyLast
// (a minute each), Apply of more than a thousand changes (half a millisecond more for each), and
// the ledger (2 seconds).
//
// Whoever writes holds the database's one lock for that transaction, and LastNumber takes it, too:
// it answers only once a transaction whose end was not heard of has ended one way or the other.
//
// Once a call has failed because the database did not answer, the connection is given up; all fail
// until Recover has made another.
#pragma once

#include <functional>
#include <set>

#include "server/PostgresBatch.h"
#include "server/PostgresConnecting.h"

namespace vardell::server {

class PostgresStore : public Store {
 public:
  // The version of an account that Apply returns while News has yet to tell what others changed of
  // it: no account ever has it, so a change that is based on it is a conflict.
  static constexpr std::uint64_t kUntoldVersion = 1;

  // `location`: "postgresql://USER:PASSWORD@HOST:PORT/DATABASE", as libpq reads it. Connects, and
  // makes or migrates the tables. Throws as OpenStore does. `ordinary`: how long an ordinary call
  // may take before the database counts as lost.
  explicit PostgresStore(const QString& location,
                         std::chrono::milliseconds ordinary = std::chrono::milliseconds(500));
  ~PostgresStore() override;

  void SetServerId(const QString& id) override { serverId_ = id; }
  bool IsShared() const override { return true; }
  QString Description() const override { return Describe(address_); }
  // Forgets restores that were not finished: those of this Server, and any that was begun more than
  // a day ago. Others may be under way.
  StoreContents Load(const QString& bootId) override;
  std::uint64_t LastNumber() override;
  ApplyResult Apply(const std::vector<StoreChange>& changes, const QString& bootId,
                    std::uint64_t lastNumber) override;
  StoreNews News() override;
  bool Recover(QString* error) override;
  bool WriteAhead(const std::vector<LedgerRow>& rows, QString* error) override;
  // A conflict also where another Server has finished a restore that News has not told of.
  ApplyResult ApplyLast(const std::vector<StoreChange>& changes, const QString& bootId) override;
  bool HasUnfinishedRestore() const override { return !restoreId_.isEmpty() || mayHaveOldRestore_; }
  bool ForgetUnfinished(int most, QString* error) override;
  std::optional<AdjustmentRow> Adjustment(const QString& id) override;
  std::vector<LedgerRow> Ledger(std::int64_t after, const QString& user, const QString& identifier,
                                int limit, bool isUnderWay) override;

 private:
  using Milliseconds = std::chrono::milliseconds;

  // What a transaction finds under the lock.
  struct Found {
    StoredAccounts accounts;
    std::int64_t version = 0;  // its own
    std::int64_t epoch = 0;    // as it was before
    bool isIdUsed = false;     // of an adjustment
  };

  static constexpr Milliseconds kRestoring = std::chrono::minutes(1);

  Milliseconds TimeFor(std::size_t changes) const;
  // Runs `action`; a failure leaves no transaction open. Throws StoreAway or std::runtime_error
  // with a line for people.
  void Guarded(const std::function<void()>& action);
  PostgresConnection& Connection();
  // In one transaction and one round trip that only reads, or deletes what does not count.
  std::vector<PostgresResult> Transaction(const char* begin, std::vector<PostgresCall> calls,
                                          Milliseconds most);
  PostgresResult Query(PostgresCall call, Milliseconds most);

  Found Begin(const std::vector<StoreChange>& changes, Milliseconds most,
              PostgresDeadline deadline);
  ApplyResult WriteChanges(const std::vector<StoreChange>& changes, const QString& bootId,
                           std::uint64_t lastNumber);
  ApplyResult Finish(const std::vector<StoreChange>& changes, const QString& bootId);
  ApplyResult Failed(const QString& error) const { return {ApplyStatus::Failed, error, {}}; }
  ApplyResult Conflict(const std::set<AccountName>& names, const QString& why);
  void Commit(std::vector<PostgresCall> calls, const Found& found, const PostgresBatch& batch,
              PostgresDeadline deadline);
  std::vector<CreditRow> After(const PostgresBatch& batch, const Found& found) const;
  bool IsUntold(std::uint64_t version) const;
  void WroteVersion(std::int64_t version);
  StoreNews ReadNews();
  void Reconnect();

  const PostgresAddress address_;
  const Milliseconds ordinary_;
  QString serverId_;
  std::unique_ptr<PostgresConnection> connection_;  // null: lost
  std::unique_ptr<PostgresConnecting> connecting_;  // one that is tried

  // --- What the caller knows: all transactions up to `seenVersion_`, and `ownVersions_` above.
  std::int64_t seenVersion_ = 0;  // 0: nothing was loaded
  std::int64_t seenEpoch_ = 0;
  std::int64_t seenLedger_ = 0;  // id
  std::set<std::int64_t> ownVersions_;
  // Accounts that others changed before this object changed them, too.
  std::set<AccountName> untold_;

  QString restoreId_;  // of the restore that is written ahead; empty: none
  std::int64_t restoreRows_ = 0;
  bool mayHaveOldRestore_ = true;  // of an earlier life of this Server
};

}  // namespace vardell::server
