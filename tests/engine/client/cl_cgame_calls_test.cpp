// The cgame's system calls in process, through the stand-ins: the native cgame
// runs each call from "cgtest call" and prints its result and buffers, and the
// stand-in renderer logs the slot each forwarded call reached with the arguments
// it got. The bytecode cgame of cgame_cases.asm shows the range checks. The voice
// targets the cgame names come from its answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/sys.h"
#include "support/print_capture.h"
#include "support/standin_bytecode.h"

namespace {

// Packs the strings back to back into stringData and records where each one starts under its
// configstring index. The single pair {0, "\\mapname\\plaza"} is 14 characters, so it starts at
// offset 1 and leaves dataCount at 16, counting its NUL. Anything set earlier is lost, because the
// whole state is cleared first.
void SetGamestate(const std::vector<std::pair<int, std::string>> &strings) {
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  // Offset 0 is kept as an empty string. The indexes cleared above all hold offset 0, so an index
  // without a string reads as "" and not as the first string packed.
  cl.gameState.dataCount = 1;
  for (const auto &s : strings) {
    cl.gameState.stringOffsets[s.first] = cl.gameState.dataCount;
    // The extra byte copies the terminating NUL, which separates this string from the next;
    // dataCount has to advance by the same size.
    memcpy(cl.gameState.stringData + cl.gameState.dataCount, s.second.c_str(), s.second.size() + 1);
    cl.gameState.dataCount += (int)s.second.size() + 1;
  }
}

// The client with the stand-in renderer and the native stand-in cgame on the
// default map, primed.
class CgameCallsTest : public StandinClientTest {
 protected:
  // The renderer has to be up before the cgame starts, since the cgame's calls are forwarded to
  // it. The ASSERT returns from SetUp when the renderer fails to start, so CL_InitCGame is not
  // reached without one.
  void SetUp() override {
    StandinClientTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    StartCgame();
  }

  // Static and free of fixture state, so a test can also use it to load the cgame again after a
  // drop error has ended the level. It rebuilds the gamestate each time and does not rely on what
  // the last level left.
  static void StartCgame() {
    SetGamestate({{0, "\\mapname\\plaza"}});
    // Equal numbers mean that no server command is waiting to be executed when the cgame starts.
    clc.serverCommandSequence = clc.lastExecutedServerCommand = 0;
    PrintCapture quiet;
    CL_InitCGame();
  }

