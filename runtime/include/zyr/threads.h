// Threads, named recursive locks ("semaphores") and auto-reset events of the runtime.
//
// Every function may be called from any thread. Threads are the runtime's own: their ids
// are small positive numbers handed out by the runtime (the first thread that asks gets
// 1), the same on every platform.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Threads and process ----------------------------------------------------------

typedef int zyr_thread_id;
typedef void (*zyr_thread_routine)(void* arg);

// Runs routine(arg) on a new detached thread and returns the new thread's id, or -1
// when it cannot be started. The name is accepted for diagnostics and not used.
zyr_thread_id thread_start(zyr_thread_routine routine, void* arg, const char* name);
// Ends the calling thread, which must have been started by thread_start (its routine's
// stack is unwound). On any other thread it returns without effect.
void thread_end(void);
zyr_thread_id thread_self(void);
// Sleeps ms milliseconds; returns at once for 0 or less.
void zyr_sleep(int ms);
// Ends the process with the code (the C library's exit: buffers are flushed).
void zyr_exit(int code);
int zyr_process_id(void);

// ---- Named semaphores -------------------------------------------------------------
//
// A semaphore is a recursive lock in a process-wide registry of ZYR_SEM_SLOTS slots,
// addressed by a handle: bits 0..15 the slot index, bits 16..31 the slot's generation,
// so a handle kept after sem_delete is refused (-3 while the slot is empty, -4 once it
// is filled again). No valid handle is 0, so 0 stands for "no semaphore".
//
// Every operation takes the address of the caller's handle variable.
//
// Deleting a semaphore that other threads are waiting for is safe: the waiters wake and
// their sem_lock answers -3 without taking anything. Only the owning thread can release
// a semaphore; releases from other threads are ignored.

typedef uint32_t zyr_sem;

#define ZYR_SEM_SLOTS 30000

// Creates a semaphore named name (copied) and stores its handle in *h. The first call
// creates the registry and starts its clock thread. When every slot is in use the
// process ends with exit code 999 after "Free semaphore not found\n" on stderr.
void sem_create(zyr_sem* h, const char* name);
// 1 for a live semaphore (its slot index in *index when index is not null); -1 for a
// null h, -2 for an index of ZYR_SEM_SLOTS or more, -3 for an empty slot, -4 for a
// stale handle (the slot was filled again).
int sem_check(const zyr_sem* h, int* index);
// Takes the semaphore n times, waiting while another thread owns it; 1 on success (and
// for n = 0, which takes nothing), else the sem_check code (-3 when the semaphore was
// deleted during the wait).
int sem_lock_n(const zyr_sem* h, int n);
int sem_lock(const zyr_sem* h);
// Releases once; 1 when released, 0 for an invalid handle or a caller that is not the
// owner.
int sem_unlock(const zyr_sem* h);
// Releases as often as the caller holds it and answers that count; 0 for an invalid
// handle or a caller that is not the owner.
int sem_unlock_all(const zyr_sem* h);
// How often the owner holds it; 0 when free or invalid.
int sem_lock_count(const zyr_sem* h);
// The name given at creation, valid until sem_delete; null for an invalid handle.
const char* sem_name(const zyr_sem* h);
// The owner only: replaces the note with a copy of text (null removes it).
void sem_set_note(const zyr_sem* h, const char* text);
// The note, or null; valid until the owner changes it or the semaphore is deleted.
const char* sem_note(const zyr_sem* h);
// The owner only: stores value and value2; the mark is set when value and flag are both
// non-zero, else cleared.
void sem_set_mark(const zyr_sem* h, int value, int flag, int value2);
// Destroys the semaphore and empties its slot (its generation is kept).
void sem_delete(const zyr_sem* h);
// sem_lock / sem_unlock on a handle value; nothing for 0.
int sem_lock_if(zyr_sem handle);
int sem_unlock_if(zyr_sem handle);
// Takes count semaphores in order (each argument a zyr_sem*); 1 when all were taken, else
// the failing step's result, with every semaphore taken so far released again.
int sem_lock_several(int count, ...);
int sem_lock_array(int count, zyr_sem* const* handles);
int sem_free_count(void);
// Writes the registry to "log/semaph.dump" under the current folder; nothing when the
// file cannot be created.
void sem_dump(void);
// Frees the registry. Only when no semaphore will be used again; a later sem_create
// starts a new registry.
void sem_free_registry(void);

// ---- Events -----------------------------------------------------------------------
//
// Auto-reset events: a set wakes one waiting thread and the event resets; a set with
// nobody waiting stays signalled for the next wait only. The creator closes the event
// once no thread waits on it any more.

typedef struct ZYREvent* zyr_event;

// Creates an event, not signalled, into *ev (null on failure).
void event_new(zyr_event* ev);
// Frees the event and sets *ev to null.
void event_close(zyr_event* ev);
void event_set(zyr_event* ev);
void event_wait(zyr_event* ev);
// Waits at most ms milliseconds; 1 when the event was signalled, 0 on time-out.
int event_wait_ms(zyr_event* ev, int ms);

#ifdef __cplusplus
}
#endif
