// The forms of parameters that refuse a run before anything starts, as one
// table: each form of a decided behaviour in an argument and in a parameter
// file, with the reason given, beside a look-alike that still runs.

#include "params/parameter_refusals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/run_parameters.h"

namespace {

constexpr char kGive[] = "give USERID=user/password@database";
constexpr char kFile[] = "parameter file f.par: ";
constexpr char kArgs[] = "in the arguments";

// The arguments of a run, and the text of the one parameter file f.par that
// they may name.
struct Form {
  std::vector<std::string> args;
  std::string file{};
};

Result<RunParameters> Resolve(const Form& form) {
  ArgumentList args;
  for (const std::string& a : form.args) args.Add(a);
  return ResolveRunParameters(
      args, [&form](const std::string& path, size_t) -> Result<std::string> {
        if (path != "f.par") return Fail("No such file or directory");
        return form.file;
      });
}

std::string Label(const Form& form) {
  std::string text;
  for (const std::string& a : form.args) text += "[" + a + "] ";
  return text + "f.par: [" + form.file + "]";
}

// The reasons, as the program words them.
std::string Twice(const std::string& where) {
  return "USERID is given 2 times (" + where +
         "): exactly one is accepted, the one whose privilege is checked";
}
std::string InFile(int line) {
  return "in parameter file f.par on line " + std::to_string(line);
}
std::string AnItem(int line) {
  return std::string(kFile) + "an item on line " + std::to_string(line);
}
std::string Positional(const std::string& an_item) {
  return an_item +
         " holds \"/\" or \"@\" but no \"=\": a logon given by position is not "
         "accepted; " +
         kGive;
}
const std::string kFirst =
    "the first argument has no \"=\": the utility would take it for its USERID, and a "
    "logon given by position is not accepted; " +
    std::string(kGive);
const std::string kIfileArgument =
    "an IFILE argument is not accepted: the parameters of the file it includes are not "
    "read; give them as arguments or in a PARFILE";
// USERID, PARFILE or IFILE inside an argument (`line` 0) or an item of f.par.
std::string Inside(const std::string& name, int line = 0) {
  if (line == 0) {
    return "an argument holds " + name +
           "= inside it, after a blank, comma, parenthesis or quote: the utility may "
           "read it as a parameter of its own; give each parameter as an argument of its "
           "own";
  }
  return AnItem(line) + " holds " + name +
         "= inside it, after a blank, comma, parenthesis or quote outside quotes: the "
         "utility may read it as a parameter of its own; give each parameter as an item "
         "of its own or quote the value";
}
std::string InsideShortened(const std::string& name, const std::string& full,
                            int line = 0) {
  if (line == 0) {
    return "an argument holds " + name +
           "= inside it, after a blank, comma, parenthesis or quote: a shortened " +
           full +
           " that the utility may read as a parameter of its own; give each parameter as "
           "an argument of its own, with its keyword in full";
  }
  return AnItem(line) + " holds " + name +
         "= inside it, after a blank, comma, parenthesis or quote outside quotes: a "
         "shortened " +
         full +
         " that the utility may read as a parameter of its own; give each parameter as "
         "an item of its own or quote the value, with its keyword in full";
}
std::string Shortened(const std::string& keyword, const std::string& where,
                      const std::string& full) {
  return keyword + " " + where + " is a shortened " + full +
         ", which the utility may read as " + full + ": write the keyword in full";
}
std::string Escape(int line) {
  return kFile + ("backslash outside quotes on line " + std::to_string(line)) +
         " before a character other than a letter or digit: the utility would read it "
         "as an escape";
}
std::string Continued(int line, const std::string& where) {
  return kFile + ("backslash at the end of line " + std::to_string(line)) + where +
         ": the utility would read it as a line continuation" +
         (where == ", in a comment" ? " and take the next line into the comment" : "");
}
std::string Quoted(const std::string& an_item) {
  return an_item +
         " holds a keyword in quotes or with a quote inside it: the utility may read it "
         "without the quotes, as a parameter this program does not see; write keywords "
         "without quotes";
}
std::string NonAscii(const std::string& an_item) {
  return an_item +
         " holds a keyword with a character outside ASCII: every keyword of the utility "
         "is ASCII, and which one it may take this for is not known; write keywords in "
         "ASCII letters";
}
std::string LoneCarriageReturn(int line) {
  return kFile +
         ("carriage return without a line feed at the end of line " +
          std::to_string(line)) +
         ": the utility may not end the line there, and a comment would run on over the "
         "next line; save the file with LF or CR LF line ends";
}

// Every password here is SECRET, and never shown.
const std::string kLogin = "USERID=a/SECRET@c";
const std::string kOther = "d/SECRET@f";
const std::vector<std::string> kParfile = {"PARFILE=f.par"};

// Keywords outside ASCII: long s, dotless i, full-width letters, the fi
// ligature (each folds to an ASCII keyword under Unicode's case rules).
const std::string kLongS =
    "u\xC5\xBF"
    "erid";
const std::string kDotlessI =
    "user\xC4\xB1"
    "d";
const std::string kFullWidth =
    "\xEF\xBC\xB5\xEF\xBC\xB3\xEF\xBC\xA5\xEF\xBC\xB2\xEF\xBC\xA9\xEF\xBC\xA4";
const std::string kLigature = "PAR\xEF\xAC\x81LE";

struct Row {
  Form refused;
  std::string reason;
};

// Each form, in an argument and in a file where it can stand there, in the
// order of the program's list of decided behaviours.
const Row kRefusals[] = {
    // 15: more than one USERID, wherever they are.
    {{{kLogin, "USERID=" + kOther}}, Twice("2 in the arguments")},
    {{kParfile, kLogin + "\n\nuserid=" + kOther},
     Twice("2 in parameter file f.par on lines 1, 3")},
    {{{kLogin, "PARFILE=f.par"}, "\n\nuserid=" + kOther},
     Twice("1 in the arguments, 1 in parameter file f.par on line 3")},
    // 15: a parameter file that cannot be read or parsed.
    {{{kLogin, "PARFILE=missing.par"}},
     "parameter file missing.par cannot be read: No such file or directory"},
    {{kParfile, "file=x.dmp\nuserid='a/SECRET@c"},
     kFile + std::string("unclosed quote on line 2")},
    // 15: a logon given by position.
    {{{kLogin, "scott/SECRET"}}, Positional("an argument")},
    {{{"@db", kLogin}}, Positional("an argument")},
    {{kParfile, kLogin + "\n  scott/SECRET@db"}, Positional(AnItem(2))},
    // 15: another parameter file inside a parameter file.
    {{kParfile, kLogin + "\n-PARFILE=n.par"},
     "parameter file f.par names another parameter file on line 2: PARFILE is not "
     "accepted inside a parameter file"},
    // 18: blanks around "=", and a leading "-", make a second USERID.
    {{{"USERID = a/SECRET@c", "USERID", "=", kOther}}, Twice("2 in the arguments")},
    {{{kLogin, "-USERID=" + kOther}}, Twice("2 in the arguments")},
    {{kParfile, kLogin + "\nuserid = " + kOther},
     Twice("2 in parameter file f.par on lines 1, 2")},
    {{kParfile, kLogin + "\n-userid\n=\n" + kOther},
     Twice("2 in parameter file f.par on lines 1, 2")},
    // 18: a backslash before anything but a letter or digit, outside quotes
    // (an escape or a line continuation); in a file only.
    {{kParfile, kLogin + " FILE=x\\#\n"}, Escape(1)},
    {{kParfile, kLogin + "\nFILE=x\\' USERID=d/SECRET@f '"}, Escape(2)},
    {{kParfile, "LOG=a\\\n" + kLogin}, Continued(1, "")},
    // 18: an include.
    {{{kLogin, "IFILE=more.par"}}, kIfileArgument},
    {{{kLogin, "-ifile", "=", "more.par"}}, kIfileArgument},
    {{kParfile, kLogin + "\n\n  ifile = more.par"},
     "parameter file f.par includes another file on line 3: IFILE is not accepted "
     "inside a parameter file"},
    // 18: USERID, PARFILE or IFILE inside another item.
    {{{"FILE=x " + kLogin}}, Inside("USERID")},
    {{{kLogin, "FILE=x,userid=" + kOther}}, Inside("USERID")},
    {{{kLogin, "TABLES=(PARFILE=p.par)"}}, Inside("PARFILE")},
    {{{kLogin, "Q=\"x\"ifile =y"}}, Inside("IFILE")},
    {{{kLogin, "FILE=x\t-USERID", "=" + kOther}}, Inside("USERID")},
    {{kParfile, kLogin + "\nFILE=x,USERID=" + kOther}, Inside("USERID", 2)},
    {{kParfile, kLogin + " TABLES=(emp, -PARFILE = n.par)"}, Inside("PARFILE", 1)},
    {{kParfile, kLogin + "\nQ='a'IFILE=b"}, Inside("IFILE", 2)},
    // ... with quotes inside the name, which the utility removes.
    {{kParfile, kLogin + "\nFILE=x,\"US\"ERID=" + kOther}, Inside("USERID", 2)},
    // 18: the utility takes a first argument without "=" for its USERID.
    {{{"scott", kLogin}}, kFirst},
    {{{"USERID", "FILE=x"}}, kFirst},
    {{{"-FULL", kLogin}}, kFirst},
    {{{"TABLES=(EMP,", "DEPT)"}},
     "no USERID in the arguments or in a parameter file: " + std::string(kGive)},
    // 27: a shortened USERID, PARFILE, IFILE or LOG.
    {{{"U=a/SECRET@c"}}, Shortened("U=", kArgs, "USERID")},
    {{{kLogin, "use = " + kOther}}, Shortened("use=", kArgs, "USERID")},
    {{{kLogin, "-USER", "=", kOther}}, Shortened("USER=", kArgs, "USERID")},
    {{{kLogin, "UserI=", kOther}}, Shortened("UserI=", kArgs, "USERID")},
    {{{kLogin, "FILE=x", "USER"}}, Shortened("USER", kArgs, "USERID")},
    {{{kLogin, "PARF=p.par"}}, Shortened("PARF=", kArgs, "PARFILE")},
    {{{kLogin, "p=p.par"}}, Shortened("p=", kArgs, "PARFILE")},
    {{{kLogin, "IFIL=more.par"}}, Shortened("IFIL=", kArgs, "IFILE")},
    {{{kLogin, "-i", "=more.par"}}, Shortened("i=", kArgs, "IFILE")},
    {{{kLogin, "L=x.log"}}, Shortened("L=", kArgs, "LOG")},
    {{{kLogin, "-lo =x.log"}}, Shortened("lo=", kArgs, "LOG")},
    {{kParfile, kLogin + "\n\n  -user = " + kOther},
     Shortened("user=", InFile(3), "USERID")},
    {{kParfile, kLogin + " L=x.log"}, Shortened("L=", InFile(1), "LOG")},
    // 27: ... inside another item.
    {{{kLogin, "FILE=x USE=" + kOther}}, InsideShortened("USE", "USERID")},
    {{{kLogin, "TABLES=(u=" + kOther + ")"}}, InsideShortened("u", "USERID")},
    {{kParfile, kLogin + "\nFILE=x,PARF=p.par"}, InsideShortened("PARF", "PARFILE", 2)},
    // 27: a backslash ending a comment: the utility takes the next line into it.
    {{kParfile, "FILE=x.dmp # nightly export \\\n" + kLogin + "\n"},
     Continued(1, ", in a comment")},
    {{kParfile, "# nightly export \\\r\n" + kLogin + "\r\n"},
     Continued(1, ", in a comment")},
    // 34: a carriage return without a line feed, anywhere in a file.
    {{kParfile, "# nightly export of HR\r" + kLogin + "\rOWNER=HR FILE=hr.dmp\r"},
     LoneCarriageReturn(1)},
    {{kParfile, kLogin + "\r\nFILE=x.dmp # old\rLOG=y.log\r\n"}, LoneCarriageReturn(2)},
    {{kParfile, kLogin + "\nQUERY='a\rb'\n"}, LoneCarriageReturn(2)},
    {{kParfile, kLogin + "\r"}, LoneCarriageReturn(1)},
    // 34: a keyword in quotes or with a quote inside it.
    {{{"\"USERID\"=a/SECRET@c"}}, Quoted("an argument")},
    {{{kLogin, "'USERID'=" + kOther}}, Quoted("an argument")},
    {{{kLogin, "\"USER\"=" + kOther}}, Quoted("an argument")},
    {{{kLogin, "U\"SERID\"=" + kOther}}, Quoted("an argument")},
    {{{kLogin, "\"PARFILE\"=evil.par"}}, Quoted("an argument")},
    {{{kLogin, "-'LOG' = y.log"}}, Quoted("an argument")},
    {{{kLogin, "\"USERID\"", "=", kOther}}, Quoted("an argument")},
    {{{kLogin, "FILE=x", "'USERID'"}}, Quoted("an argument")},
    {{{kLogin, "FILE=x", "\"PAR\"F"}}, Quoted("an argument")},
    {{{kLogin, "FILE=x \"USERID\"=" + kOther}}, Quoted("an argument")},
    {{{kLogin, "FILE=x,\"US\"ERID=" + kOther}}, Quoted("an argument")},
    {{kParfile, kLogin + "\n'\"USERID\"'=" + kOther}, Quoted(AnItem(2))},
    {{kParfile, kLogin + "\nFILE=x,'\"PARFILE\"'=p.par"}, Quoted(AnItem(2))},
    // 34: a keyword holding a byte outside ASCII.
    {{{kLogin, kLongS + "=" + kOther}}, NonAscii("an argument")},
    {{{kDotlessI + "=a/SECRET@c"}}, NonAscii("an argument")},
    {{{kLogin, kFullWidth + "=" + kOther}}, NonAscii("an argument")},
    {{{kLogin, kLigature + "=evil.par"}}, NonAscii("an argument")},
    {{{kLogin, "FILE=x " + kLongS + "=" + kOther}}, NonAscii("an argument")},
    {{kParfile, kLogin + "\n" + kLongS + " = " + kOther}, NonAscii(AnItem(2))},
    {{kParfile, kLogin + "\n'" + kFullWidth + "'=" + kOther}, NonAscii(AnItem(2))},
    {{kParfile, kLogin + "\nFILE=x," + kLigature + "=p.par"}, NonAscii(AnItem(2))},
};

TEST(ParameterRefusalsTest, EachFormIsRefusedWithItsReason) {
  for (const Row& row : kRefusals) {
    Result<RunParameters> p = Resolve(row.refused);
    EXPECT_EQ(p.reason(), row.reason) << Label(row.refused);
    EXPECT_EQ(p.reason().find("SECRET"), std::string::npos) << Label(row.refused);
    EXPECT_FALSE(p.ok()) << Label(row.refused);
  }
}

// Look-alikes of the forms above that run with the login a/pw@c.
const Form kLookAlikes[] = {
    // 15: one USERID, where the others are comments or values.
    {kParfile, "# USERID=d/x@f\nUSERID=a/pw@c QUERY='where userid=5'"},
    {{"USERID=a/pw@c", "LOGON=x", "FILE=/dumps/a@b/x.dmp"}},
    {kParfile, "USERID=a/pw@c\nFILE=/dumps/a@b/x.dmp"},
    // 18: blanks around "=", a leading "-", Windows paths, quoted keywords
    // in a file (the quotes are removed there, as the utility does).
    {{"USERID", "=", "a/pw@c", "LOG = x.log"}},
    {{"-USERID=a/pw@c", "-log=C:\\dumps\\x.log", "FILE=D:\\1\\y.dmp"}},
    {kParfile, "-userid = a/pw@c\nLOG=C:\\dumps\\x.log # C:\\jobs\\ \\ x\n"},
    {kParfile, "'USERID'=a/pw@c \"LOG\"=x.log"},
    // 18: includes and inner keywords only in look: INDEXFILE, names glued
    // to other text, or inside quotes in a file.
    {{"USERID=a/pw@c", "INDEXFILE=i.sql", "FILE=ifile.dmp", "FILE=USERID=x",
      "Q=a.userid=5"}},
    {kParfile, "USERID=a/pw@c QUERY=\"where userid=5 or 'x' = parfile\" Q='a,IFILE=b'"},
    {{"TABLES=(EMP,", "DEPT)", "USERID=a/pw@c"}},
    // 27: keywords that start with the letters of a shortened one.
    {{"USERID=a/pw@c", "FILE=x.dmp", "FULL=Y", "INDEXES=N", "INCTYPE=COMPLETE",
      "IGNORE=Y", "ROWS=Y", "LOGFILE=y", "PARALLEL=1", "UNDO=1", "FILE=x,LO=y"}},
    {kParfile,
     "USERID=a/pw@c FULL=Y INDEXES=N INCTYPE=COMPLETE\nQUERY='where u=1' # L=y"},
    {{"USERID=a/pw@c", "FILE=x.dmp", "FULL=Y", "INDEXES=N", "INCTYPE=COMPLETE",
      "IGNORE=Y", "INDEXFILE=i.sql", "ROWS=Y", "LOGFILE=y", "PARALLEL=1", "UNDO=1",
      "LOG=x.log"}},
    {kParfile,
     "QUERY=\"where u=1 and l = 2\" # C:\\dumps\\ L=x \\ here\n"
     "-userid = a/pw@c Log=C:\\x.log\n"},
    {{"-PARFILE", "=", "f.par", "FILE=x USERS=y"},
     "QUERY=\"where u=1 and l = 2\" # C:\\dumps\\ L=x \\ here\n"
     "-userid = a/pw@c Log=C:\\x.log\n"},
    // 34: CR LF line ends; quoted values; values with text outside ASCII.
    {kParfile, "# nightly export of HR\r\nUSERID=a/pw@c\r\nOWNER=HR FILE=hr.dmp\r\n"},
    {{"USERID=a/pw@c", "QUERY=\"where name='M\xC3\xBCller'\"", "FILE='a b.dmp'",
      "LOG=/tmp/m\xC3\xBCller.log", "TABLES=(EMP,", "'D\xC3\x89PT')"}},
    {kParfile,
     "USERID=a/pw@c\nQUERY=\"where citt\xC3\xA0=1\" FILE=\xC3\xBCr\xC3\xBCn.dmp # "
     "\xC5\xBF=x\n"},
};

TEST(ParameterRefusalsTest, LookAlikesRun) {
  for (const Form& form : kLookAlikes) {
    Result<RunParameters> p = Resolve(form);
    EXPECT_EQ(p.reason(), "") << Label(form);
    EXPECT_EQ(p->logon.user + "|" + p->logon.password + "|" + p->logon.database, "a|pw|c")
        << Label(form);
  }
}

// Each rule looks at the one item and where it stands, nothing else.
TEST(ParameterRefusalsTest, TheSameItemByPlace) {
  ParameterItem item = ReadArgumentItems({"scott"}).front();
  ItemPlace first;
  first.first_argument = true;
  ItemPlace later;
  ItemPlace in_file;
  in_file.file = "f.par";
  in_file.line = 4;
  EXPECT_EQ(ItemRefusal(item, first).reason(), kFirst);
  EXPECT_EQ(ItemRefusal(item, later).reason(), "");
  EXPECT_EQ(ItemRefusal(item, in_file).reason(), "");

  item = ReadArgumentItems({"PARFILE=g.par"}).front();
  EXPECT_EQ(ItemRefusal(item, later).reason(), "");
  EXPECT_EQ(ItemRefusal(item, in_file).reason(),
            "parameter file f.par names another parameter file on line 4: PARFILE is not "
            "accepted inside a parameter file");
}

TEST(ParameterRefusalsTest, TextLineEnds) {
  struct Case {
    std::string text;
    std::string reason;  // empty: accepted; else its line
  } cases[] = {
      {"", ""},           {"a=1\nb=2\r\nc=3", ""},    {"\r\n\r\n", ""},
      {"\r", "1"},        {"a=1\r\n\nb=2\rc=3", "3"}, {"a=1\n\r\r\n", "2"},
      {"a=1\r\r\n", "1"},
  };
  for (const Case& c : cases) {
    std::string reason = ParameterTextRefusal(c.text).reason();
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "") << c.text;
    } else {
      EXPECT_EQ(reason,
                LoneCarriageReturn(std::stoi(c.reason)).substr(std::string(kFile).size()))
          << c.text;
    }
  }
}

}  // namespace
