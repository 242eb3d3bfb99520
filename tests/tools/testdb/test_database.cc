#include "test_database.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace {

constexpr char kVariable[] = "FGAC_TESTDB";
constexpr std::string_view kErrorPrefix = "error:";
constexpr char kMissingText[] =
    "FGAC_TESTDB is missing: this test-only program answers the privilege check "
    "from FGAC_TESTDB=grant, none, hang or error:TEXT";

// What the variable asks for: a count, or the text opening fails with.
struct Answer {
  double count = 0;
  std::string failure;
  bool hangs = false;
};

Answer ReadAnswer() {
  const char* value = std::getenv(kVariable);
  const std::string_view text = value == nullptr ? std::string_view() : value;
  Answer answer;
  if (text == "grant") {
    answer.count = 1;
  } else if (text == "none") {
    answer.count = 0;
  } else if (text == "hang") {
    answer.hangs = true;
  } else if (text.size() > kErrorPrefix.size() &&
             text.substr(0, kErrorPrefix.size()) == kErrorPrefix) {
    answer.failure = std::string(text.substr(kErrorPrefix.size()));
  } else {
    answer.failure = kMissingText;
  }
  return answer;
}

// Keeps the order the real layers demand, so that a gate that calls them
// out of order fails here too.
class TestQuery : public DatabaseQuery {
 public:
  explicit TestQuery(double count) : count_(count) {}

  Result<> Prepare(std::string_view sql) override {
    if (sql.empty()) return Fail("No statement text");
    prepared_ = true;
    return {};
  }
  Result<> BindText(int position, std::string_view) override {
    if (!prepared_ || position != bound_ + 1)
      return Fail("Parameters must be bound in order after the statement");
    ++bound_;
    return {};
  }
  Result<> Execute() override {
    if (!prepared_) return Fail("The statement was not prepared");
    executed_ = true;
    return {};
  }
  Result<> FetchFirstRow() override {
    if (!executed_) return Fail("The query has not run");
    fetched_ = true;
    return {};
  }
  Result<double> ReadFirstColumnAsNumber() override {
    if (!fetched_) return Fail("No current row");
    return count_;
  }
  Result<> Close() override {
    executed_ = fetched_ = false;
    return {};
  }

 private:
  double count_;
  bool prepared_ = false;
  bool executed_ = false;
  bool fetched_ = false;
  int bound_ = 0;
};

class TestConnection : public DatabaseConnection {
 public:
  Result<> Open() override {
    answer_ = ReadAnswer();
    // A driver that ignores its login time limit: it never comes back.
    while (answer_.hangs) std::this_thread::sleep_for(std::chrono::hours(1));
    if (!answer_.failure.empty()) return Fail(answer_.failure);
    open_ = true;
    return {};
  }
  Result<std::unique_ptr<DatabaseQuery>> NewQuery() override {
    if (!open_) return Fail("The connection is not open");
    return std::unique_ptr<DatabaseQuery>(std::make_unique<TestQuery>(answer_.count));
  }
  Result<> Close() override {
    open_ = false;
    return {};
  }

 private:
  Answer answer_;
  bool open_ = false;
};

class TestDatabase : public Database {
 public:
  Result<> InitializeThread() override { return {}; }
  std::unique_ptr<DatabaseConnection> NewConnection(std::string_view, std::string_view,
                                                    std::string_view) override {
    return std::make_unique<TestConnection>();
  }
};

}  // namespace

std::unique_ptr<Database> NewTestDatabase() { return std::make_unique<TestDatabase>(); }
