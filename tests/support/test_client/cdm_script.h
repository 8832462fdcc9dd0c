// The script front end of cdm_client (its statements are described in cdm_script.cpp).
#ifndef TEST_CLIENT_CDM_SCRIPT_H
#define TEST_CLIENT_CDM_SCRIPT_H

#include <cstdio>

// Runs the script against the server at 127.0.0.1:port, every player sending a
// usercmd each frame; 0 when it ran whole, 1 when an expect was not met, 2 when a
// line could not be read.
int TC_RunScript(int port, FILE *in, int frameMsec);

#endif
