// Stage credits and the thresholds that scale with the team's average size.
#include <cmath>

#include "g_local.h"
#include "g_configstrings.h"

// The stage notifications already given per team: they belong to the module's
// life, so a stage reached in an earlier level is not announced again.
static int stageNotifications[NUM_TEAMS];
// The stage cvars' modification counts as last seen; -1 before the first look
// (the engine counts from 0, so no count is taken for a change before it is seen).
// A stage this code sets is seen changed when the next frame refreshes the cvars.
static int stageModificationCount[NUM_TEAMS] = {-1, -1, -1};

static void AverageTeam(int clients, float *average, int *samples, const char *creditsCvar) {
  if (!clients) {
    *samples = 0;
    trap_SetCvar(creditsCvar, "0");
  }
  *average = (float)(((double)*samples * *average + clients) / (*samples + 1));
  (*samples)++;
}

void G_AverageTeamSizes(void) {
  AverageTeam(level.numAlienClients, &level.averageNumAlienClients, &level.numAlienSamples, "g_alienCredits");
  AverageTeam(level.numHumanClients, &level.averageNumHumanClients, &level.numHumanSamples, "g_humanCredits");
}

typedef struct {
  int team;
  vmCvar_t *stage, *credits, *maxStage, *threshold2, *threshold3;
  float average;
  int *stage2Time, *stage3Time;
  const char *stageCvar, *letter, *name;
  int configstring;
} teamStages_t;

static void UpdateTeamStage(const teamStages_t *t) {
  // In double: a float scale puts 12000 x 3/5 just above 7200.
  double scale = t->average / 5.0;
  if (scale < 0.1) scale = 0.1;
  int next2 = (int)ceil(t->threshold2->integer * scale);
  int next3 = (int)ceil(t->threshold3->integer * scale);
  int stage = t->stage->integer;
  int credits = t->credits->integer;
  if (credits >= next2 && stage == 0 && t->maxStage->integer > 0) {
    trap_SetCvar(t->stageCvar, "1");
    *t->stage2Time = level.levelTime;
    stageModificationCount[t->team] = t->stage->modificationCount;
    G_LogPrintf("Stage: %s 2: %s reached Stage 2\n", t->letter, t->name);
  }
  if (credits >= next3 && stage == 1 && t->maxStage->integer > 1) {
    trap_SetCvar(t->stageCvar, "2");
    *t->stage3Time = level.levelTime;
    stageModificationCount[t->team] = t->stage->modificationCount;
    G_LogPrintf("Stage: %s 3: %s reached Stage 3\n", t->letter, t->name);
  }
  if (t->stage->modificationCount > stageModificationCount[t->team]) {
    int wanted = t->stage->integer < 2 ? t->stage->integer : 2;
    while (stageNotifications[t->team] < wanted) {
      int n = ++stageNotifications[t->team];
      G_NotifyStageChange(t->team, n - 1, n);
    }
    if (t->stage->integer == 1) *t->stage2Time = level.levelTime;
    else if (t->stage->integer == 2) *t->stage3Time = level.levelTime;
    stageModificationCount[t->team] = t->stage->modificationCount;
  }
  stage = t->stage->integer;
  int next = -1;
  if (stage == 0 && t->maxStage->integer > 0) next = next2;
  else if (stage == 1 && t->maxStage->integer > 1) next = next3;
  if (next > 0) next = (int)ceil(next / 100.0) * 100;
  trap_SetConfigstring(t->configstring, va("%d %d %d", stage, t->credits->integer, next));
}

void G_UpdateStages(void) {
  const teamStages_t teams[] = {
      {TEAM_ALIENS, &g_alienStage, &g_alienCredits, &g_alienMaxStage, &g_alienStage2Threshold,
       &g_alienStage3Threshold, level.averageNumAlienClients, &level.alienStage2Time, &level.alienStage3Time,
       "g_alienStage", "A", "Aliens", CONFIGSTRING_ALIEN_STAGES},
      {TEAM_HUMANS, &g_humanStage, &g_humanCredits, &g_humanMaxStage, &g_humanStage2Threshold,
       &g_humanStage3Threshold, level.averageNumHumanClients, &level.humanStage2Time, &level.humanStage3Time,
       "g_humanStage", "H", "Humans", CONFIGSTRING_HUMAN_STAGES},
  };
  for (const teamStages_t &t : teams) UpdateTeamStage(&t);
}

void G_ForgetStageNotifications(void) {
  for (int &n : stageNotifications) n = 0;
  for (int &count : stageModificationCount) count = -1;
}
