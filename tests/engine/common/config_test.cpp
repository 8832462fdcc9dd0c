/*
 * Exercises the startup command line, profile scripts and pid files, configuration writing and the
 * command pipe inside a sandboxed file system. A test typically sets cvars or files, calls the
 * function, runs the command buffer and then looks at the files, the captured output or g_ran.
 * Rec_f fills g_ran: it is registered under a few command names, so text that travels through the
 * buffer ends up as comparable strings. Cvars, commands and g_ran are global, so Start prepares
 * them before each test and TearDown undoes what a test may have switched on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/files.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// Runs in the order they happened. Start empties it, and a test that needs a fresh list between
// rounds clears it itself.
std::vector<std::string> g_ran;

// Records "name|arg1|arg2..." of each run, so tests see exactly what reached a command.
void Rec_f(void) {
  // The bars make argument borders visible: map "big map" is recorded as "map|big map", while the
  // unquoted form would give "map|big|map".
  std::string line = Cmd_Argv(0);
  for (int i = 1; i < Cmd_Argc(); i++) {
    line += "|" + std::string(Cmd_Argv(i));
  }
  g_ran.push_back(line);
}

bool Exists(const std::string &path) { return std::filesystem::exists(path); }

int Mode(const std::string &path) {
  // Only the permission bits are returned, so callers can compare with 0600 directly. A file that
  // cannot be examined gives -1, which equals no mode, so such a comparison fails.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    // Both globals may have been set by a test. Left on, they would let the next test's
    // Com_WriteConfiguration write files where it expects none.
    com_fullyInitialized = false;
    cl_bindingsModified = false;
    // The true argument keeps a pid file, as ProfileScriptsAndPidFile shows; only false removes
    // it.
    Com_Shutdown(true);
    Com_ParseCommandLine(nullptr);
    fs_.Stop();
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  void Start(const std::string &game = "main") {
    // May be called again in the middle of a test to move to another game folder, as
    // TrackProfileDeletesThePidFileOfTheOldGame does.
    fs_.Start({}, game);
    // Recording these names lets a test see that map, connect or quit was reached without a map
    // loading or the process ending.
    for (const char *name : {"rec", "map", "connect", "quit"}) {
      Cmd_AddCommand(name, Rec_f);
    }
    Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
    Cmd_AddCommand("writebindings", Com_WriteBindings_f);
    Cvar_Get("com_ignorecrash", "0", 0);
    Cvar_Get("com_crashed", "0", CVAR_TEMP);
    // The same number the tests compare pid files with.
    Cvar_Get("com_pid", std::to_string(getpid()).c_str(), CVAR_ROM);
    g_ran.clear();
  }

  static std::string Run(const std::string &text) {
    PrintCapture capture;
    // The added line end completes the command, so callers pass bare text.
    Cbuf_AddText((text + "\n").c_str());
    Cbuf_Execute();
    return capture.Text();
  }

  static std::string RunBuffer() {
    PrintCapture capture;
    // For text that another call has queued, such as Com_AddStartupCommands or
    // Com_ExecProfileScripts. Queued commands have no effect before this, so g_ran is looked at
    // afterwards.
    Cbuf_Execute();
    return capture.Text();
  }

  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    // A null pointer marks the end. An empty line is a valid pointer and is kept, which is how an
    // empty command line can give a list with one empty string.
    for (int i = 0; Com_StartupLine(i); i++) {
      lines.push_back(Com_StartupLine(i));
    }
    return lines;
  }

  FsSandbox fs_;
};

// ---- Command line ----

TEST_F(ConfigTest, StartupLinesSplitAtPlusAndLineEnds) {
  struct Case {
    const char *commandLine;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"+set fs_game mod +map x", {"", "set fs_game mod ", "map x"}},
      {"dir +a\nb\rc", {"dir ", "a", "b", "c"}},
      {"", {""}},
      {"++", {"", "", ""}},
  };
  for (const Case &c : cases) {
    // The parser takes a writable buffer, so the literal is copied first. The copy stays alive
    // until Lines has read the result.
    std::string text = c.commandLine;
    Com_ParseCommandLine(&text[0]);
    EXPECT_EQ(Lines(), c.lines) << c.commandLine;
  }

  // Past 32 lines the rest stays in the last one, separators and all.
  std::string many;
  for (int i = 1; i <= 40; i++) {
    many += "+rec " + std::to_string(i);
  }
  Com_ParseCommandLine(&many[0]);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), (size_t)MAX_STARTUP_LINES);
  EXPECT_EQ(lines[30], "rec 30");
  std::string rest = "rec 31";
  for (int i = 32; i <= 40; i++) {
    rest += "+rec " + std::to_string(i);
  }
  EXPECT_EQ(lines[31], rest);
}

TEST_F(ConfigTest, StartupVariablesAndCommands) {
  std::string text = "+set name two words +set other x +seta arch 1 +map \"big map\"";
  Com_ParseCommandLine(&text[0]);

  Com_StartupVariable("NAME");  // the exact name only
  EXPECT_EQ(Cvar_FindVar("name"), nullptr);
  Com_StartupVariable("name");
  // An early set takes one word as the value, so the unquoted "two words" gives "two" here. The
  // full value arrives when the line runs as a command further down.
  EXPECT_STREQ(Cvar_GetString("name"), "two");
  EXPECT_TRUE(Cvar_GetFlags("name") & CVAR_USER_CREATED);
  EXPECT_EQ(Cvar_FindVar("other"), nullptr);

  // Null applies the set lines for every name instead of a single one.
  Com_StartupVariable(nullptr);
  EXPECT_STREQ(Cvar_GetString("other"), "x");
  EXPECT_EQ(Cvar_FindVar("arch"), nullptr);  // only "set" lines apply early

  // Code that creates it later keeps the value and takes over the default.
  cvar_t *var = Cvar_Get("other", "default", CVAR_ARCHIVE);
  EXPECT_STREQ(var->string, "x");
  EXPECT_STREQ(var->resetString, "default");
  EXPECT_FALSE(var->flags & CVAR_USER_CREATED);

  Com_AddStartupCommands();
  // The set lines run through the real commands, so only the map line reaches Rec_f and g_ran gets
  // one entry.
  RunBuffer();
  EXPECT_EQ(g_ran, std::vector<std::string>({"map|big map"}));
  EXPECT_STREQ(Cvar_GetString("name"), "two words");  // the whole line runs as a command
}

TEST_F(ConfigTest, SafeModeBlanksOneLineEachCall) {
  std::string text = "+Safe +set a 1 +cvar_restart +map x";
  Com_ParseCommandLine(&text[0]);
  // A call blanks one safe or cvar_restart line and returns true, so two calls succeed and the
  // third finds nothing. "+Safe" shows that case is ignored. Blanked lines stay as empty strings,
  // so the positions of the others do not move.
  EXPECT_TRUE(Com_SafeMode());
  EXPECT_TRUE(Com_SafeMode());
  EXPECT_FALSE(Com_SafeMode());
  EXPECT_EQ(Lines(), std::vector<std::string>({"", "", "set a 1 ", "", "map x"}));
}

TEST_F(ConfigTest, JoinedCommandLine) {
  struct Case {
    std::vector<const char *> argv;
    const char *joined;
  };
  // The program name is skipped, an argument with a space is quoted, and a space follows each
  // argument. A link gets "+connect" put before it unless the argument ahead already starts that
  // way: +connectnow counts, +set does not.
  const Case cases[] = {
      {{"engine"}, ""},
      {{"engine", "+set", "name", "two words", "+map", "x"}, "+set name \"two words\" +map x "},
      // Quoting escapes the slashes of "//", which would otherwise start a comment.
      {{"engine", "cdm://host:27960"}, "+connect cdm:\\/\\/host:27960 "},
      {{"engine", "+connect", "CDM://host"}, "+connect CDM:\\/\\/host "},
      {{"engine", "+connectnow", "cdm://host"}, "+connectnow cdm:\\/\\/host "},
      {{"engine", "+set", "cdm://host"}, "+set +connect cdm:\\/\\/host "},
  };
  for (const Case &c : cases) {
    char out[MAX_CMDLINE_CHARS];
    // The cast only fits the argv type of main. The strings are literals, so the function must not
    // write to them.
    Com_JoinCommandLine((int)c.argv.size(), const_cast<char **>(c.argv.data()), out, sizeof(out));
    EXPECT_STREQ(out, c.joined) << c.joined;
  }

  // Cut at the buffer's size.
  std::vector<const char *> argv = {"engine", "+set", "abcdefghij"};
  // Twelve bytes hold 11 characters and the terminator: "+set " takes 5, which leaves room for
  // "abcdef".
  char small[12];
  Com_JoinCommandLine(3, const_cast<char **>(argv.data()), small, sizeof(small));
  EXPECT_STREQ(small, "+set abcdef");
}

// The printed command line hides every password value, whatever sets it; the
// line itself, which runs, keeps them.
TEST_F(ConfigTest, PrintedCommandLineMasksPasswords) {
  // Names match whatever their case, and a quoted value is replaced as a whole. When the cvar name
  // itself is the command, everything after it on the line is hidden, including "unsafe". A name
  // with no value before the line end hides nothing, and passwordHint stays readable because the
  // name goes on after "password".
  struct Case {
    const char *line, *printed;
  } cases[] = {
      {"+set rconPassword s3cret +set sv_privatePassword p2 +map plaza ",
       "+set rconPassword ******** +set sv_privatePassword ******** +map plaza "},
      {"+seta G_PASSWORD \"two words\" +sets SV_PrivatePassword x ", "+seta G_PASSWORD ******** +sets SV_PrivatePassword ******** "},
      {"+rconpassword s3cret unsafe", "+rconpassword ********"},
      {"+set rconPassword\n+set passwordHint shown\r+set name Bob", "+set rconPassword\n+set passwordHint shown\r+set name Bob"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char printed[MAX_CMDLINE_CHARS];
    Com_MaskCommandLine(c.line, printed, sizeof(printed));
    EXPECT_STREQ(printed, c.printed) << c.line;
  }

  // The same text is masked first and parsed afterwards, so the real values must still come out in
  // the cvars.
  std::string line = cases[0].line;
  char printed[MAX_CMDLINE_CHARS];
  Com_MaskCommandLine(line.c_str(), printed, sizeof(printed));
  Com_ParseCommandLine(&line[0]);
  Com_StartupVariable(nullptr);
  EXPECT_STREQ(Cvar_VariableString("rconPassword"), "s3cret");
  EXPECT_STREQ(Cvar_VariableString("sv_privatePassword"), "p2");
}

// Whatever a link holds, it reaches connect as one argument and starts nothing else.
TEST_F(ConfigTest, ConnectLinkCannotStartCommands) {
  // The links carry characters that separate commands, close a quote, expand a cvar or open a
  // comment in console text.
  const char *links[] = {
      "cdm://h+quit",
      "cdm://h;quit",
      "cdm://h\"; quit; \"",
      "cdm://h\nquit",
      "cdm://h\rquit",
      "cdm://$fs_homepath$",
      "cdm://h\\\";quit",
      "cdm://h /* +quit */",
  };
  for (const char *link : links) {
    std::vector<const char *> argv = {"engine", link};
    char joined[MAX_CMDLINE_CHARS];
    Com_JoinCommandLine(2, const_cast<char **>(argv.data()), joined, sizeof(joined));
    // The joined text goes the same way as at startup: split into lines, queued, then executed.
    Com_ParseCommandLine(joined);
    g_ran.clear();
    Com_AddStartupCommands();
    RunBuffer();
    // Has to be an ASSERT, since the checks below read g_ran[0]. It also ends the test at the
    // first failing link.
    ASSERT_EQ(g_ran.size(), 1u) << link;
    // Searching backwards from position 0 can match only there, so this is a "starts with" test.
    EXPECT_EQ(g_ran[0].rfind("connect|cdm://", 0), 0u) << link << " gave " << g_ran[0];
    // "connect|" is 8 characters long, so a search from index 8 finds a bar only if the link was
    // split into a second argument.
    EXPECT_EQ(g_ran[0].find('|', 8), std::string::npos) << link << " gave " << g_ran[0];
    // The home path would appear here if $fs_homepath$ had been expanded.
    EXPECT_EQ(g_ran[0].find(fs_.Home()), std::string::npos) << link;
  }
}

