/*
 * Checks the boundary between the game module and the engine in both directions: the wrappers the
 * game calls, and the vmMain entry point the engine calls. A fake engine logs each call with its
 * number and arguments, and can be told to only record, to answer, or to return from an error that
 * should not come back. Calls, prints and sent commands gather in the fake, so a test that looks
 * at them again clears them or allows for what is already there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class SyscallTest : public GameTest {};

// Stand-ins for the pointers a wrapper passes on: the fake only records them.
intptr_t A(int n) { return 0x10000 + n * 0x100; }
template <typename T = char>
T *P(int n) {
  // Never to be dereferenced: nothing lives at these addresses, so they suit only calls that hand
  // the pointer on.
  return reinterpret_cast<T *>(A(n));
}

// Fills the unused arguments with zeros, so a test names only those that its command takes.
intptr_t VmMain(int command, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0) {
  return vmMain(command, a0, a1, a2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Numbers are written out instead of using the TRAP_ constants, so a constant changed by accident
// fails here. Negative arguments such as -1 must arrive as -1 at full pointer width, not as a
// large positive number. A new wrapper needs a row of its own.
TEST_F(SyscallTest, EveryWrapperPassesItsNumberAndArgumentsUnchanged) {
  struct Row {
    const char *name;
    int number;
    std::function<void()> call;
    std::vector<intptr_t> args;
  };
  // It measures the command's length before sending, so a made-up address would be read and could
  // crash.
  const char *text = "say hello";  // the one wrapper that reads its argument
  const Row rows[] = {
      {"trap_CheckSyscallABI", 255, [] { trap_CheckSyscallABI(7, 1); }, {7, 1}},
      {"trap_Print", 256, [] { trap_Print(P(1)); }, {A(1)}},
      {"trap_Milliseconds", 259, [] { trap_Milliseconds(); }, {}},
      {"trap_RegisterCvar", 260, [] { trap_RegisterCvar(P<vmCvar_t>(1), P(2), P(3), 0x41); },
       {A(1), A(2), A(3), 0x41}},
      {"trap_UpdateCvar", 261, [] { trap_UpdateCvar(P<vmCvar_t>(1)); }, {A(1)}},
      {"trap_SetCvar", 262, [] { trap_SetCvar(P(1), P(2)); }, {A(1), A(2)}},
      {"trap_GetCvarInteger", 263, [] { trap_GetCvarInteger(P(1)); }, {A(1)}},
      {"trap_GetCvarString", 264, [] { trap_GetCvarString(P(1), P(2), 256); }, {A(1), A(2), 256}},
      {"trap_Argc", 266, [] { trap_Argc(); }, {}},
      {"trap_Argv", 267, [] { trap_Argv(-1, P(1), 1024); }, {-1, A(1), 1024}},
      {"trap_ExecuteCommandText", 268, [] { trap_ExecuteCommandText(2, P(1)); }, {2, A(1)}},
      {"trap_OpenFile", 269, [] { trap_OpenFile(P(1), P<fileHandle_t>(2), 3); }, {A(1), A(2), 3}},
      {"trap_ReadFile", 270, [] { trap_ReadFile(P<void>(1), 100, 7); }, {A(1), 100, 7}},
      {"trap_WriteFile", 271, [] { trap_WriteFile(P<void>(1), 100, 7); }, {A(1), 100, 7}},
      {"trap_RenameFile", 272, [] { trap_RenameFile(P(1), P(2)); }, {A(1), A(2)}},
      {"trap_CloseFile", 273, [] { trap_CloseFile(9); }, {9}},
      {"trap_ListFiles", 274, [] { trap_ListFiles(P(1), P(2), P(3), 1600); }, {A(1), A(2), A(3), 1600}},
      {"trap_LocateGameData", 275, [] { trap_LocateGameData(P<gentity_t>(1), 64, 500, P<gclient_t>(2), 900); },
       {A(1), 64, 500, A(2), 900}},
      {"trap_DropClient", 276, [] { trap_DropClient(5, P(1)); }, {5, A(1)}},
      {"trap_SendServerCommand", 277, [=] { trap_SendServerCommand(-1, text); }, {-1, (intptr_t)text}},
      {"trap_LinkEntity", 278, [] { trap_LinkEntity(P<gentity_t>(1)); }, {A(1)}},
      {"trap_UnlinkEntity", 279, [] { trap_UnlinkEntity(P<gentity_t>(1)); }, {A(1)}},
      {"trap_EntitiesInBox", 280, [] { trap_EntitiesInBox(P<float>(1), P<float>(2), P<int>(3), 1024); },
       {A(1), A(2), A(3), 1024}},
      {"trap_EntityContact", 281, [] { trap_EntityContact(P<float>(1), P<float>(2), P<gentity_t>(3)); },
       {A(1), A(2), A(3)}},
      {"trap_Trace", 283,
       [] { trap_Trace(P<trace_t>(1), P<float>(2), P<float>(3), P<float>(4), P<float>(5), 1023, -1); },
       {A(1), A(2), A(3), A(4), A(5), 1023, -1}},
      {"trap_PointContents", 285, [] { trap_PointContents(P<float>(1), 12); }, {A(1), 12}},
      {"trap_SetBrushModel", 286, [] { trap_SetBrushModel(P<gentity_t>(1), P(2)); }, {A(1), A(2)}},
      {"trap_InPVS", 287, [] { trap_InPVS(P<float>(1), P<float>(2)); }, {A(1), A(2)}},
      {"trap_SetConfigstring", 289, [] { trap_SetConfigstring(23, P(1)); }, {23, A(1)}},
      {"trap_GetConfigstring", 290, [] { trap_GetConfigstring(24, P(1), 1024); }, {24, A(1), 1024}},
      {"trap_SetConfigstringRestrictions", 291, [] { trap_SetConfigstringRestrictions(25, P<clientList_t>(1)); },
       {25, A(1)}},
      {"trap_SetUserinfo", 292, [] { trap_SetUserinfo(3, P(1)); }, {3, A(1)}},
      {"trap_GetUserinfo", 293, [] { trap_GetUserinfo(3, P(1), 1024); }, {3, A(1), 1024}},
      {"trap_GetServerinfo", 294, [] { trap_GetServerinfo(P(1), 1024); }, {A(1), 1024}},
      {"trap_AdjustAreaPortalState", 295, [] { trap_AdjustAreaPortalState(P<gentity_t>(1), 1); }, {A(1), 1}},
      {"trap_GetUsercmd", 299, [] { trap_GetUsercmd(4, P<usercmd_t>(1)); }, {4, A(1)}},
      {"trap_GetEntityToken", 300, [] { trap_GetEntityToken(P(1), 1024); }, {A(1), 1024}},
      {"trap_RealTime", 301, [] { trap_RealTime(P<qtime_t>(1)); }, {A(1)}},
      {"trap_SendGameStat", 303, [] { trap_SendGameStat(P(1)); }, {A(1)}},
      {"trap_AddCommand", 304, [] { trap_AddCommand(P(1)); }, {A(1)}},
      {"trap_RemoveCommand", 305, [] { trap_RemoveCommand(P(1)); }, {A(1)}},
      {"trap_LoadScriptSource", 311, [] { trap_LoadScriptSource(P(1)); }, {A(1)}},
      {"trap_FreeScriptSource", 312, [] { trap_FreeScriptSource(6); }, {6}},
      {"trap_ReadScriptToken", 313, [] { trap_ReadScriptToken(6, P<sourceToken_t>(1)); }, {6, A(1)}},
      {"trap_GetScriptSourceLine", 314, [] { trap_GetScriptSourceLine(6, P(1), P<int>(2)); }, {6, A(1), A(2)}},
      {"trap_GenerateRSAChallenge", 320, [] { trap_GenerateRSAChallenge(P(1), P(2), P(3)); },
       {A(1), A(2), A(3)}},
      {"trap_QuoteString", 321, [] { trap_QuoteString(P(1), P(2), 1024); }, {A(1), A(2), 1024}},
      {"trap_GenerateFingerprint", 322, [] { trap_GenerateFingerprint(P(1), 512, P(2), 33); },
       {A(1), 512, A(2), 33}},
      {"trap_GetPlayerPubkey", 323, [] { trap_GetPlayerPubkey(8, P(1), 1024); }, {8, A(1), 1024}},
      {"trap_FormatTime", 324, [] { trap_FormatTime(P(1), 64, P(2), P<qtime_t>(3)); }, {A(1), 64, A(2), A(3)}},
  };
  // Has to be set before the first row: an engine that acted on these calls would follow the
  // made-up pointers.
  engine.recordOnly = true;
  for (const Row &row : rows) {
    engine.calls.clear();
    row.call();
    // Stops the test unless exactly one call was made, since the checks below read the first
    // element.
    ASSERT_EQ(engine.calls.size(), 1u) << row.name;
    EXPECT_EQ(engine.calls[0].number, row.number) << row.name;
    EXPECT_EQ(engine.calls[0].args, row.args) << row.name;
  }
}

TEST_F(SyscallTest, WrappersReturnTheEnginesAnswer) {
  engine.milliseconds = 123456;
  engine.SetCvar("fraglimit", "37");
  // The first token of this text is the opening brace, which fits the small buffer below with its
  // ending null.
  engine.SetEntityText("{ }");
  EXPECT_EQ(trap_Milliseconds(), 123456);
  EXPECT_EQ(trap_GetCvarInteger("fraglimit"), 37);
  char token[8];
  EXPECT_EQ(trap_GetEntityToken(token, sizeof(token)), 1);
  EXPECT_STREQ(token, "{");
}

TEST_F(SyscallTest, ErrorRaisesItsTextThroughTheEngine) {
  // CatchGameError takes control back when the engine raises the error, so the test goes on and
  // can look at the text after formatting.
  GameError e = CatchGameError([] { G_Error("level %d broke", 3); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.text, "level 3 broke");
  ASSERT_FALSE(engine.calls.empty());
  EXPECT_EQ(engine.calls.back().number, G_ERROR);

  // The shared routines' hook ignores the level and raises the same way.
  e = CatchGameError([] { G_ComError(ERR_FATAL, "pool %s", "gone"); });
  EXPECT_EQ(e.text, "pool gone");
  e = CatchGameError([] { Com_Error(ERR_DROP, "shared %i", 5); });
  EXPECT_EQ(e.text, "shared 5");
}

using SyscallDeathTest = SyscallTest;

TEST_F(SyscallDeathTest, AnErrorTheEngineReturnsFromEndsTheProcessWithCode1) {
  // Normally an error does not return to the game. With this set it does, and G_Error must then
  // end the process itself instead of letting its caller carry on.
  engine.errorReturns = true;
  // The call runs in a child process, so its exit leaves the test program alive; the empty pattern
  // accepts whatever it wrote to stderr.
  EXPECT_EXIT(G_Error("the engine came back"), ::testing::ExitedWithCode(1), "");
}

TEST_F(SyscallTest, PrintsAreCutTo1023Characters) {
  // Longer than the limit by 77 characters, which must be dropped without an error.
  std::string longText(1100, 'x');
  G_Printf("%s", longText.c_str());
  EXPECT_EQ(engine.printed, std::string(1023, 'x'));

  engine.printed.clear();
  Com_Printf("%s", longText.c_str());
  EXPECT_EQ(engine.printed, std::string(1023, 'x'));
}

TEST_F(SyscallTest, ServerCommandsLongerThan1022CharactersAreLoggedInsteadOfSent) {
  SetCvar("dedicated", "1");
  // 7 characters up to and including the opening quote, 1014 letters and the closing quote make
  // 1022, the longest command that is still sent.
  std::string fits = "print \"" + std::string(1014, 'a') + "\"";
  ASSERT_EQ(fits.size(), 1022u);
  trap_SendServerCommand(3, fits.c_str());
  EXPECT_EQ(engine.CommandsTo(3), std::vector<std::string>{fits});
  EXPECT_EQ(engine.printed, "");

  std::string tooLong = fits + "b";
  trap_SendServerCommand(3, tooLong.c_str());
  // Still one: the count includes the command that fitted, and the longer one was not added.
  EXPECT_EQ(engine.CommandsTo(3).size(), 1u);
  // Only the first 950 characters are quoted. With the words around them the line comes to 977, so
  // the 1023-character cut on prints does not touch it.
  EXPECT_EQ(engine.printed, "base: trap_SendServerCommand( 3, ... ) length exceeds 1022.\n"
                            "base: text [" + tooLong.substr(0, 950) + "]... truncated\n");
}

TEST_F(SyscallTest, VmMainAnswersItsCommands) {
  // The message address is made up, so this also shows that the text is not read; the answer is 0
  // and the engine is not called.
  EXPECT_EQ(VmMain(GAME_MESSAGE_RECEIVED, 0, A(1), 20), 0);
  EXPECT_TRUE(engine.calls.empty());

  // Numbers without a handler must raise an error that names them, not return quietly.
  for (int command : {10, 11, 12, 13, 15}) {
    GameError e = CatchGameError([&] { VmMain(command); });
    EXPECT_TRUE(e.raised) << command;
    EXPECT_EQ(e.text, "vmMain(): unknown game command " + std::to_string(command));
  }
}

TEST_F(SyscallTest, LevelStartChecksTheInterfaceFirst) {
  // The entity text must be there before GAME_INIT, which spawns the level from it.
  engine.SetEntityText("{ \"classname\" \"worldspawn\" }");
  VmMain(GAME_INIT, 5000, 77, 0);
  ASSERT_FALSE(engine.calls.empty());
  // The check must be the very first call, because a mismatch between the two sides would make any
  // other call unreliable.
  EXPECT_EQ(engine.calls[0].number, TRAP_CHECK_SYSCALL_ABI);
  EXPECT_EQ(engine.calls[0].args, (std::vector<intptr_t>{7, 1}));
  EXPECT_EQ(engine.entities, (void *)g_entities);
  // The world alone adds nothing to the count: the player slots are reserved from the start, so it
  // begins at MAX_CLIENTS.
  EXPECT_EQ(engine.numEntities, MAX_CLIENTS);
  // The engine steps through the game's arrays by these sizes, so they must match the real
  // structs.
  EXPECT_EQ(engine.entitySize, (int)sizeof(gentity_t));
  EXPECT_EQ(engine.clients, (void *)g_clients);
  EXPECT_EQ(engine.clientSize, (int)sizeof(gclient_t));
  EXPECT_EQ(level.levelTime, 5000);
  // Still set when GAME_INIT returns.
  EXPECT_TRUE(level.spawning);
  EXPECT_NE(engine.printed.find("------- Game Initialization -------\ngamename: base\ngamedate: Jun  2 2013\n"),
            std::string::npos);

  // The seed reaches the game's random value.
  int first = BG_Rand();
  BG_SeedRand(77);
  EXPECT_EQ(BG_Rand(), first);
}

}  // namespace
