// pmtrace: runs player movement on a map for one class and a script of usercmds and
// prints the state after every command as CSV.
//
//   pmtrace [options] SCRIPT       (SCRIPT "-" reads the standard input)
//     --map SCENE       a map-writer scene (default course)
//     --bsp FILE        a BSP file instead
//     --class NAME      the class (default human_base)
//     --origin X,Y,Z    where the player starts (default: standing at 64,128, the course's runway)
//     --yaw DEG         the way it faces (default 0)
//     --game DIR        the game folder with the class files (default: main/ of the source tree)
//     --msec N          the fixed step, 8..33 (default 8); --unfixed steps of 66 ms
//     --inaccurate      velocities rounded after each step (pmove_accurate 0)
//
// Each script line is "MSEC COUNT FORWARD RIGHT UP [BUTTONS [PITCH [YAW]]]": COUNT
// commands of MSEC ms with those moves (-127..127), button bits (0x10 walk, 0x20
// sprint, 0x8000 dodge, ...) and view angles in degrees relative to the start.
// '#' starts a comment. Columns: time, origin, velocity, ground entity, pm_flags
// (hexadecimal) and the events the command added.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pm_host.h"

static void Usage(void) {
  fprintf(stderr,
          "usage: pmtrace [--map SCENE | --bsp FILE] [--class NAME] [--origin X,Y,Z] [--yaw DEG]\n"
          "               [--game DIR] [--msec N] [--unfixed] [--inaccurate] SCRIPT\n"
          "script lines: MSEC COUNT FORWARD RIGHT UP [BUTTONS [PITCH [YAW]]]\n");
}

static void PrintEvents(const playerState_t *ps, int from) {
  // The ring holds the last MAX_PS_EVENTS.
  if (ps->eventSequence - from > MAX_PS_EVENTS) from = ps->eventSequence - MAX_PS_EVENTS;
  for (int i = from; i < ps->eventSequence; i++)
    printf("%s%s", i > from ? " " : "", BG_EventName(ps->events[i & (MAX_PS_EVENTS - 1)]));
}

int main(int argc, char **argv) {
  const char *scene = "course", *bsp = nullptr, *className = "human_base", *script = nullptr;
  std::string game = CDM_SOURCE_DIR "/main";
  vec3_t origin = {64.0f, 128.0f, 0.0f};
  bool standing = true;  // on the floor at z 0, whatever the class's box
  float yaw = 0.0f;
  int msec = 8;
  bool fixed = true, accurate = true;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--map") && hasValue) {
      scene = argv[++i];
    } else if (!strcmp(a, "--bsp") && hasValue) {
      bsp = argv[++i];
    } else if (!strcmp(a, "--class") && hasValue) {
      className = argv[++i];
    } else if (!strcmp(a, "--origin") && hasValue) {
      if (sscanf(argv[++i], "%f,%f,%f", &origin[0], &origin[1], &origin[2]) != 3) {
        fprintf(stderr, "pmtrace: bad origin %s\n", argv[i]);
        return 2;
      }
      standing = false;
    } else if (!strcmp(a, "--yaw") && hasValue) {
      yaw = strtof(argv[++i], nullptr);
    } else if (!strcmp(a, "--game") && hasValue) {
      game = argv[++i];
    } else if (!strcmp(a, "--msec") && hasValue) {
      msec = atoi(argv[++i]);
      if (msec < 8 || msec > 33) {
        fprintf(stderr, "pmtrace: the step must be 8 to 33 ms\n");
        return 2;
      }
    } else if (!strcmp(a, "--unfixed")) {
      fixed = false;
    } else if (!strcmp(a, "--inaccurate")) {
      accurate = false;
    } else if (a[0] == '-' && a[1]) {
      Usage();
      return 2;
    } else if (!script) {
      script = a;
    } else {
      Usage();
      return 2;
    }
  }
  if (!script) {
    Usage();
    return 2;
  }

  std::string why;
  if (!PmHost_Start(game.c_str(), &why)) {
    fprintf(stderr, "pmtrace: %s\n", why.c_str());
    return 1;
  }
  const classAttr_t *attr = BG_ClassAttrsByName(className);
  if (!attr->name) {
    fprintf(stderr, "pmtrace: unknown class %s\n", className);
    return 2;
  }
  if (!(bsp ? PmHost_LoadMapFile(bsp, &why) : PmHost_LoadScene(scene, &why))) {
    fprintf(stderr, "pmtrace: %s\n", why.c_str());
    return 1;
  }
  FILE *in = strcmp(script, "-") ? fopen(script, "r") : stdin;
  if (!in) {
    fprintf(stderr, "pmtrace: cannot open %s\n", script);
    return 1;
  }

  if (standing) origin[2] = 0.125f - BG_ClassModel(attr->number)->mins[2];
  playerState_t ps;
  pmoveExt_t pmext = {};
  pmove_t pm;
  PmHost_InitPlayer(&ps, attr->number, origin, yaw);

  printf("time,x,y,z,vx,vy,vz,ground,pm_flags,events\n");
  char line[512];
  int lineNumber = 0;
  while (fgets(line, sizeof(line), in)) {
    lineNumber++;
    if (char *comment = strchr(line, '#')) *comment = 0;
    int stepMsec, count, forward, right, up;
    unsigned buttons = 0;
    float pitch = 0.0f, turn = 0.0f;
    char buttonText[32] = "0";
    int fields = sscanf(line, "%d %d %d %d %d %31s %f %f", &stepMsec, &count, &forward, &right, &up, buttonText,
                        &pitch, &turn);
    if (fields <= 0) continue;
    buttons = (unsigned)strtoul(buttonText, nullptr, 0);
    if (fields < 5 || stepMsec < 1 || count < 0 || abs(forward) > 127 || abs(right) > 127 || abs(up) > 127 ||
        buttons > 0xFFFF) {
      fprintf(stderr, "pmtrace: %s:%d: bad command\n", script, lineNumber);
      return 2;
    }
    for (int c = 0; c < count; c++) {
      PmHost_InitMove(&pm, &ps, &pmext);
      pm.pmove_fixed = fixed;
      pm.pmove_msec = msec;
      pm.pmove_accurate = accurate;
      pm.cmd.serverTime = ps.commandTime + stepMsec;
      pm.cmd.angles[PITCH] = ANGLE2SHORT(pitch);
      pm.cmd.angles[YAW] = ANGLE2SHORT(turn);
      pm.cmd.forwardmove = (int8_t)forward;
      pm.cmd.rightmove = (int8_t)right;
      pm.cmd.upmove = (int8_t)up;
      pm.cmd.buttons = (uint16_t)buttons;
      int events = ps.eventSequence;
      pmext.fallVelocity = 0.0f;
      BG_PlayerMove(&pm);
      printf("%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d,0x%x,", ps.commandTime, ps.origin[0], ps.origin[1], ps.origin[2],
             ps.velocity[0], ps.velocity[1], ps.velocity[2], ps.groundEntityNum, ps.pm_flags);
      PrintEvents(&ps, events);
      printf("\n");
    }
  }
  if (in != stdin) fclose(in);
  return 0;
}
