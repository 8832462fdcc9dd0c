// The arguments of the modules' system calls, shared by the cgame's and the ui's
// dispatchers: module addresses translated, buffers and records checked against
// the calling module's memory, floats passed as their bit patterns.
#ifndef CLIENT_CL_CALLS_H
#define CLIENT_CL_CALLS_H

#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/vm.h"

static inline float CL_ArgFloat(intptr_t arg) {
  const int32_t bits = (int32_t)arg;
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

static inline intptr_t CL_FloatResult(float f) {
  int32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// A null module address reads as the empty text.
static inline const char *CL_ArgString(intptr_t address) {
  const char *text = (const char *)VM_PointerFromArg(address);
  return text ? text : "";
}

// A record of `size` bytes, or null for address 0.
static inline void *CL_ArgRecord(intptr_t address, intptr_t size, const char *tag) {
  if (!address) return nullptr;
  VM_CheckRange(address, size, tag);
  return VM_PointerFromArg(address);
}

// count elements of `size` bytes each.
static inline void *CL_ArgArray(intptr_t address, intptr_t count, intptr_t size, const char *tag) {
  return CL_ArgRecord(address, count * size, tag);
}

// Vectors the collision model reads may not be null.
static inline float *CL_ArgVector(intptr_t address, const char *tag) {
  float *v = (float *)CL_ArgRecord(address, sizeof(vec3_t), tag);
  if (!v) Com_Error(ERR_DROP, "%s: null vector", tag);
  return v;
}

static inline float *CL_ArgBounds(intptr_t address, const char *tag) {
  return (float *)CL_ArgRecord(address, sizeof(vec3_t), tag);
}

// A renderer may leave slots empty; a module calling one gets an error, not a jump
// to address 0.
template <typename Slot>
static inline Slot CL_RendererSlot(Slot slot, const char *name) {
  if (!slot) Com_Error(ERR_DROP, "The renderer does not offer %s", name);
  return slot;
}
#define RE(slot) CL_RendererSlot(re.slot, #slot)

#define ARG_INT(n) ((int)args[n])
#define ARG_FLOAT(n) CL_ArgFloat(args[n])
#define ARG_STR(n) CL_ArgString(args[n])
#define ARG_PTR(n) VM_PointerFromArg(args[n])
#define ARG_REC(n, type, tag) ((type *)CL_ArgRecord(args[n], sizeof(type), tag))
#define ARG_VEC(n, tag) CL_ArgVector(args[n], tag)
#define ARG_BOUNDS(n, tag) CL_ArgBounds(args[n], tag)
// A buffer and its size as two arguments, checked under the call's tag.
#define ARG_BUF(n, size, tag) ((char *)(VM_CheckRange(args[n], size, tag), VM_PointerFromArg(args[n])))

#endif