  // What one "cgtest call" printed.
  static std::string Call(const std::string &words) {
    // EXEC_NOW runs the text before returning instead of queueing it, so everything the call
    // prints falls within the life of this capture.
    PrintCapture capture;
    Cbuf_ExecuteText(EXEC_NOW, ("cgtest call " + words).c_str());
    return capture.Text();
  }
};

TEST_F(CgameCallsTest, EveryForwardedCallReachesItsRendererSlotWithItsArguments) {
  struct {
    // The call number comes first, then its arguments: plain integers, s: for a string, f: for a
    // float, v: for a vector and b: for a buffer of that many bytes. A plain 0 where a pointer
    // belongs passes null, as the second row for call 341 shows.
    const char *call;
    const char *slot;    // in the renderer's log
    const char *result;  // in what the module printed
  } rows[] = {
      {"296 2 s:points v:0,0,1 4 b:48 2 b:16", "40 RE_MarkFragments 2 \"points\" \"\" 4 \"\" 2 \"\"", "= 1040 "},
      {"297 1 2 s:a s:b s:c 6 7", "41 slot 1 2 \"a\" \"b\" \"c\" 6 7", "= 0 "},
      {"298", "42 slot", "= 0 "},
      {"317 s:maps/plaza.bsp", "16 RE_SetWorldVisData data\n13 RE_LoadWorldMap \"maps/plaza.bsp\" ", "= 0 "},
      {"318 s:models/a.md3", "2 RE_RegisterModel \"models/a.md3\" -> ", "= "},
      {"319 s:models/a.skin", "3 RE_RegisterSkin \"models/a.skin\" -> ", "= "},
      {"320 5 s:a s:b", "14 slot 5 \"a\" \"b\"", "= 1014 "},
      {"321 1 2 3", "15 slot 1 2 3", "= 1015 "},
      {"322 s:cgtest/shader 1", "4 RE_RegisterShader \"cgtest/shader\" 1 -> ", "= "},
      {"323 s:font s:fallback 16 b:64", "7 RE_RegisterFontVM \"font\" \"fallback\" 16", "= 0 "},
      {"326", "18 RE_ClearScene", "= 0 "},
      {"327 s:entity", "19 RE_AddRefEntityToScene \"entity\"", "= 0 "},
      {"329 3 4 s:verts", "21 RE_AddPolyToScene 3 4 \"verts\"", "= 0 "},
      {"330 3 4 s:verts 2", "22 RE_AddPolysToScene 3 4 \"verts\" 2", "= 0 "},
      {"331 s:x", "49 slot \"x\"", "= 0 "},
      {"332 s:o f:1 f:2 f:3 f:4 f:5 6 7", "23 RE_AddLightToScene \"o\" 1 2 3 4 5 6 7", "= 0 "},
      {"333 s:o f:1 f:2 f:3 f:4", "24 slot \"o\" 1 2 3 4", "= 0 "},
      {"335 s:o f:1 f:2 f:3 f:4 6 7", "25 slot \"o\" 1 2 3 4 6 7", "= 0 "},
      {"336 1 2 3 f:4 f:5 f:6 f:7", "26 slot 1 2 3 4 5 6 7", "= 0 "},
      {"337 1 2 f:3 f:4 f:5 f:6", "50 slot 1 2 3 4 5 6", "= 0 "},
      {"338 s:refdef", "27 RE_RenderScene \"refdef\"", "= 0 "},
      {"339", "28 slot", "= 0 "},
      {"340", "29 slot", "= 0 "},
      {"341 v:1,0.5,0.25,1", "30 RE_SetColor 1,0.5,0.25,1", "= 0 "},
      {"341 0", "30 RE_SetColor null", "= 0 "},
      {"342 v:0,0,320,240", "31 RE_SetClipRegion 0,0,320,240", "= 0 "},
      {"343 f:1 f:2 f:3 f:4 f:0 f:0 f:1 f:1 5", "32 RE_DrawStretchPic 1 2 3 4 0 0 1 1 5", "= 0 "},
      {"344 f:1 f:2 f:3 f:4 f:0 f:0 f:1 f:1 5 f:45", "33 RE_DrawRotatedPic 1 2 3 4 0 0 1 1 5 45", "= 0 "},
      {"345 f:1 f:2 f:3 f:4 f:0 f:0 f:1 f:1 5 v:1,0,1,0 2", "34 RE_DrawGradientPic 1 2 3 4 0 0 1 1 5 1,0,1,0 2",
       "= 0 "},
      {"346 s:polys 3 5", "35 RE_Add2DPolys \"polys\" 3 5", "= 0 "},
      {"347 7 b:12 b:12", "44 RE_ModelBounds 7", "f:-8,-9,-10"},
      {"348 s:tag s:entity s:name 2", "43 RE_LerpTag \"tag\" \"entity\" \"name\" 2", "= 1043 "},
      {"379 s:a s:b s:c", "45 RE_RemapShader \"a\" \"b\" \"c\"", "= 0 "},
      {"380 b:16 16", "48 RE_GetEntityToken 16", "buffer 0 \"token\""},
      {"392 s:a s:b", "51 slot \"a\" \"b\"", "= 1051 "},
      {"394 s:a s:b", "54 slot \"a\" \"b\"", "= 1054 "},
      {"395 1 2 3 4 5", "55 slot 1 2 3 4 5", "= 0 "},
      {"396 s:a", "56 slot \"a\"", "= 1056 "},
      {"397", "57 slot", "= 0 "},
      {"399 s:point b:12 b:12 b:12", "20 RE_LightForPoint \"point\"", "f:7,8,9"},
      {"401 s:anim", "59 RE_RegisterAnimation \"anim\" -> ", "= "},
      {"402 s:a 2 3", "60 slot \"a\" 2 3", "= 1060 "},
      {"403 s:skel 1 2 3 f:0.5 1", "61 RE_BuildSkeleton \"skel\" 1 2 3 0.5 1", "= 1061 "},
      {"404 s:a s:b f:0.25", "62 RE_BlendSkeleton \"a\" \"b\" 0.25", "= 1062 "},
      {"405 3 s:bone", "63 RE_BoneIndex 3 \"bone\"", "= 1063 "},
      {"406 4", "64 RE_AnimNumFrames 4", "= 1064 "},
      {"407 4", "65 RE_AnimFrameRate 4", "= 1065 "},
      {"413 2 s:A b:80", "11 RE_GlyphFromTextVM 2 \"A\"", "i:16,12,-4,8,8,8,16"},
      {"414 2 66 b:80", "12 RE_GlyphFromCharVM 2 66", "i:16,12,-4,8,8,8,16"},
      {"415 3", "8 RE_UnregisterFontVM 3", "= 0 "},
      {"417 s:a s:b", "52 slot \"a\" \"b\"", "= 1052 "},
      {"420", "66 slot", "= 1066 "},
      {"421 1 s:x f:2 f:3", "67 slot 1 \"x\" 2 3", "= 0 "},
      {"422 4", "68 slot 4", " 68.5\n"},
      {"423 5", "69 slot 5", "= 0 "},
      {"424 1 2", "70 slot 1 2", "= 0 "},
      {"426 3", "71 slot 3", "= 0 "},
      {"427 1 2 3 4", "72 slot 1 2 3 4", "= 0 "},
  };
  // Takes away the lines logged during startup, so the first row searches only what its own call
  // logged.
  NewRendererLines();
  for (const auto &r : rows) {
    std::string printed = Call(r.call);
    std::string logged = NewRendererLines();
    // A substring search, because some rows stop at "-> " and leave the handle open. The row for
    // call 317 spans two log lines, which also fixes their order: the visibility data goes in
    // before the world map is loaded.
    EXPECT_NE(logged.find(r.slot), std::string::npos) << r.call << "\nlogged: " << logged;
    EXPECT_NE(printed.find(r.result), std::string::npos) << r.call << "\nprinted: " << printed;
  }
}

// The rows run in order and some build on earlier ones: call 262 sets cgtest_value to 5, then 263
// reads it back as text and 265 as an integer. Call 373 shows rounding to the nearest whole
// number, with -3.5 going to -4.
TEST_F(CgameCallsTest, EngineServicesAndClientStateAnswerTheModule) {
  struct {
    const char *call;
    const char *printed;
  } rows[] = {
      {"256 s:hello", "hello"},
      {"262 s:cgtest_value s:5", "= 0 "},
      {"263 s:cgtest_value b:8 8", "buffer 0 \"5\""},
      {"265 s:cgtest_value", "= 5 "},
      {"266", "= 3 "},  // "cgtest call 266"
      {"267 1 b:16 16", "buffer 0 \"call\""},
      {"268 b:64 64", "buffer 0 \"call 268 b:64 64\""},
      {"270", "= 0 "},
      {"271", "= 0 "},
      {"284", "= "},
      {"288 v:0,0,100 0", "= 0 "},
      {"349 b:7264", "buffer 0 \"Mem\""},
      {"350 b:20100", "i:1,"},  // configstring 0 starts the text
      {"351 b:4 b:4", "buffer 0 \"\" i:0 "},
      {"356 1 2 f:0.5 3", "= 0 "},
      {"373 v:1.4,2.6,-3.5", "vector 0 f:1,3,-4"},
      {"408 s:alpha", "= 0 "},  // no completion runs: nothing to hand it to
      {"410 b:8 8 0", "buffer 0 \"\""},
      {"411 s:a;b b:16 16", "buffer 0 \"\"a;b\"\""},
      {"412 b:16 s:hello 16", "buffer 0 \"hello\""},
      {"419 b:16 s:one s:many 2 16", "buffer 0 \"many\""},
  };
  for (const auto &r : rows) {
    std::string printed = Call(r.call);
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.call << "\nprinted: " << printed;
  }
  // These four fields hold what the row "356 1 2 f:0.5 3" passed. The float can be compared
  // exactly because 0.5 has an exact binary form.
  EXPECT_EQ(cl.cgameUserCmdValue, 1);
  EXPECT_EQ(cl.cgameUserCmdValue2, 2);
  EXPECT_EQ(cl.cgameSensitivity, 0.5f);
  EXPECT_EQ(cl.cgameUserCmdValue3, 3);

  // The console's bit stays whatever the module sets.
  cls.keyCatchers = KEYCATCH_CONSOLE;
  // The module asks for 8 alone while the console is open. Call 360 then answers 9, which is the
  // module's 8 and the console's 1 together.
  Call("361 8");
  EXPECT_EQ(cls.keyCatchers, KEYCATCH_CONSOLE | KEYCATCH_CGAME);
  EXPECT_NE(Call("360").find("= 9 "), std::string::npos);

  // The test counts from the current sequence, since commands may already have been added. The new
  // command lies in a ring, in the slot given by the low bits of its sequence number.
  int sequence = clc.reliableSequence;
  Call("281 s:cgtest_hello");
  EXPECT_EQ(clc.reliableSequence, sequence + 1);
  EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], "cgtest_hello");

  // Commands: its own come and go, the engine's stay.
  Call("279 s:cgtest_added");
  EXPECT_TRUE(Cmd_IsRegistered("cgtest_added"));
  Call("280 s:cgtest_added");
  EXPECT_FALSE(Cmd_IsRegistered("cgtest_added"));
  Call("280 s:quit");
  EXPECT_TRUE(Cmd_IsRegistered("quit"));

  // A library or an archive is never written; other files are.
  EXPECT_NE(Call("272 s:cgtest.so b:4 1").find("= -1 "), std::string::npos);
  // The upper case extension shows that the check ignores case, and the last argument differs from
  // the row above to cover a second way of opening for writing.
  EXPECT_NE(Call("272 s:maps/cgtest.PK3 b:4 2").find("= -1 "), std::string::npos);
  EXPECT_NE(Call("272 s:x.pk3dir/vm/cgame.zvm b:4 1").find("= -1 "), std::string::npos);
  EXPECT_NE(Call("272 s:cgtest.txt b:4 1").find("= 0 "), std::string::npos);
  // The -1 alone would not prove that nothing was created, so the file system is asked as well.
  EXPECT_FALSE(FS_FileExists("cgtest.so"));
  EXPECT_FALSE(FS_FileExists("maps/cgtest.PK3"));
  EXPECT_TRUE(FS_FileExists("cgtest.txt"));
  // A handle the cgame did not open is refused.
  CaughtError e = CatchError([] { Call("275 63"); });
  EXPECT_EQ(e.text, "CL_CgameFile: file handle 63 is not the cgame's");
}

