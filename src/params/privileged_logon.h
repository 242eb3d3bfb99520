#pragma once

#include <string>
#include <string_view>

// Logons with an administrative privilege ("sys/pw@db AS SYSDBA"). The
// privilege check cannot connect with such a privilege, and the utility is
// not meant to run so; such a USERID is refused.

// The privilege that `database` (the part of a USERID after its "@") asks
// for: SYSDBA, SYSOPER, SYSASM, SYSBACKUP, SYSDG or SYSKM in upper case,
// when the part ends in "AS <privilege>" in any letter case, with blanks
// (spaces or tabs) before "AS", between the words and after them; the whole
// part may also be just that phrase. Empty otherwise.
std::string_view PrivilegedLogon(std::string_view database);

// Why a USERID with `privilege` is refused, as one line for the operator
// (kPrivilegedLogonLine): the USERID `where` it stands (WhereItemStands)
// "logs on AS <privilege>: the privilege check cannot connect with that
// privilege, ...". It holds no part of the USERID.
std::string PrivilegedLogonRefusal(std::string_view where, std::string_view privilege);
