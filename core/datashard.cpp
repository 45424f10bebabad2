#include "core/datashard.h"
void ds_note_read(uint32_t address, uint32_t width_bytes) {}
void ds_note_write(uint32_t address, uint32_t width_bytes) {}
void ds_note_dma_write(void) {}
void ds_note_thread_switch(void) {}
void ds_note_mmio(void) {}