// The key calls take keys 0..361 and teams 0..3 only: a module's negative key or
// team 4 reaches no memory outside the key table.
TEST_F(CgameCallsTest, KeyCallsStayInsideTheKeyTable) {
  // Order matters here, as later rows read what earlier ones bound. Team 4 is brought down to 3,
  // so "+speed" on key 107 is found under team 3 and under -3, but not under team 0, and call 362
  // does not find it. The name "0xm9" is 361 split into 22 and 9, with the letters running on past
  // f: 22 is 'a' + 12, or 'm'.
  struct {
    const char *call;
    const char *printed;
  } rows[] = {
      {"384 -5 0 s:echo bad", "= 0 "},
      {"383 -5 0 b:16 16", "buffer 0 \"\""},
      {"384 400 0 s:echo bad", "= 0 "},
      {"359 -3", "= 0 "},
      {"359 100000", "= 0 "},
      {"390 -1 b:32 32", "buffer 0 \"<KEY NOT FOUND>\""},
      {"390 -7 b:32 32", "buffer 0 \"<OUT OF RANGE>\""},
      {"390 361 b:8 8", "buffer 0 \"0xm9\""},
      {"390 200 b:3 3", "buffer 0 \"JO\""},  // cut to the buffer
      {"384 107 4 s:+speed", "= 0 "},         // team 4 is the last team
      {"383 107 3 b:16 16", "buffer 0 \"+speed\""},
      {"383 107 -3 b:16 16", "buffer 0 \"+speed\""},
      {"383 107 0 b:16 16", "buffer 0 \"\""},
      {"362 s:+speed", "= -1 "},  // the default team's bindings only
      {"384 108 -1 s:+jump", "= 0 "},
      {"362 s:+JUMP", "= 108 "},
      {"364 1", "= 0 "},
      {"363", "= 1 "},
  };
  for (const auto &r : rows) {
    std::string printed = Call(r.call);
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.call << "\nprinted: " << printed;
  }
  // Asks the key code directly, to show that the binding is really stored and that a team of -3 is
  // read as 3 there too.
  EXPECT_EQ(Key_LookupBinding(107, -3), std::string("+speed"));
  // Removes what the rows left behind, two bound keys and overstrike switched on, so that later
  // tests in the same process do not inherit them.
  Key_StoreBinding(107, -1, nullptr);
  Key_StoreBinding(108, -1, nullptr);
  Key_SetOverstrike(false);
}

