#pragma once

#include <sys/types.h>

#include <string>

// A user for the operator: "user NAME" where the user id has a name, else
// "user id N".
std::string UserText(uid_t uid);
