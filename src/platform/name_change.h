#pragma once

// How a pinned log's name stands now, compared with when it was pinned
// (pinned_log.h).
enum class NameChange {
  kNone,            // the same way to the same file
  kLeadsElsewhere,  // a link on the way was added, changed or removed, or a
                    // directory on the way now resolves to another one
  kReplaced,        // another file has the name where the pinned file was
  kGone,            // nothing has the name any more
};