TEST_F(CgameCallsTest, NumbersWithoutACallAreDropErrors) {
  // The last number is 65791, far above the others; the message has to show it whole, not cut to
  // its low bits.
  for (int number : {324, 325, 328, 365, 366, 367, 368, 369, 370, 428, 255 + 256 * 256}) {
    CaughtError e = CatchError([number] { Call(std::to_string(number)); });
    EXPECT_EQ(e.code, ERR_DROP) << number;
    EXPECT_EQ(e.text, "Bad cgame system trap: " + std::to_string(number));
    EXPECT_EQ(cgvm, nullptr) << "the error ends the level";
    // The error has unloaded the module, so the next number needs a new one. The reload after the
    // last number also serves the loop below.
    StartCgame();
  }
  // The calls that only answer 0.
  for (int number : {303, 307, 315, 316, 357, 382, 391}) {
    // The space after the 0 is part of the search, so a longer number that merely begins with 0
    // does not pass.
    EXPECT_NE(Call(std::to_string(number)).find("= 0 "), std::string::npos) << number;
  }
}

TEST_F(CgameCallsTest, CompletionCandidatesReachOnlyTheRequestRunning) {
  // Static, so that the lambda can reach it without a capture. It therefore outlives the test body
  // and has to be cleared in case the test is repeated.
  static std::vector<std::string> candidates;
  candidates.clear();
  CL_CompleteCGameCommand([](const char *candidate) { candidates.push_back(candidate); }, 2);
  EXPECT_EQ(candidates, (std::vector<std::string>{"alpha", "beta"}));
  // The request above has returned, so this candidate has no receiver; the count staying at 2
  // shows that the old callback is not called again.
  Call("408 s:gamma");
  EXPECT_EQ(candidates.size(), 2u);
}