// ---- Profiles ----

TEST_F(ConfigTest, ScriptsWithoutProfile) {
  // No cl_profile is set, so the scripts come from the game folder itself. The order matters:
  // autoexec runs last, so its settings win over those of the two files before it.
  WriteText(fs_.Home("main/autogen.cfg"), "rec autogen");
  WriteText(fs_.Home("main/keybindings.cfg"), "rec keys");
  WriteText(fs_.Base("main/autoexec.cfg"), "rec autoexec");
  Com_ExecProfileScripts();
  RunBuffer();
  EXPECT_EQ(g_ran, std::vector<std::string>({"rec|autogen", "rec|keys", "rec|autoexec"}));
  EXPECT_FALSE(Exists(fs_.Home("main/profiles")));
}

TEST_F(ConfigTest, ProfileScriptsAndPidFile) {
  Cvar_Set("cl_profile", "alice");
  WriteText(fs_.Home("main/profiles/alice/autogen.cfg"), "rec autogen");
  WriteText(fs_.Home("main/profiles/alice/autoexec.cfg"), "rec autoexec");
  // A copy outside the profile must be ignored once a profile is set, hence no "rec|root" in the
  // result. The profile has no keybindings.cfg, and that must not print a warning either.
  WriteText(fs_.Home("main/autogen.cfg"), "rec root");
  Com_ExecProfileScripts();
  std::string printed = RunBuffer();
  EXPECT_EQ(g_ran, std::vector<std::string>({"rec|autogen", "rec|autoexec"}));
  EXPECT_EQ(printed.find("Warning"), std::string::npos);

  std::string pid = fs_.Home("main/profiles/alice/profile.pid");
  EXPECT_EQ(ReadBytes(pid), std::to_string(getpid()));
  EXPECT_EQ(Mode(pid), 0600);
  EXPECT_EQ(Cvar_GetInteger("com_crashed"), 0);

  // The pid file goes with a clean shut-down, and stays for ERR_FATAL_KEEP_PID.
  Com_Shutdown(true);
  EXPECT_TRUE(Exists(pid));
  Com_Shutdown(false);
  EXPECT_FALSE(Exists(pid));
}

