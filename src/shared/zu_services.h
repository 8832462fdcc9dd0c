// Constants of the engine services that every module kind calls: how a file is
// opened and when command text runs. Modules pass them through their system calls.
#ifndef ZU_SERVICES_H
#define ZU_SERVICES_H

// Module open modes.
typedef enum {
  FS_READ = 0,
  FS_WRITE = 1,
  FS_APPEND = 2,
  FS_APPEND_SYNC = 3,
  FS_READ_DIRECT = 4,
  FS_WRITE_ALT = 5
} fsMode_t;

// When queued command text runs.
typedef enum {
  EXEC_NOW = 0,     // at once (or the whole buffer, for null or empty text)
  EXEC_INSERT = 1,  // in front of the queued text
  EXEC_APPEND = 2   // after the queued text
} cbufExec_t;

#endif