TEST_F(CgameCallsTest, BytecodeBuffersAndRecordsMustLieInsideTheSegment) {
  {
    PrintCapture quiet;
    // The native cgame from SetUp has to go first; the loop below then loads the bytecode one
    // through CL_InitCGame.
    CL_ShutdownCGame();
  }
  WriteText(sandbox.Home("main/vm/cgame.zvm"), StandinBytecode("cgame_cases"));
  Cvar_Set("vm_cgame", "1");
  // Kept from before the cases run, to compare at the end: the initcvar case must leave the value
  // unchanged as well as print the refusal.
  const std::string libpath = Cvar_VariableString("fs_libpath");
  struct {
    const char *name;
    // The bracketed numbers are hexadecimal: start, length and the segment's last address. For
    // argv, 1fff1 + 10 = 20001, so the buffer's last byte is at 20000, just one past 1ffff. The
    // snapshot would run far beyond the end.
    const char *error;    // "" when the case runs through
    const char *printed;  // then this
  } rows[] = {
      {"argv", "ARGV out of range! [1fff1, 10, 1ffff]", ""},
      {"snapshot", "SNAPSHOT out of range! [1fc18, 1f1ec, 1ffff]", ""},
      {"initcvar", "", "fs_libpath is write protected."},
      {"sowrite", "", "a module may not write \"cgtest.so\""},
      {"removequit", "", "cgtest case done"},
  };
  for (const auto &r : rows) {
    Cvar_Set("cgtest_case", r.name);
    SetGamestate({{0, "\\mapname\\plaza"}});
    PrintCapture capture;
    // The module picks its case from cgtest_case while it initialises, so the cvar has to be set
    // before this call.
    CaughtError e = CatchError([] { CL_InitCGame(); });
    EXPECT_EQ(e.text, r.error) << r.name;
    // Rows that expect an error have an empty text here, which is found in any output, so for them
    // only the error decides.
    EXPECT_NE(capture.Text().find(r.printed), std::string::npos) << r.name;
    CL_ShutdownCGame();
  }
  EXPECT_EQ(Cvar_VariableString("fs_libpath"), libpath);
  EXPECT_FALSE(FS_FileExists("cgtest.so"));
  EXPECT_TRUE(Cmd_IsRegistered("cgtest_own"));
  EXPECT_TRUE(Cmd_IsRegistered("quit"));
}

