// mapwriter: writes one of the named scenes as a BSP map file.
//
//   mapwriter [options] SCENE OUTPUT
//     SCENE              box, tworooms, pillars, arches, plaza, course, buildsite, movers, triggers
//     --count N          pillars, arches: the number of pillars or patches (default 256)
//     --version V        the file's version number (default 46)
//     --no-vis           leave the visibility lump out
//     --set L:R:O=V      corrupt: int32 V at byte O of record R of lump L
//     --lump L=OFS,LEN   corrupt: rewrite lump L's header entry
//     --info             print the built map's counts
#include "mapwriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void Usage(void) {
  fprintf(stderr,
          "usage: mapwriter [--count N] [--version V] [--no-vis] [--set LUMP:RECORD:OFFSET=VALUE]...\n"
          "                 [--lump LUMP=OFFSET,LENGTH]... [--info] SCENE OUTPUT\n"
          "scenes: box, tworooms, pillars, arches, plaza, course, buildsite, movers, triggers, outpost,\n"
          "        skirmish\n");
}

static bool ParseInt(const char *s, long *out) {
  char *end;
  *out = strtol(s, &end, 0);
  return end != s && *end == 0;
}

int main(int argc, char **argv) {
  long count = 256, version = MW_VERSION_DEFAULT;
  bool noVis = false, info = false;
  struct Set {
    int lump, record, offset;
    int32_t value;
  };
  struct Lump {
    int lump;
    int32_t offset, length;
  };
  std::vector<Set> sets;
  std::vector<Lump> lumps;
  const char *sceneName = nullptr, *output = nullptr;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--count") && hasValue) {
      if (!ParseInt(argv[++i], &count) || count < 0 || count > 1000000) {
        fprintf(stderr, "mapwriter: bad count %s\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(a, "--version") && hasValue) {
      if (!ParseInt(argv[++i], &version)) {
        fprintf(stderr, "mapwriter: bad version %s\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(a, "--no-vis")) {
      noVis = true;
    } else if (!strcmp(a, "--info")) {
      info = true;
    } else if (!strcmp(a, "--set") && hasValue) {
      Set s;
      long v;
      char tail[64];
      if (sscanf(argv[++i], "%d:%d:%d=%63s", &s.lump, &s.record, &s.offset, tail) != 4 ||
          !ParseInt(tail, &v)) {
        fprintf(stderr, "mapwriter: bad --set %s\n", argv[i]);
        return 2;
      }
      s.value = (int32_t)v;
      sets.push_back(s);
    } else if (!strcmp(a, "--lump") && hasValue) {
      Lump l;
      if (sscanf(argv[++i], "%d=%d,%d", &l.lump, &l.offset, &l.length) != 3 || l.lump < 0 ||
          l.lump >= MW_NUM_LUMPS) {
        fprintf(stderr, "mapwriter: bad --lump %s\n", argv[i]);
        return 2;
      }
      lumps.push_back(l);
    } else if (a[0] == '-') {
      Usage();
      return 2;
    } else if (!sceneName) {
      sceneName = a;
    } else if (!output) {
      output = a;
    } else {
      Usage();
      return 2;
    }
  }
  if (!sceneName || !output) {
    Usage();
    return 2;
  }

  mwScene scene;
  if (!MW_MakeScene(sceneName, (int)count, &scene)) {
    fprintf(stderr, "mapwriter: unknown scene %s\n", sceneName);
    Usage();
    return 2;
  }
  scene.version = (int)version;
  if (noVis) {
    scene.hasVis = false;
    scene.visible.clear();
  }

  mwMap map;
  std::string error;
  if (!MW_Build(scene, &map, &error)) {
    fprintf(stderr, "mapwriter: %s\n", error.c_str());
    return 1;
  }
  for (const Set &s : sets) {
    if (!MW_SetField(&map, s.lump, s.record, s.offset, s.value)) {
      fprintf(stderr, "mapwriter: --set %d:%d:%d is outside the lump\n", s.lump, s.record, s.offset);
      return 2;
    }
  }
  for (const Lump &l : lumps)
    MW_SetLump(&map, l.lump, l.offset, l.length);

  if (!MW_WriteFile(map, output, &error)) {
    fprintf(stderr, "mapwriter: %s\n", error.c_str());
    return 1;
  }
  if (info) {
    printf("%s: %zu bytes, %d planes, %zu nodes, %zu leafs, %d brushes, %d surfaces, %d models, "
           "%d clusters, %d areas\n",
           output, map.bytes.size(), map.numPlanes, map.nodes.size(), map.leafs.size(),
           MW_LumpCount(map, MW_LUMP_BRUSHES), MW_LumpCount(map, MW_LUMP_SURFACES), map.numModels,
           map.numClusters, map.numAreas);
  }
  return 0;
}
