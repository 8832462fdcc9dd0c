// Writes the seed corpora of the map fuzz targets from the map writer's scenes, so
// that fuzzing starts from whole maps with every lump filled in rather than from a
// few bytes of header:
//   OUT/cm_load_fuzz/SCENE_VERSION    each scene as a version 46 and a version 47 file,
//                                     behind the byte that selects the whole-file form
//   OUT/cm_facets_fuzz/SCENE_N        each patch of a scene in that target's form
//   OUT/game_spawn_fuzz/SCENE         each scene's entity text
// Usage: map_seeds OUT
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mapwriter.h"

static bool WriteSeed(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

static void PutFloat(std::vector<uint8_t> *out, float value) {
  uint8_t b[4];
  memcpy(b, &value, 4);
  out->insert(out->end(), b, b + 4);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: map_seeds OUT\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string loadDir = out + "/cm_load_fuzz", facetDir = out + "/cm_facets_fuzz";
  const std::string spawnDir = out + "/game_spawn_fuzz";
  mkdir(out.c_str(), 0755);
  for (const std::string &dir : {loadDir, facetDir, spawnDir}) mkdir(dir.c_str(), 0755);

  const char *scenes[] = {"box", "tworooms", "pillars", "arches", "plaza", "buildsite", "movers", "triggers", "outpost", "skirmish"};
  for (const char *name : scenes) {
    mwScene scene;
    if (!MW_MakeScene(name, 2, &scene)) {
      fprintf(stderr, "map_seeds: no scene %s\n", name);
      return 1;
    }
    for (int version : {46, 47}) {
      scene.version = version;
      mwMap map;
      std::string why;
      if (!MW_Build(scene, &map, &why)) {
        fprintf(stderr, "map_seeds: %s: %s\n", name, why.c_str());
        return 1;
      }
      std::vector<uint8_t> seed(1, 0);  // even first byte: the rest is the file
      seed.insert(seed.end(), map.bytes.begin(), map.bytes.end());
      if (!WriteSeed(loadDir + "/" + name + "_" + std::to_string(version), seed)) {
        perror("map_seeds");
        return 1;
      }
    }

    if (!WriteSeed(spawnDir + "/" + name, std::vector<uint8_t>(scene.entities.begin(), scene.entities.end()))) {
      perror("map_seeds");
      return 1;
    }

    // The facet target takes sizes below 10 and raw coordinates (mode byte 1).
    int n = 0;
    for (const mwSurface &s : scene.surfaces) {
      if (s.type != MW_SURF_PATCH || s.patchWidth >= 10 || s.patchHeight >= 10) continue;
      std::vector<uint8_t> seed = {1, (uint8_t)s.patchWidth, (uint8_t)s.patchHeight};
      for (const mwVec3 &v : s.verts) {
        for (float c : v) PutFloat(&seed, c);
      }
      if (!WriteSeed(facetDir + "/" + name + "_" + std::to_string(n++), seed)) {
        perror("map_seeds");
        return 1;
      }
    }
  }
  return 0;
}
