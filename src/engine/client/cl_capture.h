// Captures and small client services: WAV capture of the mixed sound, the AVI
// capture commands, the cache lists of media used while playing, the pak listings,
// the recommended settings, and the clipboard text the modules ask for.
#ifndef CLIENT_CL_CAPTURE_H
#define CLIENT_CL_CAPTURE_H

#define WAV_HEADER_SIZE 44
#define WAV_CHANNELS 2
#define WAV_BITS 16
#define MAX_WAV_NAME 256       // the wav name, with its NUL
#define MAX_WAV_NAME_CHARS 63  // of a name given to "wav_record"

#define CACHE_GROUPS 3        // sound, model, image
#define CACHE_ITEMS 4096      // per group
#define CACHE_NAME_CHARS 64   // an item's text, with its NUL
#define CACHE_HITS_RESET 9999 // an index above this counts a new item from there

// "wav_record [name]", "wav_stoprecord".
void CL_WavRecord_f(void);
void CL_WavStopRecord_f(void);
// What "wav_record" does with its arguments (also demo playback with
// cl_wavefilerecord): the file opened, its header written, the mixer's final frames
// appended from then on.
void CL_StartWavRecording(void);
// Writes both sizes and closes the file; the wav cvars stay as they are.
void CL_StopWavRecording(void);

void CL_Video_f(void);
void CL_StopVideo_f(void);

void CL_Cache_StartGather_f(void);
void CL_Cache_UsedFile_f(void);
void CL_Cache_SetIndex_f(void);
void CL_Cache_MapChange_f(void);
void CL_Cache_EndGather_f(void);

void CL_OpenedPK3List_f(void);
void CL_ReferencedPK3List_f(void);
void CL_SetRecommended_f(void);

// The clipboard's text for a module: "" unless cl_allowPaste is set; whole UTF-8
// characters only, control characters as spaces, cut to fit with its NUL.
void CL_GetClipboardData(char *buffer, int size, int kind);

#endif
