// The client's state records, start-up, frame, disconnect and shutdown.
#include "client/cl_local.h"

#include "common/cvar.h"

clientRuntime_t cls;
serverLink_t clc;
clientLevel_t cl;

cvar_t *cl_timeout, *cl_noprint, *cl_showServerCommands, *cl_showSend, *cl_shownet, *cl_shownuments,
    *cl_showTimeDelta, *cl_timeNudge, *cl_freezeDemo, *cl_rconPassword, *cl_rconAddress, *cl_activeAction,
    *cl_maxPing, *cl_serverStatusResendTime, *cl_motd, *cl_motdString, *cl_gamename, *cl_packetloss,
    *cl_packetdelay, *cl_profile, *cl_defaultProfile, *p_team, *cl_name, *cl_rate, *cl_snaps, *cl_password,
    *cg_viewsize, *cl_renderer, *r_inGameVideo, *cl_autorecord, *cl_timedemo, *cl_demorecording,
    *cl_demofilename, *cl_demooffset, *cl_wavefilerecord, *cl_waverecording, *cl_wavefilename, *cl_waveoffset,
    *cl_forceavidemo, *cl_aviFrameRate, *cl_aviMotionJpeg, *cl_allowDownload, *cl_wwwDownload, *cl_voip,
    *cl_voipSend, *cl_voipSendTarget, *cl_voipGainDuringCapture, *cl_voipCaptureMult, *cl_voipUseVAD,
    *cl_voipVADThreshold, *cl_voipShowMeter, *cl_voipShowSender, *cl_yawspeed, *cl_pitchspeed,
    *cl_anglespeedkey, *cl_maxpackets, *cl_packetdup, *cl_run, *cl_sensitivity, *cl_mouseAccel,
    *cl_mouseAccelStyle, *cl_mouseAccelOffset, *cl_showMouseRate, *cl_freelook, *cl_doubletapdelay, *m_pitch,
    *m_yaw, *m_forward, *m_side, *m_filter, *j_pitch, *j_yaw, *j_forward, *j_side, *j_up, *j_pitch_axis,
    *j_yaw_axis, *j_forward_axis, *j_side_axis, *j_up_axis, *in_xbox360ControllerAvailable, *cl_consoleKeys,
    *cl_consoleFont, *cl_consoleFontSize, *cl_consoleFontKerning, *cl_consoleCommand, *cl_altTab,
    *cl_allowPaste, *cl_logs, *cl_useMumble, *cl_mumbleScale, *cl_paused, *cl_running;
