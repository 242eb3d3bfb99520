#include "test_database.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform_error.h"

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

  void Prepare(std::string_view sql) override {
    if (sql.empty()) throw PlatformError("No statement text");
    prepared_ = true;
  }
  void BindText(int position, std::string_view) override {
    if (!prepared_ || position != bound_ + 1)
      throw PlatformError("Parameters must be bound in order after the statement");
    ++bound_;
  }
  void Execute() override {
    if (!prepared_) throw PlatformError("The statement was not prepared");
    executed_ = true;
  }
  void FetchFirstRow() override {
    if (!executed_) throw PlatformError("The query has not run");
    fetched_ = true;
  }
  double ReadFirstColumnAsNumber() override {
    if (!fetched_) throw PlatformError("No current row");
    return count_;
  }
  void Close() override { executed_ = fetched_ = false; }

 private:
  double count_;
  bool prepared_ = false;
  bool executed_ = false;
  bool fetched_ = false;
  int bound_ = 0;
};

class TestConnection : public DatabaseConnection {
 public:
  void Open() override {
    answer_ = ReadAnswer();
    // A driver that ignores its login time limit: it never comes back.
    while (answer_.hangs) std::this_thread::sleep_for(std::chrono::hours(1));
    if (!answer_.failure.empty()) throw PlatformError(answer_.failure);
    open_ = true;
  }
  std::unique_ptr<DatabaseQuery> NewQuery() override {
    if (!open_) throw PlatformError("The connection is not open");
    return std::make_unique<TestQuery>(answer_.count);
  }
  void Close() override { open_ = false; }

 private:
  Answer answer_;
  bool open_ = false;
};

class TestDatabase : public Database {
 public:
  bool InitializeThread() override { return true; }
  std::unique_ptr<DatabaseConnection> NewConnection(std::string_view, std::string_view,
                                                    std::string_view) override {
    return std::make_unique<TestConnection>();
  }
};

}  // namespace

std::unique_ptr<Database> NewTestDatabase() { return std::make_unique<TestDatabase>(); }
