#include "gate/check_deadline.h"

#include "base/text_format.h"
#include "gate/gate_texts.h"

namespace {

// Every run's end after a refusal, the check's failures included.
constexpr int kRefusedExitStatus = 0;

class Armed {
 public:
  Armed(Deadline& deadline, std::string line) : deadline_(deadline) {
    deadline_.Arm(kCheckDeadline, std::move(line), kRefusedExitStatus);
  }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  ~Armed() { deadline_.Disarm(); }

 private:
  Deadline& deadline_;
};

}  // namespace

std::string CheckDeadlineMessage() {
  return FormatText(kCheckDeadlineLine, {std::to_string(kCheckDeadline.count())});
}

CheckAnswer CheckWithinDeadline(Deadline& deadline, Console& console,
                                const std::function<CheckAnswer()>& check) {
  // The deadline writes its line straight to standard output.
  console.Flush();
  Armed armed(deadline, CheckDeadlineMessage() + std::string(kConsoleLineBreak));
  return check();
}
