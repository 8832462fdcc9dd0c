// Voice chat: captured voice encoded with Speex narrowband for the client message,
// and the voice the server relays decoded per sender into the sound system's raw
// streams. Its state is the connection's (clientVoip_t in serverLink_t).
#ifndef CLIENT_CL_VOIP_H
#define CLIENT_CL_VOIP_H

struct msg_t;

#define VOIP_SPATIAL 0x01    // flags: heard at the speaker's place in the world
#define VOIP_DIRECT 0x02     // flags: the listener was one of the chosen targets
#define VOIP_FLAG_BITS 2     // flag bits a relayed packet carries
#define VOIP_CAPTURE_FRAMES 4      // frames captured and sent together at most
#define VOIP_DECODE_SAMPLES 4096   // decoded samples handed to sound at once at most
#define VOIP_SPATIAL_STREAMS 65    // stream sender + 65 is placed; sender + 1 is not

// At the first snapshot of a connection: encoder, preprocessor and 64 decoders;
// registers "voip" and aims the voice at "spatial".
void CL_StartVoipCodec(void);
// Every client frame: starts, runs and ends the capture as cl_voipSend says and
// leaves at most one block of encoded frames for the client message to send.
void CL_CaptureVoip(void);
// One relayed voice packet of a server message (after its operation byte).
void CL_ParseVoip(struct msg_t *msg);
// Disconnect: ends a capture in progress, then frees the codec and removes "voip".
void CL_StopVoip(void);
// The player number as typed and the gain to give his voice.
void CL_SetVoipGain(const char *player, float gain);
// Reads cl_voipSendTarget into the target mask and the spatial flag.
void CL_ParseVoipTargets(void);

#endif
