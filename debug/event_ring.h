/* event_ring.h: the always-on ring of the last 65,536 interrupt, DMA and
** device-scheduling events, each stamped with the guest cycle count, the
** interrupt registers and the execution mode of that moment. The interrupt
** controller, DMA, the root counters, the controller port and the CD-ROM
** controller record into it whether or not the debug server runs.
** Emulation thread only. */
#ifndef KORVANE_DEBUG_EVENT_RING_H
#define KORVANE_DEBUG_EVENT_RING_H

#include <stddef.h>
#include <stdint.h>

#define EVENT_RING_RECORDS 65536u

/* Kinds; a higher number prints as "NONE". */
enum {
    EVENT_KIND_NONE = 0,
    EVENT_KIND_IRQ_DELIVER = 1,
    EVENT_KIND_IRQ_GATE = 2,
    EVENT_KIND_ISTAT_RAISE = 3,
    EVENT_KIND_ISTAT_CHANGE = 4,
    EVENT_KIND_DMA_KICK = 5,
    EVENT_KIND_DMA_DONE = 6,
    EVENT_KIND_MODE = 7,
    EVENT_KIND_DMA_SCHED = 8,
    EVENT_KIND_ENQ = 9,
    EVENT_KIND_DEQ = 10,
};

/* Execution modes, decided when the event is recorded. */
enum {
    EVENT_MODE_STATIC = 1,         /* statically compiled code */
    EVENT_MODE_NATIVE_OVERLAY = 2, /* a native overlay function is in progress */
    EVENT_MODE_INTERP = 3,         /* the dirty-RAM interpreter runs */
};

typedef struct EventRecord {
    uint64_t seq;
    uint64_t cycle;  /* guest cycle count */
    uint32_t pc;     /* PC of the guest's last store */
    uint32_t func;   /* guest function the dispatch loop last entered */
    uint32_t ovl;    /* native overlay function in progress, 0 when none */
    uint32_t istat, imask;
    uint32_t aux;    /* the recorder's value, 0 for records without one */
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
} EventRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* One event, with aux 0 / with aux. Both return the mode stored. Never
** fail, never allocate; the 65,537th record overwrites the oldest. */
int event_ring_record(int32_t kind, int32_t detail);
int event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t aux);
/* Sequence 0, the ring zeroed. */
void event_ring_clear(void);
/* Events ever recorded. */
uint64_t event_ring_total(void);

/* Writes the held events, oldest first, as one JSON array ("[", events
** separated by ",\n", "]\n") to path, or "event_ring.json" in the working
** directory when path is null. The file is replaced whole or not at all.
** Returns the events written, or -1 when the file cannot be created or any
** write or the close fails (no file is then left). */
int event_ring_dump_file(const char *path);
/* The same, telling which step failed: *open_error (the file could not be
** created) or *write_error (a write, the flush or the rename failed) gets
** its errno value. Either pointer may be null. */
int event_ring_dump_file_checked(const char *path, int *open_error, int *write_error);
/* {"total":N,"events":[...]} with the newest count events (0 or less: 256;
** fewer when fewer are held), oldest first, into buf; stops adding events
** once the text reaches size - 600. Returns the length. */
int event_ring_dump_json(char *buf, size_t size, int count);

#ifdef __cplusplus
}
#endif

#endif
