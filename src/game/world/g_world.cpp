// The game world's service table: each part of the world fills its own rows.
#include "g_local.h"

void G_WorldServices(gameServices_t *s) {
  G_LayoutServices(s);
  G_SpawnServices(s);
  G_SensorServices(s);
  G_MissileServices(s);
  G_PowerServices(s);
  G_BuildableServices(s);
  G_PlacementServices(s);
  G_BuildLogServices(s);
  G_WeaponServices(s);
  G_MoverServices(s);
}
