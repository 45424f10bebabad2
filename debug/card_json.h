/* card_json.h: the JSON objects of one memory-card transaction and of one
** event-control-block snapshot, appended to the running command's reply in
** pieces (each piece is followed by a line feed, which JSON reads as
** blank space). For the controller-port and memory-card commands. */
#ifndef KORVANE_DEBUG_CARD_JSON_H
#define KORVANE_DEBUG_CARD_JSON_H

#include "debug/trace_store.h" /* EvcbSnapshot */
#include "devices/sio_diag.h"  /* SioCardTxn */

#ifdef __cplusplus
extern "C" {
#endif

/* One transaction; live says it is the one in progress. At most 256 bytes
** of "tx" and of "rx" are written. */
void emit_card_txn_json(const SioCardTxn *txn, int live);
/* One snapshot with at most 32 of its entries. */
void emit_evcb_snapshot_json(const EvcbSnapshot *snapshot);

#ifdef __cplusplus
}
#endif

#endif
