#pragma once

#include <string>

#include "params/argument_list.h"

// The arguments as one command-line text for a Windows program: the entries in
// order with one space between each two. An entry holding a blank or a control
// character (a byte of code 1 to 32) is put in double quotes so that the
// standard Windows argument rules give it back whole: only the value of a
// NAME=value entry whose name has no such byte (LOG="C:\My Logs\x.log"),
// otherwise the whole entry. Backslashes right before a closing quote are
// doubled. Other entries are taken unchanged. Entries never hold double
// quotes (the command-line collection guarantees it).
std::string JoinArguments(const ArgumentList& args);
