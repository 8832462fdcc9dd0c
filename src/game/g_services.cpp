/*
 * Defines the shared service table and has four installers fill it.
 */
#include "g_local.h"
#include "admin/g_admin.h"

gameServices_t g_services;

void G_InstallServices(void) {
  G_AdminServices(&g_services);
  G_NamelogServices(&g_services);
  G_MapRotationServices(&g_services);
  G_WorldServices(&g_services);
}