TEST_F(ConfigTest, PidFileOfAnotherProcess) {
  Cvar_Set("cl_profile", "bob");
  std::string pid = fs_.Home("main/profiles/bob/profile.pid");
  // A number other than this process's own reads as a sign that an earlier run did not shut down
  // cleanly, so com_crashed becomes 1.
  WriteText(pid, "999999999");
  PrintCapture capture;
  Com_ExecProfileScripts();
  Cbuf_Execute();
  std::string printed = capture.Text();
  // The three escaped bytes are a dash in UTF-8. The literal is split after it, and only the start
  // of the output is compared, so later lines may follow.
  EXPECT_EQ(printed.rfind("^3Warning: ^7profile.pid found for profile 'bob' \xe2\x80\x94 the system settings will "
                          "revert to their defaults\n", 0),
            0u)
      << printed;
  EXPECT_EQ(Cvar_GetInteger("com_crashed"), 1);
  EXPECT_EQ(ReadBytes(pid), std::to_string(getpid()));  // rewritten with ours
}

TEST_F(ConfigTest, CheckProfile) {
  const std::string path = "profiles/p/profile.pid";
  struct Case {
    const char *content;  // null: no file
    bool ignoreCrash;
    bool ok;
    bool kept;
  };
  // The table stores a pointer into this string, so it must outlive the loop.
  const std::string own = std::to_string(getpid());
  // A foreign pid file blocks the profile unless com_ignorecrash is set, and it is kept either
  // way. An empty file fails once and is then deleted, so the next check would behave like the
  // first row and pass.
  const Case cases[] = {
      {nullptr, false, true, false},
      {own.c_str(), false, true, true},
      {"12345678", false, false, true},
      {"12345678", true, true, true},
      {"", false, false, false},  // an unreadable pid file is deleted
  };
  for (const Case &c : cases) {
    // Removes the previous row's file, which the row without content would otherwise find.
    std::filesystem::remove(fs_.Home("main/" + path));
    if (c.content) {
      WriteText(fs_.Home("main/" + path), c.content);
    }
    Cvar_Set("com_ignorecrash", c.ignoreCrash ? "1" : "0");
    EXPECT_EQ(Com_CheckProfile(path.c_str()), c.ok) << (c.content ? c.content : "(none)");
    EXPECT_EQ(Exists(fs_.Home("main/" + path)), c.kept) << (c.content ? c.content : "(none)");
  }
}

