#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/platform_error.h"

// A data-access layer in memory. Every call is appended to `calls` (shared by
// the connection and query objects, which also log their destruction as
// "~query" and "~connection"), and any step can be told to fail with a
// chosen reason. Step names: "init" (InitializeThread fails), "connect"
// (NewConnection throws PlatformError, as for missing components), "open",
// "new_query", "prepare", "bind", "execute", "fetch", "read", "close_query",
// "close_connection".
class FakeDatabase : public Database {
 public:
  std::vector<std::string> calls;
  std::string fail_at;
  std::string fail_text = "provider says no";
  double count = 1;
  // What the connection answers for UnloadableLibrary().
  std::optional<LibraryLoadFailure> unloadable;

  // What reached the layer.
  std::string data_source, user, password, sql, bound;
  int bound_position = 0;

  Result<> InitializeThread() override { return Step("init"); }

  std::unique_ptr<DatabaseConnection> NewConnection(
      std::string_view data_source_in, std::string_view user_in,
      std::string_view password_in) override {
    if (!Step("connect").ok()) throw PlatformError(fail_text);
    data_source = data_source_in;
    user = user_in;
    password = password_in;
    return std::make_unique<Connection>(this);
  }

 private:
  Result<> Step(const std::string& name) {
    calls.push_back(name);
    if (fail_at == name) return Fail(fail_text);
    return {};
  }

  class Query : public DatabaseQuery {
   public:
    explicit Query(FakeDatabase* db) : db_(db) {}
    ~Query() override { db_->calls.push_back("~query"); }
    Result<> Prepare(std::string_view sql) override {
      Result<> done = db_->Step("prepare");
      if (done.ok()) db_->sql = sql;
      return done;
    }
    Result<> BindText(int position, std::string_view value) override {
      Result<> done = db_->Step("bind");
      if (done.ok()) {
        db_->bound_position = position;
        db_->bound = value;
      }
      return done;
    }
    Result<> Execute() override { return db_->Step("execute"); }
    Result<> FetchFirstRow() override { return db_->Step("fetch"); }
    Result<double> ReadFirstColumnAsNumber() override {
      if (Result<> read = db_->Step("read"); !read.ok()) return Fail(read.reason());
      return db_->count;
    }
    Result<> Close() override { return db_->Step("close_query"); }

   private:
    FakeDatabase* db_;
  };

  class Connection : public DatabaseConnection {
   public:
    explicit Connection(FakeDatabase* db) : db_(db) {}
    ~Connection() override { db_->calls.push_back("~connection"); }
    Result<> Open() override { return db_->Step("open"); }
    Result<std::unique_ptr<DatabaseQuery>> NewQuery() override {
      if (Result<> made = db_->Step("new_query"); !made.ok()) return Fail(made.reason());
      return std::unique_ptr<DatabaseQuery>(std::make_unique<Query>(db_));
    }
    Result<> Close() override { return db_->Step("close_connection"); }
    std::optional<LibraryLoadFailure> UnloadableLibrary() const override {
      return db_->unloadable;
    }

   private:
    FakeDatabase* db_;
  };
};