// The voice targets the cgame names are its answers (the stand-in's cvars): its last
// attacker, the player in its crosshair, and its team list, where only a number a
// comma closes counts; a negative answer adds nobody.
TEST_F(CgameCallsTest, VoiceTargetsTheCgameNamesAreItsAnswers) {
  // The rows mix commas and spaces as separators. In the second, both single answers are -1 and
  // the 3 has no comma after it, leaving clients 1 and 2. In the third, "teamwork" still selects
  // the team list: bit 7 can only come from there, as neither the attacker nor the crosshair is
  // asked for.
  struct {
    const char *attacker, *crosshair, *team, *targets;
    uint64_t mask;
  } rows[] = {
      {"5", "6", "", "attacker,crosshair", 1ull << 5 | 1ull << 6},
      {"-1", "-1", "1,2,3", "crosshair attacker team", 1ull << 1 | 1ull << 2},
      {"0", "9", "7,70,", "teamwork,spatial", 1ull << 7},
  };
  for (const auto &r : rows) {
    Cvar_Set("cgtest_attacker", r.attacker);
    Cvar_Set("cgtest_crosshair", r.crosshair);
    Cvar_Set("cgtest_voip", r.team);
    Cvar_Set("cl_voipSendTarget", r.targets);
    PrintCapture capture;
    CL_ParseVoipTargets();
    uint64_t mask = 0;
    // Joins the eight target bytes into one mask, lowest clients first, so client n is bit n % 8
    // of byte n / 8. The cast comes before the shift because shifts of up to 56 bits do not fit an
    // int.
    for (int i = 0; i < 8; i++) mask |= (uint64_t)clc.voip.targets[i] << (8 * i);
    EXPECT_EQ(mask, r.mask) << r.targets;
    // Only the last row has a 7 in its team list, so this picks out the row with client 70, which
    // is beyond the 64 bits of the mask, and with "spatial" among its targets.
    if (strchr(r.team, '7')) {
      EXPECT_NE(capture.Text().find("VoIP target 70 is not a valid client number"), std::string::npos);
      EXPECT_TRUE(clc.voip.flags & VOIP_SPATIAL);
    }
  }
}

}  // namespace