TEST_F(ConfigTest, ProfileNamesAreCleanedIntoOneFolder) {
  // The colour code, dots, slash, space, semicolon and line end are dropped, which leaves "Bobx".
  // With no profile chosen, the cleaned name from this file becomes both cl_defaultProfile and
  // cl_profile.
  WriteText(fs_.Base("main/profiles/defaultprofile.dat"), "^1../Bo b;x\n");
  Com_ExecProfileScripts();
  RunBuffer();
  EXPECT_STREQ(Cvar_GetString("cl_profile"), "Bobx");
  EXPECT_STREQ(Cvar_GetString("cl_defaultProfile"), "Bobx");
  EXPECT_TRUE(Exists(fs_.Home("main/profiles/Bobx/profile.pid")));

  // A name typed by the user is cleaned wherever it enters a path.
  Cvar_Set("cl_profile", "../../$fs_homepath$/evil");
  Com_ExecProfileScripts();
  RunBuffer();
  EXPECT_TRUE(Exists(fs_.Home("main/profiles/fs_homepathevil/profile.pid")));
  // Two steps up from main/profiles is the home folder, so an uncleaned name could have landed
  // outside the profiles folder.
  EXPECT_FALSE(Exists(fs_.Root() + "/evil"));
  EXPECT_FALSE(Exists(fs_.Home("evil")));
}

TEST_F(ConfigTest, TrackProfileDeletesThePidFileOfTheOldGame) {
  // Game folders of its own: the record outlives earlier tests.
  const char *path = "profiles/p/profile.pid";
  Start("trackfirst");
  ASSERT_TRUE(Com_WriteProfile(path));
  std::string old = fs_.Home("trackfirst/profiles/p/profile.pid");
  ASSERT_TRUE(Exists(old));

  Start("othergame");
  PrintCapture capture;
  // The relative path is the same as before, so the change of game alone causes the deletion. The
  // record keeps the game folder beside the path, which is how the file under trackfirst can still
  // be found.
  ASSERT_TRUE(Com_WriteProfile(path));
  EXPECT_EQ(capture.Text(), "Com_TrackProfile: Deleting old pid file [trackfirst] [profiles/p/profile.pid]\n");
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(fs_.Home("othergame/profiles/p/profile.pid")));
}

// ---- Configuration files ----

TEST_F(ConfigTest, ArchiveRewrittenOnlyAfterStartup) {
  Run("seta x 5");
  Com_WriteConfiguration();
  EXPECT_FALSE(Exists(fs_.Home("main/autogen.cfg")));

  com_fullyInitialized = true;
  // Nothing has been set since the first call, so a write here shows that the refused call left
  // the archive mark in cvar_modifiedFlags instead of losing it.
  Com_WriteConfiguration();
  std::string file = fs_.Home("main/autogen.cfg");
  std::string text = ReadBytes(file);
  EXPECT_EQ(text.rfind(CONFIG_FILE_HEADER, 0), 0u);
  EXPECT_NE(text.find("seta x 5\n"), std::string::npos);
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_FALSE(Exists(file + ".tmp"));
  EXPECT_FALSE(cvar_modifiedFlags & CVAR_ARCHIVE);

  // Nothing changed: nothing written.
  std::filesystem::remove(file);
  Com_WriteConfiguration();
  EXPECT_FALSE(Exists(file));

  // With a profile, and bindings too.
  Cvar_Set("cl_profile", "alice");
  // The last write cleared the archive mark, so a new value is needed to cause another one. The
  // bindings have a mark of their own, set on the next line.
  Run("seta x 6");
  cl_bindingsModified = true;
  Com_WriteConfiguration();
  EXPECT_NE(ReadBytes(fs_.Home("main/profiles/alice/autogen.cfg")).find("seta x 6\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(fs_.Home("main/profiles/alice/keybindings.cfg")).rfind(CONFIG_FILE_HEADER, 0), 0u);
  EXPECT_EQ(Mode(fs_.Home("main/profiles/alice/keybindings.cfg")), 0600);
  EXPECT_FALSE(cl_bindingsModified);
}

// The writer lambda below captures nothing, so it gets the path through this global.
std::string g_duringWrite;

TEST_F(ConfigTest, WritesGoThroughTheTemporaryFile) {
  WriteText(fs_.Home("main/t.cfg"), "old");
  g_duringWrite = fs_.Home("main/t.cfg");
  Com_WriteConfigToFile("t.cfg", [](fileHandle_t f) {
    // While the writer runs, the old file is still whole beside the temporary one.
    EXPECT_EQ(ReadBytes(g_duringWrite), "old");
    // The permissions are already narrow while the content is being written, not only after the
    // rename.
    EXPECT_EQ(Mode(g_duringWrite + ".tmp"), 0600);
    FS_Printf(f, "new\n");
  });
  EXPECT_EQ(ReadBytes(g_duringWrite), std::string(CONFIG_FILE_HEADER) + "new\n");
  EXPECT_FALSE(Exists(g_duringWrite + ".tmp"));

  // A temporary file that cannot be made leaves the old file alone.
  std::filesystem::create_directories(fs_.Home("main/u.cfg.tmp"));
  WriteText(fs_.Home("main/u.cfg"), "keep");
  PrintCapture capture;
  Com_WriteConfigToFile("u.cfg", Cvar_WriteArchived);
  EXPECT_EQ(capture.Text(), "Couldn't write u.cfg.\n");
  EXPECT_EQ(ReadBytes(fs_.Home("main/u.cfg")), "keep");

  // A name whose temporary name would be cut is refused, not written elsewhere.
  std::string longName = std::string(60, 'n') + ".cfg.c";
  capture.Clear();
  Com_WriteConfigToFile(longName.c_str(), Cvar_WriteArchived);
  EXPECT_EQ(capture.Text(), "Couldn't write " + longName + ".\n");
  EXPECT_FALSE(Exists(fs_.Home("main/" + longName)));
}

TEST_F(ConfigTest, WriteconfigNames) {
  struct Case {
    std::string argument;
    std::string written;  // "" when nothing may be written
  };
  // ".cfg" is added unless the name already ends with it in either case, and other endings are
  // kept in front of it, so game.so itself is not created. The 70 letters are cut to 59 so that
  // the ending still fits, 63 characters in total.
  const Case cases[] = {
      {"mine", "mine.cfg"},
      {"mine.cfg", "mine.cfg"},
      {"UPPER.CFG", "UPPER.CFG"},
      {"game.so", "game.so.cfg"},
      {"x.pk3", "x.pk3.cfg"},
      {std::string(70, 'a'), std::string(59, 'a') + ".cfg"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run("writeconfig " + c.argument), "Writing " + c.written + ".\n") << c.argument;
    EXPECT_TRUE(Exists(fs_.Home("main/" + c.written))) << c.argument;
  }
  EXPECT_FALSE(Exists(fs_.Home("main/game.so")));
  EXPECT_FALSE(Exists(fs_.Home("main/x.pk3")));
  // The "Writing" message comes before the attempt, so a refused path prints both lines.
  EXPECT_EQ(Run("writeconfig ../x"), "Writing ../x.cfg.\nCouldn't write ../x.cfg.\n");
  EXPECT_FALSE(Exists(fs_.Home("x.cfg")));
  EXPECT_NE(Run("writeconfig").find("<filename>"), std::string::npos);
  EXPECT_EQ(Run("writebindings keys"), "Writing keys.cfg.\n");
  // With no keys bound the file holds just the header and unbindall, so running it first clears
  // whatever was bound.
  EXPECT_EQ(ReadBytes(fs_.Home("main/keys.cfg")), CONFIG_FILE_HEADER "unbindall\n");
}

TEST_F(ConfigTest, RecommendedPreset) {
  WriteText(fs_.Base("main/preset_fast.cfg"), "rec fast");
  WriteText(fs_.Base("main/preset_fastest.cfg"), "rec fastest");
  struct Case {
    const char *quality;
    const char *printed;
    const char *ran;
    const char *recommended;
  };
  // High quality selects preset_fast and records 2; low quality selects preset_fastest and records
  // 3.
  const Case cases[] = {
      {"1", "Found high quality video and slow CPU\n", "rec|fast", "2"},
      {"0", "Found low quality video and slow CPU\n", "rec|fastest", "3"},
  };
  for (const Case &c : cases) {
    Cvar_Set("r_highQualityVideo", c.quality);
    g_ran.clear();
    PrintCapture capture;
    Com_SetRecommended();
    // Compared before the buffer runs, so output from executing the preset cannot mix in.
    EXPECT_EQ(capture.Text(), c.printed);
    RunBuffer();
    EXPECT_EQ(g_ran, std::vector<std::string>({c.ran}));
    EXPECT_STREQ(Cvar_GetString("com_recommended"), c.recommended);
  }
}

// ---- Command pipe ----

TEST_F(ConfigTest, PipeDeliversCompleteLines) {
  Cvar_Set("com_pipefile", "cmdpipe");
  Com_InitPipe();
  std::string fifo = fs_.Home("main/cmdpipe");
  ASSERT_EQ(Mode(fifo), 0600);
  // Opening a FIFO for writing without blocking fails when nobody holds the read end, so success
  // also shows that Com_InitPipe has it open.
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  auto send = [fd](const std::string &bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); };
  // "rec b" has no line end yet, so it is held back until the next read completes it.
  send("rec a\nrec b");
  Com_ReadFromPipe();
  RunBuffer();
  EXPECT_EQ(g_ran, std::vector<std::string>({"rec|a"}));
  // The explicit length of 13 keeps the zero byte, at which the literal would otherwise be cut.
  // The zero byte and the carriage return both end a line here.
  send(std::string("\nrec c\0rec d\r", 13));
  Com_ReadFromPipe();
  RunBuffer();
  EXPECT_EQ(g_ran, std::vector<std::string>({"rec|a", "rec|b", "rec|c", "rec|d"}));

  // A full buffer without a line end is passed on whole.
  g_ran.clear();
  // "rec " takes 4 of the PIPE_BUFFER_CHARS - 1 bytes sent, and the z's fill the rest.
  send("rec " + std::string(PIPE_BUFFER_CHARS - 1 - 4, 'z'));
  Com_ReadFromPipe();
  RunBuffer();
  ASSERT_EQ(g_ran.size(), 1u);
  // The bar replaces the space, so the record is as long as the text that was sent.
  EXPECT_EQ(g_ran[0].size(), 4u + PIPE_BUFFER_CHARS - 1 - 4);

  close(fd);
  Com_ReadFromPipe();  // no writer: nothing, and no block
  // The argument that keeps pid files does not keep the FIFO, which is removed in any case.
  Com_Shutdown(true);
  EXPECT_FALSE(Exists(fifo));
}

}  // namespace
